// The element module: copy, read and write one element.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "TStoixeioyStoivas.h"

namespace {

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

TEST_P(ReadValue, ReadsBothPartsWhateverTheFirstGave) {
    const ReadCase& c = GetParam();
    std::istringstream input(c.input);
    TStoixeioyStoivas element = {5, "old"};
    EXPECT_EQ(TSstoiva_readValue(input, &element), c.result);
    EXPECT_EQ(element.number, c.number);
    EXPECT_EQ(std::string(element.chars), c.chars);
    std::string rest(std::istreambuf_iterator<char>(input), {});
    EXPECT_EQ(rest, c.rest);
}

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

// Writes the element to a temporary file and returns the result and text.
std::string written(TStoixeioyStoivas element, int* result) {
    std::FILE* file = std::tmpfile();
    *result = TSstoiva_writeValue(file, element);
    std::rewind(file);
    char text[64] = "";
    std::size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    return std::string(text, length);
}

TEST(WriteValue, WritesTheElementWithATrailingBlank) {
    int result = 0;
    EXPECT_EQ(written({7, "abc"}, &result), "--7-abc-- ");
    EXPECT_EQ(result, 10);
    EXPECT_EQ(written({-2147483647 - 1, "abcdefghijklmn"}, &result),
              "---2147483648-abcdefghijklmn-- ");
}

TEST(WriteValue, ReportsAStreamInErrorAsNegative) {
    std::FILE* readOnly = std::fopen(__FILE__, "r");
    ASSERT_NE(readOnly, nullptr);
    std::fputc('x', readOnly);  // a stream opened for reading fails a write
    ASSERT_TRUE(std::ferror(readOnly));
    EXPECT_LT(TSstoiva_writeValue(readOnly, {7, "abc"}), 0);
    std::fclose(readOnly);
}

TEST(WriteValue, ReportsAFailedWriteAsNegative) {
#ifdef __linux__
    std::FILE* full = std::fopen("/dev/full", "w");  // every write fails: no space
    ASSERT_NE(full, nullptr);
    std::setvbuf(full, nullptr, _IONBF, 0);  // the write happens within the call
    EXPECT_LT(TSstoiva_writeValue(full, {7, "abc"}), 0);
    std::fclose(full);
#else
    GTEST_SKIP() << "a device whose every write fails is Linux's /dev/full";
#endif
}

}  // namespace
