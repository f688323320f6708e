/* fanerh stoiva akeraiwn */
#include <stdio.h>
#include <limits.h>

/* Runs a menu-driven stack of up to five integers held in one local record. The loop in main takes
   each choice through readInt, which also fetches the number to push, then acts on the stack. Push
   and pop report through a flag that main turns into a message: 1 means refused, 0 done. */
#define SIZE 5

typedef struct {
    int Top;
    int Array[SIZE];
} TStoiva;

void dimiourgia(TStoiva *s) { s->Top = -1; }
int keni(TStoiva s) { return s.Top == -1; }
/* Top is the index of the last element, so with SIZE 5 the stack is full at Top 4. */
int gemati(TStoiva s) { return s.Top == SIZE - 1; }

void othisi(TStoiva *s, int x, int *yp)
{
    if (gemati(*s)) {
        *yp = 1;
        return;
    }
    *yp = 0;
    /* Top moves first: from -1, the first push lands in Array[0]. */
    s->Array[++s->Top] = x;
}

/* On an empty stack *x keeps its old value, so the caller must test *yp before using it. */
void exagogi(TStoiva *s, int *x, int *yp)
{
    if (keni(*s)) {
        *yp = 1;
        return;
    }
    *yp = 0;
    *x = s->Array[s->Top--];
}

/* diavazei akeraio: 1 ok, 0 lathos (petaei th grammh), EOF telos */
int readInt(int *x)
{
    long v;
    int r, c;

    /* The prompts end without a newline, so they are flushed before scanf waits. */
    fflush(stdout);
    for (;;) {
        r = scanf("%ld", &v);
        if (r == EOF || (r == 0 && feof(stdin))) {
            clearerr(stdin);      /* px Ctrl-Z sta windows, ksanadokimazoume */
            continue;
        }
        break;
    }
    /* The range is tested while the value is still a long, before the cast could change it. */
    if (r == 1 && v >= INT_MIN && v <= INT_MAX) {
        *x = (int)v;
        return 1;
    }
    /* Drops the rest of a rejected line; otherwise letters such as "abc" would fail the next scanf
       again. */
    while ((c = getchar()) != '\n' && c != EOF)
        ;
    return 0;
}

int main(void)
{
    TStoiva stoiva = {-1, {0}};
    int epilogh = 0, x = 0, flag = 0, r;

    while (1) {
        printf("\n\n1. Dhmioyrgia stoivas\n2. Othisi akeraioy sth stoiva\n"
               "3. Eksagwgh akeraioy apo th stoiva\n4. Elegxos gia kenh stoiva\n"
               "5. Merikh apokrypsi \n\nDwste thn epilogh sas(1-5, 0 gia eksodo):");
        r = readInt(&epilogh);
        if (r == EOF)
            break;
        if (r == 0)
            continue;
        if (epilogh == 0)
            break;
        switch (epilogh) {
        case 1:
            dimiourgia(&stoiva);
            break;
        case 2:
            printf("Dwse enan ari8mo: ");
            r = readInt(&x);
            if (r == EOF)
                return 0;
            if (r == 0)
                break;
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
            stoiva.Top = -1;
            break;
        }
    }
    return 0;
}
