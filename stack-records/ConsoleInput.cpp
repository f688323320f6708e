#include "ConsoleInput.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <iostream>

#include "ConsoleOutput.h"

static TConsoleInput standardRecord = {&std::cin, 0, 0, 0, 0, {}};
TConsoleInput* const standardInput = &standardRecord;

int ConsoleInput_error(const TConsoleInput* input) {
    return input->error;
}

// ---- Characters ----
//
// A read takes its characters from the input's buffer, and only when the
// buffer is empty does it ask the stream for more: what the stream holds,
// or, when it holds nothing, what it waits for. The end of the input is
// final (a terminal reports it once): a read that meets it marks the input
// ended, and each read looks at that mark before its first character.

// Fills the empty buffer with what the stream holds, and waits for input
// first when the stream holds nothing; the user must see the prompt before
// that, and an output that failed cannot show it (nothing more is read for
// it). Returns the first character, left unread, or EOF.
static int fillBuffer(TConsoleInput* input) {
    std::streambuf* source = input->stream->rdbuf();
    if (source->in_avail() <= 0 && !ConsoleOutput_writeOut(standardOutput))
        return EOF;
    try {
        if (source->sgetc() == EOF) {  // there to read at once, or waited for
            input->ended = 1;
            return EOF;
        }
        std::streamsize held = source->in_avail();
        if (held > static_cast<std::streamsize>(sizeof input->bytes))
            held = sizeof input->bytes;
        input->end = static_cast<std::size_t>(source->sgetn(input->bytes, held));
        input->next = 0;
        return static_cast<unsigned char>(input->bytes[0]);
    } catch (...) {  // the stream's buffer throws when a read fails
        input->error = errno != 0 ? errno : EIO;
        input->ended = 1;
        return EOF;
    }
}

// A read walks the buffer with a cursor of its own, a copy of the input's
// place in a local variable, and puts the place back when it ends; only
// fillBuffer works on the record's place.
struct TCursor {
    TConsoleInput* input;
    std::size_t next;  // the next byte of the input's buffer, for this read
};

// The character at the cursor, left unread, or EOF.
static inline int peekChar(TCursor* cursor) {
    TConsoleInput* input = cursor->input;
    if (cursor->next < input->end)
        return static_cast<unsigned char>(input->bytes[cursor->next]);
    input->next = cursor->next;
    int c = fillBuffer(input);
    cursor->next = input->next;
    return c;
}

// Takes the character that peekChar showed and returns the one after it.
static inline int nextChar(TCursor* cursor) {
    cursor->next++;
    return peekChar(cursor);
}

// The first character of a read, left unread, or EOF once the input has
// ended or the output has failed.
static inline int firstChar(TCursor* cursor) {
    if (cursor->input->ended || ConsoleOutput_error(standardOutput) != 0)
        return EOF;
    return peekChar(cursor);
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
static inline int skipWhiteSpace(TCursor* cursor, int c) {
    while (c != EOF && isWhiteSpace(c))
        c = nextChar(cursor);
    return c;
}

// ---- The reads ----

// readDecimal's conversion: c is the first character after the white
// space; *outOfRange tells a number too large for an int.
static inline int convertDecimal(TCursor* cursor, int c, int* value, int* outOfRange) {
    int negative = (c == '-');
    if (c == '-' || c == '+') {
        c = nextChar(cursor);
        if (c == EOF)
            return EOF;
    }
    if (!isDigit(c))
        return 0;

    // The magnitude grows only while it can still fit: once past the limit
    // the number cannot fit, and the digits of the rest are read and dropped.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long magnitude = 0;
    while (c != EOF && isDigit(c)) {
        if (magnitude <= limit)
            magnitude = magnitude * 10 + (c - '0');
        c = nextChar(cursor);
    }
    *outOfRange = magnitude > limit;
    if (*outOfRange)
        return 0;
    *value = static_cast<int>(negative ? -magnitude : magnitude);
    return 1;
}

int ConsoleInput_readDecimal(TConsoleInput* input, int* value) {
    TCursor cursor = {input, input->next};
    int count = EOF;
    int outOfRange = 0;
    int c = skipWhiteSpace(&cursor, firstChar(&cursor));
    if (c != EOF)
        count = convertDecimal(&cursor, c, value, &outOfRange);
    input->next = cursor.next;
    errno = outOfRange ? ERANGE : input->error;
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
static inline void dropRestOfWord(TCursor* cursor, int c, const char* word,
                                  std::size_t* length) {
    std::size_t start = 0;
    std::size_t missing = missingBytesOfLastCharacter(word, *length, &start);
    while (c != EOF && !isWhiteSpace(c)) {
        if (missing > 0 && !isContinuationByte(c))
            missing = 0;  // the input breaks the character too: the cut stands
        else if (missing > 0 && --missing == 0)
            *length = start;  // the character's last byte: it is left out whole
        c = nextChar(cursor);
    }
}

int ConsoleInput_readWord(TConsoleInput* input, char* word, std::size_t capacity) {
    TCursor cursor = {input, input->next};
    int count = EOF;
    int c = skipWhiteSpace(&cursor, firstChar(&cursor));
    if (c != EOF) {
        count = 1;
        std::size_t length = 0;
        while (c != EOF && !isWhiteSpace(c) && length + 1 < capacity) {
            word[length++] = static_cast<char>(c);
            c = nextChar(&cursor);
        }
        if (c != EOF && !isWhiteSpace(c))
            dropRestOfWord(&cursor, c, word, &length);
        word[length] = '\0';
    }
    input->next = cursor.next;
    errno = input->error;
    return count;
}

void ConsoleInput_skipLine(TConsoleInput* input) {
    TCursor cursor = {input, input->next};
    int c = firstChar(&cursor);
    while (c != EOF && c != '\n')
        c = nextChar(&cursor);
    if (c == '\n')
        cursor.next++;
    input->next = cursor.next;
    errno = input->error;
}
