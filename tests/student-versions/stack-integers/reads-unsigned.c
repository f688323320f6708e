/* ASKHSH: stoiva akeraiwn (ch4_Stack-OA)
 * To programma den exei stoiva mexri na dothei h epilogh 1.
 */
#include <stdio.h>
#include <stdlib.h>

#define MEGISTO 5

typedef struct {
    /* Index of the last element: -1 for empty, MEGISTO - 1 for full. main compares it with these
       two values directly. */
    int Top;
    int Array[MEGISTO];
} TStoiva;

TStoiva *Constructor(void)
{
    TStoiva *st = (TStoiva *)calloc(1, sizeof(TStoiva));
    /* calloc leaves Top at 0, which would mean one stored element, so the empty mark must be set
       by hand. */
    st->Top = -1;
    return st;
}

/* Needs the address of the pointer, because clearing a copy would leave main holding a freed block
   that still passes its NULL tests. */
void Destructor(TStoiva **st)
{
    free(*st);
    *st = NULL;
}

/* diavazei ena ari8mo apo thn eisodo
   1 = ok, 0 = den htan ari8mos, -1 = telos eisodou */
int Diavasma(int *timh)
{
    unsigned int u;
    int k;

    fflush(stdout);
    k = scanf("%u", &u);
    if (k == EOF)
        return -1;
    if (k == 0) {
        /* Zero conversions at the end of input, for example after a lone sign, are reported as the
           end and not as a wrong entry. */
        if (feof(stdin))
            return -1;
        return 0;
    }
    *timh = (int)u;
    return 1;
}

void Katharismos(void)
{
    int c;
    /* Consumes up to and including the newline, so the next read starts on a new line. The EOF
       test prevents an endless loop on an unfinished last line. */
    while ((c = getchar()) != '\n' && c != EOF)
        ;
}

void Menou(void)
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
    int epilogh = 0, ari8mos = 0, k;

    for (;;) {
        Menou();
        k = Diavasma(&epilogh);
        /* The k == 1 part matters: on bad input epilogh keeps its previous value, which is 0 at
           the start, so typing abc first would otherwise quit the program. */
        if (k == -1 || (k == 1 && epilogh == 0))
            break;
        if (k == 0) {
            /* Must run before asking again, since scanf does not consume the text it rejected. */
            Katharismos();
            continue;
        }
        switch (epilogh) {
        case 1:
            /* Frees the earlier stack before the pointer is overwritten; its contents are lost and
               the new one starts empty. */
            if (stoiva != NULL)
                Destructor(&stoiva);
            stoiva = Constructor();
            break;
        case 2:
            printf("Dwse enan ari8mo: ");
            k = Diavasma(&ari8mos);
            if (k == -1) {
                /* This path returns straight from main and skips the cleanup after the loop, so it
                   has to release the stack itself. */
                if (stoiva != NULL)
                    Destructor(&stoiva);
                return 0;
            }
            if (k == 0) {
                /* The existence and overflow tests come after the read, so a number typed with no
                   stack present is still consumed and does not become the next menu choice. */
                Katharismos();
            } else if (stoiva == NULL) {
                printf("\nDen iparxei stoiva gia na eisaxthei stoixeio!\n");
            } else if (stoiva->Top == MEGISTO - 1) {
                printf("\nYperxeilhsh stoivas. O ari8mos DEN eishx8h!\n");
            } else {
                stoiva->Top++;
                stoiva->Array[stoiva->Top] = ari8mos;
            }
            break;
        case 3:
            if (stoiva == NULL) {
                printf("\nDen iparxei stoiva gia na eksaxthei stoixeio!\n");
            } else if (stoiva->Top == -1) {
                printf("\nKeni stoiva!\n");
            } else {
                /* The value is taken out before Top moves, because afterwards Top points at the
                   element below: with Top at 3, Array[3] is returned and Top becomes 2. */
                ari8mos = stoiva->Array[stoiva->Top];
                stoiva->Top--;
                printf("\nEkshx8h epityxws o ari8mos %d!\n", ari8mos);
            }
            break;
        case 4:
            if (stoiva == NULL)
                printf("\nDen iparxei stoiva gia na elexthei an einai kenh!\n");
            else if (stoiva->Top == -1)
                printf("\nH stoiva einai kenh!\n");
            else
                printf("\nH stoiva DEN einai kenh!\n");
            break;
        case 5:
            if (stoiva != NULL)
                Destructor(&stoiva);
            break;
        default:
            break;
        }
    }
    if (stoiva != NULL)
        Destructor(&stoiva);
    return 0;
}
