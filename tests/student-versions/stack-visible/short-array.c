/* stoiva me pinaka - TestStack */
#include <stdio.h>
#include <limits.h>

/* Loops over a menu that changes a small stack kept in main. getNumber gives 1, 0 or -1, on which
   main goes on, clears the line with eatLine, or stops. push and pop store the full or empty test
   in the caller's flag and act when it is 0; creating and hiding are done by main writing Top
   itself. */
#define N 5

typedef struct {
    int Top;
    short Array[N];     /* oi ari8moi ths stoivas */
} TStoiva;

int keni(TStoiva s) { return s.Top == -1; }
int gemati(TStoiva s) { return s.Top == N - 1; }

void push(TStoiva *s, int x, int *over)
{
    *over = gemati(*s);
    if (!*over)
        s->Array[++s->Top] = x;
}

void pop(TStoiva *s, int *x, int *under)
{
    *under = keni(*s);
    /* The index is used before it drops, so the top slot is read and then released. */
    if (!*under)
        *x = s->Array[s->Top--];
}

/* 1 = diavase, 0 = skoupidia, -1 = telos */
int getNumber(int *x)
{
    long n;
    int got;

    fflush(stdout);
    got = scanf("%ld", &n);
    if (got == EOF)
        return -1;
    /* End of input in the middle of a failed match counts as the end, not as a wrong answer. */
    if (got == 0)
        return feof(stdin) ? -1 : 0;
    /* Placed after the checks on got, since n is unset without a conversion. */
    if (n > INT_MAX || n < INT_MIN)
        return 0;
    *x = (int)n;
    return 1;
}

void eatLine(void)
{
    int c;
    while ((c = getchar()) != '\n' && c != EOF)
        ;
}

void menu(void)
{
    printf("\n\n1. Dhmioyrgia stoivas\n2. Othisi akeraioy sth stoiva\n3. Eksagwgh akeraioy apo th stoiva\n");
    printf("4. Elegxos gia kenh stoiva\n5. Merikh apokrypsi \n\nDwste thn epilogh sas(1-5, 0 gia eksodo):");
}

int main(void)
{
    TStoiva st;
    int ep = 0, x = 0, flag = 0, got;

    /* Array needs no starting values, because pop reads no slot above Top. */
    st.Top = -1;
    for (;;) {
        menu();
        got = getNumber(&ep);
        if (got == -1)
            break;
        if (got == 0) {
            eatLine();
            continue;
        }
        if (ep == 0)
            break;
        switch (ep) {
        case 1:
            st.Top = -1;
            break;
        case 2:
            printf("Dwse enan ari8mo: ");
            got = getNumber(&x);
            if (got == -1)
                return 0;
            if (got == 0) {
                eatLine();
                break;
            }
            push(&st, x, &flag);
            if (flag)
                printf("\nYperxeilhsh stoivas. O ari8mos DEN eishx8h!\n");
            break;
        case 3:
            pop(&st, &x, &flag);
            if (flag)
                printf("\nKeni stoiva!\n");
            else
                printf("\nEkshx8h epityxws o ari8mos %d!\n", x);
            break;
        case 4:
            /* Either text can serve as the format itself, as neither contains a percent sign. */
            printf(keni(st) ? "\nH stoiva einai kenh!\n" : "\nH stoiva DEN einai kenh!\n");
            break;
        case 5:
            st.Top = -1;     /* merikh apokrypsi */
            break;
        }
    }
    return 0;
}
