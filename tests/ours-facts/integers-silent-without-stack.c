/* A stack-integers version that is ours but for its one fault (FAULT). */
#include <ctype.h>
#include <stdio.h>

#define FAULT SILENT_WITHOUT_STACK
enum { RIGHT, OUTSIDE_INT_SAID, POPS_OLDEST, SILENT_WITHOUT_STACK, BYE_AT_END };

static int read_number(int *value) {
    int c, negative;
    long long magnitude = 0;
    fflush(stdout);
    do c = getchar(); while (c != EOF && isspace(c));
    if (c == EOF) return EOF;
    negative = c == '-';
    if (c == '-' || c == '+') { c = getchar(); if (c == EOF) return EOF; }
    if (!isdigit(c)) { ungetc(c, stdin); return 0; }
    while (c != EOF && isdigit(c)) {
        if (magnitude <= 2147483648LL) magnitude = magnitude * 10 + (c - '0');
        c = getchar();
    }
    if (c != EOF) ungetc(c, stdin);
    if (magnitude > (negative ? 2147483648LL : 2147483647LL)) {
        if (FAULT == OUTSIDE_INT_SAID) puts("\nThat number is too large!");
        return 0;
    }
    *value = (int)(negative ? -magnitude : magnitude);
    return 1;
}

static void skip_line(void) {
    int c;
    do c = getchar(); while (c != EOF && c != '\n');
}

int main(void) {
    int stack[5], top = -1, has = 0, option = 0, number = 0, count, i;
    for (;;) {
        fputs("\n\n1. Dhmioyrgia stoivas\n2. Othisi akeraioy sth stoiva"
              "\n3. Eksagwgh akeraioy apo th stoiva\n4. Elegxos gia kenh stoiva"
              "\n5. Katastrofi\n6. Illegal access (no action) "
              "\n\nDwste thn epilogh sas(1-6, 0 gia eksodo):", stdout);
        count = read_number(&option);
        if (count == EOF) break;
        if (count == 0) { skip_line(); continue; }
        if (option == 0) break;
        if (option == 1) { has = 1; top = -1; }
        if (option == 2) {
            fputs("Dwse enan ari8mo: ", stdout);
            count = read_number(&number);
            if (count == EOF) break;
            if (count == 0) { skip_line(); continue; }
            if (!has) { if (FAULT != SILENT_WITHOUT_STACK) puts("\nDen iparxei stoiva gia na eisaxthei stoixeio!"); }
            else if (top == 4) puts("\nYperxeilhsh stoivas. O ari8mos DEN eishx8h!");
            else stack[++top] = number;
        }
        if (option == 3) {
            if (!has) { if (FAULT != SILENT_WITHOUT_STACK) puts("\nDen iparxei stoiva gia na eksaxthei stoixeio!"); }
            else if (top < 0) puts("\nKeni stoiva!");
            else if (FAULT == POPS_OLDEST) {
                printf("\nEkshx8h epityxws o ari8mos %d!\n", stack[0]);
                for (i = 0; i < top; i++) stack[i] = stack[i + 1];
                top--;
            } else printf("\nEkshx8h epityxws o ari8mos %d!\n", stack[top--]);
        }
        if (option == 4) {
            if (!has) { if (FAULT != SILENT_WITHOUT_STACK) puts("\nDen iparxei stoiva gia na elexthei an einai kenh!"); }
            else puts(top < 0 ? "\nH stoiva einai kenh!" : "\nH stoiva DEN einai kenh!");
        }
        if (option == 5) has = 0;
    }
    if (FAULT == BYE_AT_END && count == EOF) puts("\nBye!");
    return 0;
}
