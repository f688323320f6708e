/* A version for the checker's tests that does not compile: a ; is missing. */
#include <stdio.h>

int main(void) {
    int option = 0
    return option;
}
