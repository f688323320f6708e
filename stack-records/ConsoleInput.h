// ConsoleInput: the reads of the user's answers.
//
// They follow the standard formatted reads (a decimal integer, a word) but
// are defined for every input: a number too large for an int is refused
// instead of being stored wrongly, and a read tells the end of the input
// apart from text that is not a number.
//
// An input takes the answers from a C++ stream into a buffer of its own, as
// much as the stream holds at a time, and the reads walk that buffer; the
// characters that a read leaves are there for the next one. The C++ stream
// is the source because it can tell whether more input is already there:
// when it is not, the prompts still waiting on standard output are written
// out before the read waits (see ConsoleOutput.h). When a script pipes a
// whole session in, the answers are already there and nothing is written
// out early.
//
// The input ends for good at its end, at a read that fails, and once a
// write of standard output has failed: output that failed cannot recover,
// so nothing more is read for it. After a read errno is the read's own
// error number: ERANGE for a number too large; once a read of the input
// has failed, that read's error number; else 0 (the end of the input is
// no error).
#ifndef CONSOLEINPUT_H
#define CONSOLEINPUT_H

#include <cstddef>
#include <istream>

// An input. Its record is declared here so that a program can keep one in
// a variable, as standardInput below is kept; only these operations touch
// its fields. A record whose fields are all 0 but stream is an input that
// has read nothing yet.
struct TConsoleInput {
    std::istream* stream;  // where the answers come from
    int ended;             // the input has ended for good
    int error;             // the error number of the read that failed; 0 while none failed
    std::size_t next;      // the first byte of bytes not yet read
    std::size_t end;       // the end of what bytes holds
    char bytes[1 << 16];
};

// Standard input (std::cin), from which the dialogue reads every answer.
extern TConsoleInput* const standardInput;

// Reads one decimal integer: white space is skipped, then an optional sign,
// then digits. Returns, as the standard formatted read counts conversions:
//   1    the number was read into *value;
//   0    the next characters are not a number (they stay unread, but for a
//        sign before them), or the number does not fit in an int (its
//        digits are consumed and errno is ERANGE);
//   EOF  the input ended before any digit.
// *value is changed only when the result is 1.
int ConsoleInput_readDecimal(TConsoleInput* input, int* value);

// Reads one word: white space is skipped, then everything up to the next
// white space. At most capacity - 1 bytes are stored in word, followed by
// a NUL, and the rest of the word is read and dropped; where the cut would
// split a UTF-8 character whose other bytes follow, the character is left
// out whole. Returns 1, or EOF (word unchanged) when the input ends before
// the word.
int ConsoleInput_readWord(TConsoleInput* input, char* word, std::size_t capacity);

// Reads and drops the rest of the current line, through its line break.
void ConsoleInput_skipLine(TConsoleInput* input);

// The error number of the read of the input that failed, or 0 when every
// read succeeded (the end of the input is no error).
int ConsoleInput_error(const TConsoleInput* input);

#endif
