#include "Console.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iostream>

// ---- Writing ----
//
// The texts wait in the buffer of consoleOutput and go to the C library in
// whole pieces. The first write that fails is final: its error number is
// kept for the report at the end, and nothing more is written.
TConsoleOutput consoleOutput = {0, 0, {}};

static int outputWorks() {
    return consoleOutput.error == 0;
}

// Writes out the waiting bytes. Returns 0 when standard output has failed,
// now or before.
static int writeOutPendingOutput() {
    if (outputWorks() && consoleOutput.length > 0) {
        errno = 0;  // a failed write leaves its number here
        std::size_t written = std::fwrite(consoleOutput.bytes, 1, consoleOutput.length, stdout);
        if (written != consoleOutput.length || std::fflush(stdout) != 0)
            consoleOutput.error = errno != 0 ? errno : EIO;
    }
    consoleOutput.length = 0;  // written, or lost with the output that failed
    return outputWorks();
}

// Fills the buffer, writes it out, and goes on with the rest.
void writeInPieces(const char* text, std::size_t length) {
    while (length > 0 && outputWorks()) {
        std::size_t space = sizeof consoleOutput.bytes - consoleOutput.length;
        std::size_t piece = length < space ? length : space;
        std::memcpy(consoleOutput.bytes + consoleOutput.length, text, piece);
        consoleOutput.length += piece;
        text += piece;
        length -= piece;
        if (consoleOutput.length == sizeof consoleOutput.bytes)
            writeOutPendingOutput();
    }
}

void writeFormat(const char* format, int number) {
    char text[128];  // room for the dialogue's texts with any int
    int length = std::snprintf(text, sizeof text, format, number);
    if (length >= 0 && static_cast<std::size_t>(length) < sizeof text) {
        writeBytes(text, static_cast<std::size_t>(length));
    } else if (length >= 0 && writeOutPendingOutput()) {
        // Too long for the array: straight to standard output, after what waits.
        errno = 0;
        if (std::printf(format, number) < 0)
            consoleOutput.error = errno != 0 ? errno : EIO;
    }
}

// ---- Reading ----
//
// The answers are taken from std::cin into a buffer of the program's own,
// as much as the stream holds at a time, and the reads walk that buffer.
// The stream is the source because it can tell whether more input is
// already there: only when it is not are the prompts written out first.
static struct {
    int ended;            // the input has ended for good
    int error;            // the error number of the read that failed; 0 while none failed
    std::size_t next;     // the first byte of bytes not yet read
    std::size_t end;      // the end of what bytes holds
    char bytes[1 << 16];
} answers;

// Fills the empty buffer with what the stream holds, waiting for it when
// it holds nothing. Returns the first character, left unread, or EOF.
static int fillBuffer() {
    std::streambuf* source = std::cin.rdbuf();
    if (source->in_avail() <= 0 && !writeOutPendingOutput())
        return EOF;
    try {
        if (source->sgetc() == EOF) {
            answers.ended = 1;
            return EOF;
        }
        std::streamsize held = source->in_avail();
        if (held > static_cast<std::streamsize>(sizeof answers.bytes))
            held = sizeof answers.bytes;
        answers.end = static_cast<std::size_t>(source->sgetn(answers.bytes, held));
        answers.next = 0;
        return static_cast<unsigned char>(answers.bytes[0]);
    } catch (...) {  // the stream's buffer throws when a read fails
        answers.error = errno != 0 ? errno : EIO;
        answers.ended = 1;
        return EOF;
    }
}

// A read walks the buffer with a cursor of its own in a local variable
// (*next), and puts it back into answers.next when it ends.

// The character at the cursor, left unread, or EOF.
static inline int peekChar(std::size_t* next) {
    if (*next < answers.end)
        return static_cast<unsigned char>(answers.bytes[*next]);
    answers.next = *next;
    int c = fillBuffer();
    *next = answers.next;
    return c;
}

// Takes the character that peekChar showed and returns the one after it.
static inline int nextChar(std::size_t* next) {
    (*next)++;
    return peekChar(next);
}

// The first character of a read, or EOF once the input has ended or the
// output has failed. The end is final: a terminal reports it only once.
static inline int firstChar(std::size_t* next) {
    if (answers.ended || !outputWorks())
        return EOF;
    return peekChar(next);
}

// isspace and isdigit of the C locale, the program's locale.
static inline int isWhiteSpace(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

static inline int isDigit(int c) {
    return c >= '0' && c <= '9';
}

// Skips white space from the character c on and returns the first other
// character, left unread, or EOF.
static inline int skipWhiteSpace(std::size_t* next, int c) {
    while (c != EOF && isWhiteSpace(c))
        c = nextChar(next);
    return c;
}

// readDecimal's conversion: c is the first character after the white space.
static inline int convertDecimal(std::size_t* next, int c, int* value) {
    int negative = (c == '-');
    if (c == '-' || c == '+') {
        c = nextChar(next);
        if (c == EOF)
            return EOF;
    }
    if (!isDigit(c))
        return 0;

    // The magnitude grows only while it can still fit; once past the limit
    // the rest of the digits are read and dropped.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long magnitude = 0;
    while (c != EOF && isDigit(c)) {
        if (magnitude <= limit)
            magnitude = magnitude * 10 + (c - '0');
        c = nextChar(next);
    }
    if (magnitude > limit)
        return 0;
    *value = static_cast<int>(negative ? -magnitude : magnitude);
    return 1;
}

int readDecimal(int* value) {
    std::size_t next = answers.next;
    int count = EOF;
    int c = skipWhiteSpace(&next, firstChar(&next));
    if (c != EOF)
        count = convertDecimal(&next, c, value);
    answers.next = next;
    return count;
}

void skipLine() {
    std::size_t next = answers.next;
    int c = firstChar(&next);
    while (c != EOF && c != '\n')
        c = nextChar(&next);
    if (c == '\n')
        next++;
    answers.next = next;
}

// ---- The start and the end ----

void startConsole() {
    // Unsynchronised with the C streams, std::cin reads in blocks instead
    // of a byte at a time; nothing is written through std::cout.
    std::ios::sync_with_stdio(false);
    std::cin.tie(nullptr);
    // consoleOutput's buffer takes the place of the C library's.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

int finishConsole(const char* program) {
    int status = 0;
    if (!writeOutPendingOutput()) {
        std::fprintf(stderr, "%s: cannot write standard output: %s\n", program,
                     std::strerror(consoleOutput.error));
        status = 1;
    }
    if (answers.error != 0) {
        std::fprintf(stderr, "%s: cannot read standard input: %s\n", program,
                     std::strerror(answers.error));
        status = 1;
    }
    return status;
}
