// A client that keeps to the interface: it compiles.
#include "Stack-OA.h"

int main() {
    TStoiva* stoiva = Stoiva_Constructor();
    int empty = Stoiva_keni(stoiva);
    Stoiva_Destructor(&stoiva);
    return empty;
}
