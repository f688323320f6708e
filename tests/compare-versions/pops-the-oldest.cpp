// A version of stack-integers for the checker's tests: right on every
// input but that a pop takes the oldest integer, not the newest, so that
// only sessions that push two and pop differ. Given as a source file, it is
// compiled by the checker.
#include <cstdio>

int main() {
    int stack[5];
    int top = -1;
    bool exists = false;
    int number = 0;
    int option = 0;
    for (;;) {
        std::printf("\n\n1. Dhmioyrgia stoivas\n2. Othisi akeraioy sth stoiva"
                    "\n3. Eksagwgh akeraioy apo th stoiva\n4. Elegxos gia kenh stoiva"
                    "\n5. Katastrofi\n6. Illegal access (no action) "
                    "\n\nDwste thn epilogh sas(1-6, 0 gia eksodo):");
        std::fflush(stdout);
        if (std::scanf("%d", &option) != 1 || option == 0)
            break;
        if (option == 1) {
            exists = true;
            top = -1;
        } else if (option == 2) {
            std::printf("Dwse enan ari8mo: ");
            std::fflush(stdout);
            if (std::scanf("%d", &number) != 1)
                break;
            if (!exists)
                std::printf("\nDen iparxei stoiva gia na eisaxthei stoixeio!\n");
            else if (top == 4)
                std::printf("\nYperxeilhsh stoivas. O ari8mos DEN eishx8h!\n");
            else
                stack[++top] = number;
        } else if (option == 3) {
            if (!exists) {
                std::printf("\nDen iparxei stoiva gia na eksaxthei stoixeio!\n");
            } else if (top == -1) {
                std::printf("\nKeni stoiva!\n");
            } else {
                std::printf("\nEkshx8h epityxws o ari8mos %d!\n", stack[0]);
                for (int i = 0; i < top; ++i)
                    stack[i] = stack[i + 1];
                --top;
            }
        } else if (option == 4) {
            if (!exists)
                std::printf("\nDen iparxei stoiva gia na elexthei an einai kenh!\n");
            else
                std::printf(top == -1 ? "\nH stoiva einai kenh!\n" : "\nH stoiva DEN einai kenh!\n");
        } else if (option == 5) {
            exists = false;
        }
    }
    return 0;
}
