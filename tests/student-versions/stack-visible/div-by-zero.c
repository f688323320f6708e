/* Stoiva akeraiwn me fanero record.
 * To record kratei kai to megethos ths stoivas. */
#include <stdio.h>
#include <limits.h>

/* Keeps a small stack of ints in a record that main owns and works on it from a text menu. Each
   pass reads an option with diavase, then acts on the record through the stack functions or, for
   option 5, by writing Top directly. othisi and exagogi report overflow or underflow through a
   flag, which main turns into a message. dimiourgia sets both the top index and the size that
   gemati divides by. */
typedef struct {
    int Top;
    int megethos;
    int Array[5];
} TStoiva;

void dimiourgia(TStoiva *s)
{
    s->Top = -1;
    s->megethos = 5;
}

int keni(TStoiva s)
{
    return s.Top == -1;
}

/* gemath otan (Top+1)/megethos == 1, dhladh Top+1 == megethos */
int gemati(TStoiva s)
{
    /* Integer division gives a yes or no: with megethos 5, Top 3 yields 4/5 = 0 and Top 4 yields
       5/5 = 1. */
    return (s.Top + 1) / s.megethos == 1;
}

void othisi(TStoiva *s, int x, int *ov)
{
    *ov = gemati(*s);
    if (*ov == 0) {
        s->Top++;
        s->Array[s->Top] = x;
    }
}

void exagogi(TStoiva *s, int *x, int *un)
{
    *un = keni(*s);
    if (*un == 0) {
        *x = s->Array[s->Top];
        s->Top--;
    }
}

int diavase(int *x)
{
    long tmp;
    int n;

    fflush(stdout);
    n = scanf("%ld", &tmp);
    if (n == EOF || (n == 0 && feof(stdin)))
        return EOF;
    /* n is tested first because tmp holds no value when nothing was converted. */
    if (n == 0 || tmp < INT_MIN || tmp > INT_MAX)
        return 0;
    *x = (int)tmp;
    return 1;
}

void pameEpomenh(void)
{
    int c;
    while ((c = getchar()) != EOF && c != '\n')
        ;
}

int main(void)
{
    TStoiva stoiva = {-1};
    int epilogh = 0, x = 0, flag = 0, n;

    while (1) {
        printf("\n\n1. Dhmioyrgia stoivas\n");
        printf("2. Othisi akeraioy sth stoiva\n");
        printf("3. Eksagwgh akeraioy apo th stoiva\n");
        printf("4. Elegxos gia kenh stoiva\n");
        printf("5. Merikh apokrypsi \n");
        printf("\nDwste thn epilogh sas(1-5, 0 gia eksodo):");
        n = diavase(&epilogh);
        if (n == EOF)
            break;
        if (n == 0) {
            pameEpomenh();
            continue;
        }
        if (epilogh == 0)
            break;
        switch (epilogh) {
        case 1:
            dimiourgia(&stoiva);
            break;
        case 2:
            printf("Dwse enan ari8mo: ");
            n = diavase(&x);
            /* A break here would leave just the switch, so end of input returns from main. */
            if (n == EOF)
                return 0;
            if (n == 0) {
                pameEpomenh();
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
            /* The values stay in Array and megethos is unchanged; Top at -1 is enough for keni to
               report empty. */
            stoiva.Top = -1;
            break;
        default:
            break;
        }
    }
    return 0;
}
