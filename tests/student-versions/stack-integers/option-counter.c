/* Stoiva akeraiwn + statistika: poses fores dialexthke ka8e epilogh
   (ta typwnw sto stderr sto telos, gia mena) */
#include <stdio.h>
#include <stdlib.h>
#include <limits.h>

#define MAX_STOIVA 5
#define EPILOGES 7

/* Indexed by the option number itself, with slots 0 to 6. Being a global it starts at zero. */
int fores[EPILOGES];

typedef struct {
    int Top;
    int Array[MAX_STOIVA];
} TStoiva;

/* The long is checked against the int range before the cast, and n is written only when 1 is
   returned. The feof test treats a lone sign at the end of input as the end, not as a bad entry. */
int readNum(int *n)
{
    long v;
    int r;
    fflush(stdout);
    r = scanf("%ld", &v);
    if (r == EOF || (r == 0 && feof(stdin)))
        return EOF;
    if (r == 0 || v > INT_MAX || v < INT_MIN)
        return 0;
    *n = (int)v;
    return 1;
}

void clearLine(void)
{
    int c;
    /* c is an int so that EOF stays distinct from any byte. The EOF test is what stops the loop
       when the last line has no newline. */
    while ((c = getchar()) != '\n' && c != EOF)
        ;
}

int main(void)
{
    TStoiva *st = NULL;
    int ep = 0, x = 0, r, i;

    while (1) {
        printf("\n\n1. Dhmioyrgia stoivas\n2. Othisi akeraioy sth stoiva\n"
               "3. Eksagwgh akeraioy apo th stoiva\n4. Elegxos gia kenh stoiva\n"
               "5. Katastrofi\n6. Illegal access (no action) \n\n"
               "Dwste thn epilogh sas(1-6, 0 gia eksodo):");
        r = readNum(&ep);
        if (r == EOF)
            break;
        if (r == 0) {
            clearLine();
            continue;
        }
        if (ep >= 0)
            fores[ep]++;
        if (ep == 0)
            break;

        switch (ep) {
        case 1:
            /* Choosing 1 again throws away the old stack and its contents. On the first use st is
               NULL and free does nothing. */
            free(st);
            st = malloc(sizeof(TStoiva));
            /* Only Top needs a starting value, because a slot of Array is written by a push before
               a pop reads it. */
            st->Top = -1;
            break;
        case 2:
            printf("Dwse enan ari8mo: ");
            r = readNum(&x);
            if (r == EOF) {
                /* Ends the program through the ep == 0 test after the switch. The round was
                   already counted under option 2, so this does not add to fores[0]. */
                ep = 0;
                break;
            }
            if (r == 0)
                clearLine();
            else if (st == NULL)
                printf("\nDen iparxei stoiva gia na eisaxthei stoixeio!\n");
            else if (st->Top == MAX_STOIVA - 1)
                printf("\nYperxeilhsh stoivas. O ari8mos DEN eishx8h!\n");
            else
                st->Array[++st->Top] = x;
            break;
        case 3:
            if (st == NULL)
                printf("\nDen iparxei stoiva gia na eksaxthei stoixeio!\n");
            else if (st->Top == -1)
                printf("\nKeni stoiva!\n");
            else
                printf("\nEkshx8h epityxws o ari8mos %d!\n", st->Array[st->Top--]);
            break;
        case 4:
            if (st == NULL)
                printf("\nDen iparxei stoiva gia na elexthei an einai kenh!\n");
            else if (st->Top == -1)
                printf("\nH stoiva einai kenh!\n");
            else
                printf("\nH stoiva DEN einai kenh!\n");
            break;
        case 5:
            free(st);
            st = NULL;
            break;
        }
        if (ep == 0)
            break;
    }
    free(st);
    /* Each way out of the loop is a break, so the counts are printed after end of input too, not
       only after option 0. */
    for (i = 0; i < EPILOGES; i++)
        fprintf(stderr, "epilogh %d: %d fores\n", i, fores[i]);
    return 0;
}
