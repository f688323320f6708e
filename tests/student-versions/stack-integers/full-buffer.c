/* Stoiva akeraiwn
   Gia na trexei pio grhgora, h eksodos grafetai se megalo buffer. */
#include <stdio.h>
#include <stdlib.h>
#include <limits.h>

/* Runs a menu over one heap stack of up to five ints, with stdout given a large buffer of its own.
   read_int answers 1, 0 or EOF: after 0 main calls skip_rest before it reads again, and on EOF it
   goes to the final clean-up. s is NULL while there is no stack, and the choices test it before
   Stoiva_keni or Stoiva_gemati, which dereference it. */
#define STACK_MAX 5

typedef struct {
    int Top;
    int Array[STACK_MAX];
} TStoiva;

TStoiva *Stoiva_nea(void)
{
    TStoiva *s = malloc(sizeof(TStoiva));
    s->Top = -1;
    return s;
}

/* Works through the address of main's pointer, so that the pointer is NULL afterwards and choice 1
   can make a new stack. */
void Stoiva_katastrofi(TStoiva **s)
{
    free(*s);
    *s = NULL;
}

int Stoiva_keni(const TStoiva *s) { return s->Top == -1; }
int Stoiva_gemati(const TStoiva *s) { return s->Top == STACK_MAX - 1; }

/* 1 ok, 0 oxi ari8mos, EOF telos */
int read_int(int *x)
{
    long l;
    int r = scanf("%ld", &l);
    if (r == EOF)
        return EOF;
    /* Nothing matched: after a lone sign at the end of the input this is EOF, otherwise the bad
       word still waits for skip_rest. */
    if (r == 0)
        return feof(stdin) ? EOF : 0;
    /* The number has been consumed but does not fit an int; x keeps its old value. */
    if (l < INT_MIN || l > INT_MAX)
        return 0;
    *x = (int)l;
    return 1;
}

void skip_rest(void)
{
    int c;
    /* Tests for EOF as well, since the last line may have no newline. */
    while ((c = getchar()) != EOF && c != '\n')
        ;
}

int main(void)
{
    /* static keeps the buffer alive after main returns, when exit flushes stdout through it. 1 <<
       16 is 65536 bytes. */
    static char outbuf[1 << 16];
    TStoiva *s = NULL;
    int choice = 0, x = 0, r;

    /* Has to come before the first printf, as setvbuf must precede other operations on the stream. */
    setvbuf(stdout, outbuf, _IOFBF, sizeof outbuf);

    for (;;) {
        printf("\n\n1. Dhmioyrgia stoivas\n2. Othisi akeraioy sth stoiva\n");
        printf("3. Eksagwgh akeraioy apo th stoiva\n4. Elegxos gia kenh stoiva\n");
        printf("5. Katastrofi\n6. Illegal access (no action) \n");
        printf("\nDwste thn epilogh sas(1-6, 0 gia eksodo):");
        r = read_int(&choice);
        if (r == EOF)
            break;
        if (r == 0) {
            skip_rest();
            continue;
        }
        if (choice == 0)
            break;
        switch (choice) {
        case 1:
            if (s)
                Stoiva_katastrofi(&s);
            s = Stoiva_nea();
            break;
        case 2:
            printf("Dwse enan ari8mo: ");
            r = read_int(&x);
            /* A break here would leave the switch alone and print the menu again. */
            if (r == EOF)
                goto end;
            if (r == 0) {
                skip_rest();
                break;
            }
            if (!s)
                printf("\nDen iparxei stoiva gia na eisaxthei stoixeio!\n");
            else if (Stoiva_gemati(s))
                printf("\nYperxeilhsh stoivas. O ari8mos DEN eishx8h!\n");
            else
                s->Array[++s->Top] = x;
            break;
        case 3:
            /* The last branch pops while printing: with Top at 0 it shows Array[0] and leaves -1,
               an empty stack. */
            if (!s)
                printf("\nDen iparxei stoiva gia na eksaxthei stoixeio!\n");
            else if (Stoiva_keni(s))
                printf("\nKeni stoiva!\n");
            else
                printf("\nEkshx8h epityxws o ari8mos %d!\n", s->Array[s->Top--]);
            break;
        case 4:
            if (!s)
                printf("\nDen iparxei stoiva gia na elexthei an einai kenh!\n");
            else
                printf("%s", Stoiva_keni(s) ? "\nH stoiva einai kenh!\n" : "\nH stoiva DEN einai kenh!\n");
            break;
        case 5:
            if (s)
                Stoiva_katastrofi(&s);
            break;
        }
    }
end:
    if (s)
        Stoiva_katastrofi(&s);
    return 0;
}
