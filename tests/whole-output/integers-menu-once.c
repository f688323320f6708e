/* A stack-integers version that shows our menu once, reads one line and
   says goodbye with control characters and HTML of its own (a terminal
   would colour it, a page would make it bold): every output of the
   checker must show them escaped. */
#include <stdio.h>

int main(void) {
    char line[64];
    fputs("\n\n1. Dhmioyrgia stoivas\n2. Othisi akeraioy sth stoiva"
          "\n3. Eksagwgh akeraioy apo th stoiva\n4. Elegxos gia kenh stoiva"
          "\n5. Katastrofi\n6. Illegal access (no action) "
          "\n\nDwste thn epilogh sas(1-6, 0 gia eksodo):", stdout);
    if (fgets(line, sizeof line, stdin) != NULL)
        puts("\n\033[31m<b>Bye</b>\033[0m");
    return 0;
}
