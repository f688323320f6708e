#include "ConsoleInput.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>

// The error number of standard output's first failed write (see ConsoleInput.h).
static int firstOutputError = 0;

void ConsoleInput_noteOutputError() {
    if (firstOutputError == 0 && std::ferror(stdout))
        firstOutputError = errno;
}

int ConsoleInput_outputError() {
    return firstOutputError;
}

// Writes out what standard output still holds: called just before the
// program would wait for the user, who must see the prompt first.
static void writeOutPendingOutput() {
    int callersErrno = errno;  // a failed read reports errno afterwards
    if (std::fflush(stdout) != 0)
        ConsoleInput_noteOutputError();
    errno = callersErrno;
}

// The next character of the input, left unread; EOF at the end, and
// after a read error too (turned into a failed state of the stream, as the
// stream's own reads do, and errno keeps its number). The characters are
// taken from the stream's buffer: a read through the stream would cost a
// sentry for each one. The check of what is buffered is cheap; only a read
// that would wait costs more.
static inline int peekChar(std::istream& input) {
    std::streambuf* buffer = input.rdbuf();
    if (buffer->in_avail() <= 0)
        writeOutPendingOutput();
    if (!input.good())
        return EOF;
    try {
        int c = buffer->sgetc();
        if (c == EOF)
            input.setstate(std::ios::eofbit);
        return c;
    } catch (...) {  // the buffer throws when a read fails
        input.setstate(std::ios::badbit);
        return EOF;
    }
}

// Takes the character that peekChar showed and returns the one after it.
// That character is in the buffer: taking it reads nothing.
static inline int nextChar(std::istream& input) {
    input.rdbuf()->sbumpc();
    return peekChar(input);
}

// Skips white space (as isspace in the C locale) and returns the first
// other character, left unread, or EOF.
static inline int skipWhiteSpace(std::istream& input) {
    int c = peekChar(input);
    while (c != EOF && std::isspace(c))
        c = nextChar(input);
    return c;
}

int ConsoleInput_readDecimal(std::istream& input, int* value) {
    ConsoleInput_noteOutputError();  // the writes before the read
    int c = skipWhiteSpace(input);
    if (c == EOF)
        return EOF;

    int negative = (c == '-');
    if (c == '-' || c == '+') {
        c = nextChar(input);
        if (c == EOF)
            return EOF;
    }
    if (!std::isdigit(c))
        return 0;

    // The magnitude is kept only while it can still fit: the digits of a
    // longer number are read on and dropped.
    const long long limit = negative ? -(long long)INT_MIN : INT_MAX;
    long long magnitude = 0;
    int outOfRange = 0;
    while (c != EOF && std::isdigit(c)) {
        if (!outOfRange) {
            magnitude = magnitude * 10 + (c - '0');
            outOfRange = magnitude > limit;
        }
        c = nextChar(input);
    }
    if (outOfRange) {
        errno = ERANGE;
        return 0;
    }
    *value = (int)(negative ? -magnitude : magnitude);
    return 1;
}

int ConsoleInput_readWord(std::istream& input, char* word, std::size_t capacity) {
    ConsoleInput_noteOutputError();  // the writes before the read
    int c = skipWhiteSpace(input);
    if (c == EOF)
        return EOF;

    std::size_t length = 0;
    while (c != EOF && !std::isspace(c)) {
        if (length + 1 < capacity)
            word[length++] = (char)c;
        c = nextChar(input);
    }
    word[length] = '\0';
    return 1;
}

void ConsoleInput_skipLine(std::istream& input) {
    ConsoleInput_noteOutputError();  // the writes before the read
    int c = peekChar(input);
    while (c != EOF && c != '\n')
        c = nextChar(input);
    if (c == '\n')
        input.rdbuf()->sbumpc();
}
