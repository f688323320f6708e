// A client that reaches into the stack record: it must not compile, since
// the header declares the record without its fields.
#include "ch4_Stack-OA.h"

int main() {
    TStoiva* stoiva = ConstructorStoivas();
    return stoiva->Top;
}
