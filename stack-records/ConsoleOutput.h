// ConsoleOutput: the program's output streams, standard output among them.
//
// A stream gathers the texts in a buffer of its own and hands them to the
// C stream beneath in one piece: when the buffer is full, when a read is
// about to wait for the user, who must see the prompt first (see
// ConsoleInput.h), and at the end. A piece is 64 KiB, what a Linux pipe
// holds.
//
// The first write that fails is final: its error number is kept for the
// report at the end, and nothing more is written.
#ifndef CONSOLEOUTPUT_H
#define CONSOLEOUTPUT_H

#include <cstddef>
#include <cstdio>
#include <cstring>

// The stream's record is declared here only so that the short writes below
// are inlined at each call, as the C library's putc is: nothing but these
// operations touches its fields.
struct TConsoleOutput {
    std::FILE* file;      // where the pieces go
    int error;            // the first failed write's error number; 0 while none failed
    std::size_t length;   // the bytes waiting in bytes
    char bytes[1 << 16];  // what a Linux pipe holds
};

// Standard output: every text of the dialogue goes here. The buffer takes
// the place of the C library's, which main turns off.
extern TConsoleOutput* const standardOutput;

// Hands the waiting bytes to the C stream and writes them out.
// Returns 1, or 0 when the output has failed, now or before.
int ConsoleOutput_writeOut(TConsoleOutput* output);

// Adds a text that does not fit in what is left of the buffer: it fills the
// buffer, writes it out and goes on with the rest.
void ConsoleOutput_writeInPieces(TConsoleOutput* output, const char* text, std::size_t length);

// Adds the length bytes of text.
inline void ConsoleOutput_write(TConsoleOutput* output, const char* text, std::size_t length) {
    if (length > sizeof output->bytes - output->length) {
        ConsoleOutput_writeInPieces(output, text, length);
        return;
    }
    std::memcpy(output->bytes + output->length, text, length);
    output->length += length;
}

// Adds the text as it stands, as fputs does.
inline void ConsoleOutput_text(TConsoleOutput* output, const char* text) {
    ConsoleOutput_write(output, text, std::strlen(text));
}

// Adds the text and a line break, as puts does.
inline void ConsoleOutput_line(TConsoleOutput* output, const char* text) {
    ConsoleOutput_text(output, text);
    ConsoleOutput_write(output, "\n", 1);
}

// Adds the text that printf would write for the format and arguments.
// Returns the number of characters, or a negative number when the output
// has failed (the text is not added) or the format cannot be written.
int ConsoleOutput_format(TConsoleOutput* output, const char* format, ...);

// The error number of the first failed write, or 0 while none has failed.
inline int ConsoleOutput_error(const TConsoleOutput* output) {
    return output->error;
}

#endif
