/* stack-records - stoiva stoixeiwn
   (ari8mos + leksh ews 14 xarakthres) */
#include <stdio.h>
#include <string.h>
#include <errno.h>

#define MAX 5
#define LEKSH 14

struct stoixeio {
    int number;
    char chars[LEKSH + 1];
};

/* top is the index of the newest element: -1 when empty, MAX - 1 (4) when full. The zeros that
   static storage starts with would mean one element, so top counts only after option 1 has set it
   to -1. */
struct stoiva {
    int top;
    struct stoixeio pinakas[MAX];
};

static struct stoiva h_stoiva;      /* o xwros ths stoivas */
static int yparxei = 0;            /* 1 afou ginei h epilogh 1 */

/* ====== eisodos ====== */

static int space(int c)
{
    /* Codes 9 to 13 are tab, newline, vertical tab, form feed and carriage return. */
    return c == ' ' || (c >= 9 && c <= 13);
}

/* diavazei akeraio xarakthra-xarakthra.
   1: ok, 0: den einai akeraios h den xwraei (tote errno = ERANGE), EOF: telos */
static int pareAkeraio(int *x)
{
    int c, arnhtikos = 0, psifia = 0;
    long long n = 0;

    /* The prompts end without a newline, so they are flushed before the read can block. */
    fflush(stdout);
    /* Cleared here so that a plain non-number leaves 0, which main can tell apart from ERANGE. */
    errno = 0;
    c = getchar();
    while (c != EOF && space(c))
        c = getchar();
    if (c == EOF)
        return EOF;
    if (c == '+' || c == '-') {
        arnhtikos = c == '-';
        c = getchar();
        if (c == EOF)
            return EOF;
    }
    while (c >= '0' && c <= '9') {
        /* n stops growing once it passes 2147483648, so it cannot exceed 21474836489 and fits a
           long long. The remaining digits are still consumed, and none of them is left for the
           next read. */
        if (n <= 2147483648LL)
            n = n * 10 + (c - '0');
        psifia++;
        c = getchar();
    }
    /* The character that ended the number goes back, so that petaGrammh still finds the newline
       and pareLeksh the start of a word typed right after the digits. */
    if (c != EOF)
        ungetc(c, stdin);
    if (psifia == 0)
        return 0;
    /* The negative side reaches one further: -2147483648 is accepted, while 2147483648 gives
       ERANGE. */
    if (n > 2147483648LL || (!arnhtikos && n == 2147483648LL)) {
        errno = ERANGE;
        return 0;
    }
    *x = arnhtikos ? (int)-n : (int)n;
    return 1;
}

/* Length of a UTF-8 character judged by its first byte. ASCII and stray continuation bytes count
   as 1. */
static int bytesXarakthra(unsigned char b)
{
    if (b >= 0xC0 && b < 0xE0) return 2;
    if (b >= 0xE0 && b < 0xF0) return 3;
    if (b >= 0xF0 && b < 0xF8) return 4;
    return 1;
}

#define SYNEXEIA(b) (((b) & 0xC0) == 0x80)

/* leksh ews 14 bytes. 1: ok, EOF: telos */
static int pareLeksh(char *leksh)
{
    int c, m = 0, arxh = 0, leipoun = 0, i;

    fflush(stdout);
    c = getchar();
    while (c != EOF && space(c))
        c = getchar();
    if (c == EOF)
        return EOF;
    while (c != EOF && !space(c) && m < LEKSH) {
        leksh[m++] = (char)c;
        c = getchar();
    }
    if (c != EOF && !space(c)) {
        /* megalh leksh: koitaw an o teleutaios xarakthras kopike */
        i = m;
        /* Steps back over at most three continuation bytes to find the first byte of the last
           stored character. */
        while (i > 0 && m - i < 3 && SYNEXEIA((unsigned char)leksh[i - 1]))
            i--;
        if (i > 0) {
            i--;
            arxh = i;
            /* Bytes that character still lacks. With 13 ASCII letters followed by CE B1 the buffer
               ends in CE, so i = 13 and leipoun = 2 - 1 = 1. */
            leipoun = bytesXarakthra((unsigned char)leksh[i]) - (m - i);
            if (leipoun < 0)
                leipoun = 0;
        }
        /* Drops the rest of the word. When the lacking bytes do arrive, m falls back to arxh, so
           the example keeps 13 bytes without the CE. If some other byte comes first, the 14 stored
           bytes stay. */
        for (; c != EOF && !space(c); c = getchar()) {
            if (leipoun == 0)
                continue;
            if (!SYNEXEIA(c))
                leipoun = 0;
            else if (--leipoun == 0)
                m = arxh;
        }
    }
    if (c != EOF)
        ungetc(c, stdin);
    leksh[m] = '\0';
    return 1;
}

