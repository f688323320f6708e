/* Stoiva akeraiwn - ergasia
   ta mhnymata typwnontai me th synarthsh mhnyma() */
#include <stdio.h>
#include <stdlib.h>
#include <limits.h>

/* Runs a menu over one heap stack of up to five ints. othisi and exagogi report a full or empty
   stack through a flag, which main turns into a message. Input passes through diavaseAkeraio, and
   after a 0 from it main calls adeiaseGrammh before reading again. stoiva is NULL while no stack
   exists, and main tests that first because the stack functions dereference their pointer. */
#define MAXSTOIVA 5

typedef struct {
    int Top;
    int Array[MAXSTOIVA];
} TStoiva;

TStoiva *ConstructorStoivas(void)
{
    TStoiva *p = malloc(sizeof *p);
    p->Top = -1;
    return p;
}

void DestructorStoiva(TStoiva **pp)
{
    free(*pp);
    *pp = NULL;
}

int keni(TStoiva *p) { return p->Top == -1; }
int gemati(TStoiva *p) { return p->Top == MAXSTOIVA - 1; }

/* The flag is written on both paths, so an old value in the caller's variable does no harm. A full
   stack keeps its elements and x is not stored. */
void othisi(TStoiva *p, int x, int *yperx)
{
    *yperx = gemati(p);
    /* Top is raised before the store, so an empty stack (-1) fills place 0 and the fifth push
       fills place 4. */
    if (!*yperx)
        p->Array[++p->Top] = x;
}

void exagogi(TStoiva *p, int *x, int *ypox)
{
    *ypox = keni(p);
    /* On an empty stack x keeps its old value, so the caller must look at the flag before using
       it. */
    if (!*ypox)
        *x = p->Array[p->Top--];
}

/* ena mhnyma se dikh tou grammh (to "\n" sthn arxh to dinei o kalwn) */
void mhnyma(const char *keimeno)
{
    printf("%s\r\n", keimeno);
}

int diavaseAkeraio(int *x)
{
    long l;
    int n;
    fflush(stdout);
    n = scanf("%ld", &l);
    /* A lone sign at the very end of the input gives n as 0, and feof tells it from a bad word. */
    if (n == EOF || (n == 0 && feof(stdin)))
        return EOF;
    /* n is tested first because l is unset when nothing matched. With a 64-bit long, 2147483648 is
       read and then refused here. */
    if (n == 0 || l < INT_MIN || l > INT_MAX)
        return 0;
    *x = (int)l;
    return 1;
}

/* scanf leaves a bad word in the input; without this the next read would meet it again and fail
   the same way. */
void adeiaseGrammh(void)
{
    int c;
    while ((c = getchar()) != '\n' && c != EOF)
        ;
}

void epiloges(void)
{
    printf("\n\n1. Dhmioyrgia stoivas\n2. Othisi akeraioy sth stoiva\n3. Eksagwgh akeraioy apo th stoiva\n");
    printf("4. Elegxos gia kenh stoiva\n5. Katastrofi\n6. Illegal access (no action) \n\n");
    printf("Dwste thn epilogh sas(1-6, 0 gia eksodo):");
}

int main(void)
{
    TStoiva *stoiva = NULL;
    int epilogh = 0, ar = 0, flag = 0, k;

    while (1) {
        epiloges();
        k = diavaseAkeraio(&epilogh);
        if (k == EOF)
            break;
        if (k == 0) {
            adeiaseGrammh();
            continue;
        }
        if (epilogh == 0)
            break;
        switch (epilogh) {
        case 1:
            if (stoiva)
                DestructorStoiva(&stoiva);
            stoiva = ConstructorStoivas();
            break;
        case 2:
            printf("Dwse enan ari8mo: ");
            k = diavaseAkeraio(&ar);
            /* A break would leave just the switch and bring the menu back; the jump leaves the
               loop and still frees the stack. */
            if (k == EOF)
                goto telos;
            if (k == 0) {
                adeiaseGrammh();
                break;
            }
            if (!stoiva) {
                mhnyma("\nDen iparxei stoiva gia na eisaxthei stoixeio!");
                break;
            }
            othisi(stoiva, ar, &flag);
            if (flag)
                mhnyma("\nYperxeilhsh stoivas. O ari8mos DEN eishx8h!");
            break;
        case 3:
            if (!stoiva) {
                mhnyma("\nDen iparxei stoiva gia na eksaxthei stoixeio!");
                break;
            }
            exagogi(stoiva, &ar, &flag);
            /* mhnyma takes a finished text, so the branch that has a number to show prints its own
               line end. */
            if (flag)
                mhnyma("\nKeni stoiva!");
            else
                printf("\nEkshx8h epityxws o ari8mos %d!\r\n", ar);
            break;
        case 4:
            if (!stoiva)
                mhnyma("\nDen iparxei stoiva gia na elexthei an einai kenh!");
            else if (keni(stoiva))
                mhnyma("\nH stoiva einai kenh!");
            else
                mhnyma("\nH stoiva DEN einai kenh!");
            break;
        case 5:
            if (stoiva)
                DestructorStoiva(&stoiva);
            break;
        default:
            break;
        }
    }
telos:
    if (stoiva)
        DestructorStoiva(&stoiva);
    return 0;
}
