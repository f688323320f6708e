/*
 * Runs a menu that creates, fills, empties, tests and destroys one heap-allocated stack of at most
 * five ints. main holds the only pointer to it, and NULL there means that no stack exists, which
 * options 2 to 4 check before touching it. Input goes through pareAri8mo, whose three results
 * steer the loop: use the value, drop the line and ask again, or stop. Pushing and popping are
 * done directly in main on Top and Array, with gemati and keni called first to keep the index in
 * range. The loop ends on option 0 or at the end of input, and both paths reach the final free.
 */
#include <stdio.h>
#include <stdlib.h>
#include <limits.h>

/* ---------- h stoiva ---------- */

#define STACKLIMIT 5

typedef struct {
    int Top;
    int Array[STACKLIMIT];
} TStoiva;

TStoiva *neaStoiva(void)
{
    TStoiva *s = malloc(sizeof(TStoiva));
    /* If malloc fails, NULL is returned and main then behaves as if no stack had been created. */
    if (s)
        s->Top = -1;
    return s;
}

int keni(TStoiva *s)   { return s->Top == -1; }
int gemati(TStoiva *s) { return s->Top == STACKLIMIT - 1; }

/* ---------- eisodos ---------- */

/* 1: diavase akeraio, 0: kati allo, -1: telos */
int pareAri8mo(int *a)
{
    long tmp;
    int n;

    fflush(stdout);
    n = scanf("%ld", &tmp);
    if (n == 1) {
        /* Out-of-range numbers are reported like bad text, with a left unchanged. */
        if (tmp > INT_MAX || tmp < INT_MIN)
            return 0;
        *a = (int)tmp;
        return 1;
    }
    /* Reached with n equal to 0 or EOF. The feof test catches input that ends in the middle of a
       number, such as a lone sign. */
    if (n == EOF || feof(stdin))
        return -1;
    return 0;
}

void petaTaYpoloipa(void)
{
    int c;
    do {
        c = getchar();
    } while (c != EOF && c != '\n');
}

/* ---------- main ---------- */

int main(void)
{
    TStoiva *stoiva = NULL;
    int epilogh = 0, x = 0, n;

    do {
        printf("\n\n");
        printf("1. Dhmioyrgia stoivas\n");
        printf("2. Othisi akeraioy sth stoiva\n");
        printf("3. Eksagwgh akeraioy apo th stoiva\n");
        printf("4. Elegxos gia kenh stoiva\n");
        printf("5. Katastrofi\n");
        printf("6. Illegal access (no action) \n");
        printf("\n");
        printf("Dwste thn epilogh sas(1-6, 0 gia eksodo):");
        n = pareAri8mo(&epilogh);
        if (n == -1)
            break;
        if (n == 0) {
            petaTaYpoloipa();
            epilogh = -1;         /* na mhn vgei apo to do-while */
            /* In a do-while, continue jumps to the condition at the bottom, where the value left
               in epilogh decides whether the menu returns. */
            continue;
        }

        if (epilogh == 1) {
            /* free(NULL) does nothing, so the first creation and a re-creation share the same
               code. */
            free(stoiva);
            stoiva = neaStoiva();
        } else if (epilogh == 2) {
            printf("Dwse enan ari8mo: ");
            n = pareAri8mo(&x);
            if (n == -1)
                break;
            if (n == 0)
                petaTaYpoloipa();
            else if (stoiva == NULL)
                printf("\nDen iparxei stoiva gia na eisaxthei stoixeio!\n");
            else if (gemati(stoiva))
                printf("\nYperxeilhsh stoivas. O ari8mos DEN eishx8h!\n");
            else
                stoiva->Array[++stoiva->Top] = x;
        } else if (epilogh == 3) {
            if (stoiva == NULL)
                printf("\nDen iparxei stoiva gia na eksaxthei stoixeio!\n");
            else if (keni(stoiva))
                printf("\nKeni stoiva!\n");
            else
                printf("\nEkshx8h epitixws o ari8mos %d!\n", stoiva->Array[stoiva->Top--]);
        } else if (epilogh == 4) {
            if (stoiva == NULL)
                printf("\nDen iparxei stoiva gia na elexthei an einai kenh!\n");
            else if (keni(stoiva))
                printf("\nH stoiva einai kenh!\n");
            else
                printf("\nH stoiva DEN einai kenh!\n");
        } else if (epilogh == 5) {
            free(stoiva);
            /* Without this the pointer would still look like a live stack to options 2 to 4, and
               the final free would release the block twice. */
            stoiva = NULL;
        }
    } while (epilogh != 0);

    free(stoiva);
    return 0;
}