static void petaGrammh(void)
{
    int c = getchar();
    while (c != EOF && c != '\n')
        c = getchar();
}

/* ====== main ====== */

int main(void)
{
    struct stoixeio s;
    int epilogh = 0, r, r2, e;

    s.number = 0;
    s.chars[0] = '\0';
    while (1) {
        printf("\n\n1. Dhmioyrgia stoivas\n");
        printf("2. Othisi stoixeiou sth stoiva\n");
        printf("3. Eksagwgh stoixeiou apo th stoiva\n");
        printf("4. Elegxos gia kenh stoiva\n");
        printf("5. Katastrofi\n");
        printf("6. Illegal access (no action) \n\n");
        printf("Dwste thn epilogh sas(1-6, 0 gia eksodo):");
        r = pareAkeraio(&epilogh);
        if (r != 1) {
            /* Saved at once, because printf may change errno. On a failed read epilogh still holds
               the last valid option, and that is the number printed. */
            e = errno;
            printf("error in option: integer (%d) error code is %d %s\n", epilogh, e, strerror(e));
            if (r == EOF)
                return 1;      /* teleiwse h eisodos xwris na dwsei 0 */
            petaGrammh();
            continue;
        }
        if (epilogh == 0)
            break;

        if (epilogh == 1) {
            h_stoiva.top = -1;
            yparxei = 1;
            printf("\nH stoiva dimiourgithike!\n");
        } else if (epilogh == 2) {
            if (!yparxei) {
                printf("\nDen iparxei stoiva gia na eisaxthei stoixeio!\n");
                continue;
            }
            printf("Dwse ena stoixeio: int:");
            r = pareAkeraio(&s.number);
            printf(" up to 14 chars:");
            /* The word is read even after a failed number. For the input abc, pareAkeraio gives
               the a back, this call takes the whole word and petaGrammh drops what is left of the
               line. */
            r2 = pareLeksh(s.chars);
            if (r != 1 || r2 != 1) {
                printf("\n error stin readValue !\n");
                petaGrammh();
            } else if (h_stoiva.top == MAX - 1) {
                printf("\nYperxeilhsh stoivas. To stoixeio DEN eishx8h!\n");
            } else {
                h_stoiva.top++;
                h_stoiva.pinakas[h_stoiva.top].number = s.number;
                /* pareLeksh ends the word with '\0' after at most 14 bytes, so it fits the 15 of
                   chars. */
                strcpy(h_stoiva.pinakas[h_stoiva.top].chars, s.chars);
                printf("\nTo stoixeio eishx8h!\n");
            }
        } else if (epilogh == 3) {
            if (!yparxei) {
                printf("\nDen iparxei stoiva gia na eksaxthei stoixeio!\n");
            } else if (h_stoiva.top == -1) {
                printf("\nKeni stoiva!\n");
            } else {
                s = h_stoiva.pinakas[h_stoiva.top];
                h_stoiva.top--;
                printf("\nEkshx8h epityxws to stoixeio --%d-%s-- ", s.number, s.chars);
            }
        } else if (epilogh == 4) {
            if (!yparxei)
                printf("\nDen iparxei stoiva gia na elexthei an einai kenh!\n");
            else if (h_stoiva.top == -1)
                printf("\nH stoiva einai kenh!\n");
            else
                printf("\nH stoiva DEN einai kenh!\n");
        } else if (epilogh == 5) {
            if (!yparxei) {
                printf("\nDen iparxei stoiva gia na katastraphei!\n");
            } else {
                /* The storage is static, so there is nothing to free. Lowering the flag is enough,
                   since option 1 resets top before the array is used again. */
                yparxei = 0;
                printf("\nH stoiva katastrafike!\n");
            }
        }
    }
    return 0;
}
