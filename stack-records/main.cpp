// stack-records: a console dialogue over one record stack.
//
// The menu guards every operation on the stack against a missing stack,
// reports a choice that cannot be read, and confirms every step.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "ConsoleInput.h"
#include "Stack-OA.h"
#include "TStoixeioyStoivas.h"

void print_options() {
    std::fputs("\n\n1. Dhmioyrgia stoivas"
               "\n2. Othisi stoixeiou sth stoiva"
               "\n3. Eksagwgh stoixeiou apo th stoiva"
               "\n4. Elegxos gia kenh stoiva"
               "\n5. Katastrofi"
               "\n6. Illegal access (no action) "
               "\n\nDwste thn epilogh sas(1-6, 0 gia eksodo):",
               stdout);
}

// Option 1: a new, empty stack takes the place of the old one, if any.
static void createStack(TStoiva** stoiva) {
    if (*stoiva != NULL)
        Stoiva_Destructor(stoiva);
    *stoiva = Stoiva_Constructor();
    std::puts("\nH stoiva dimiourgithike!");
}

// Option 2: reads an element and pushes it.
static void pushElement(TStoiva* stoiva, TStoixeioyStoivas* element, int* flag) {
    if (stoiva == NULL) {
        std::puts("\nDen iparxei stoiva gia na eisaxthei stoixeio!");
        return;
    }
    std::fputs("Dwse ena stoixeio: ", stdout);
    int status = TSstoiva_readValue(std::cin, element);
    if (status == 0) {
        std::puts("\n error stin readValue !");
        ConsoleInput_skipLine(std::cin);  // drop what the read could not take
        return;
    }
    Stoiva_othisi(stoiva, *element, flag, TSstoiva_setValue1);
    if (*flag == 1)
        std::puts("\nYperxeilhsh stoivas. To stoixeio DEN eishx8h!");
    else
        std::puts("\nTo stoixeio eishx8h!");
}

// Option 3: pops an element and shows it.
static void popElement(TStoiva* stoiva, TStoixeioyStoivas* element, int* flag) {
    if (stoiva == NULL) {
        std::puts("\nDen iparxei stoiva gia na eksaxthei stoixeio!");
        return;
    }
    Stoiva_exagogi(stoiva, element, flag, TSstoiva_setValue1);
    if (*flag == 1) {
        std::puts("\nKeni stoiva!");
        return;
    }
    std::fputs("\nEkshx8h epityxws to stoixeio ", stdout);
    int status = TSstoiva_writeValue(stdout, *element);
    if (status < 0)
        std::puts("\n error stin writeValue !");
}

// Option 4: tells whether the stack is empty.
static void testEmpty(TStoiva* stoiva) {
    if (stoiva == NULL)
        std::puts("\nDen iparxei stoiva gia na elexthei an einai kenh!");
    else if (Stoiva_keni(stoiva))
        std::puts("\nH stoiva einai kenh!");
    else
        std::puts("\nH stoiva DEN einai kenh!");
}

// Option 5: destroys the stack.
static void destroyStack(TStoiva** stoiva) {
    if (*stoiva == NULL) {
        std::puts("\nDen iparxei stoiva gia na katastraphei!");
        return;
    }
    Stoiva_Destructor(stoiva);
    std::puts("\nH stoiva katastrafike!");
}

// Standard output can fail unseen (a full device), and a read of the
// input can fail: the dialogue then ends with a report and status 1, not
// as if the user had finished. The report names the first failure of the
// output (see ConsoleInput.h).
static int finishDialogue() {
    ConsoleInput_noteOutputError();  // the writes since the last read
    errno = 0;
    if (std::fflush(stdout) != 0)
        ConsoleInput_noteOutputError();
    int status = 0;
    if (std::ferror(stdout)) {
        int error = ConsoleInput_outputError();
        if (error == 0)
            error = EIO;  // a failure whose number was never seen
        std::fprintf(stderr, "stack-records: cannot write standard output: %s\n",
                     std::strerror(error));
        status = 1;
    }
    if (ConsoleInput_inputError() != 0) {
        std::fprintf(stderr, "stack-records: cannot read standard input: %s\n",
                     std::strerror(ConsoleInput_inputError()));
        status = 1;
    }
    return status;
}

int main() {
    // The answers are read through the C++ stream's buffer, which can tell
    // whether more input is already there (see ConsoleInput.h); unsynchronised
    // with the C streams, it reads in blocks instead of a byte at a time.
    std::ios::sync_with_stdio(false);
    std::cin.tie(nullptr);  // nothing is written through std::cout to flush first
    // Into a pipe the C library writes standard output in pieces of a few
    // KiB, each of which wakes the reader; a piece of 64 KiB, what a pipe
    // holds, takes a sixteenth of the writes. Pending output is still
    // written out before the program waits for an answer.
    static char outputBuffer[1 << 16];
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);

    TStoiva* stoiva = NULL;
    int flag = 0;  // overflow of a push and underflow of a pop alike
    int option = 0;
    TStoixeioyStoivas element = {0, ""};

    for (;;) {
        print_options();
        int count = ConsoleInput_readDecimal(std::cin, &option);
        if (count != 1) {
            int error = errno;
            std::printf("error in option: integer (%d) error code is %d %s\n", option, error,
                        std::strerror(error));
            if (count == EOF)
                break;
            ConsoleInput_skipLine(std::cin);
            continue;
        }
        if (option == 0)
            break;
        switch (option) {
        case 1: createStack(&stoiva); break;
        case 2: pushElement(stoiva, &element, &flag); break;
        case 3: popElement(stoiva, &element, &flag); break;
        case 4: testEmpty(stoiva); break;
        case 5: destroyStack(&stoiva); break;
        default: break;  // 6, "Illegal access", and any other number: no action
        }
    }

    if (stoiva != NULL)
        Stoiva_Destructor(&stoiva);
    return finishDialogue();
}
