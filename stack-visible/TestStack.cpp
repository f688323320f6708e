// stack-visible: a stack record kept in the open.
//
// The lesson: nothing is hidden. The record TStoiva is declared here, at
// the top of the one file of the program, and main keeps it as a local
// variable: no heap, no handle, no constructor or destructor, and no
// assertion, because there is no missing stack to catch. The empty and
// full tests are handed a copy of the whole record, push and pop its
// address. Every line of code that sees the declaration can reach the
// fields, and option 5, "Merikh apokrypsi", shows it: main empties the
// stack by writing Top itself, without calling any operation. The other
// two programs declare their record in their stack module alone, and
// there such a line does not compile.
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iostream>

// The console, at the end of the file: the reads of the answers from
// standard input and the writes of the dialogue to standard output.
static void startConsole();
static int readDecimal(int* value);
static void skipLine();
static inline void writeText(const char* text);
static inline void writeLine(const char* text);
static void writeFormat(const char* format, int number);
static int finishConsole(const char* program);

// ---- The record and its operations ----

const int StackLimit = 5;

struct TStoiva {
    int Top;  // index of the top slot; -1 when empty
    int Array[StackLimit];  // slot 0 holds the oldest integer
};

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

// Option 3: pops a number and shows it.
static void popNumber(TStoiva* StoivaPtr, int* number, int* flag) {
    exagogi(StoivaPtr, number, flag);
    if (*flag == 1)
        writeLine("\nKeni stoiva!");
    else
        writeFormat("\nEkshx8h epityxws o ari8mos %d!\n", *number);
}

// Option 4: tells what keni said of a copy of the record.
static void reportEmpty(int empty) {
    if (empty)
        writeLine("\nH stoiva einai kenh!");
    else
        writeLine("\nH stoiva DEN einai kenh!");
}

int main() {
    startConsole();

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

    return finishConsole("stack-visible");
}

// ==== The console ====
//
// The reads follow the standard formatted read of a decimal integer, but
// are defined for every input: a number too large for an int is refused
// instead of being stored wrongly, and the end of the input is told apart
// from text that is not a number. The writes are gathered and written out
// in large pieces, and always before a read waits for the user, who must
// see the prompt first; when a script pipes a whole session in, nothing is
// written out early. The input ends for good at its end, at a read that
// fails, and once a write has failed: the user could no longer see the
// prompts.

// ---- Writing ----
//
// The texts wait in a buffer of the program's own and go to the C library
// in whole pieces of 64 KiB, what a Linux pipe holds. The first write that
// fails is final: its error number is kept for the report at the end, and
// nothing more is written.
static struct {
    int error;            // the first failed write's error number; 0 while none failed
    std::size_t length;   // the bytes waiting in bytes
    char bytes[1 << 16];  // what a Linux pipe holds
} consoleOutput;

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
static void writeInPieces(const char* text, std::size_t length) {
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

// Writes the length bytes of text.
static inline void writeBytes(const char* text, std::size_t length) {
    if (length > sizeof consoleOutput.bytes - consoleOutput.length) {
        writeInPieces(text, length);
        return;
    }
    std::memcpy(consoleOutput.bytes + consoleOutput.length, text, length);
    consoleOutput.length += length;
}

static inline void writeText(const char* text) {
    writeBytes(text, std::strlen(text));
}

static inline void writeLine(const char* text) {
    writeText(text);
    writeBytes("\n", 1);
}

static void writeFormat(const char* format, int number) {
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

static int readDecimal(int* value) {
    std::size_t next = answers.next;
    int count = EOF;
    int c = skipWhiteSpace(&next, firstChar(&next));
    if (c != EOF)
        count = convertDecimal(&next, c, value);
    answers.next = next;
    return count;
}

static void skipLine() {
    std::size_t next = answers.next;
    int c = firstChar(&next);
    while (c != EOF && c != '\n')
        c = nextChar(&next);
    if (c == '\n')
        next++;
    answers.next = next;
}

// ---- The start and the end ----

static void startConsole() {
    // Unsynchronised with the C streams, std::cin reads in blocks instead
    // of a byte at a time; nothing is written through std::cout.
    std::ios::sync_with_stdio(false);
    std::cin.tie(nullptr);
    // consoleOutput's buffer takes the place of the C library's.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

static int finishConsole(const char* program) {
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
