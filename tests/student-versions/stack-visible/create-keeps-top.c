/* stack-visible: h stoiva einai topikh metavlhth ths main */
#include <stdio.h>
#include <limits.h>

#define MEGETHOS 5

/* Top is the index of the last number pushed, with -1 for empty, so the valid slots run from 0 to
   MEGETHOS - 1. */
typedef struct {
    int Top;
    int Array[MEGETHOS];
} TStoiva;

/* ftiaxnei nea stoiva */
void dimiourgia(TStoiva *s)
{
    int i;
    for (i = 0; i < MEGETHOS; i++)
        s->Array[i] = 0;
}

int keni(TStoiva s)
{
    return s.Top == -1;
}

/* The stack arrives by value, so this is a test on a copy. With MEGETHOS 5 it is true at Top = 4. */
int gemati(TStoiva s)
{
    return s.Top == MEGETHOS - 1;
}

/* Returns 1 with *x set, 0 for something that is not an int, or EOF. On the last two *x keeps its
   old value. */
int diavase(int *x)
{
    int c, arnhtiko = 0, psifia = 0;
    long long n = 0;

    fflush(stdout);
    do {
        c = getchar();
    } while (c == ' ' || (c >= '\t' && c <= '\r'));
    if (c == EOF)
        return EOF;
    if (c == '+' || c == '-') {
        arnhtiko = (c == '-');
        c = getchar();
        if (c == EOF)
            return EOF;
    }
    while (c >= '0' && c <= '9') {
        psifia++;
        /* Below this bound one more digit keeps n under 1000000000000, so long long cannot
           overflow. Once n reaches it the digits are only skipped, and n is already too big for an
           int. */
        if (n < 100000000000LL)
            n = n * 10 + c - '0';
        c = getchar();
    }
    /* Puts back the character after the number. For 12 and Enter that is the newline, which the
       next diavase skips as white space. */
    if (c != EOF)
        ungetc(c, stdin);
    if (psifia == 0)
        return 0;
    if (arnhtiko)
        n = -n;
    /* The comparison is done in long long, after the sign, so -2147483648 is accepted and
       2147483648 is not. */
    if (n < INT_MIN || n > INT_MAX)
        return 0;
    *x = (int)n;
    return 1;
}

void petaGrammh(void)
{
    int c;
    do {
        c = getchar();
    } while (c != '\n' && c != EOF);
}

int main(void)
{
    TStoiva stoiva;
    int epilogh = 0, x = 0, r;

    /* Set before the menu starts, so pushing and popping work without choosing option 1 first. */
    stoiva.Top = -1;
    while (1) {
        printf("\n\n1. Dhmioyrgia stoivas\n2. Othisi akeraioy sth stoiva\n3. Eksagwgh akeraioy apo th stoiva\n4. Elegxos gia kenh stoiva\n5. Merikh apokrypsi \n\nDwste thn epilogh sas(1-5, 0 gia eksodo):");
        r = diavase(&epilogh);
        if (r == EOF)
            break;
        if (r == 0) {
            petaGrammh();
            continue;
        }
        if (epilogh == 0)
            break;
        if (epilogh == 1) {
            dimiourgia(&stoiva);
        } else if (epilogh == 2) {
            printf("Dwse enan ari8mo: ");
            r = diavase(&x);
            /* These are if branches and not a switch, so this break leaves the menu loop itself. */
            if (r == EOF)
                break;
            if (r == 0) {
                /* Bad input is dropped up to the newline, so the rest of the line is not taken for
                   a menu option. */
                petaGrammh();
            } else if (gemati(stoiva)) {
                printf("\nYperxeilhsh stoivas. O ari8mos DEN eishx8h!\n");
            } else {
                /* Top moves first to the free slot and the number is stored there: the first push
                   goes to Array[0]. */
                stoiva.Top++;
                stoiva.Array[stoiva.Top] = x;
            }
        } else if (epilogh == 3) {
            if (keni(stoiva)) {
                printf("\nKeni stoiva!\n");
            } else {
                /* Read before Top drops, because afterwards Top names the element below it. */
                x = stoiva.Array[stoiva.Top];
                stoiva.Top--;
                printf("\nEkshx8h epityxws o ari8mos %d!\n", x);
            }
        } else if (epilogh == 4) {
            if (keni(stoiva))
                printf("\nH stoiva einai kenh!\n");
            else
                printf("\nH stoiva DEN einai kenh!\n");
        } else if (epilogh == 5) {
            stoiva.Top = -1;      /* merikh apokrypsi */
        }
    }
    return 0;
}
