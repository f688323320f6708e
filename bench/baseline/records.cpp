// The record stack's dialogue as the plainest loop of scanf and printf.
//
// It prints what stack-records prints for a well-formed session (numbers
// that fit in an int, words of at most 14 characters, a 0 at the end); it
// does not handle anything else. The stack is an array in main.
#include <cstdio>

#include "plain-io.h"

// One stack slot, copied whole on push and pop; chars holds 14 characters and the terminating
// null, which is the limit that %14s sets below.
struct Element {
    int number;
    char chars[15];
};

int main() {
    Element stack[5];
    // Index of the top element: -1 when empty, 4 when all five slots are taken.
    int top = -1;
    bool exists = false;
    Element element;
    int option;

    for (;;) {
        std::printf("\n\n1. Dhmioyrgia stoivas"
                    "\n2. Othisi stoixeiou sth stoiva"
                    "\n3. Eksagwgh stoixeiou apo th stoiva"
                    "\n4. Elegxos gia kenh stoiva"
                    "\n5. Katastrofi"
                    "\n6. Illegal access (no action) "
                    "\n\nDwste thn epilogh sas(1-6, 0 gia eksodo):");
        beforeRead();
        // The end of the input and text that is not a number both end the loop, just as 0 does.
        if (std::scanf("%d", &option) != 1 || option == 0)
            break;
        switch (option) {
        case 1:
            exists = true;
            // Dropping the index is enough to empty an earlier stack, since later pushes overwrite
            // its slots.
            top = -1;
            std::printf("\nH stoiva dimiourgithike!\n");
            break;
        case 2:
            // Tested before the prompts, so without a stack no number or word is read.
            if (!exists) {
                std::printf("\nDen iparxei stoiva gia na eisaxthei stoixeio!\n");
                break;
            }
            std::printf("Dwse ena stoixeio: int:");
            beforeRead();
            std::scanf("%d", &element.number);
            std::printf(" up to 14 chars:");
            beforeRead();
            std::scanf("%14s", element.chars);
            // Tested after both reads, so a refused element is still consumed and is not taken for
            // the next menu option.
            if (top == 4) {
                std::printf("\nYperxeilhsh stoivas. To stoixeio DEN eishx8h!\n");
                break;
            }
            // The index moves first: from -1 the first push fills slot 0, and from 3 the fifth
            // fills slot 4.
            stack[++top] = element;
            std::printf("\nTo stoixeio eishx8h!\n");
            break;
        case 3:
            if (!exists)
                std::printf("\nDen iparxei stoiva gia na eksaxthei stoixeio!\n");
            else if (top == -1)
                std::printf("\nKeni stoiva!\n");
            else {
                element = stack[top--];
                std::printf("\nEkshx8h epityxws to stoixeio --%d-%s-- ", element.number,
                            element.chars);
            }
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
            if (!exists)
                std::printf("\nDen iparxei stoiva gia na katastraphei!\n");
            else
                std::printf("\nH stoiva katastrafike!\n");
            // top keeps its old value, which is harmless because options 2 to 4 test exists first
            // and option 1 resets top.
            exists = false;
            break;
        default:
            break;
        }
    }
    return 0;
}
