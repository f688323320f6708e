/* A stack-records version that is ours but that it says so of a long word. */
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>

struct element { int number; char chars[15]; };

static int read_number(int *value) {
    int c, negative;
    long long magnitude = 0;
    fflush(stdout);
    errno = 0;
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
    if (magnitude > (negative ? 2147483648LL : 2147483647LL)) { errno = ERANGE; return 0; }
    *value = (int)(negative ? -magnitude : magnitude);
    return 1;
}

static int read_word(char *word) {
    int c, length = 0, long_word = 0;
    fflush(stdout);
    do c = getchar(); while (c != EOF && isspace(c));
    if (c == EOF) return EOF;
    while (c != EOF && !isspace(c)) {
        if (length < 14) word[length++] = (char)c; else long_word = 1;
        c = getchar();
    }
    if (c != EOF) ungetc(c, stdin);
    word[length] = '\0';
    if (long_word) puts("\nThat word is too long!");
    return 1;
}

static void skip_line(void) {
    int c;
    do c = getchar(); while (c != EOF && c != '\n');
}

int main(void) {
    struct element stack[5], element = {0, ""};
    int top = -1, has = 0, option = 0, count, error;
    for (;;) {
        fputs("\n\n1. Dhmioyrgia stoivas\n2. Othisi stoixeiou sth stoiva"
              "\n3. Eksagwgh stoixeiou apo th stoiva\n4. Elegxos gia kenh stoiva"
              "\n5. Katastrofi\n6. Illegal access (no action) "
              "\n\nDwste thn epilogh sas(1-6, 0 gia eksodo):", stdout);
        count = read_number(&option);
        if (count != 1) {
            error = errno;
            printf("error in option: integer (%d) error code is %d %s\n", option, error,
                   strerror(error));
            if (count == EOF) break;
            skip_line();
            continue;
        }
        if (option == 0) break;
        if (option == 1) { has = 1; top = -1; puts("\nH stoiva dimiourgithike!"); }
        if (option == 2) {
            if (!has) { puts("\nDen iparxei stoiva gia na eisaxthei stoixeio!"); continue; }
            fputs("Dwse ena stoixeio: int:", stdout);
            count = read_number(&element.number);
            fputs(" up to 14 chars:", stdout);
            count += read_word(element.chars);
            if (count != 2) { puts("\n error stin readValue !"); skip_line(); continue; }
            if (top == 4) puts("\nYperxeilhsh stoivas. To stoixeio DEN eishx8h!");
            else { stack[++top] = element; puts("\nTo stoixeio eishx8h!"); }
        }
        if (option == 3) {
            if (!has) puts("\nDen iparxei stoiva gia na eksaxthei stoixeio!");
            else if (top < 0) puts("\nKeni stoiva!");
            else { printf("\nEkshx8h epityxws to stoixeio --%d-%s-- ", stack[top].number,
                          stack[top].chars); top--; }
        }
        if (option == 4) {
            if (!has) puts("\nDen iparxei stoiva gia na elexthei an einai kenh!");
            else puts(top < 0 ? "\nH stoiva einai kenh!" : "\nH stoiva DEN einai kenh!");
        }
        if (option == 5) {
            if (!has) puts("\nDen iparxei stoiva gia na katastraphei!");
            else { has = 0; puts("\nH stoiva katastrafike!"); }
        }
    }
    return 0;
}
