// Code on the stack's side that sets an element's fields directly: it
// compiles. It includes Stack-OA.h as Stack-OA.cpp does, and Stack-OA.h
// includes the element's whole record, as it must for the stack to size
// its slots: number and chars are in the open to the stack module. That
// Stack-OA.cpp never touches them, and copies an element only through the
// copy operation it is handed, is its own rule, not the compiler's.
#include "Stack-OA.h"

#include <cstring>

// A copy of the stack's own making, in place of TSstoiva_setValue1.
void copyFieldByField(TStoixeioyStoivas* Target, TStoixeioyStoivas Source) {
    Target->number = Source.number;
    std::memcpy(Target->chars, Source.chars, sizeof Target->chars);
}
