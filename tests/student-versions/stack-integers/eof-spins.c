// stoiva akeraiwn - ergasia 4
#include <stdio.h>
#include <stdlib.h>
#include <limits.h>

// Runs a menu over one heap stack of up to five ints. readInt supplies the choices and the numbers
// to push, and a refused line brings the menu back. The pointer to the stack lives in main and is
// NULL while there is none, so the choices that use a stack test it before keni or gemati, which
// dereference it.
#define LIMIT 5

typedef struct {
    int Top;
    int Array[LIMIT];
} TStoiva;

TStoiva *ConstructorStoivas()
{
    TStoiva *s = (TStoiva *)malloc(sizeof(TStoiva));
    // Top is the index of the last element, so -1 stands for an empty stack.
    s->Top = -1;
    return s;
}

// Gets the address of main's pointer, so that it can null it and main's later tests see no stack.
void DestructorStoiva(TStoiva **s)
{
    free(*s);
    *s = NULL;
}

int keni(TStoiva *s) { return s->Top == -1; }
int gemati(TStoiva *s) { return s->Top == LIMIT - 1; }

// diavazei ari8mo. an den einai ari8mos petaei thn grammh kai epistrefei 0
int readInt(int *x)
{
    // Where long is wider than int, a number too large for an int can be recognised and refused
    // instead of being cut.
    long v;
    int ok;

    fflush(stdout);
    ok = scanf("%ld", &v);
    // ok comes first, since v is unset when nothing matched.
    if (ok != 1 || v < INT_MIN || v > INT_MAX) {
        while (getchar() != '\n')
            ;
        return 0;
    }
    *x = (int)v;
    return 1;
}

int main()
{
    TStoiva *stoiva = NULL;
    int epilogh = 0, ari8mos = 0, r;

    while (1) {
        printf("\n\n1. Dhmioyrgia stoivas\n2. Othisi akeraioy sth stoiva\n3. Eksagwgh akeraioy apo th stoiva\n4. Elegxos gia kenh stoiva\n5. Katastrofi\n6. Illegal access (no action) \n\nDwste thn epilogh sas(1-6, 0 gia eksodo):");
        r = readInt(&epilogh);
        if (r == EOF)
            break;
        if (r == 0)
            continue;
        if (epilogh == 0)
            break;
        switch (epilogh) {
        case 1:
            // The old stack goes first, because its one pointer is about to be overwritten.
            if (stoiva)
                DestructorStoiva(&stoiva);
            stoiva = ConstructorStoivas();
            break;
        case 2:
            printf("Dwse enan ari8mo: ");
            // Read even when there is no stack, so the number is not left to serve as the next
            // choice.
            r = readInt(&ari8mos);
            if (r == EOF)
                return 0;
            if (r == 0)
                break;
            if (!stoiva) {
                printf("\nDen iparxei stoiva gia na eisaxthei stoixeio!\n");
            } else if (gemati(stoiva)) {
                printf("\nYperxeilhsh stoivas. O ari8mos DEN eishx8h!\n");
            } else {
                // Top must move before the store: from -1 it becomes 0, the first free place.
                stoiva->Top++;
                stoiva->Array[stoiva->Top] = ari8mos;
            }
            break;
        case 3:
            // The last branch pops inside the printf call: with Top at 2 it prints Array[2] and
            // leaves Top at 1.
            if (!stoiva)
                printf("\nDen iparxei stoiva gia na eksaxthei stoixeio!\n");
            else if (keni(stoiva))
                printf("\nKeni stoiva!\n");
            else
                printf("\nEkshx8h epityxws o ari8mos %d!\n", stoiva->Array[stoiva->Top--]);
            break;
        case 4:
            if (!stoiva)
                printf("\nDen iparxei stoiva gia na elexthei an einai kenh!\n");
            else if (keni(stoiva))
                printf("\nH stoiva einai kenh!\n");
            else
                printf("\nH stoiva DEN einai kenh!\n");
            break;
        case 5:
            if (stoiva)
                DestructorStoiva(&stoiva);
            break;
        }
    }
    if (stoiva)
        DestructorStoiva(&stoiva);
    return 0;
}
