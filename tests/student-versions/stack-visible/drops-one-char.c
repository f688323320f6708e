/* stack-visible - ergasia 4 */
#include <stdio.h>
#include <limits.h>

/* Offers a menu over a five-slot int stack that lives in main, reading options and values from
   standard input through readValue. push and pop test for full or empty before touching the array
   and hand the outcome back in a flag that main prints from. When the input is not a usable int,
   readValue itself discards one character, so main goes back to the menu without clearing
   anything. */
#define MAXSIZE 5

/* Top is the index of the last value pushed: -1 when empty, MAXSIZE - 1 when full. */
struct stoiva {
    int Top;
    int Array[MAXSIZE];
};
typedef struct stoiva TStoiva;

void create(TStoiva *s)
{
    s->Top = -1;
}

int isEmpty(TStoiva s)
{
    return s.Top == -1;
}

int isFull(TStoiva s)
{
    return s.Top == MAXSIZE - 1;
}

void push(TStoiva *s, int value, int *overflow)
{
    if (isFull(*s)) {
        *overflow = 1;
    } else {
        *overflow = 0;
        /* Top moves before the store, so the first push takes it from -1 to 0 and fills Array[0]. */
        s->Top = s->Top + 1;
        s->Array[s->Top] = value;
    }
}

void pop(TStoiva *s, int *value, int *underflow)
{
    if (isEmpty(*s)) {
        *underflow = 1;
    } else {
        *underflow = 0;
        *value = s->Array[s->Top];
        s->Top = s->Top - 1;
    }
}

/* 1: ok, 0: den dothike ari8mos, EOF: telos eisodou.
   an den dothike ari8mos, o lathos xarakthras petietai */
int readValue(int *value)
{
    long v;
    int n;

    fflush(stdout);
    n = scanf("%ld", &v);
    if (n == EOF || (n == 0 && feof(stdin)))
        return EOF;
    /* The n == 1 test guards v, which is unset after a failed conversion; the range test keeps the
       cast to int exact. */
    if (n == 1 && v >= INT_MIN && v <= INT_MAX) {
        *value = (int)v;
        return 1;
    }
    getchar();        /* petaw ton xarakthra pou den htan ari8mos */
    return 0;
}

int main(void)
{
    TStoiva stoiva = {-1, {0, 0, 0, 0, 0}};
    int option = 0, value = 0, flag = 0, n;

    while (1) {
        printf("\n\n1. Dhmioyrgia stoivas\n2. Othisi akeraioy sth stoiva\n3. Eksagwgh akeraioy apo th stoiva\n4. Elegxos gia kenh stoiva\n5. Merikh apokrypsi \n\nDwste thn epilogh sas(1-5, 0 gia eksodo):");
        n = readValue(&option);
        if (n == EOF)
            break;
        if (n == 0)
            continue;
        if (option == 0)
            break;
        switch (option) {
        case 1:
            create(&stoiva);
            break;
        case 2:
            printf("Dwse enan ari8mo: ");
            n = readValue(&value);
            /* Leaving the switch would bring the menu back, so end of input returns from main. */
            if (n == EOF)
                return 0;
            if (n == 0)
                break;
            push(&stoiva, value, &flag);
            if (flag)
                printf("\nYperxeilhsh stoivas. O ari8mos DEN eishx8h!\n");
            break;
        case 3:
            pop(&stoiva, &value, &flag);
            if (flag)
                printf("\nKeni stoiva!\n");
            else
                printf("\nEkshx8h epityxws o ari8mos %d!\n", value);
            break;
        case 4:
            if (isEmpty(stoiva))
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
