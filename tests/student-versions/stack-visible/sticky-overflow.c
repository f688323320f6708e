/* Stoiva akeraiwn, to record einai orato se olo to programma */
#include <stdio.h>
#include <limits.h>

/* Offers the same kind of five-integer stack through a numbered menu, with main working on the
   record's Top directly for creating, emptying and testing. Pop answers by its return value, while
   push answers through a global that main reads right after the call. Number reading only
   classifies the input, so main itself must discard a rejected line before asking again. */
#define StackLimit 5

typedef struct {
    int Top;
    int Array[StackLimit];
} TStoiva;

int yperxeilisi = 0;   /* ginetai 1 otan h stoiva gemisei */

void othisi(TStoiva *s, int x)
{
    if (s->Top == StackLimit - 1)
        yperxeilisi = 1;
    if (yperxeilisi)
        return;
    s->Top++;
    s->Array[s->Top] = x;
}

/* Returns 0 on an empty stack and leaves *x untouched; otherwise copies the top element out before
   lowering Top. */
int exagogi(TStoiva *s, int *x)
{
    if (s->Top == -1)
        return 0;
    *x = s->Array[s->Top];
    s->Top--;
    return 1;
}

/* Gives 1 for a usable int, 0 for a rejected one and EOF at the end of input; after 0, unread
   characters remain. */
int readNumber(int *x)
{
    long l;
    int k;

    fflush(stdout);
    k = scanf("%ld", &l);
    if (k == 1 && l >= INT_MIN && l <= INT_MAX) {
        *x = (int)l;
        return 1;
    }
    if (k == EOF || (k == 0 && feof(stdin)))
        return EOF;
    return 0;
}

void restOfLine(void)
{
    /* An int, so that EOF stays distinct from every character. */
    int c;
    while ((c = getchar()) != EOF && c != '\n')
        ;
}

int main(void)
{
    TStoiva stoiva = {-1, {0, 0, 0, 0, 0}};
    int choice = 0, x = 0, k;

    while (1) {
        printf("\n\n1. Dhmioyrgia stoivas");
        printf("\n2. Othisi akeraioy sth stoiva");
        printf("\n3. Eksagwgh akeraioy apo th stoiva");
        printf("\n4. Elegxos gia kenh stoiva");
        printf("\n5. Merikh apokrypsi ");
        printf("\n\nDwste thn epilogh sas(1-5, 0 gia eksodo):");
        k = readNumber(&choice);
        if (k == EOF)
            break;
        if (k == 0) {
            /* Without this, letters left in the input would be rejected again on every turn. */
            restOfLine();
            continue;
        }
        if (choice == 0)
            break;
        switch (choice) {
        case 1:
            stoiva.Top = -1;
            break;
        case 2:
            printf("Dwse enan ari8mo: ");
            k = readNumber(&x);
            /* Returns directly, since a break here would leave only the switch. */
            if (k == EOF)
                return 0;
            if (k == 0) {
                restOfLine();
                break;
            }
            othisi(&stoiva, x);
            if (yperxeilisi)
                printf("\nYperxeilhsh stoivas. O ari8mos DEN eishx8h!\n");
            break;
        case 3:
            if (exagogi(&stoiva, &x))
                printf("\nEkshx8h epityxws o ari8mos %d!\n", x);
            else
                printf("\nKeni stoiva!\n");
            break;
        case 4:
            if (stoiva.Top == -1)
                printf("\nH stoiva einai kenh!\n");
            else
                printf("\nH stoiva DEN einai kenh!\n");
            break;
        case 5:
            /* Emptying only resets the index; the old values stay in Array until pushes overwrite
               them. */
            stoiva.Top = -1;
            break;
        }
    }
    return 0;
}
