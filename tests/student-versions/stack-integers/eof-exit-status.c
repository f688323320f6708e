/* Stoiva akeraiwn (heap) -- ergasia */
#include <stdio.h>
#include <stdlib.h>
#include <limits.h>

/* Runs a menu over one stack of up to five ints, held in the file-wide pointer stoiva. main gets
   its numbers from pare, which returns 1 for an int and 0 for a refused line, and which ends the
   program itself when the input ends. dhmiourgia and katastrofh work with or without an existing
   stack, so main calls them untested; the other choices test for NULL before they read Top. */
#define MAXST 5

typedef struct {
    int Top;
    int Array[MAXST];
} TStoiva;

static TStoiva *stoiva = NULL;     /* NULL = den yparxei stoiva */

static void dhmiourgia(void)
{
    /* free accepts NULL, so this serves the first stack as well as a replacement. */
    free(stoiva);
    stoiva = malloc(sizeof(TStoiva));
    stoiva->Top = -1;
}

static void katastrofh(void)
{
    free(stoiva);
    /* NULL is how main knows that there is no stack, and it makes a second call free nothing. */
    stoiva = NULL;
}

/* pairnei enan akeraio apo to plhktrologio.
   an den einai akeraios epistrefei 0 (kai petaei th grammh). */
static int pare(int *x)
{
    long l;
    int r, c;

    fflush(stdout);
    r = scanf("%ld", &l);
    /* r can be 0 at the end too, after a lone sign, hence the feof test. */
    if (r == EOF || (r == 0 && feof(stdin))) {
        /* teleiwse h eisodos: den exei noima na synexisoume */
        katastrofh();
        exit(1);
    }
    /* r is tested before l, which is unset when nothing matched. With a 64-bit long, 2147483648 is
       read but fails here, and the rest of its line is dropped. */
    if (r == 1 && l >= INT_MIN && l <= INT_MAX) {
        *x = (int)l;
        return 1;
    }
    /* Takes the refused text out of the input, or the next scanf would stop at it again. */
    while ((c = getchar()) != '\n' && c != EOF)
        ;
    return 0;
}

int main(void)
{
    int ep = 0, x = 0;

    for (;;) {
        printf("\n\n1. Dhmioyrgia stoivas\n"
               "2. Othisi akeraioy sth stoiva\n"
               "3. Eksagwgh akeraioy apo th stoiva\n"
               "4. Elegxos gia kenh stoiva\n"
               "5. Katastrofi\n"
               "6. Illegal access (no action) \n"
               "\n"
               "Dwste thn epilogh sas(1-6, 0 gia eksodo):");
        if (!pare(&ep))
            continue;
        if (ep == 0)
            break;
        switch (ep) {
        case 1:
            dhmiourgia();
            break;
        case 2:
            printf("Dwse enan ari8mo: ");
            /* Leaves just the switch, so the menu comes back with the stack unchanged. */
            if (!pare(&x))
                break;
            if (stoiva == NULL)
                printf("\nDen iparxei stoiva gia na eisaxthei stoixeio!\n");
            else if (stoiva->Top == MAXST - 1)
                printf("\nYperxeilhsh stoivas. O ari8mos DEN eishx8h!\n");
            else
                stoiva->Array[++stoiva->Top] = x;
            break;
        case 3:
            if (stoiva == NULL)
                printf("\nDen iparxei stoiva gia na eksaxthei stoixeio!\n");
            else if (stoiva->Top < 0)
                printf("\nKeni stoiva!\n");
            else {
                /* With Top at 4 this reads Array[4] and Top then becomes 3; the old value stays in
                   the array until a push overwrites it. */
                x = stoiva->Array[stoiva->Top];
                stoiva->Top--;
                printf("\nEkshx8h epityxws o ari8mos %d!\n", x);
            }
            break;
        case 4:
            if (stoiva == NULL)
                printf("\nDen iparxei stoiva gia na elexthei an einai kenh!\n");
            else if (stoiva->Top < 0)
                printf("\nH stoiva einai kenh!\n");
            else
                printf("\nH stoiva DEN einai kenh!\n");
            break;
        case 5:
            katastrofh();
            break;
        default:
            break;
        }
    }
    katastrofh();
    return 0;
}
