// ConsoleInput: the reads of the user's answers.
//
// They follow the standard formatted reads (a decimal integer, a word) but
// are defined for every input: a number too large for an int is refused
// instead of being stored wrongly, and a read tells the end of the input
// apart from text that is not a number.
//
// Before a read waits for input, the prompts still pending on standard
// output are written out; while the answers are already there, as when a
// script pipes a whole session in, nothing is written out early.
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

// Reads one decimal integer: white space is skipped, then an optional sign,
// then digits. Returns, as the standard formatted read counts conversions:
//   1    the number was read into *value;
//   0    the next characters are not a number (they stay unread, but for a
//        sign before them), or the number does not fit in an int (its
//        digits are consumed and errno is ERANGE);
//   EOF  the input ended before any digit.
// *value is changed only when the result is 1.
int ConsoleInput_readDecimal(std::istream& input, int* value);

// Reads one word: white space is skipped, then everything up to the next
// white space. At most capacity - 1 bytes are stored in word, followed by
// a NUL, and the rest of the word is read and dropped; where the cut would
// split a UTF-8 character whose other bytes follow, the character is left
// out whole. Returns 1, or EOF (word unchanged) when the input ends before
// the word.
int ConsoleInput_readWord(std::istream& input, char* word, std::size_t capacity);

// Reads and drops the rest of the current line, through its line break.
void ConsoleInput_skipLine(std::istream& input);

// Standard output's first failed write, kept for the report at the end:
// the C library keeps only the stream's error flag, and errno is soon
// reused. A write that fails leaves its error number in errno; this notes
// it as the output's error when standard output is in error and none was
// noted before. Each read notes before it starts, and a failed writing out
// of pending output is noted at once; call it after other writes, before
// anything changes errno.
void ConsoleInput_noteOutputError();

// The error number noted first, or 0 when no failed write was noted.
int ConsoleInput_outputError();

// The error number of the read of the input that failed, or 0 when every
// read succeeded (the end of the input is no error).
int ConsoleInput_inputError();

#endif
