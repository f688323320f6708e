// The integer stack's dialogue as the plainest loop of scanf and printf.
//
// It prints what stack-integers prints for a well-formed session (numbers
// that fit in an int, a 0 at the end); it does not handle anything else.
// The stack is an array in main.
#include <cstdio>

#include "plain-io.h"

int main() {
    int stack[5];
    int top = -1;
    bool exists = false;
    int number;
    int option;

    for (;;) {
        std::printf("\n\n1. Dhmioyrgia stoivas"
                    "\n2. Othisi akeraioy sth stoiva"
                    "\n3. Eksagwgh akeraioy apo th stoiva"
                    "\n4. Elegxos gia kenh stoiva"
                    "\n5. Katastrofi"
                    "\n6. Illegal access (no action) "
                    "\n\nDwste thn epilogh sas(1-6, 0 gia eksodo):");
        beforeRead();
        if (std::scanf("%d", &option) != 1 || option == 0)
            break;
        switch (option) {
        case 1:
            exists = true;
            top = -1;
            break;
        case 2:
            std::printf("Dwse enan ari8mo: ");
            beforeRead();
            std::scanf("%d", &number);
            if (!exists)
                std::printf("\nDen iparxei stoiva gia na eisaxthei stoixeio!\n");
            else if (top == 4)
                std::printf("\nYperxeilhsh stoivas. O ari8mos DEN eishx8h!\n");
            else
                stack[++top] = number;
            break;
        case 3:
            if (!exists)
                std::printf("\nDen iparxei stoiva gia na eksaxthei stoixeio!\n");
            else if (top == -1)
                std::printf("\nKeni stoiva!\n");
            else
                std::printf("\nEkshx8h epityxws o ari8mos %d!\n", stack[top--]);
            break;
        case 4:
            if (!exists)
                std::printf("\nDen iparxei stoiva gia na elexthei an einai kenh!\n");
            else if (top == -1)
                std::printf("\nH stoiva einai kenh!\n");
            else
                std::printf("\nH stoiva DEN einai kenh!\n");
            break;
        case 5:
            exists = false;
            break;
        default:
            break;
        }
    }
    return 0;
}
