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

// The next character of the input, left unread; EOF at the end. The check
// of what is buffered is cheap; only a read that would wait costs more.
static inline int peekChar(std::streambuf* input) {
    if (input->in_avail() <= 0)
        writeOutPendingOutput();
    return input->sgetc();
}

// Takes the character that peekChar showed and returns the one after it.
static inline int nextChar(std::streambuf* input) {
    input->sbumpc();
    return peekChar(input);
}

// Skips white space (as isspace in the C locale) and returns the first
// other character, left unread, or EOF.
static int skipWhiteSpace(std::streambuf* input) {
    int c = peekChar(input);
    while (c != EOF && std::isspace(c))
        c = nextChar(input);
    return c;
}

int ConsoleInput_readDecimal(std::istream& input, int* value) {
    std::streambuf* in = input.rdbuf();
    int c = skipWhiteSpace(in);
    if (c == EOF)
        return EOF;

    int negative = (c == '-');
    if (c == '-' || c == '+') {
        c = nextChar(in);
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
        c = nextChar(in);
    }
    if (outOfRange) {
        errno = ERANGE;
        return 0;
    }
    *value = (int)(negative ? -magnitude : magnitude);
    return 1;
}

int ConsoleInput_readWord(std::istream& input, char* word, std::size_t capacity) {
    std::streambuf* in = input.rdbuf();
    int c = skipWhiteSpace(in);
    if (c == EOF)
        return EOF;

    std::size_t length = 0;
    while (c != EOF && !std::isspace(c)) {
        if (length + 1 < capacity)
            word[length++] = (char)c;
        c = nextChar(in);
    }
    word[length] = '\0';
    return 1;
}

void ConsoleInput_skipLine(std::istream& input) {
    std::streambuf* in = input.rdbuf();
    int c = peekChar(in);
    while (c != EOF && c != '\n')
        c = nextChar(in);
    if (c == '\n')
        in->sbumpc();
}
