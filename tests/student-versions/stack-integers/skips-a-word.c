/* Ergasia 4: stoiva akeraiwn pisw apo deikth (handle)
 * H stoiva ftiaxnetai sto heap me malloc kai h main krataei mono ton deikth.
 */
#include <stdio.h>
#include <stdlib.h>
#include <limits.h>

/* Runs a menu loop over a stack that holds at most five ints. main reads both the choice and the
   number to push through diavase, and the stack functions report success or refusal by return
   value, which main turns into messages. A NULL handle stands for "no stack": main tests it before
   each push, pop or emptiness check, because those functions dereference the pointer without
   testing it. Choice 0 or the end of input leads to releasing the stack and ending. */
#define MEGETHOS 5

typedef struct {
    int Top;                 /* -1 otan einai adeia */
    int Array[MEGETHOS];
} TStoiva;

TStoiva *dimiourgia(void)
{
    TStoiva *s = malloc(sizeof(TStoiva));
    if (s != NULL)
        s->Top = -1;
    return s;
}

void katastrofi(TStoiva **s)
{
    /* free(NULL) does nothing, so choice 5 and the exit path can come here with no stack. Clearing
       the caller's pointer is what makes main's NULL tests work afterwards. */
    free(*s);
    *s = NULL;
}

int keni(TStoiva *s)
{
    return s->Top == -1;
}

int gemati(TStoiva *s)
{
    return s->Top == MEGETHOS - 1;
}

/* epistrefei 1 an egine h othisi, 0 an h stoiva htan gemath */
int othisi(TStoiva *s, int x)
{
    if (gemati(s))
        return 0;
    /* Top is the index of the last filled slot, so it moves before the store: the first push takes
       it from -1 to 0 and fills Array[0], the fifth fills Array[4], and a sixth is refused by
       gemati. */
    s->Top++;
    s->Array[s->Top] = x;
    return 1;
}

int exagogi(TStoiva *s, int *x)
{
    if (keni(s))
        return 0;
    *x = s->Array[s->Top];
    s->Top--;
    return 1;
}

/* diavazei akeraio: 1 ok, 0 oxi ari8mos (h den xwraei se int), EOF telos */
int diavase(int *x)
{
    long tmp;
    int r;

    /* The prompts end without a newline, so they could otherwise stay in the buffer while scanf
       waits. */
    fflush(stdout);
    r = scanf("%ld", &tmp);
    if (r == EOF)
        return EOF;
    if (r == 0)
        return feof(stdin) ? EOF : 0;   /* px ena '-' sto telos ths eisodou */
    if (tmp < INT_MIN || tmp > INT_MAX)
        return 0;
    *x = (int)tmp;
    return 1;
}

void petaGrammh(void)
{
    int c;
    do {
        c = getchar();
    } while (c != '\n' && c != EOF);
}

void menou(void)
{
    printf("\n\n1. Dhmioyrgia stoivas");
    printf("\n2. Othisi akeraioy sth stoiva");
    printf("\n3. Eksagwgh akeraioy apo th stoiva");
    printf("\n4. Elegxos gia kenh stoiva");
    printf("\n5. Katastrofi");
    printf("\n6. Illegal access (no action) ");
    printf("\n\nDwste thn epilogh sas(1-6, 0 gia eksodo):");
}

int main(void)
{
    TStoiva *stoiva = NULL;
    int epilogh = 0, ari8mos = 0, r;

    while (1) {
        menou();
        r = diavase(&epilogh);
        if (r == EOF)
            break;
        /* Text that is not a number stays unread after scanf, so without dropping the line the
           same characters would be refused again on every turn. */
        if (r == 0) {
            petaGrammh();
            continue;
        }
        if (epilogh == 0)
            break;

        switch (epilogh) {
        case 1:
            if (stoiva != NULL)
                katastrofi(&stoiva);
            stoiva = dimiourgia();
            break;
        case 2:
            printf("Dwse enan ari8mo: ");
            r = diavase(&ari8mos);
            if (r == EOF) {
                katastrofi(&stoiva);
                return 0;
            }
            if (r == 0) {
                scanf("%*s");           /* petaei th lathos leksh */
                break;
            }
            if (stoiva == NULL)
                printf("\nDen iparxei stoiva gia na eisaxthei stoixeio!\n");
            else if (!othisi(stoiva, ari8mos))
                printf("\nYperxeilhsh stoivas. O ari8mos DEN eishx8h!\n");
            break;
        case 3:
            if (stoiva == NULL)
                printf("\nDen iparxei stoiva gia na eksaxthei stoixeio!\n");
            else if (exagogi(stoiva, &ari8mos))
                printf("\nEkshx8h epityxws o ari8mos %d!\n", ari8mos);
            else
                printf("\nKeni stoiva!\n");
            break;
        case 4:
            if (stoiva == NULL)
                printf("\nDen iparxei stoiva gia na elexthei an einai kenh!\n");
            else if (keni(stoiva))
                printf("\nH stoiva einai kenh!\n");
            else
                printf("\nH stoiva DEN einai kenh!\n");
            break;
        case 5:
            katastrofi(&stoiva);
            break;
        default:
            /* 6 kai oti allo: tipota */
            break;
        }
    }

    katastrofi(&stoiva);
    return 0;
}
