/* Stoiva akeraiwn
 * diavazw ka8e apanthsh san leksh kai thn kanw ari8mo me atoi
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Runs a menu over one heap stack of at most five ints, with s as NULL while there is none. The
   loop in main prints the menu, reads a choice through read_answer and works on the record
   directly, testing for a missing stack before it looks at top. Choice 0 and the end of input both
   leave the loop, after which a remaining stack is freed. */
#define SIZE 5

struct Stack {
    int top;
    int items[SIZE];
};

struct Stack *make_stack(void)
{
    struct Stack *s = malloc(sizeof(struct Stack));
    /* top is the index of the last item, so -1 means empty and the first push lands at 0. */
    s->top = -1;
    return s;
}

/* Takes the address of the caller's pointer so that it can be nulled; the NULL tests in main rely
   on that. */
void free_stack(struct Stack **s)
{
    free(*s);
    *s = NULL;
}

/* diavazei mia leksh kai thn metatrepei se int.
   epistrefei 0 sto telos ths eisodou, alliws 1 */
int read_answer(int *value)
{
    /* Room for the 63 characters scanf may store and the closing NUL. */
    char word[64];
    /* The prompt ends without a newline, so it could stay in stdout's buffer while the program
       waits. */
    fflush(stdout);
    if (scanf("%63s", word) != 1)
        return 0;
    *value = atoi(word);
    return 1;
}

void print_menu(void)
{
    printf("\n\n1. Dhmioyrgia stoivas\n");
    printf("2. Othisi akeraioy sth stoiva\n");
    printf("3. Eksagwgh akeraioy apo th stoiva\n");
    printf("4. Elegxos gia kenh stoiva\n");
    printf("5. Katastrofi\n");
    printf("6. Illegal access (no action) \n\n");
    printf("Dwste thn epilogh sas(1-6, 0 gia eksodo):");
}

int main(void)
{
    struct Stack *s = NULL;
    int choice, n;

    while (1) {
        print_menu();
        /* The read is tested first because choice is not set when it fails. */
        if (!read_answer(&choice) || choice == 0)
            break;

        if (choice == 1) {
            if (s != NULL)
                free_stack(&s);
            s = make_stack();
        } else if (choice == 2) {
            printf("Dwse enan ari8mo: ");
            /* Read before the stack is looked at, so the number does not stay behind to be taken
               as the next choice. */
            if (!read_answer(&n))
                break;
            if (s == NULL)
                printf("\nDen iparxei stoiva gia na eisaxthei stoixeio!\n");
            else if (s->top == SIZE - 1)
                printf("\nYperxeilhsh stoivas. O ari8mos DEN eishx8h!\n");
            else
                s->items[++s->top] = n;
        } else if (choice == 3) {
            if (s == NULL)
                printf("\nDen iparxei stoiva gia na eksaxthei stoixeio!\n");
            else if (s->top == -1)
                printf("\nKeni stoiva!\n");
            else {
                /* Takes the item and then lowers top: with top at 2 it gives items[2] and leaves
                   1. */
                n = s->items[s->top--];
                printf("\nEkshx8h epityxws o ari8mos %d!\n", n);
            }
        } else if (choice == 4) {
            if (s == NULL)
                printf("\nDen iparxei stoiva gia na elexthei an einai kenh!\n");
            else if (s->top == -1)
                printf("\nH stoiva einai kenh!\n");
            else
                printf("\nH stoiva DEN einai kenh!\n");
        } else if (choice == 5) {
            if (s != NULL)
                free_stack(&s);
        }
    }
    if (s != NULL)
        free_stack(&s);
    return 0;
}
