// A client that sets the stack's Top directly: it must not compile, since
// ch4_Stack-OA.h declares the record without its fields.
#include "ch4_Stack-OA.h"

int main() {
    TStoiva* stoiva = ConstructorStoivas();
    stoiva->Top = -1;
    DestructorStoiva(&stoiva);
    return 0;
}
