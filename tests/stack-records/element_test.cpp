// The element module: copy, read and write one element.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TStoixeioyStoivas.h"
#include "test_streams.h"

namespace {

// Checks that one element is copied, read from text and printed as expected. Reading goes through
// a StringInput, whose leftovers show how much was taken; printing goes through a FileOutput,
// where the text waits until it is written out. The target of the copy is filled with x first, so
// the NULs found after the text must come from the copy.
TEST(SetValue1, CopiesTheNumberAndTextAndFillsTheRestWithNuls) {
    TStoixeioyStoivas source = {7, "abc"};
    TStoixeioyStoivas target;
    std::memset(&target, 'x', sizeof target);
    TSstoiva_setValue1(&target, source);
    EXPECT_EQ(target.number, 7);
    EXPECT_STREQ(target.chars, "abc");
    for (std::size_t i = 3; i < sizeof target.chars; i++)
        EXPECT_EQ(target.chars[i], '\0') << "place " << i;
}

struct ReadCase {
    std::string input;
    int result;
    int number;         // starts at 5
    std::string chars;  // starts as "old"
    std::string rest;   // left in the stream
};

class ReadValue : public testing::TestWithParam<ReadCase> {};

// The element starts with known values, so a part that could not be read shows as unchanged.
TEST_P(ReadValue, ReadsBothPartsWhateverTheFirstGave) {
    const ReadCase& c = GetParam();
    StringInput input(c.input);
    TStoixeioyStoivas element = {5, "old"};
    EXPECT_EQ(TSstoiva_readValue(input.input, &element), c.result);
    EXPECT_EQ(element.number, c.number);
    EXPECT_EQ(std::string(element.chars), c.chars);
    EXPECT_EQ(input.rest(), c.rest);
}

// A failed number does not stop the text: in "-x y" the sign is used up, 5 stays and x is read as
// the text. The longest word keeps 14 letters, and its o, p and q are consumed too, which leaves "
// rest".
INSTANTIATE_TEST_SUITE_P(Cases, ReadValue, testing::Values(
    ReadCase{"42 hello\n", 1, 42, "hello", "\n"},
    ReadCase{"42\nhello\n", 1, 42, "hello", "\n"},
    ReadCase{"x y", 0, 5, "x", " y"},
    ReadCase{"-x y", 0, 5, "x", " y"},
    ReadCase{"99999999999 abc", 0, 5, "abc", ""},
    ReadCase{"3 abcdefghijklmn", 1, 3, "abcdefghijklmn", ""},
    ReadCase{"3 abcdefghijklmnopq rest", 1, 3, "abcdefghijklmn", " rest"},
    ReadCase{"8", 0, 8, "old", ""},
    ReadCase{"", 0, 5, "old", ""}));

TEST(WriteValue, WritesTheElementWithATrailingBlank) {
    FileOutput file;
    EXPECT_EQ(TSstoiva_writeValue(file.output, {7, "abc"}), 10);
    // The smallest int is written as a subtraction because 2147483648 does not fit a 32-bit int.
    // Its 11 characters, the 14 letters and 6 for the dashes and the blank make 31.
    EXPECT_EQ(TSstoiva_writeValue(file.output, {-2147483647 - 1, "abcdefghijklmn"}), 31);
    ASSERT_EQ(ConsoleOutput_writeOut(file.output), 1);
    EXPECT_EQ(file.text(), "--7-abc-- ---2147483648-abcdefghijklmn-- ");
}

TEST(WriteValue, ReportsAnOutputThatFailedAsNegative) {
    FileOutput failing(readOnlyStream());
    ASSERT_NE(failing.file, nullptr);
    TConsoleOutput* output = failing.output;
    EXPECT_EQ(TSstoiva_writeValue(output, {7, "abc"}), 10);  // waits in the buffer
    EXPECT_EQ(ConsoleOutput_writeOut(output), 0);
    EXPECT_NE(ConsoleOutput_error(output), 0);
    // The same call gave 10 above; the error kept by the failed write-out turns it negative.
    EXPECT_LT(TSstoiva_writeValue(output, {7, "abc"}), 0);
}

}  // namespace
