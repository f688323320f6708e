#include "ConsoleInput.h"

#include <cerrno>
#include <climits>
#include <cstdio>

// The error numbers of standard output's first failed write and of the
// read of the input that failed (see ConsoleInput.h).
static int firstOutputError = 0;
static int failedReadError = 0;

void ConsoleInput_noteOutputError() {
    if (firstOutputError == 0 && std::ferror(stdout))
        firstOutputError = errno;
}

int ConsoleInput_outputError() {
    return firstOutputError;
}

int ConsoleInput_inputError() {
    return failedReadError;
}

// Whether standard output still works; a failed write since the last look
// is noted.
static inline int outputWorks() {
    if (!std::ferror(stdout))
        return 1;
    ConsoleInput_noteOutputError();
    return 0;
}

// Writes out what standard output still holds: called just before the
// program would wait for the user, who must see the prompt first.
// Returns 0 when standard output has failed, now or before (a failed
// writing out leaves the output in error, and outputWorks notes it).
static int writeOutPendingOutput() {
    std::fflush(stdout);
    return outputWorks();
}

// Makes a read that failed the end of the input, as the stream's own
// reads do: the stream's buffer throws when a read fails.
static int inputFailed(std::istream& input) {
    failedReadError = errno != 0 ? errno : EIO;
    input.setstate(std::ios::badbit);
    return EOF;
}

// ---- Characters ----
//
// The characters are taken from the stream's buffer: a read through the
// stream would cost a sentry for each one. The check of what is buffered
// is cheap; only a read that would wait costs more. The end of the input
// is final (a terminal reports it once): each read asks the stream's state
// before its first character, and its loops stop at EOF.

// Whether a read that may wait can go on: the input has not ended, and
// the user must see the prompt first, which an output that failed cannot
// show (nothing more is read for it).
static int readyToWait(std::istream& input) {
    return input.good() && writeOutPendingOutput();
}

// The next character of the input, left unread, or EOF.
static inline int peekChar(std::istream& input) {
    std::streambuf* buffer = input.rdbuf();
    if (buffer->in_avail() <= 0 && !readyToWait(input))
        return EOF;
    try {
        int c = buffer->sgetc();  // buffered, there to read at once, or waited for
        if (c == EOF)
            input.setstate(std::ios::eofbit);
        return c;
    } catch (...) {
        return inputFailed(input);
    }
}

// Takes the character that peekChar showed and returns the one after it.
// That character is in the buffer: taking it reads nothing.
static inline int nextChar(std::istream& input) {
    input.rdbuf()->sbumpc();
    return peekChar(input);
}

// The first character of a read, left unread, or EOF once the input has
// ended or the output has failed.
static inline int firstChar(std::istream& input) {
    if (!input.good() || !outputWorks())
        return EOF;
    return peekChar(input);
}

// White space and digits as isspace and isdigit give them in the C locale,
// the programs' locale: tests of their own cost less for every character
// than the locale's tables.
static inline int isWhiteSpace(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

static inline int isDigit(int c) {
    return c >= '0' && c <= '9';
}

// Skips white space from the character c on and returns the first other
// character, left unread, or EOF.
static inline int skipWhiteSpace(std::istream& input, int c) {
    while (c != EOF && isWhiteSpace(c))
        c = nextChar(input);
    return c;
}

// ---- The reads ----

// readDecimal's conversion: c is the first character after the white
// space; *outOfRange tells a number too large for an int.
static inline int convertDecimal(std::istream& input, int c, int* value, int* outOfRange) {
    int negative = (c == '-');
    if (c == '-' || c == '+') {
        c = nextChar(input);
        if (c == EOF)
            return EOF;
    }
    if (!isDigit(c))
        return 0;

    // The magnitude is kept only while it can still fit: the digits of a
    // longer number are read on and dropped.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long magnitude = 0;
    while (c != EOF && isDigit(c)) {
        if (!*outOfRange) {
            magnitude = magnitude * 10 + (c - '0');
            *outOfRange = magnitude > limit;
        }
        c = nextChar(input);
    }
    if (*outOfRange)
        return 0;
    *value = static_cast<int>(negative ? -magnitude : magnitude);
    return 1;
}

int ConsoleInput_readDecimal(std::istream& input, int* value) {
    int count = EOF;
    int outOfRange = 0;
    int c = skipWhiteSpace(input, firstChar(input));
    if (c != EOF)
        count = convertDecimal(input, c, value, &outOfRange);
    errno = outOfRange ? ERANGE : failedReadError;
    return count;
}

// UTF-8 writes a character as a lead byte, which gives its length, and
// continuation bytes (10xxxxxx).
static inline int isContinuationByte(int c) {
    return (c & 0xC0) == 0x80;
}

static inline std::size_t characterLength(int leadByte) {
    if ((leadByte & 0xE0) == 0xC0)
        return 2;
    if ((leadByte & 0xF0) == 0xE0)
        return 3;
    if ((leadByte & 0xF8) == 0xF0)
        return 4;
    return 1;  // a character of one byte, or a byte that begins none
}

// How many continuation bytes the UTF-8 character at the end of the text
// lacks, 0 when the text ends with a whole character or with no UTF-8;
// *start is where that character begins.
static std::size_t missingBytesOfLastCharacter(const char* text, std::size_t length,
                                               std::size_t* start) {
    std::size_t lead = length;
    while (lead > 0 && length - lead < 3 &&
           isContinuationByte(static_cast<unsigned char>(text[lead - 1])))
        lead--;
    if (lead == 0)
        return 0;
    lead--;
    *start = lead;
    std::size_t present = length - lead;
    std::size_t needed = characterLength(static_cast<unsigned char>(text[lead]));
    return needed > present ? needed - present : 0;
}

// Reads and drops the rest of a word that did not fit, from its first
// character c that did not. When the cut split a UTF-8 character and the
// rest of it follows, *length is cut back to leave the character out whole.
static void dropRestOfWord(std::istream& input, int c, const char* word, std::size_t* length) {
    std::size_t start = 0;
    std::size_t missing = missingBytesOfLastCharacter(word, *length, &start);
    while (c != EOF && !isWhiteSpace(c)) {
        if (missing > 0 && !isContinuationByte(c))
            missing = 0;  // the input breaks the character too: the cut stands
        else if (missing > 0 && --missing == 0)
            *length = start;  // the character's last byte: it is left out whole
        c = nextChar(input);
    }
}

int ConsoleInput_readWord(std::istream& input, char* word, std::size_t capacity) {
    int count = EOF;
    int c = skipWhiteSpace(input, firstChar(input));
    if (c != EOF) {
        count = 1;
        std::size_t length = 0;
        while (c != EOF && !isWhiteSpace(c) && length + 1 < capacity) {
            word[length++] = static_cast<char>(c);
            c = nextChar(input);
        }
        if (c != EOF && !isWhiteSpace(c))
            dropRestOfWord(input, c, word, &length);
        word[length] = '\0';
    }
    errno = failedReadError;
    return count;
}

void ConsoleInput_skipLine(std::istream& input) {
    int c = firstChar(input);
    while (c != EOF && c != '\n')
        c = nextChar(input);
    if (c == '\n')
        input.rdbuf()->sbumpc();
    errno = failedReadError;
}
