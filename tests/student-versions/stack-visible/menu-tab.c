/*
 * Presents a menu for one int stack, which main holds and passes to the helpers by pointer when
 * they change it and by value when they just test it. readDecimal supplies both the option and the
 * number to push; on a result of 0 main calls skipLine and returns to the menu. Pushing and
 * popping set a flag to 1 or 0 on each call, and main reads it straight afterwards to choose the
 * message.
 */
#include <stdio.h>
#include <limits.h>

/* Stoiva akeraiwn - h domh einai fanerh sthn main */

#define STACK_LIMIT 5

/* The slots 0 to Top hold live values; Top is -1 when there are none and STACK_LIMIT - 1 when all
   are taken. */
typedef struct {
    int Top;
    int Array[STACK_LIMIT];
} TStoiva;

static void dimiourgia(TStoiva *s)
{
    s->Top = -1;
}

static int keni(TStoiva s)
{
    return (s.Top == -1);
}

static int gemati(TStoiva s)
{
    return (s.Top == STACK_LIMIT - 1);
}

static void othisi(TStoiva *s, int arithmos, int *overflow)
{
    if (gemati(*s)) {
        *overflow = 1;
        return;
    }
    *overflow = 0;
    s->Top++;
    s->Array[s->Top] = arithmos;
}

/* The full or empty test must come first: with Top at -1 the read below would fall before the
   array. */
static void exagogi(TStoiva *s, int *arithmos, int *underflow)
{
    if (keni(*s)) {
        *underflow = 1;
        return;
    }
    *underflow = 0;
    *arithmos = s->Array[s->Top];
    s->Top--;
}

static void showOptions(void)
{
    printf("\n\n1. Dhmioyrgia stoivas"
           "\n2. Othisi akeraioy sth stoiva"
           "\n3. Eksagwgh akeraioy apo th stoiva"
           "\n4. Elegxos gia kenh stoiva"
           "\n5. Merikh apokrypsi\t"
           "\n\nDwste thn epilogh sas(1-5, 0 gia eksodo):");
}

static int readDecimal(int *value)
{
    long v;
    int count;

    fflush(stdout);
    count = scanf("%ld", &v);
    /* A lone sign at the end of input can give count 0 with end-of-file set; it counts as the end,
       not as a wrong answer. */
    if (count == 0 && feof(stdin))
        return EOF;
    /* Passes 0 or EOF on as it is, and keeps the unset v away from the range test. */
    if (count != 1)
        return count;
    if (v < INT_MIN || v > INT_MAX)
        return 0;
    *value = (int)v;
    return 1;
}

static void skipLine(void)
{
    int c = getchar();
    while (c != EOF && c != '\n')
        c = getchar();
}

int main(void)
{
    TStoiva stoiva = {-1, {0, 0, 0, 0, 0}};
    int flag = 0, option = 0, number = 0, count;

    for (;;) {
        showOptions();
        count = readDecimal(&option);
        if (count == EOF)
            break;
        if (count == 0) {
            skipLine();
            continue;
        }
        if (option == 0)
            break;
        switch (option) {
        case 1:
            dimiourgia(&stoiva);
            break;
        case 2:
            printf("Dwse enan ari8mo: ");
            count = readDecimal(&number);
            /* Returns from main because a break would merely leave the switch and show the menu
               again. */
            if (count == EOF)
                return 0;
            if (count == 0) {
                skipLine();
                break;
            }
            othisi(&stoiva, number, &flag);
            if (flag == 1)
                printf("\nYperxeilhsh stoivas. O ari8mos DEN eishx8h!\n");
            break;
        case 3:
            exagogi(&stoiva, &number, &flag);
            if (flag == 1)
                printf("\nKeni stoiva!\n");
            else
                printf("\nEkshx8h epityxws o ari8mos %d!\n", number);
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
        default:
            break;
        }
    }
    return 0;
}
