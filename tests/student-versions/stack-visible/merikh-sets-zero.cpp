// Stoiva me fanero record (TStoiva) sthn main
#include <cstdio>
#include <climits>

// Drives a five-slot int stack from a menu loop that main runs until option 0 or the end of input.
// readInt turns the next text into an int or a status, and main dispatches on the option. othisi
// and exagogi check the limits themselves and report refusal through a flag, so main does no index
// arithmetic for them. After a status of 0 main calls skipLine, which drops the remainder of that
// line.
#define STACKLIMIT 5

// Top indexes the newest value, and dimiourgia marks the empty stack with -1.
struct TStoiva {
    int Top;
    int Array[STACKLIMIT];
};

void dimiourgia(TStoiva *s) { s->Top = -1; }
int keni(TStoiva s) { return s.Top == -1; }
int gemati(TStoiva s) { return s.Top == STACKLIMIT - 1; }

void othisi(TStoiva *s, int x, int *overflow)
{
    if (gemati(*s)) {
        *overflow = 1;
    } else {
        *overflow = 0;
        // Raising Top first is what makes -1 work as the empty mark: the first value lands in
        // Array[0].
        s->Top = s->Top + 1;
        s->Array[s->Top] = x;
    }
}

void exagogi(TStoiva *s, int *x, int *underflow)
{
    if (keni(*s)) {
        *underflow = 1;
    } else {
        *underflow = 0;
        *x = s->Array[s->Top];
        s->Top = s->Top - 1;
    }
}

// 1 = ok, 0 = lathos, EOF = telos
int readInt(int *x)
{
    long v;
    fflush(stdout);
    int n = scanf("%ld", &v);
    if (n == EOF || (n == 0 && feof(stdin)))
        return EOF;
    // The order matters, as v is set just when n is not 0. With a 64-bit long, 2147483648 is read
    // and then refused as one above INT_MAX.
    if (n == 0 || v < INT_MIN || v > INT_MAX)
        return 0;
    *x = (int)v;
    return 1;
}

// Stops at end of input as well as at newline; without that test it would loop forever on a closed
// input.
void skipLine()
{
    int c;
    while ((c = getchar()) != '\n' && c != EOF) {
    }
}

int main()
{
    TStoiva stoiva = {-1, {0}};
    int option = 0, number = 0, flag = 0;

    for (;;) {
        printf("\n\n1. Dhmioyrgia stoivas\n");
        printf("2. Othisi akeraioy sth stoiva\n");
        printf("3. Eksagwgh akeraioy apo th stoiva\n");
        printf("4. Elegxos gia kenh stoiva\n");
        printf("5. Merikh apokrypsi \n\n");
        printf("Dwste thn epilogh sas(1-5, 0 gia eksodo):");
        int r = readInt(&option);
        if (r == EOF)
            break;
        if (r == 0) {
            skipLine();
            continue;
        }
        if (option == 0)
            break;
        switch (option) {
        case 1:
            dimiourgia(&stoiva);
            break;
        case 2:
            printf("Dwse enan ari8mo: ");
            r = readInt(&number);
            if (r == EOF)
                return 0;
            if (r == 0) {
                skipLine();
                break;
            }
            othisi(&stoiva, number, &flag);
            if (flag == 1)
                printf("\nYperxeilhsh stoivas. O ari8mos DEN eishx8h!\n");
            break;
        case 3:
            // On underflow number keeps its earlier value, so it is printed just in the branch
            // where flag is 0.
            exagogi(&stoiva, &number, &flag);
            if (flag == 1)
                printf("\nKeni stoiva!\n");
            else
                printf("\nEkshx8h epityxws o ari8mos %d!\n", number);
            break;
        case 4:
            if (keni(stoiva))
                printf("\nH stoiva einai kenh!\n");
            else
                printf("\nH stoiva DEN einai kenh!\n");
            break;
        case 5:
            /* merikh apokrypsi: adeiazw th stoiva apo th main */
            stoiva.Top = 0;
            break;
        default:
            break;
        }
    }
    return 0;
}
