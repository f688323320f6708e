/* Askhsh: Stoiva akeraiwn (fanerh domh)
 * epiloges 1-5, 0 eksodos
 */
#include <stdio.h>
#include <limits.h>

/* Lets the user push, pop and test a stack of at most five ints through a menu loop in main.
   othisi and exagogi return 1 for refusal and 0 for success, so main can use the call itself as
   the error condition. input_int uses the opposite sense, with 1 for a number stored, 0 for
   unusable input and EOF for the end; on 0 main calls flush_line before going on. */
#define MAX 5

struct TStoiva {
    int Top;
    int Array[MAX];
};

void dimiourgia(struct TStoiva *p) { p->Top = -1; }
int keni(struct TStoiva s) { return s.Top == -1; }
int gemati(struct TStoiva s) { return s.Top == MAX - 1; }

int othisi(struct TStoiva *p, int a)
{
    if (gemati(*p))
        return 1;
    p->Top++;
    p->Array[p->Top] = a;
    return 0;
}

/* On an empty stack *a is left untouched, so the caller may use it just when the result is 0. */
int exagogi(struct TStoiva *p, int *a)
{
    if (keni(*p))
        return 1;
    *a = p->Array[p->Top];
    p->Top--;
    return 0;
}

/* diavasma akeraiou me elegxo */
int input_int(int *a)
{
    long v;
    int res;

    fflush(stdout);
    res = scanf("%ld", &v);
    if (res == EOF)
        return EOF;
    /* These checks come before the range test because v is unset when nothing was converted. */
    if (res == 0) {
        if (feof(stdin))
            return EOF;
        return 0;
    }
    /* A long wider than int can hold something like 3000000000, which is refused here instead of
       being cut down by the cast. */
    if (v < INT_MIN || v > INT_MAX)
        return 0;
    *a = (int)v;
    return 1;
}

void flush_line(void)
{
    int ch;
    do {
        ch = getchar();
    } while (ch != '\n' && ch != EOF);
}

int main(void)
{
    struct TStoiva stoiva = {-1, {0, 0, 0, 0, 0}};
    int epilogh = 0, a = 0, res;

    while (1) {
        printf("\n\n");
        printf("1. Dhmioyrgia stoivas\n");
        printf("2. Othisi akeraioy sth stoiva\n");
        printf("3. Eksagwgh akeraioy apo th stoiva\n");
        printf("4. Elegxos gia kenh stoiva\n");
        printf("5. Merikh apokrypsi \n");
        printf("\nDwste thn epilogh sas(1-5, 0 gia eksodo):");
        res = input_int(&epilogh);
        if (res == EOF)
            break;
        if (res == 0) {
            flush_line();
            continue;
        }
        /* This break is outside the switch, so it ends the menu loop. */
        if (epilogh == 0)
            break;
        switch (epilogh) {
        case 1:
            dimiourgia(&stoiva);
            break;
        case 2:
            printf("Dwse enan ari8mo: ");
            res = input_int(&a);
            if (res == EOF)
                return 0;
            if (res == 0)
                flush_line();
            else if (othisi(&stoiva, a))
                printf("\nYperxeilhsh stoivas. O ari8mos DEN eishx8h!\n");
            break;
        case 3:
            if (exagogi(&stoiva, &a))
                printf("\nKeni Stoiva!\n");
            else
                printf("\nEkshx8h epityxws o ari8mos %d!\n", a);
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
