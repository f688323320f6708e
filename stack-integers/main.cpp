// stack-integers: a stack of integers hidden behind a handle.
//
// The lesson: main holds a handle, the address of a stack record whose
// fields it cannot see. ch4_Stack-OA.h declares the record without them,
// so code here that wrote stoiva->Top would not compile: only the six
// operations of ch4_Stack-OA.cpp can reach Top and the slots. The record
// lives on the heap; ConstructorStoivas allocates it, and DestructorStoiva
// releases it and sets main's handle to NULL.
//
// The menu is lean: apart from the menu, the prompt for a number and the
// answer to the empty test, it speaks only when an operation is refused or
// a value comes off the stack. Only keni asserts that it was given a
// stack, so the menu itself answers options 2 to 4 when there is none.
#include <cstdio>

#include "Console.h"
#include "ch4_Stack-OA.h"

void print_options() {
    writeText("\n\n1. Dhmioyrgia stoivas"
              "\n2. Othisi akeraioy sth stoiva"
              "\n3. Eksagwgh akeraioy apo th stoiva"
              "\n4. Elegxos gia kenh stoiva"
              "\n5. Katastrofi"
              "\n6. Illegal access (no action) "
              "\n\nDwste thn epilogh sas(1-6, 0 gia eksodo):");
}

// Option 1: a new, empty stack takes the place of the old one, if any.
static void createStack(TStoiva** stoiva) {
    DestructorStoiva(stoiva);
    *stoiva = ConstructorStoivas();  // NULL when the heap is exhausted: no stack
}

// Option 2: reads a number and pushes it. A number that was not read is
// never pushed. Returns 0 when the input ended before a number, else 1.
static int pushNumber(TStoiva* stoiva, int* number, int* flag) {
    writeText("Dwse enan ari8mo: ");
    int count = readDecimal(number);
    if (count == EOF)
        return 0;
    if (count == 0) {
        skipLine();  // drop what the read could not take
        return 1;
    }
    if (stoiva == NULL) {
        writeLine("\nDen iparxei stoiva gia na eisaxthei stoixeio!");
        return 1;
    }
    othisi(stoiva, *number, flag);
    if (*flag == 1)
        writeLine("\nYperxeilhsh stoivas. O ari8mos DEN eishx8h!");
    return 1;
}

// Option 3: pops a number and shows it.
static void popNumber(TStoiva* stoiva, int* number, int* flag) {
    if (stoiva == NULL) {
        writeLine("\nDen iparxei stoiva gia na eksaxthei stoixeio!");
        return;
    }
    exagogi(stoiva, number, flag);
    if (*flag == 1)
        writeLine("\nKeni stoiva!");
    else
        writeFormat("\nEkshx8h epityxws o ari8mos %d!\n", *number);
}

// Option 4: tells whether the stack is empty.
static void testEmpty(TStoiva* stoiva) {
    if (stoiva == NULL)
        writeLine("\nDen iparxei stoiva gia na elexthei an einai kenh!");
    else if (keni(stoiva))
        writeLine("\nH stoiva einai kenh!");
    else
        writeLine("\nH stoiva DEN einai kenh!");
}

int main() {
    startConsole();

    TStoiva* stoiva = NULL;
    int flag = 0;  // overflow of a push and underflow of a pop alike
    int option = 0;
    int number = 0;

    int inputLeft = 1;
    while (inputLeft) {
        print_options();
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
        case 1: createStack(&stoiva); break;
        case 2: inputLeft = pushNumber(stoiva, &number, &flag); break;
        case 3: popNumber(stoiva, &number, &flag); break;
        case 4: testEmpty(stoiva); break;
        case 5: DestructorStoiva(&stoiva); break;  // silent; nothing to do without a stack
        default: break;  // 6, "Illegal access", and any other number: no action
        }
    }

    DestructorStoiva(&stoiva);
    return finishConsole("stack-integers");
}
