/* main.c - to programma ths stoivas stoixeiwn (ergasia 4) */
#include <stdio.h>
#include <string.h>
#include <errno.h>
#include <limits.h>
#include "stoiva.h"

static int white(int c)
{
    /* The range from tab to carriage return covers tab, newline, vertical tab, form feed and
       carriage return, which are adjacent in ASCII. */
    return c == ' ' || (c >= '\t' && c <= '\r');
}

/* 1 = ok, 0 = oxi akeraios (errno = ERANGE an den xwraei), EOF = telos */
static int readInt(int *x)
{
    long v;
    int r;

    fflush(stdout);
    /* errno is part of the result: main prints it after a failed option read. It is set explicitly
       on each return, so whatever scanf left there does not reach the message. */
    errno = 0;
    r = scanf("%ld", &v);
    if (r == EOF || (r == 0 && feof(stdin))) {
        errno = 0;
        return EOF;
    }
    if (r == 0) {
        errno = 0;
        return 0;
    }
    if (v > INT_MAX || v < INT_MIN) {
        errno = ERANGE;
        return 0;
    }
    errno = 0;
    *x = (int)v;
    return 1;
}

/* Length in bytes of a UTF-8 character, judged from its first byte: 0xC3 gives 2, 0xE2 gives 3.
   ASCII and bytes that cannot start a character count as 1. */
static int charLen(unsigned char b)
{
    if ((b & 0xE0) == 0xC0)
        return 2;
    if ((b & 0xF0) == 0xE0)
        return 3;
    if ((b & 0xF8) == 0xF0)
        return 4;
    return 1;
}

/* diavazei leksh ews 14 bytes (ta ypoloipa petiountai, kai enas
   xarakthras utf-8 pou den xwraei olos den mpainei) */
static int readWord(char *w)
{
    int c, n = 0;

    fflush(stdout);
    c = getchar();
    while (c != EOF && white(c))
        c = getchar();
    if (c == EOF)
        return EOF;
    /* At most 14 bytes are stored and the terminator follows, so w needs room for 15. */
    while (c != EOF && !white(c) && n < 14) {
        w[n++] = (char)c;
        c = getchar();
    }
    /* True only when the word is longer than 14 bytes. A word of exactly 14 stops at white space
       and is kept whole. */
    if (c != EOF && !white(c)) {
        int start = 0, missing = 0, lead = n;
        /* Steps back over continuation bytes, three at most, to find where the last stored
           character begins. */
        while (lead > 0 && n - lead < 3 && (((unsigned char)w[lead - 1]) & 0xC0) == 0x80)
            lead--;
        if (lead > 0) {
            lead--;
            start = lead;
            /* Bytes of that character still unread. With 13 letters followed by 0xC3 0xB1, only
               0xC3 fits: lead is 13 and missing is 2 - 1 = 1. */
            missing = charLen((unsigned char)w[lead]) - (n - lead);
            if (missing < 0)
                missing = 0;
        }
        /* Discards the rest of the word while watching the cut character. In the example 0xB1
           brings missing to 0 and n returns to 13, removing the half character. If a byte that is
           not a continuation comes first, the stored bytes stay. */
        while (c != EOF && !white(c)) {
            if (missing > 0) {
                if ((c & 0xC0) != 0x80)
                    missing = 0;
                else if (--missing == 0)
                    n = start;
            }
            c = getchar();
        }
    }
    /* The white space is put back because it may be the newline; if it were lost, skipLine in main
       would throw away the next line too. */
    if (c != EOF)
        ungetc(c, stdin);
    w[n] = '\0';
    return 1;
}

static void skipLine(void)
{
    int c;
    while ((c = getchar()) != '\n' && c != EOF)
        ;
}

int main(void)
{
    TStoiva stoiva = NULL;
    TStoixeioyStoivas element = {0, ""};
    int option = 0, flag = 0, count, a, b;

    while (1) {
        printf("\n\n1. Dhmioyrgia stoivas"
               "\n2. Othisi stoixeiou sth stoiva"
               "\n3. Eksagwgh stoixeiou apo th stoiva"
               "\n4. Elegxos gia kenh stoiva"
               "\n5. Katastrofi"
               "\n6. Illegal access (no action) "
               "\n\nDwste thn epilogh sas(1-6, 0 gia eksodo):");
        count = readInt(&option);
        if (count != 1) {
            /* Copied at once, since the printf that follows may itself change errno. The code is
               ERANGE for a number outside int and 0 for text or end of input. */
            int error = errno;
            printf("error in option: integer (%d) error code is %d %s\n", option, error, strerror(error));
            if (count == EOF)
                break;
            skipLine();
            continue;
        }
        if (option == 0)
            break;

        switch (option) {
        case 1:
            if (stoiva != NULL)
                Stoiva_Destructor(&stoiva);
            stoiva = Stoiva_Constructor();
            printf("\nH stoiva dimiourgithike!\n");
            break;
        case 2:
            if (stoiva == NULL) {
                printf("\nDen iparxei stoiva gia na eisaxthei stoixeio!\n");
                break;
            }
            printf("Dwse ena stoixeio: ");
            printf("int:");
            a = readInt(&element.number);
            printf(" up to 14 chars:");
            /* The word is read even when the number failed. Typing abc for the int leaves it in
               the input, so it is taken here as the word and the entry is then rejected as a
               whole. */
            b = readWord(element.chars);
            if (a != 1 || b != 1) {
                printf("\n error stin readValue !\n");
                /* Clears what is left of the rejected line so it is not read as a menu option. At
                   end of input it returns at once and the next readInt ends the loop. */
                skipLine();
                break;
            }
            /* element is passed by value, so reusing the variable for the next entry or for a pop
               does not alter the argument given here. */
            Stoiva_othisi(stoiva, element, &flag);
            if (flag == 1)
                printf("\nYperxeilhsh stoivas. To stoixeio DEN eishx8h!\n");
            else
                printf("\nTo stoixeio eishx8h!\n");
            break;
        case 3:
            if (stoiva == NULL) {
                printf("\nDen iparxei stoiva gia na eksaxthei stoixeio!\n");
                break;
            }
            Stoiva_exagogi(stoiva, &element, &flag);
            if (flag == 1)
                printf("\nKeni stoiva!\n");
            else
                printf("\nEkshx8h epityxws to stoixeio --%d-%s-- ", element.number, element.chars);
            break;
        case 4:
            if (stoiva == NULL)
                printf("\nDen iparxei stoiva gia na elexthei an einai kenh!\n");
            else if (Stoiva_keni(stoiva))
                printf("\nH stoiva einai kenh!\n");
            else
                printf("\nH stoiva DEN einai kenh!\n");
            break;
        case 5:
            if (stoiva == NULL) {
                printf("\nDen iparxei stoiva gia na katastraphei!\n");
            } else {
                Stoiva_Destructor(&stoiva);
                printf("\nH stoiva katastrafike!\n");
            }
            break;
        default:
            break;
        }
    }
    Stoiva_Destructor(&stoiva);     /* eleytherwnw th mnhmh */
    return 0;
}
