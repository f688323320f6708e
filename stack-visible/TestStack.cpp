// stack-visible: a console dialogue over a stack record kept in the open.
//
// The record is declared here for all to see and lives as a local variable
// of main: no heap, no handle, no assertions. The tests take a copy of the
// whole record; push and pop take its address. Option 5, "Merikh
// apokrypsi", shows what the open record allows: main empties the stack by
// writing its Top field directly, without any operation.
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iostream>

const int StackLimit = 5;

struct TStoiva {
    int Top;  // index of the top slot; -1 when empty
    int Array[StackLimit];  // slot 0 holds the oldest integer
};

// ---- The stack ----

void dimiourgia(TStoiva* StoivaPtr) {
    StoivaPtr->Top = -1;
}

int keni(TStoiva Stoiva) {
    return Stoiva.Top == -1;
}

int gemati(TStoiva Stoiva) {
    return Stoiva.Top == StackLimit - 1;
}

// Pops the top integer into *arithmos, with *underflow 0; on an empty
// stack sets *underflow to 1 and leaves *arithmos untouched.
void exagogi(TStoiva* StoivaPtr, int* arithmos, int* underflow) {
    if (keni(*StoivaPtr)) {
        *underflow = 1;
        return;
    }
    *underflow = 0;
    *arithmos = StoivaPtr->Array[StoivaPtr->Top];
    StoivaPtr->Top--;
}

// Pushes arithmos, with *overflow 0; on a full stack sets *overflow to 1
// and changes nothing.
void othisi(TStoiva* StoivaPtr, int arithmos, int* overflow) {
    if (gemati(*StoivaPtr)) {
        *overflow = 1;
        return;
    }
    *overflow = 0;
    StoivaPtr->Top++;
    StoivaPtr->Array[StoivaPtr->Top] = arithmos;
}

// ---- Writing the dialogue ----
//
// The texts of the dialogue are gathered in a buffer of the program's own
// and handed to the C library in whole pieces of 64 KiB, what a Linux pipe
// holds: when the buffer is full, before a read waits for the user, who
// must see the prompt first, and at the end. Adding a text costs a copy;
// each call of the C library's output functions costs some hundred
// instructions more (the stream's lock among them). The first write that
// fails is final: its error number is kept for the report at the end, and
// nothing more is written.
static struct {
    int error;            // the first failed write's error number; 0 while none failed
    std::size_t length;   // the bytes waiting in bytes
    char bytes[1 << 16];
} output;

// Whether standard output still works.
static inline int outputWorks() {
    return output.error == 0;
}

// Hands the waiting bytes to the C library and writes them out: called
// when the buffer is full, before the program would wait for the user, and
// at the end. Returns 0 when standard output has failed, now or before.
static int writeOutPendingOutput() {
    if (outputWorks() && output.length > 0) {
        errno = 0;  // a failed write leaves its number here
        std::size_t written = std::fwrite(output.bytes, 1, output.length, stdout);
        if (written != output.length || std::fflush(stdout) != 0)
            output.error = errno != 0 ? errno : EIO;
    }
    output.length = 0;  // written, or lost with the output that failed
    return outputWorks();
}

// Adds a text that does not fit in what is left of the buffer: it fills the
// buffer, writes it out and goes on with the rest.
static void writeInPieces(const char* text, std::size_t length) {
    while (length > 0 && outputWorks()) {
        std::size_t space = sizeof output.bytes - output.length;
        std::size_t piece = length < space ? length : space;
        std::memcpy(output.bytes + output.length, text, piece);
        output.length += piece;
        text += piece;
        length -= piece;
        if (output.length == sizeof output.bytes)
            writeOutPendingOutput();
    }
}

// Adds the length bytes of text.
static inline void writeBytes(const char* text, std::size_t length) {
    if (length > sizeof output.bytes - output.length) {
        writeInPieces(text, length);
        return;
    }
    std::memcpy(output.bytes + output.length, text, length);
    output.length += length;
}

// Adds the text as it stands, as fputs does.
static inline void writeText(const char* text) {
    writeBytes(text, std::strlen(text));
}

// Adds the text and a line break, as puts does.
static inline void writeLine(const char* text) {
    writeText(text);
    writeBytes("\n", 1);
}

// ---- Reading the answers ----
//
// The reads follow the standard formatted read of a decimal integer but are
// defined for every input: a number too large for an int is refused instead
// of being stored wrongly, and the end of the input is told apart from text
// that is not a number. Before a read waits for input, the prompts still
// pending on standard output are written out; while the answers are already
// there, as when a script pipes a whole session in, nothing is written early.

// The error number of the read of the input that failed, kept for the
// report at the end. The input ends for good at its end, at a read that
// fails, and once a write of standard output has failed: output that
// failed cannot recover, so nothing more is read for it.
static int failedReadError = 0;

// The answers are taken from std::cin into a buffer of the program's own,
// as much as the stream holds at a time, and the reads walk that buffer:
// each character taken through the stream's buffer would cost several
// times more. The stream is the source because it can tell whether more
// input is already there. The end of the input is final (a terminal
// reports it once): a read that meets it marks the input ended, and each
// read looks at that mark before its first character.
static struct {
    int ended;            // the input has ended for good
    std::size_t next;     // the first byte of bytes not yet read
    std::size_t end;      // the end of what bytes holds
    char bytes[1 << 16];
} answers;

