#include "ConsoleInput.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>

// Writes out what standard output still holds: called just before the
// program would wait for the user, who must see the prompt first.
static void writeOutPendingOutput() {
    int callersErrno = errno;  // a failed read reports errno afterwards
    std::fflush(stdout);
    errno = callersErrno;
}

// The next character of the input, left unread; EOF at the end, and
// after a read error too (the stream, unlike its buffer, turns the error
// into a failed state, and errno keeps its number). The check of what is
// buffered is cheap; only a read that would wait costs more.
static inline int peekChar(std::istream& input) {
    if (input.rdbuf()->in_avail() <= 0)
        writeOutPendingOutput();
    return input.peek();
}

// Takes the character that peekChar showed and returns the one after it.
static inline int nextChar(std::istream& input) {
    input.get();
    return peekChar(input);
}

// Skips white space (as isspace in the C locale) and returns the first
// other character, left unread, or EOF.
static int skipWhiteSpace(std::istream& input) {
    int c = peekChar(input);
    while (c != EOF && std::isspace(c))
        c = nextChar(input);
    return c;
}

int ConsoleInput_readDecimal(std::istream& input, int* value) {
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
    int c = peekChar(input);
    while (c != EOF && c != '\n')
        c = nextChar(input);
    if (c == '\n')
        input.get();
}
