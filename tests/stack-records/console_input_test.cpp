// The readers' corner cases, each read from a string as from the console.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "test_streams.h"

namespace {

struct DecimalCase {
    std::string input;
    int count;          // the reader's result
    int value;          // the value after the read (it starts at 99)
    std::string rest;   // what the read leaves unread
};

class ReadDecimal : public testing::TestWithParam<DecimalCase> {};

TEST_P(ReadDecimal, ConvertsOrRefuses) {
    const DecimalCase& c = GetParam();
    StringInput input(c.input);
    // 99 is the value a refused read must leave in place, as the cases with count 0 or EOF expect.
    int value = 99;
    EXPECT_EQ(ConsoleInput_readDecimal(input.input, &value), c.count);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(input.rest(), c.rest);
}

// A sign without a digit is consumed: "- 5" leaves " 5", and a sign at the very end gives EOF, not
// 0. The smallest int is written as a subtraction because 2147483648 does not fit in an int. The
// strings with a NUL byte give their length, or they would end at that byte.
INSTANTIATE_TEST_SUITE_P(Cases, ReadDecimal, testing::Values(
    DecimalCase{"42", 1, 42, ""},
    DecimalCase{" \t\r\n\v\f+7 next", 1, 7, " next"},
    DecimalCase{"-12abc", 1, -12, "abc"},
    DecimalCase{"2147483647\n", 1, 2147483647, "\n"},
    DecimalCase{"-2147483648\n", 1, -2147483647 - 1, "\n"},
    DecimalCase{"007", 1, 7, ""},
    DecimalCase{"abc", 0, 99, "abc"},
    DecimalCase{"- 5", 0, 99, " 5"},
    DecimalCase{"+\n", 0, 99, "\n"},
    DecimalCase{std::string("\0 1", 3), 0, 99, std::string("\0 1", 3)},
    DecimalCase{"", EOF, 99, ""},
    DecimalCase{" \n\t ", EOF, 99, ""},
    DecimalCase{"-", EOF, 99, ""},
    DecimalCase{"  +", EOF, 99, ""}));

TEST(ReadDecimal, RefusesNumbersOutsideTheRangeOfIntAndConsumesTheirDigits) {
    const std::string tooLarge[] = {"2147483648 x", "-2147483649 x", "99999999999999999999 x",
                                    std::string(10000, '9') + " x"};
    for (const std::string& text : tooLarge) {
        StringInput input(text);
        int value = 99;
        // Cleared on each turn, so that ERANGE must come from this read and not from the one
        // before.
        errno = 0;
        EXPECT_EQ(ConsoleInput_readDecimal(input.input, &value), 0) << text.substr(0, 20);
        EXPECT_EQ(errno, ERANGE);
        EXPECT_EQ(value, 99);
        EXPECT_EQ(input.rest(), " x");
    }
}

TEST(ReadWord, KeepsTheFirstCharactersAndDropsTheRestOfTheWord) {
    StringInput input("  abcdefghij next");
    // Room for four characters and the closing NUL: "abcd" is kept, and the next read gives "next"
    // only if "efghij" was dropped.
    char word[5] = "....";
    EXPECT_EQ(ConsoleInput_readWord(input.input, word, sizeof word), 1);
    EXPECT_STREQ(word, "abcd");
    EXPECT_EQ(ConsoleInput_readWord(input.input, word, sizeof word), 1);
    EXPECT_STREQ(word, "next");
    EXPECT_EQ(ConsoleInput_readWord(input.input, word, sizeof word), EOF);
    EXPECT_STREQ(word, "next");
}

TEST(ReadWord, TakesANulByteAsAnOrdinaryCharacter) {
    StringInput input(std::string("a\0b c", 5));
    char word[5];
    EXPECT_EQ(ConsoleInput_readWord(input.input, word, sizeof word), 1);
    // Compared by length, since a C string comparison would stop at the NUL after the a.
    EXPECT_EQ(std::string(word, 3), std::string("a\0b", 3));
}

// The input's buffer takes the stream's text a buffer at a time: reads
// whose characters lie on both sides of a refill, and what they leave.
TEST(Reads, GoOnAcrossTheEndOfTheBuffer) {
    const std::size_t bufferSize = sizeof(TConsoleInput{}.bytes);
    // The blanks place the buffer's end within the number or just before it: with bufferSize - 3
    // of them, "-12" ends one buffer and "34" begins the next; with bufferSize, the sign is the
    // first byte after the refill.
    for (std::size_t before : {bufferSize - 3, bufferSize - 2, bufferSize - 1, bufferSize}) {
        StringInput input(std::string(before, ' ') + "-1234 abcdefgh\nnext line\nlast");
        int value = 0;
        char word[5];
        EXPECT_EQ(ConsoleInput_readDecimal(input.input, &value), 1) << before;
        EXPECT_EQ(value, -1234) << before;
        EXPECT_EQ(ConsoleInput_readWord(input.input, word, sizeof word), 1) << before;
        EXPECT_STREQ(word, "abcd") << before;
        // The first call takes the line break left after the word, the second the whole of "next
        // line".
        ConsoleInput_skipLine(input.input);
        ConsoleInput_skipLine(input.input);
        EXPECT_EQ(input.rest(), "last") << before;
    }
}

TEST(SkipLine, DropsThroughTheLineBreakOrToTheEnd) {
    StringInput input("rest of line\nnext\nlast");
    ConsoleInput_skipLine(input.input);
    int value = 0;
    char word[8];
    EXPECT_EQ(ConsoleInput_readWord(input.input, word, sizeof word), 1);
    EXPECT_STREQ(word, "next");
    ConsoleInput_skipLine(input.input);
    // The line break after "next" is already gone, so this call drops "last" and stops at the end
    // of the input, where no line break follows.
    ConsoleInput_skipLine(input.input);
    EXPECT_EQ(ConsoleInput_readDecimal(input.input, &value), EOF);
}

}  // namespace
