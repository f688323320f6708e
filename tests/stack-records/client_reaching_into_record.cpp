// A client that reaches into the stack record: it must not compile, since
// the header declares the record without its fields.
#include "Stack-OA.h"

int main() {
    TStoiva* stoiva = Stoiva_Constructor();
    return stoiva->Top;
}
