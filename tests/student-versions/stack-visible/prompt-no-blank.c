/* TestStack.c - fanerh stoiva akeraiwn */
#include <stdio.h>
#include <limits.h>

/* Works a small int stack from a menu, with prompting and reading joined in rwta so that main
   makes one call per question. The result of rwta steers the loop: EOF ends the program, 0 leads
   to sbhseGrammh and back to the menu, and 1 means the number was stored. othisi and exagogi clear
   their flag, then set it if the stack is full or empty, and main prints accordingly. */
#define LIMIT 5

typedef struct {
    int Top;
    int Array[LIMIT];
} TStoiva;

void dimiourgia(TStoiva *s) { s->Top = -1; }
int keni(TStoiva s) { return s.Top == -1; }
int gemati(TStoiva s) { return s.Top == LIMIT - 1; }

void othisi(TStoiva *s, int x, int *over)
{
    *over = 0;
    if (gemati(*s))
        *over = 1;
    else
        s->Array[++(s->Top)] = x;
}

/* When the stack is empty, *x is not written and Top does not move. */
void exagogi(TStoiva *s, int *x, int *under)
{
    *under = 0;
    if (keni(*s))
        *under = 1;
    else
        *x = s->Array[(s->Top)--];
}

/* grafei to mhnyma kai perimenei ari8mo.
   1 ok / 0 oxi ari8mos / EOF telos */
int rwta(const char *mhnyma, int *x)
{
    long l;
    int r;

    /* Printing through "%s" keeps any percent sign in the text from being taken as a format. */
    printf("%s", mhnyma);
    fflush(stdout);
    r = scanf("%ld", &l);
    if (r == EOF || (r == 0 && feof(stdin)))
        return EOF;
    /* Digits out of int range have already been consumed, yet the result is 0 as for wrong text,
       so the caller clears the line in both cases. */
    if (r == 0 || l > INT_MAX || l < INT_MIN)
        return 0;
    *x = (int)l;
    return 1;
}

void sbhseGrammh(void)
{
    int c;
    /* The character is tested after each read, so the newline itself is consumed too. */
    while ((c = getchar()) != '\n' && c != EOF)
        ;
}

int main(void)
{
    TStoiva stoiva = {-1, {0, 0, 0, 0, 0}};
    int epilogh = 0, x = 0, flag = 0, r;

    while (1) {
        r = rwta("\n\n1. Dhmioyrgia stoivas\n2. Othisi akeraioy sth stoiva\n"
                 "3. Eksagwgh akeraioy apo th stoiva\n4. Elegxos gia kenh stoiva\n"
                 "5. Merikh apokrypsi \n\nDwste thn epilogh sas(1-5, 0 gia eksodo):", &epilogh);
        if (r == EOF)
            break;
        if (r == 0) {
            sbhseGrammh();
            continue;
        }
        if (epilogh == 0)
            break;
        switch (epilogh) {
        case 1:
            dimiourgia(&stoiva);
            break;
        case 2:
            r = rwta("Dwse enan ari8mo:", &x);
            if (r == EOF)
                return 0;
            if (r == 0) {
                sbhseGrammh();
                break;
            }
            othisi(&stoiva, x, &flag);
            if (flag)
                printf("\nYperxeilhsh stoivas. O ari8mos DEN eishx8h!\n");
            break;
        case 3:
            exagogi(&stoiva, &x, &flag);
            if (flag)
                printf("\nKeni stoiva!\n");
            else
                printf("\nEkshx8h epityxws o ari8mos %d!\n", x);
            break;
        case 4:
            if (keni(stoiva))
                printf("\nH stoiva einai kenh!\n");
            else
                printf("\nH stoiva DEN einai kenh!\n");
            break;
        case 5:
            /* The same effect as dimiourgia, done by main straight on the record. */
            stoiva.Top = -1;
            break;
        }
    }
    return 0;
}
