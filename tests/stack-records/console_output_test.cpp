// The output streams: what waits in the buffer, the pieces that leave it,
// and a write that fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "test_streams.h"

namespace {

// Checks the buffered output: texts handed in wait in the record's bytes and reach the stream when
// the buffer fills or ConsoleOutput_writeOut is called. The tests build a FileOutput over a
// temporary file to compare what has arrived, or over a read-only stream to make the write fail.
// pieceSize comes from the record itself, so the lengths below follow the buffer if it is resized;
// sizeof does not evaluate its operand, so no record is made for it.
const std::size_t pieceSize = sizeof(TConsoleOutput{}.bytes);

TEST(ConsoleOutput, KeepsTheTextsUntilTheyAreWrittenOut) {
    FileOutput file;
    ConsoleOutput_text(file.output, "menu:");
    ConsoleOutput_line(file.output, " line");
    // The result is the length of this text alone: [-7-abc] has 8 characters, brackets included.
    EXPECT_EQ(ConsoleOutput_format(file.output, "[%d-%s]", -7, "abc"), 8);
    EXPECT_EQ(file.text(), "");
    EXPECT_EQ(ConsoleOutput_writeOut(file.output), 1);
    EXPECT_EQ(file.text(), "menu: line\n[-7-abc]");
    EXPECT_EQ(ConsoleOutput_writeOut(file.output), 1);  // nothing waits: nothing more
    EXPECT_EQ(file.text(), "menu: line\n[-7-abc]");
}

TEST(ConsoleOutput, WritesOutWholeBuffersAsTheyFill) {
    FileOutput file;
    std::string expected;
    // Runs past two whole buffers, so pieces have to leave without a call to
    // ConsoleOutput_writeOut.
    for (int i = 0; expected.size() < 2 * pieceSize + 1000; i++) {
        std::string text = "text " + std::to_string(i) + (i % 3 ? " and more\n" : "\n");
        ConsoleOutput_text(file.output, text.c_str());
        expected += text;
    }
    std::string longText(pieceSize + 123, 'x');  // longer than a whole buffer
    ConsoleOutput_write(file.output, longText.data(), longText.size());
    expected += longText;
    // The integer division rounds down to whole pieces: with a total of 3.4 buffers the file must
    // hold 3, and the rest still waits.
    EXPECT_EQ(file.text(), expected.substr(0, expected.size() / pieceSize * pieceSize));
    EXPECT_EQ(ConsoleOutput_writeOut(file.output), 1);
    EXPECT_EQ(file.text(), expected);
}

TEST(ConsoleOutput, FormatsALongTextAfterWhatWaits) {
    FileOutput file;
    ConsoleOutput_text(file.output, "before ");
    std::string word(2000, 'w');
    // 2000 letters, the bar and two digits make 2003; the 7 characters already waiting are not
    // counted.
    EXPECT_EQ(ConsoleOutput_format(file.output, "%s|%d", word.c_str(), 42), 2003);
    ConsoleOutput_text(file.output, " after");
    EXPECT_EQ(ConsoleOutput_writeOut(file.output), 1);
    EXPECT_EQ(file.text(), "before " + word + "|42 after");
}

TEST(ConsoleOutput, KeepsTheFirstFailureAndWritesNothingMore) {
    FileOutput failing(readOnlyStream());
    ASSERT_NE(failing.file, nullptr);
    TConsoleOutput* output = failing.output;
    ConsoleOutput_text(output, "lost");
    EXPECT_EQ(ConsoleOutput_error(output), 0);  // nothing was written yet
    EXPECT_EQ(ConsoleOutput_writeOut(output), 0);
    int error = ConsoleOutput_error(output);
    EXPECT_NE(error, 0);
    // With an error kept, new text is refused: the format turns negative and the plain text is
    // dropped, so length ends at 0.
    EXPECT_LT(ConsoleOutput_format(output, "%d", 1), 0);
    ConsoleOutput_text(output, "dropped");
    EXPECT_EQ(ConsoleOutput_writeOut(output), 0);
    EXPECT_EQ(ConsoleOutput_error(output), error);
    EXPECT_EQ(output->length, 0u);
}

TEST(ConsoleOutput, AFormatThatFillsTheBufferReportsTheFailureOfItsWriteOut) {
    FileOutput failing(readOnlyStream());
    ASSERT_NE(failing.file, nullptr);
    TConsoleOutput* output = failing.output;
    // Leaves 3 free places for a text of 6, so the format itself has to write out and meets the
    // error.
    std::string filler(pieceSize - 3, 'f');
    ConsoleOutput_write(output, filler.data(), filler.size());
    EXPECT_LT(ConsoleOutput_format(output, "%s", "abcdef"), 0);  // the full buffer fails
}

}  // namespace