// Fills the empty buffer with what the stream holds, and waits for input
// first when the stream holds nothing; the user must see the prompt before
// that, and an output that failed cannot show it (nothing more is read for
// it). Returns the first character, left unread, or EOF.
static int fillBuffer() {
    std::streambuf* source = std::cin.rdbuf();
    if (source->in_avail() <= 0 && !writeOutPendingOutput())
        return EOF;
    try {
        if (source->sgetc() == EOF) {  // there to read at once, or waited for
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
        failedReadError = errno != 0 ? errno : EIO;
        answers.ended = 1;
        return EOF;
    }
}

// A read walks the buffer with a cursor of its own, a copy of the buffer's
// place kept in a local variable: kept in the record, the place would be
// stored at every character and loaded again for the next, each load
// waiting for the store before it. The read puts the place back when it
// ends; only fillBuffer, out of line, works on the record's place.

// The character at the cursor *next, left unread, or EOF.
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

// The first character of a read, left unread, or EOF once the input has
// ended or the output has failed.
static inline int firstChar(std::size_t* next) {
    if (answers.ended || !outputWorks())
        return EOF;
    return peekChar(next);
}

// White space and digits as isspace and isdigit give them in the C locale,
// the program's locale: tests of their own cost less for every character
// than the locale's tables.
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

    // The magnitude grows only while it can still fit: once past the limit
    // the number cannot fit, and the digits of the rest are read and dropped.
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

// Reads one decimal integer: white space skipped, an optional sign, digits.
// Returns 1 when *value was read; 0 when the next characters are not a
// number (a sign before them is consumed) or the number does not fit in an
// int (its digits are consumed); EOF when the input ends before any digit.
// *value changes only on 1.
static int readDecimal(int* value) {
    std::size_t next = answers.next;
    int count = EOF;
    int c = skipWhiteSpace(&next, firstChar(&next));
    if (c != EOF)
        count = convertDecimal(&next, c, value);
    answers.next = next;
    return count;
}

// Reads and drops the rest of the current line, through its line break.
static void skipLine() {
    std::size_t next = answers.next;
    int c = firstChar(&next);
    while (c != EOF && c != '\n')
        c = nextChar(&next);
    if (c == '\n')
        next++;
    answers.next = next;
}

// ---- The menu ----

void showOptions() {
    writeText("\n\n1. Dhmioyrgia stoivas"
              "\n2. Othisi akeraioy sth stoiva"
              "\n3. Eksagwgh akeraioy apo th stoiva"
              "\n4. Elegxos gia kenh stoiva"
              "\n5. Merikh apokrypsi "
              "\n\nDwste thn epilogh sas(1-5, 0 gia eksodo):");
}

// Option 2: reads a number and pushes it. A number that was not read is
// never pushed. Returns 0 when the input ended before a number, else 1.
static int pushNumber(TStoiva* StoivaPtr, int* number, int* flag) {
    writeText("Dwse enan ari8mo: ");
    int count = readDecimal(number);
    if (count == EOF)
        return 0;
    if (count == 0) {
        skipLine();  // drop what the read could not take
        return 1;
    }
    othisi(StoivaPtr, *number, flag);
    if (*flag == 1)
        writeLine("\nYperxeilhsh stoivas. O ari8mos DEN eishx8h!");
    return 1;
}

// Shows a popped number. The C library formats the line into an array of
// its own, which holds it whole with any int (it is at most 41 characters).
static void showPoppedNumber(int number) {
    char text[64];
    int length = std::snprintf(text, sizeof text, "\nEkshx8h epityxws o ari8mos %d!\n", number);
    writeBytes(text, static_cast<std::size_t>(length));
}

// Option 3: pops a number and shows it.
static void popNumber(TStoiva* StoivaPtr, int* number, int* flag) {
    exagogi(StoivaPtr, number, flag);
    if (*flag == 1)
        writeLine("\nKeni stoiva!");
    else
        showPoppedNumber(*number);
}

// Option 4: tells what keni said of a copy of the record.
static void reportEmpty(int empty) {
    if (empty)
        writeLine("\nH stoiva einai kenh!");
    else
        writeLine("\nH stoiva DEN einai kenh!");
}

// Standard output can fail unseen (a full device), and a read of the
// input can fail: the dialogue then ends with a report and status 1, not
// as if the user had finished.
static int finishDialogue() {
    int status = 0;
    if (!writeOutPendingOutput()) {
        std::fprintf(stderr, "stack-visible: cannot write standard output: %s\n",
                     std::strerror(output.error));
        status = 1;
    }
    if (failedReadError != 0) {
        std::fprintf(stderr, "stack-visible: cannot read standard input: %s\n",
                     std::strerror(failedReadError));
        status = 1;
    }
    return status;
}

int main() {
    // The answers come through the C++ stream, which, unsynchronised with
    // the C streams, reads in blocks instead of a byte at a time.
    std::ios::sync_with_stdio(false);
    std::cin.tie(nullptr);  // nothing is written through std::cout to flush first
    // Standard output has a buffer of the program's own (see writeBytes):
    // the C library's would only copy each piece again.
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    // The stack starts empty, so that every option is safe from the start.
    TStoiva stoiva = {-1, {0, 0, 0, 0, 0}};
    int flag = 0;  // overflow of a push and underflow of a pop alike
    int option = 0;
    int number = 0;

    int inputLeft = 1;
    while (inputLeft) {
        showOptions();
        int count = readDecimal(&option);
        if (count == EOF)
            break;
        if (count == 0) {
            skipLine();
            continue;
        }
        if (option == 0)
            break;
        switch (option) {
        case 1: dimiourgia(&stoiva); break;
        case 2: inputLeft = pushNumber(&stoiva, &number, &flag); break;
        case 3: popNumber(&stoiva, &number, &flag); break;
        case 4: reportEmpty(keni(stoiva)); break;
        case 5:
            // Merikh apokrypsi: main writes the record's field itself.
            stoiva.Top = -1;
            break;
        default: break;  // any other number: no action
        }
    }

    return finishDialogue();
}
