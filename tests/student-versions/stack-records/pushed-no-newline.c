/* stoiva stoixeiwn - askhsh ergasthriou
 * (to record ths stoivas einai sto heap)
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <errno.h>
#include <limits.h>

#define STACKLIMIT 5

typedef struct {
    int number;
    char chars[15];
} TStoixeioyStoivas;

/* Top is the index of the newest element, so -1 is empty and STACKLIMIT - 1 (4) is full. The
   elements in use are Array[0] to Array[Top]. */
typedef struct {
    int Top;
    TStoixeioyStoivas Array[STACKLIMIT];
} TStoiva;

TStoiva *stoiva = NULL;            /* NULL: den yparxei stoiva */
TStoixeioyStoivas stoixeio;      /* to teleutaio stoixeio pou diavasthke */

/* ---------------- eisodos ---------------- */

int isWhite(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/* 1 ok, 0 den einai int (errno = ERANGE an einai poly megalos), EOF telos */
int readDecimal(int *value)
{
    /* The value goes through a long first, and *value is written only on success. After a failure
       the caller's variable keeps its earlier value. */
    long v;
    int count;

    fflush(stdout);
    errno = 0;
    count = scanf("%ld", &v);
    /* A sign followed at once by the end of input makes scanf return 0, not EOF; feof tells this
       case from ordinary bad text. */
    if (count == EOF || (count == 0 && feof(stdin))) {
        errno = 0;
        return EOF;
    }
    /* v is looked at only when count is 1, because scanf has not set it otherwise. */
    if (count == 1 && (v > INT_MAX || v < INT_MIN)) {
        errno = ERANGE;
        return 0;
    }
    errno = 0;
    if (count == 1)
        *value = (int)v;
    /* Here count is 1 or 0, the same codes that the callers test. */
    return count;
}

/* Number of bytes in a UTF-8 character, from its first byte: 110xxxxx gives 2, 1110xxxx gives 3,
   11110xxx gives 4 and the rest give 1. */
int utf8Length(int lead)
{
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

/* mia leksh mexri 14 bytes, xwris na kovei xarakthres utf-8 sth mesh */
int readWord(char *word)
{
    int c, len = 0;

    fflush(stdout);
    do {
        c = getchar();
    } while (c != EOF && isWhite(c));
    if (c == EOF)
        return EOF;
    while (c != EOF && !isWhite(c) && len < 14) {
        word[len++] = (char)c;
        c = getchar();
    }
    if (c != EOF && !isWhite(c)) {
        int start = 0, missing = 0, lead = len;
        /* Moves lead back past the continuation bytes at the end, three at most, since a UTF-8
           character has no more than that. */
        while (lead > 0 && len - lead < 3 && (((unsigned char)word[lead - 1]) & 0xC0) == 0x80)
            lead--;
        if (lead > 0) {
            lead--;
            start = lead;
            /* With 13 ASCII letters followed by F0 9F 98 80 only F0 was stored: lead = 13 and
               missing = 4 - 1 = 3. For a character stored whole, missing stays 0 and nothing is
               removed later. */
            if (utf8Length((unsigned char)word[lead]) > len - lead)
                missing = utf8Length((unsigned char)word[lead]) - (len - lead);
        }
        /* The surplus is consumed up to the white space. Each continuation byte lowers missing; at
           0 the character is known to have been cut, and len goes back to start, 13 in the
           example. A different byte cancels the removal. */
        while (c != EOF && !isWhite(c)) {
            if (missing > 0 && (c & 0xC0) != 0x80)
                missing = 0;
            else if (missing > 0) {
                missing--;
                if (missing == 0)
                    len = start;
            }
            c = getchar();
        }
    }
    /* The separator is returned to stdin so that skipLine stops at the end of this line and not
       the next. */
    if (c != EOF)
        ungetc(c, stdin);
    word[len] = '\0';
    return 1;
}

void skipLine(void)
{
    int c;
    do {
        c = getchar();
    } while (c != EOF && c != '\n');
}

/* ---------------- oi epiloges ---------------- */

void print_options(void)
{
    printf("\n\n1. Dhmioyrgia stoivas\n2. Othisi stoixeiou sth stoiva\n");
    printf("3. Eksagwgh stoixeiou apo th stoiva\n4. Elegxos gia kenh stoiva\n");
    printf("5. Katastrofi\n6. Illegal access (no action) \n\n");
    printf("Dwste thn epilogh sas(1-6, 0 gia eksodo):");
}

void createStack(void)
{
    /* free accepts NULL, so this works for the first stack as well as for replacing an existing
       one. */
    free(stoiva);
    stoiva = malloc(sizeof(TStoiva));
    stoiva->Top = -1;
    printf("\nH stoiva dimiourgithike!\n");
}

void pushElement(void)
{
    int a, b;

    if (stoiva == NULL) {
        printf("\nDen iparxei stoiva gia na eisaxthei stoixeio!\n");
        return;
    }
    printf("Dwse ena stoixeio: int:");
    a = readDecimal(&stoixeio.number);
    printf(" up to 14 chars:");
    b = readWord(stoixeio.chars);
    /* Each result is 1, 0 or EOF, which is negative, so the sum is 2 only if both reads succeeded. */
    if (a + b != 2) {
        printf("\n error stin readValue !\n");
        skipLine();
        return;
    }
    /* Fullness is tested after the input is read, so a refused element is still consumed from
       stdin. */
    if (stoiva->Top == STACKLIMIT - 1) {
        printf("\nYperxeilhsh stoivas. To stoixeio DEN eishx8h!\n");
        return;
    }
    stoiva->Top++;
    /* Structure assignment copies the number and the whole chars array, so later reads into
       stoixeio do not touch the stored element. */
    stoiva->Array[stoiva->Top] = stoixeio;
    printf("To stoixeio eishx8h!\n");
}

void popElement(void)
{
    if (stoiva == NULL) {
        printf("\nDen iparxei stoiva gia na eksaxthei stoixeio!\n");
        return;
    }
    if (stoiva->Top == -1) {
        printf("\nKeni stoiva!\n");
        return;
    }
    /* The element is copied out before Top drops. It lands in the same global that pushElement
       reads into. */
    stoixeio = stoiva->Array[stoiva->Top];
    stoiva->Top--;
    printf("\nEkshx8h epityxws to stoixeio --%d-%s-- ", stoixeio.number, stoixeio.chars);
}

void testEmpty(void)
{
    if (stoiva == NULL)
        printf("\nDen iparxei stoiva gia na elexthei an einai kenh!\n");
    else if (stoiva->Top == -1)
        printf("\nH stoiva einai kenh!\n");
    else
        printf("\nH stoiva DEN einai kenh!\n");
}

void destroyStack(void)
{
    if (stoiva == NULL) {
        printf("\nDen iparxei stoiva gia na katastraphei!\n");
        return;
    }
    free(stoiva);
    /* NULL is how the other options learn that no stack exists. Without it they would use freed
       memory and the next createStack would free it twice. */
    stoiva = NULL;
    printf("\nH stoiva katastrafike!\n");
}

int main(void)
{
    int option = 0, count, error;

    for (;;) {
        print_options();
        count = readDecimal(&option);
        if (count != 1) {
            /* errno is saved before printf and strerror have a chance to alter it. */
            error = errno;
            printf("error in option: integer (%d) error code is %d %s\n", option, error, strerror(error));
            if (count == EOF)
                break;
            skipLine();
            continue;
        }
        if (option == 0)
            break;
        switch (option) {
        case 1: createStack(); break;
        case 2: pushElement(); break;
        case 3: popElement(); break;
        case 4: testEmpty(); break;
        case 5: destroyStack(); break;
        default: break;
        }
    }
    /* Frees a stack that was never destroyed; with none left this is free(NULL), which does
       nothing. */
    free(stoiva);
    return 0;
}
