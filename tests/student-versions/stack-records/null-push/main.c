/* main.c - menou: dhmiourgia, othisi, eksagwgh, elegxos, katastrofi */
#include <stdio.h>
#include <string.h>
#include <errno.h>
#include <limits.h>
#include "stack.h"

static int kenos(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

/* akeraios: 1 ok, 0 oxi akeraios (errno ERANGE an den xwraei), EOF telos */
static int diavaseAkeraio(int *x)
{
    /* Read as long so that, where long is wider than int, a number that does not fit can be
       noticed before it is narrowed. */
    long v;
    int r;

    fflush(stdout);
    errno = 0;
    r = scanf("%ld", &v);
    /* scanf returns 0 instead of EOF when the input ends right after a lone sign, so feof is asked
       too. Otherwise the caller would take the end of input for a typing mistake. */
    if (r == EOF || (r == 0 && feof(stdin))) {
        errno = 0;
        return EOF;
    }
    if (r == 0) {
        /* errno = 0 together with a result of 0 means "not a number"; ERANGE is kept for numbers
           outside int. */
        errno = 0;
        return 0;
    }
    if (v < INT_MIN || v > INT_MAX) {
        errno = ERANGE;
        return 0;
    }
    errno = 0;
    *x = (int)v;
    return 1;
}

/* mhkos xarakthra utf-8 apo to prwto tou byte */
static int mhkosUtf8(unsigned char b)
{
    if ((b & 0xE0) == 0xC0)
        return 2;
    if ((b & 0xF0) == 0xE0)
        return 3;
    if ((b & 0xF8) == 0xF0)
        return 4;
    return 1;
}

/* Continuation bytes of UTF-8 have the form 10xxxxxx. */
static int synexeia(int b)
{
    return (b & 0xC0) == 0x80;
}

/* leksh ews 14 bytes: 1 ok, EOF telos. To ypoloipo mias megalhs lekshs
   petietai, kai enas xarakthras utf-8 pou 8a kovotan menei eksw olos. */
static int diavaseLeksh(char *w)
{
    int c, n = 0;

    fflush(stdout);
    c = getchar();
    while (c != EOF && kenos(c))
        c = getchar();
    if (c == EOF)
        return EOF;
    /* Stops at 14 bytes with the next character already in c, which shows whether the word goes
       on. */
    while (c != EOF && !kenos(c) && n < MEGETHOS_LEKSHS) {
        w[n++] = (char)c;
        c = getchar();
    }
    if (c != EOF && !kenos(c)) {
        int arxh = 0, leipoun = 0, k = n;
        /* Looks for the first byte of the last stored character. With 12 ASCII letters and then E2
           82 AC, the buffer ends in E2 82, so k goes from 14 to 13 and then to 12, and leipoun = 3
           - 2 = 1. */
        while (k > 0 && n - k < 3 && synexeia((unsigned char)w[k - 1]))
            k--;
        if (k > 0) {
            k--;
            arxh = k;
            leipoun = mhkosUtf8((unsigned char)w[k]) - (n - k);
            /* Reached with malformed input, for example four continuation bytes in a row: the
               length is taken as 1, and 1 - 4 is negative. */
            if (leipoun < 0)
                leipoun = 0;
        }
        /* Consumes the rest of the word so that it is not read as the next answer. In the example
           AC completes the character, so n returns to 12 and the character is left out whole. */
        while (c != EOF && !kenos(c)) {
            if (leipoun > 0 && !synexeia(c))
                leipoun = 0;
            else if (leipoun > 0 && --leipoun == 0)
                n = arxh;
            c = getchar();
        }
    }
    /* Giving back the white space keeps the newline for petaGrammh, which would otherwise swallow
       the following line. */
    if (c != EOF)
        ungetc(c, stdin);
    w[n] = '\0';
    return 1;
}

static void petaGrammh(void)
{
    int c;
    while ((c = getchar()) != '\n' && c != EOF)
        ;
}

/* The last line has no newline; diavaseAkeraio flushes it before waiting for input. */
static void menou(void)
{
    printf("\n\n1. Dhmioyrgia stoivas");
    printf("\n2. Othisi stoixeiou sth stoiva");
    printf("\n3. Eksagwgh stoixeiou apo th stoiva");
    printf("\n4. Elegxos gia kenh stoiva");
    printf("\n5. Katastrofi");
    printf("\n6. Illegal access (no action) ");
    printf("\n\nDwste thn epilogh sas(1-6, 0 gia eksodo):");
}

static int ftiaxthke = 0;     /* 1 afou dwsei o xrhsths thn epilogh 1 */

static void othisi(TStoiva *stoiva, TStoixeio *st)
{
    int a, b;

    if (!ftiaxthke) {
        printf("\nDen iparxei stoiva gia na eisaxthei stoixeio!\n");
        return;
    }
    printf("Dwse ena stoixeio: ");
    printf("int:");
    /* Both values are read before either result is checked, so a bad number does not leave its
       word behind to be taken as a menu option. */
    a = diavaseAkeraio(&st->number);
    printf(" up to 14 chars:");
    b = diavaseLeksh(st->chars);
    if (a != 1 || b != 1) {
        printf("\n error stin readValue !\n");
        petaGrammh();
        return;
    }
    /* A non-zero result means the stack was full. The element has been read by then, so the input
       stays in step with the menu. */
    if (Stoiva_othisi(stoiva, *st))
        printf("\nYperxeilhsh stoivas. To stoixeio DEN eishx8h!\n");
    else
        printf("\nTo stoixeio eishx8h!\n");
}

int main(void)
{
    TStoiva *stoiva = NULL;
    /* One element serves both options 2 and 3, so a pop overwrites what was typed last. */
    TStoixeio st = {0, ""};
    int epilogh = 0, r, e;

    for (;;) {
        menou();
        r = diavaseAkeraio(&epilogh);
        if (r != 1) {
            /* errno is copied before printf, which may change it. */
            e = errno;
            printf("error in option: integer (%d) error code is %d %s\n", epilogh, e, strerror(e));
            if (r == EOF)
                break;
            petaGrammh();
            continue;
        }
        if (epilogh == 0)
            break;
        switch (epilogh) {
        case 1:
            /* A second option 1 gives up the old stack first; overwriting the pointer would leak
               it. */
            if (stoiva != NULL)
                Stoiva_katastrofi(&stoiva);
            stoiva = Stoiva_dhmiourgia();
            ftiaxthke = 1;
            printf("\nH stoiva dimiourgithike!\n");
            break;
        case 2:
            othisi(stoiva, &st);
            break;
        case 3:
            if (stoiva == NULL)
                printf("\nDen iparxei stoiva gia na eksaxthei stoixeio!\n");
            else if (Stoiva_exagogi(stoiva, &st))
                printf("\nKeni stoiva!\n");
            else
                printf("\nEkshx8h epityxws to stoixeio --%d-%s-- ", st.number, st.chars);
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
                Stoiva_katastrofi(&stoiva);
                printf("\nH stoiva katastrafike!\n");
            }
            break;
        /* Option 6 and unknown numbers do nothing, and the menu is shown again. */
        default:
            break;
        }
    }
    /* Reached both by option 0 and by end of input, so a stack that still exists is released
       either way. */
    if (stoiva != NULL)
        Stoiva_katastrofi(&stoiva);
    return 0;
}
