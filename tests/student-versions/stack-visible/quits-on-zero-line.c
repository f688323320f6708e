/* Stoiva akeraiwn (fanerh).
 * H eisodos diavazetai grammh-grammh me getline, gia na mporw na petaw
 * eukola oti perisseuei se mia grammh.
 */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <limits.h>

/* Handles a menu and an int stack whose operations are written out inside main, on top of a
   hand-made line reader. pare serves characters from a buffer filled by getline, diavaseAri8mo
   builds numbers from them and gives back the one character it read too many, and petaThGrammh
   drops the rest of a line. These share the global buffer and position, so input must keep going
   through pare and not through stdio directly. */
#define StackLimit 5

typedef struct {
    int Top;
    int Array[StackLimit];
} TStoiva;

/* h trexousa grammh ths eisodou */
char *grammh = NULL;
/* Allocated size of grammh, kept by getline, which enlarges the buffer when a line needs it. */
size_t xwros = 0;
/* Line length and index of the next character; equal values mean the line is used up, so 0 and 0
   force a read on the first call. */
long mhkos = 0, thesi = 0;
int telos = 0;

/* epomenos xarakthras ths eisodou (EOF sto telos) */
int pare(void)
{
    if (thesi >= mhkos) {
        if (telos)
            return EOF;
        fflush(stdout);
        mhkos = getline(&grammh, &xwros, stdin);
        thesi = 0;
        if (mhkos <= 0) {
            telos = 1;
            mhkos = 0;
            return EOF;
        }
        if (strcmp(grammh, "0\n") == 0) {   /* 0 = eksodos */
            free(grammh);
            exit(0);
        }
    }
    /* The cast keeps a byte such as 0xFF from turning negative and being mistaken for EOF. */
    return (unsigned char)grammh[thesi++];
}

void piswMia(void)
{
    /* Valid just after pare returned a character, which leaves thesi at 1 or more within the same
       line. */
    thesi--;
}

/* 1 ari8mos, 0 oxi ari8mos, EOF telos */
int diavaseAri8mo(int *x)
{
    int c, arnhtikos = 0, psifia = 0;
    long long n = 0;

    c = pare();
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')
        c = pare();
    if (c == EOF)
        return EOF;
    if (c == '-' || c == '+') {
        arnhtikos = (c == '-');
        c = pare();
        if (c == EOF)
            return EOF;
    }
    while (c >= '0' && c <= '9') {
        /* Digits stop being added once n passes 2147483648, so n cannot overflow: 99999999999
           stays at 9999999999 and fails the range test below. */
        if (n <= 2147483648LL)
            n = 10 * n + (c - '0');
        psifia++;
        c = pare();
    }
    /* Returns the character after the digits, often the newline, so petaThGrammh stops on this
       line and does not eat the next. */
    if (c != EOF)
        piswMia();
    if (psifia == 0)
        return 0;
    if (arnhtikos)
        n = -n;
    if (n > INT_MAX || n < INT_MIN)
        return 0;
    *x = (int)n;
    return 1;
}

void petaThGrammh(void)
{
    int c;
    while ((c = pare()) != '\n' && c != EOF)
        ;
}

int main(void)
{
    TStoiva stoiva = {-1, {0, 0, 0, 0, 0}};
    int epilogh = 0, x = 0, r;

    for (;;) {
        printf("\n\n1. Dhmioyrgia stoivas\n2. Othisi akeraioy sth stoiva\n3. Eksagwgh akeraioy apo th stoiva\n");
        printf("4. Elegxos gia kenh stoiva\n5. Merikh apokrypsi \n\nDwste thn epilogh sas(1-5, 0 gia eksodo):");
        r = diavaseAri8mo(&epilogh);
        if (r == EOF)
            break;
        if (r == 0) {
            petaThGrammh();
            continue;
        }
        if (epilogh == 0)
            break;
        switch (epilogh) {
        case 1:
            stoiva.Top = -1;
            break;
        case 2:
            printf("Dwse enan ari8mo: ");
            r = diavaseAri8mo(&x);
            /* The jump leaves the switch and the loop together and still reaches the free. */
            if (r == EOF)
                goto eksodos;
            if (r == 0) {
                petaThGrammh();
            } else if (stoiva.Top == StackLimit - 1) {
                printf("\nYperxeilhsh stoivas. O ari8mos DEN eishx8h!\n");
            } else {
                stoiva.Top++;
                stoiva.Array[stoiva.Top] = x;
            }
            break;
        case 3:
            if (stoiva.Top == -1) {
                printf("\nKeni stoiva!\n");
            } else {
                x = stoiva.Array[stoiva.Top];
                stoiva.Top--;
                printf("\nEkshx8h epityxws o ari8mos %d!\n", x);
            }
            break;
        case 4:
            if (stoiva.Top == -1)
                printf("\nH stoiva einai kenh!\n");
            else
                printf("\nH stoiva DEN einai kenh!\n");
            break;
        case 5:
            stoiva.Top = -1;
            break;
        }
    }
eksodos:
    free(grammh);
    return 0;
}
