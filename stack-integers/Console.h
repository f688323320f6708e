// Console: the dialogue's reads from standard input and writes to standard
// output.
//
// The reads follow the standard formatted read of a decimal integer, but
// are defined for every input: a number too large for an int is refused
// instead of being stored wrongly, and the end of the input is told apart
// from text that is not a number.
//
// The writes are gathered and written out in large pieces, and always
// before a read waits for the user, who must see the prompt first. When a
// script pipes a whole session in, the answers are already there and
// nothing is written out early.
//
// The input ends for good at its end, at a read that fails, and once a
// write has failed: the user could no longer see the prompts.
#ifndef CONSOLE_H
#define CONSOLE_H

#include <cstddef>
#include <cstring>

// Sets up standard input and output for the dialogue; called first.
void startConsole();

// Reads one decimal integer: white space is skipped, then an optional sign,
// then digits. Returns, as the standard formatted read counts conversions:
//   1    the number was read into *value;
//   0    the next characters are not a number (they stay unread, but for a
//        sign before them), or the number does not fit in an int (its
//        digits are consumed);
//   EOF  the input ended before any digit.
// *value is changed only when the result is 1.
int readDecimal(int* value);

// Reads and drops the rest of the current line, through its line break.
void skipLine();

// The output's record is declared here only so that the short writes
// below are inlined where they are called, as the C library's putc is;
// nothing but this module touches its fields.
struct TConsoleOutput {
    int error;            // the first failed write's error number; 0 while none failed
    std::size_t length;   // the bytes waiting in bytes
    char bytes[1 << 16];  // what a Linux pipe holds
};
extern TConsoleOutput consoleOutput;

// Writes a text that does not fit in what is left of the buffer.
void writeInPieces(const char* text, std::size_t length);

// Writes the length bytes of text.
inline void writeBytes(const char* text, std::size_t length) {
    if (length > sizeof consoleOutput.bytes - consoleOutput.length) {
        writeInPieces(text, length);
        return;
    }
    std::memcpy(consoleOutput.bytes + consoleOutput.length, text, length);
    consoleOutput.length += length;
}

// Writes the text as it stands, as fputs does.
inline void writeText(const char* text) {
    writeBytes(text, std::strlen(text));
}

// Writes the text and a line break, as puts does.
inline void writeLine(const char* text) {
    writeText(text);
    writeBytes("\n", 1);
}

// Writes what printf would write for the format and the number.
void writeFormat(const char* format, int number);

// Writes out what is still pending. A write or a read of the input that
// failed is reported on standard error, after the program's name. Returns
// the program's exit status: 0, or 1 after such a failure.
int finishConsole(const char* program);

#endif
