/*
 * ch4 - Stoiva akeraiwn
 * H stoiva einai ena struct sto heap, h main exei mono ton deikth.
 */
#include <stdio.h>
#include <stdlib.h>
#include <limits.h>

#define STACK_SIZE 5

struct stoiva {
    /* Position of the last pushed value, from -1 when empty up to STACK_SIZE - 1 when full.
       stoiva_keni and stoiva_gemati both depend on that range. */
    int top;
    int data[STACK_SIZE];
};
typedef struct stoiva Stoiva;

Stoiva *stoiva_new(void)
{
    Stoiva *st = (Stoiva *)malloc(sizeof(Stoiva));
    st->top = -1;
    return st;
}

/* Works on the address of main's pointer, so after the call st is NULL and the menu again reports
   that no stack exists. A second call finds NULL and does nothing. */
void stoiva_delete(Stoiva **st)
{
    if (*st != NULL) {
        free(*st);
        *st = NULL;
    }
}

int stoiva_keni(Stoiva *st) { return st->top < 0; }
int stoiva_gemati(Stoiva *st) { return st->top >= STACK_SIZE - 1; }

/* 0 = ok, 1 = yperxeilhsh */
int stoiva_push(Stoiva *st, int x)
{
    if (stoiva_gemati(st))
        return 1;
    /* Top is raised first and then used as the index, so five pushes fill data[0] to data[4] and
       the sixth is refused by the check above. */
    st->data[++st->top] = x;
    return 0;
}

/* 0 = ok, 1 = adeia */
int stoiva_pop(Stoiva *st, int *x)
{
    /* An empty stack is turned away before the index is used, leaving both top and x as they were. */
    if (stoiva_keni(st))
        return 1;
    *x = st->data[st->top--];
    return 0;
}

/* Gives 1 with x filled, 0 for text or a number outside int, and EOF at the end of input. In the
   last two cases x keeps its former value, so callers test the result before using it. */
static int get_int(int *x)
{
    long n;
    int k;
    /* The prompts do not end in a newline, so they may sit in the buffer unless flushed before
       waiting for input. */
    fflush(stdout);
    k = scanf("%ld", &n);
    if (k == EOF)
        return EOF;
    if (k == 0)
        return feof(stdin) ? EOF : 0;
    if (n > INT_MAX || n < INT_MIN)
        return 0;
    *x = (int)n;
    return 1;
}

static void drop_line(void)
{
    int ch;
    while ((ch = getchar()) != EOF && ch != '\n')
        ;
}

static void show_menu(void)
{
    printf("\n\n1. Dhmioyrgia stoivas\n");
    printf("2. Othisi akeraioy sth stoiva\n");
    printf("3. Eksagwgh akeraioy apo th stoiva\n");
    printf("4. Elegxos gia kenh stoiva\n");
    printf("5. Katastrofi\n");
    printf("6. Illegal access (no action) \n");
    printf("\nDwste thn epilogh sas(1-6, 0 gia eksodo):");
}

int main(void)
{
    Stoiva *st = NULL;
    int option = 0, num = 0, res;
    int running = 1;

    while (running) {
        show_menu();
        res = get_int(&option);
        if (res == EOF)
            break;
        if (res == 0) {
            /* The rejected text is still waiting in the input. If it stayed there, the next
               get_int would stop at the same character and the menu would repeat without end. */
            drop_line();
            continue;
        }
        switch (option) {
        case 0:
            /* A break inside the switch cannot leave the while, so the loop is ended by clearing
               running. End of input at the number prompt uses the same route. */
            running = 0;
            break;
        case 1:
            /* Releases any earlier stack first; otherwise choosing 1 twice would leak the first
               block. */
            stoiva_delete(&st);
            st = stoiva_new();
            break;
        case 2:
            printf("Dwse enan ari8mo: ");
            res = get_int(&num);
            if (res == EOF) {
                running = 0;
            } else if (res == 0) {
                drop_line();
            } else if (st == NULL) {
                printf("\nDen iparxei stoiva gia na eisaxthei stoixeio!\n");
            } else if (stoiva_push(st, num)) {
                /* The push happens inside the condition itself: 0 means the value was stored and
                   nothing is printed. */
                printf("\nYperxeilhsh stoivas. O ari8mos DEN eishx8h!\n");
            }
            break;
        case 3:
            if (st == NULL)
                printf("\nDen iparxei stoiva gia na eksaxthei stoixeio!\n");
            else if (stoiva_pop(st, &num))
                printf("\nKeni stoiva!\n");
            else
                printf("\nEkshx8h epityxws o ari8mos %u!\n", num);
            break;
        case 4:
            if (st == NULL)
                printf("\nDen iparxei stoiva gia na elexthei an einai kenh!\n");
            else
                printf(stoiva_keni(st) ? "\nH stoiva einai kenh!\n" : "\nH stoiva DEN einai kenh!\n");
            break;
        case 5:
            stoiva_delete(&st);
            break;
        default:
            break;
        }
    }
    stoiva_delete(&st);
    return 0;
}
