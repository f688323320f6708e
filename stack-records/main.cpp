// stack-records: a stack of element records, hidden behind a handle.
//
// The lesson: the most hidden of the three stacks, in two ways. main holds
// a handle, the address of a stack record whose fields Stack-OA.h does not
// show, so code here that wrote stoiva->Top would not compile: the stack's
// record is hidden by the compiler. The element's fields are hidden by
// convention alone. Stack-OA.h includes the element's whole record, as it
// must for the stack to size its slots, so the stack module could reach
// number and chars, and the compiler would let it; it never does, by its
// own rule. TStoixeioyStoivas, a module of its own, is the only code that
// touches them, and push and pop are handed its copy operation,
// TSstoiva_setValue1, through which every element goes in and out. The
// record lives on the heap: Stoiva_Constructor allocates it, and
// Stoiva_Destructor releases it and sets main's handle to NULL. Every
// stack operation asserts its precondition. The target show-hiding shows
// both hidings: cmake --build build/release --target show-hiding.
//
// The menu guards options 2 to 5 against a missing stack, so that of the
// assertions only the constructor's (a heap with no room) can be reached
// from here; it reports a choice that cannot be read, and confirms every
// step.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "ConsoleInput.h"
#include "ConsoleOutput.h"
#include "Stack-OA.h"
#include "TStoixeioyStoivas.h"

void print_options() {
    ConsoleOutput_text(standardOutput,
                       "\n\n1. Dhmioyrgia stoivas"
                       "\n2. Othisi stoixeiou sth stoiva"
                       "\n3. Eksagwgh stoixeiou apo th stoiva"
                       "\n4. Elegxos gia kenh stoiva"
                       "\n5. Katastrofi"
                       "\n6. Illegal access (no action) "
                       "\n\nDwste thn epilogh sas(1-6, 0 gia eksodo):");
}

// Each option is a step of main, declared inline: the call-graph profile
// (see CMakeLists.txt) then spends its counting on the operations of the
// stack and the element alone, and shows main making their calls.

// Option 1: a new, empty stack takes the place of the old one, if any.
static inline void createStack(TStoiva** stoiva) {
    if (*stoiva != NULL)
        Stoiva_Destructor(stoiva);
    *stoiva = Stoiva_Constructor();
    ConsoleOutput_line(standardOutput, "\nH stoiva dimiourgithike!");
}

// Option 2: reads an element and pushes it.
static inline void pushElement(TStoiva* stoiva, TStoixeioyStoivas* element, int* flag) {
    if (stoiva == NULL) {
        ConsoleOutput_line(standardOutput, "\nDen iparxei stoiva gia na eisaxthei stoixeio!");
        return;
    }
    ConsoleOutput_text(standardOutput, "Dwse ena stoixeio: ");
    int status = TSstoiva_readValue(standardInput, element);
    if (status == 0) {
        ConsoleOutput_line(standardOutput, "\n error stin readValue !");
        ConsoleInput_skipLine(standardInput);  // drop what the read could not take
        return;
    }
    Stoiva_othisi(stoiva, *element, flag, TSstoiva_setValue1);
    if (*flag == 1)
        ConsoleOutput_line(standardOutput, "\nYperxeilhsh stoivas. To stoixeio DEN eishx8h!");
    else
        ConsoleOutput_line(standardOutput, "\nTo stoixeio eishx8h!");
}

// Option 3: pops an element and shows it.
static inline void popElement(TStoiva* stoiva, TStoixeioyStoivas* element, int* flag) {
    if (stoiva == NULL) {
        ConsoleOutput_line(standardOutput, "\nDen iparxei stoiva gia na eksaxthei stoixeio!");
        return;
    }
    Stoiva_exagogi(stoiva, element, flag, TSstoiva_setValue1);
    if (*flag == 1) {
        ConsoleOutput_line(standardOutput, "\nKeni stoiva!");
        return;
    }
    ConsoleOutput_text(standardOutput, "\nEkshx8h epityxws to stoixeio ");
    int status = TSstoiva_writeValue(standardOutput, *element);
    if (status < 0)
        ConsoleOutput_line(standardOutput, "\n error stin writeValue !");
}

// Option 4: tells whether the stack is empty.
static inline void testEmpty(TStoiva* stoiva) {
    if (stoiva == NULL)
        ConsoleOutput_line(standardOutput, "\nDen iparxei stoiva gia na elexthei an einai kenh!");
    else if (Stoiva_keni(stoiva))
        ConsoleOutput_line(standardOutput, "\nH stoiva einai kenh!");
    else
        ConsoleOutput_line(standardOutput, "\nH stoiva DEN einai kenh!");
}

// Option 5: destroys the stack.
static inline void destroyStack(TStoiva** stoiva) {
    if (*stoiva == NULL) {
        ConsoleOutput_line(standardOutput, "\nDen iparxei stoiva gia na katastraphei!");
        return;
    }
    Stoiva_Destructor(stoiva);
    ConsoleOutput_line(standardOutput, "\nH stoiva katastrafike!");
}

// Standard output can fail unseen (a full device), and a read of the
// input can fail: the dialogue then ends with a report and status 1, not
// as if the user had finished. The report names the output's first
// failure.
static int finishDialogue() {
    int status = 0;
    if (!ConsoleOutput_writeOut(standardOutput)) {
        std::fprintf(stderr, "stack-records: cannot write standard output: %s\n",
                     std::strerror(ConsoleOutput_error(standardOutput)));
        status = 1;
    }
    if (ConsoleInput_error(standardInput) != 0) {
        std::fprintf(stderr, "stack-records: cannot read standard input: %s\n",
                     std::strerror(ConsoleInput_error(standardInput)));
        status = 1;
    }
    return status;
}

int main() {
    // Unsynchronised with the C streams, std::cin (see ConsoleInput.h)
    // reads in blocks instead of a byte at a time.
    std::ios::sync_with_stdio(false);
    std::cin.tie(nullptr);  // nothing is written through std::cout to flush first
    // Standard output has a buffer of the program's own (see
    // ConsoleOutput.h): the C library's would only copy each piece again.
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    TStoiva* stoiva = NULL;
    int flag = 0;  // overflow of a push and underflow of a pop alike
    int option = 0;
    TStoixeioyStoivas element = {0, ""};

    for (;;) {
        print_options();
        int count = ConsoleInput_readDecimal(standardInput, &option);
        if (count != 1) {
            int error = errno;
            ConsoleOutput_format(standardOutput,
                                 "error in option: integer (%d) error code is %d %s\n", option,
                                 error, std::strerror(error));
            if (count == EOF)
                break;
            ConsoleInput_skipLine(standardInput);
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
