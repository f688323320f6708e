// A client that sets the stack's Top directly: it must not compile, since
// Stack-OA.h declares the record without its fields.
#include "Stack-OA.h"

int main() {
    TStoiva* stoiva = Stoiva_Constructor();
    stoiva->Top = -1;
    Stoiva_Destructor(&stoiva);
    return 0;
}
