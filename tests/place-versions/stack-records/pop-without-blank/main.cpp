// stack-records: a stack of elements (a number and a word) behind a menu.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Eisodos.h"
#include "Stoiva.h"

static void menu() {
    std::printf("\n\n1. Dhmioyrgia stoivas"
                "\n2. Othisi stoixeiou sth stoiva"
                "\n3. Eksagwgh stoixeiou apo th stoiva"
                "\n4. Elegxos gia kenh stoiva"
                "\n5. Katastrofi"
                "\n6. Illegal access (no action) "
                "\n\nDwste thn epilogh sas(1-6, 0 gia eksodo):");
    std::fflush(stdout);
}

// With no stack it returns before asking, so the element is not read; with a full stack it reads
// the element first and then refuses it.
static void othisiStoixeiou(Stoiva* stoiva) {
    if (stoiva == nullptr) {
        std::printf("\nDen iparxei stoiva gia na eisaxthei stoixeio!\n");
        return;
    }
    Stoixeio x = {0, ""};
    std::printf("Dwse ena stoixeio: int:");
    std::fflush(stdout);
    int a = diavaseArithmo(&x.arithmos);
    std::printf(" up to 14 chars:");
    std::fflush(stdout);
    // The word is read even when the number was refused. For "abc" diavaseArithmo puts the a back
    // and returns 0, then the word takes the same text, so a + b is 1.
    int b = diavaseLexi(x.lexi, sizeof x.lexi);
    // Only two successful reads add up to 2, since each returns 1, 0 or the negative EOF. The rest
    // of the line is then dropped, so that it does not reach the menu.
    if (a + b != 2) {
        std::printf("\n error stin readValue !\n");
        petaxeGrammi();
        return;
    }
    if (einaiGemati(stoiva)) {
        std::printf("\nYperxeilhsh stoivas. To stoixeio DEN eishx8h!\n");
        return;
    }
    othisi(stoiva, x);
    std::printf("\nTo stoixeio eishx8h!\n");
}

static void exagogiStoixeiou(Stoiva* stoiva) {
    if (stoiva == nullptr) {
        std::printf("\nDen iparxei stoiva gia na eksaxthei stoixeio!\n");
        return;
    }
    if (einaiKeni(stoiva)) {
        std::printf("\nKeni stoiva!\n");
        return;
    }
    // exagogi returns the element by value, so x stays valid whatever later happens to the stack.
    Stoixeio x = exagogi(stoiva);
    std::printf("\nEkshx8h epityxws to stoixeio --%d-%s--", x.arithmos, x.lexi);
}

int main() {
    Stoiva* stoiva = nullptr;
    int epilogi = 0;
    for (;;) {
        menu();
        int r = diavaseArithmo(&epilogi);
        if (r != 1) {
            // errno is copied before printf, which may change it, so that the code and its text
            // agree. epilogi still holds the last option read, as a failed read stores nothing.
            int lathos = errno;
            std::printf("error in option: integer (%d) error code is %d %s\n", epilogi, lathos,
                        std::strerror(lathos));
            if (r == EOF)
                break;
            petaxeGrammi();
            continue;
        }
        if (epilogi == 0)
            break;
        switch (epilogi) {
        case 1:
            if (stoiva != nullptr)
                diagrafi(stoiva);
            stoiva = neaStoiva();
            std::printf("\nH stoiva dimiourgithike!\n");
            break;
        case 2:
            othisiStoixeiou(stoiva);
            break;
        case 3:
            exagogiStoixeiou(stoiva);
            break;
        case 4:
            if (stoiva == nullptr)
                std::printf("\nDen iparxei stoiva gia na elexthei an einai kenh!\n");
            else if (einaiKeni(stoiva))
                std::printf("\nH stoiva einai kenh!\n");
            else
                std::printf("\nH stoiva DEN einai kenh!\n");
            break;
        case 5:
            if (stoiva == nullptr) {
                std::printf("\nDen iparxei stoiva gia na katastraphei!\n");
            } else {
                // diagrafi takes the pointer by reference and nulls it, which is how the other
                // options learn that there is no stack.
                diagrafi(stoiva);
                std::printf("\nH stoiva katastrafike!\n");
            }
            break;
        default:
            break;
        }
    }
    // Option 0 and the end of the input both arrive here, perhaps with a stack still allocated.
    if (stoiva != nullptr)
        diagrafi(stoiva);
    return 0;
}
