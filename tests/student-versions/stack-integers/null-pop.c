/* ch4: Stoiva akeraiwn me handle (TStoiva*)
   H main den vlepei ta pedia ths stoivas, mono tis synarthseis. */
#include <stdio.h>
#include <stdlib.h>
#include <limits.h>

#define StackLimit 5

typedef struct TStoiva {
    /* Index of the newest element, not a count: -1 is empty, 0 is one element, StackLimit - 1 (4)
       is full. */
    int Top;
    int Array[StackLimit];
} TStoiva;

TStoiva *ConstructorStoivas(void)
{
    TStoiva *ThisStoiva = malloc(sizeof(TStoiva));
    ThisStoiva->Top = -1;
    return ThisStoiva;
}

/* Takes the address of the handle so it can reset the caller's pointer to NULL as well as free the
   block. free accepts NULL, so option 5 and the call at exit work even when no stack was created. */
void DestructorStoiva(TStoiva **StoivaPtrPtr)
{
    free(*StoivaPtrPtr);
    *StoivaPtrPtr = NULL;
}

int keni(TStoiva *StoivaPtr)
{
    return StoivaPtr->Top == -1;
}

int gemati(TStoiva *StoivaPtr)
{
    return StoivaPtr->Top == StackLimit - 1;
}

/* The value is read before Top moves down: with Top at 2 it hands back Array[2] and leaves Top at
   1. On an empty stack arithmos keeps its old value, so the caller must look at underflow first. */
void exagogi(TStoiva *StoivaPtr, int *arithmos, int *underflow)
{
    if (keni(StoivaPtr)) {
        *underflow = 1;
        return;
    }
    *underflow = 0;
    *arithmos = StoivaPtr->Array[StoivaPtr->Top];
    StoivaPtr->Top--;
}

void othisi(TStoiva *StoivaPtr, int arithmos, int *overflow)
{
    if (gemati(StoivaPtr)) {
        *overflow = 1;
        return;
    }
    *overflow = 0;
    /* Top must rise before the store, since it starts at -1: the first push moves it to 0 and
       fills Array[0]. */
    StoivaPtr->Top++;
    StoivaPtr->Array[StoivaPtr->Top] = arithmos;
}

/* Returns 1 when value was stored, 0 for bad input and EOF at the end; value is written only on 1.
   Reading into a long lets an entry such as 3000000000 be compared with INT_MAX, where long is
   wider than int, before it is narrowed. */
int readDecimal(int *value)
{
    long number;
    int count;

    fflush(stdout);
    count = scanf("%ld", &number);
    /* A lone minus sign at the very end of input gives 0 rather than EOF from scanf. Mapping it to
       EOF saves one more pointless round of the menu. */
    if (count == 0 && feof(stdin))
        count = EOF;
    if (count == 1 && (number < INT_MIN || number > INT_MAX))
        count = 0;
    if (count == 1)
        *value = (int)number;
    return count;
}

void skipLine(void)
{
    int c;
    while ((c = getchar()) != '\n' && c != EOF)
        ;
}

void print_options(void)
{
    printf("\n\n1. Dhmioyrgia stoivas"
           "\n2. Othisi akeraioy sth stoiva"
           "\n3. Eksagwgh akeraioy apo th stoiva"
           "\n4. Elegxos gia kenh stoiva"
           "\n5. Katastrofi"
           "\n6. Illegal access (no action) "
           "\n\nDwste thn epilogh sas(1-6, 0 gia eksodo):");
}

int main(void)
{
    TStoiva *stoiva = NULL;
    int flag = 0, option = 0, number = 0, count;

    while (1) {
        print_options();
        count = readDecimal(&option);
        if (count == EOF)
            break;
        if (count == 0) {
            /* scanf leaves the character it could not convert in the stream. Without dropping the
               line, typing abc would fail on the same letter forever. */
            skipLine();
            continue;
        }
        if (option == 0)
            break;
        switch (option) {
        case 1:
            if (stoiva != NULL)
                DestructorStoiva(&stoiva);
            stoiva = ConstructorStoivas();
            break;
        case 2:
            printf("Dwse enan ari8mo: ");
            count = readDecimal(&number);
            if (count == EOF) {
                /* This break leaves only the switch, so option is set to 0 for the test below the
                   switch to end the loop. */
                option = 0;
                break;
            }
            if (count == 0) {
                skipLine();
                break;
            }
            /* Checked after the number is read, so that number is not left behind to be taken as
               the next menu choice. */
            if (stoiva == NULL) {
                printf("\nDen iparxei stoiva gia na eisaxthei stoixeio!\n");
                break;
            }
            othisi(stoiva, number, &flag);
            if (flag == 1)
                printf("\nYperxeilhsh stoivas. O ari8mos DEN eishx8h!\n");
            break;
        case 3:
            exagogi(stoiva, &number, &flag);
            if (flag == 1)
                printf("\nKeni stoiva!\n");
            else
                printf("\nEkshx8h epityxws o ari8mos %d!\n", number);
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
            DestructorStoiva(&stoiva);
            break;
        default:
            break;
        }
        if (option == 0)
            break;
    }
    DestructorStoiva(&stoiva);
    return 0;
}
