// A client that keeps to the interface: it compiles.
#include "ch4_Stack-OA.h"

int main() {
    TStoiva* stoiva = ConstructorStoivas();
    int empty = keni(stoiva);
    DestructorStoiva(&stoiva);
    return empty;
}
