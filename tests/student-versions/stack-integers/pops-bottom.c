/* stoiva akeraiwn - ergasthrio 4
   h stoiva einai enas pinakas 5 thesewn kai h korufh */
#include <stdio.h>
#include <limits.h>

#define N 5

int pinakas[N];
/* Index of the newest element in pinakas, -1 when there is none. It has meaning only while yparxei
   is 1. */
int korufh = -1;
int yparxei = 0;   /* 1 otan exei ftiaxtei stoiva */

/* diavazei akeraio me getchar.
   epistrefei 1 an diavase, 0 an den einai ari8mos, EOF sto telos */
int readNumber(int *result)
{
    int c, prosimo = 1, pshfia = 0;
    long long timh = 0;

    fflush(stdout);
    c = getchar();
    while (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r')
        c = getchar();
    if (c == EOF)
        return EOF;
    /* One optional sign is accepted. A sign followed by the end of input counts as the end, while
       a sign followed by something other than a digit falls through to the pshfia test and gives
       0. */
    if (c == '-' || c == '+') {
        if (c == '-')
            prosimo = -1;
        c = getchar();
        if (c == EOF)
            return EOF;
    }
    while (c >= '0' && c <= '9') {
        /* Growth stops once the value is past 2147483648, so a long row of digits cannot overflow
           timh, yet the loop still consumes them all. For 99999999999 timh stays at 9999999999 and
           is refused below. */
        if (timh <= 2147483648LL)       /* meta den xreiazetai allo */
            timh = timh * 10 + (c - '0');
        pshfia++;
        c = getchar();
    }
    if (c != EOF)
        ungetc(c, stdin);
    if (pshfia == 0)
        return 0;
    if (prosimo == 1 && timh > INT_MAX)
        return 0;
    /* The negative side reaches one further than the positive: -2147483648 is accepted, while
       2147483648 is refused by the test above. */
    if (prosimo == -1 && timh > 2147483648LL)
        return 0;
    *result = (int)(prosimo * timh);
    return 1;
}

void skipLine(void)
{
    int c = getchar();
    while (c != '\n' && c != EOF)
        c = getchar();
}

void push(int x)
{
    if (korufh == N - 1) {
        printf("\nYperxeilhsh stoivas. O ari8mos DEN eishx8h!\n");
        return;
    }
    /* korufh goes up before the store, so the first push after creation lands in pinakas[0]. */
    korufh++;
    pinakas[korufh] = x;
}

void pop(void)
{
    int x;
    if (korufh == -1) {
        printf("\nKeni stoiva!\n");
        return;
    }
    x = pinakas[0];
    korufh--;
    printf("\nEkshx8h epityxws o ari8mos %d!\n", x);
}

int main(void)
{
    /* Left without starting values because readNumber fills them whenever it returns 1, and they
       are read only in that case. */
    int epilogh, x, r;

    for (;;) {
        printf("\n\n1. Dhmioyrgia stoivas\n2. Othisi akeraioy sth stoiva\n");
        printf("3. Eksagwgh akeraioy apo th stoiva\n4. Elegxos gia kenh stoiva\n");
        printf("5. Katastrofi\n6. Illegal access (no action) \n");
        printf("\nDwste thn epilogh sas(1-6, 0 gia eksodo):");
        r = readNumber(&epilogh);
        if (r == EOF)
            break;
        if (r == 0) {
            skipLine();
            continue;
        }
        if (epilogh == 0)
            break;
        switch (epilogh) {
        case 1:
            /* Creating is only a change of state: the array is static storage, and setting korufh
               to -1 makes old values unreachable until they are overwritten. */
            yparxei = 1;
            korufh = -1;
            break;
        case 2:
            printf("Dwse enan ari8mo: ");
            r = readNumber(&x);
            if (r == EOF)
                return 0;
            if (r == 0) {
                skipLine();
                break;
            }
            if (!yparxei)
                printf("\nDen iparxei stoiva gia na eisaxthei stoixeio!\n");
            else
                push(x);
            break;
        case 3:
            if (!yparxei)
                printf("\nDen iparxei stoiva gia na eksaxthei stoixeio!\n");
            else
                pop();
            break;
        case 4:
            if (!yparxei)
                printf("\nDen iparxei stoiva gia na elexthei an einai kenh!\n");
            else if (korufh == -1)
                printf("\nH stoiva einai kenh!\n");
            else
                printf("\nH stoiva DEN einai kenh!\n");
            break;
        case 5:
            /* korufh may keep its old value, because the other options look at yparxei first and
               option 1 resets it. */
            yparxei = 0;
            break;
        }
    }
    return 0;
}
