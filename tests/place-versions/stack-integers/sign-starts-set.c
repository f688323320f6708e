/* stack-integers as a student writes it: the stack in a struct on the
 * heap, a menu in main, and a reader of its own for the numbers. */
#include <stdio.h>
#include <stdlib.h>

#define MEGETHOS 5

typedef struct {
    int korifi;
    int pinakas[MEGETHOS + 1]; /* a spare slot, to be safe */
} Stoiva;

Stoiva *dimiourgia(void) {
    Stoiva *s = malloc(sizeof(Stoiva));
    s->korifi = -1;
    return s;
}

void katastrofi(Stoiva **s) {
    free(*s);
    *s = NULL;
}

int keni(Stoiva *s) {
    return s->korifi == -1;
}

int gemati(Stoiva *s) {
    return s->korifi == MEGETHOS - 1;
}

void othisi(Stoiva *s, int x) {
    s->korifi++;
    s->pinakas[s->korifi] = x;
}

int exagogi(Stoiva *s) {
    int x = s->pinakas[s->korifi];
    s->korifi--;
    return x;
}

/* Reads an int as scanf("%d") would, but refuses numbers that do not fit.
 * Returns 1, 0 (not a number) or EOF. */
int diavase(int *timi) {
    int c = getchar();
    while (c == ' ' || (c >= '\t' && c <= '\r'))
        c = getchar();
    if (c == EOF)
        return EOF;
    int arnitikos = 1;
    if (c == '-' || c == '+') {
        arnitikos = (c == '-');
        c = getchar();
        if (c == EOF)
            return EOF;
    }
    if (c < '0' || c > '9') {
        ungetc(c, stdin);
        return 0;
    }
    long long orio = arnitikos ? 2147483648LL : 2147483647LL;
    long long n = 0;
    while (c >= '0' && c <= '9') {
        if (n <= orio)
            n = n * 10 + (c - '0');
        c = getchar();
    }
    if (c != EOF)
        ungetc(c, stdin);
    if (n > orio)
        return 0;
    *timi = (int)(arnitikos ? -n : n);
    return 1;
}

void petaxe_grammi(void) {
    int c = getchar();
    while (c != EOF && c != '\n')
        c = getchar();
}

void menu(void) {
    printf("\n\n1. Dhmioyrgia stoivas"
           "\n2. Othisi akeraioy sth stoiva"
           "\n3. Eksagwgh akeraioy apo th stoiva"
           "\n4. Elegxos gia kenh stoiva"
           "\n5. Katastrofi"
           "\n6. Illegal access (no action) "
           "\n\nDwste thn epilogh sas(1-6, 0 gia eksodo):");
    fflush(stdout);
}

int main(void) {
    Stoiva *stoiva = NULL;
    int epilogi, arithmos;
    for (;;) {
        menu();
        int r = diavase(&epilogi);
        if (r == EOF)
            break;
        if (r == 0) {
            petaxe_grammi();
            continue;
        }
        if (epilogi == 0)
            break;
        if (epilogi == 1) {
            if (stoiva != NULL)
                katastrofi(&stoiva);
            stoiva = dimiourgia();
        } else if (epilogi == 2) {
            printf("Dwse enan ari8mo: ");
            fflush(stdout);
            r = diavase(&arithmos);
            if (r == EOF)
                break;
            if (r == 0) {
                petaxe_grammi();
                continue;
            }
            if (stoiva == NULL)
                printf("\nDen iparxei stoiva gia na eisaxthei stoixeio!\n");
            else if (gemati(stoiva))
                printf("\nYperxeilhsh stoivas. O ari8mos DEN eishx8h!\n");
            else
                othisi(stoiva, arithmos);
        } else if (epilogi == 3) {
            if (stoiva == NULL)
                printf("\nDen iparxei stoiva gia na eksaxthei stoixeio!\n");
            else if (keni(stoiva))
                printf("\nKeni stoiva!\n");
            else
                printf("\nEkshx8h epityxws o ari8mos %d!\n", exagogi(stoiva));
        } else if (epilogi == 4) {
            if (stoiva == NULL)
                printf("\nDen iparxei stoiva gia na elexthei an einai kenh!\n");
            else if (keni(stoiva))
                printf("\nH stoiva einai kenh!\n");
            else
                printf("\nH stoiva DEN einai kenh!\n");
        } else if (epilogi == 5) {
            if (stoiva != NULL)
                katastrofi(&stoiva);
        }
    }
    if (stoiva != NULL)
        katastrofi(&stoiva);
    return 0;
}
