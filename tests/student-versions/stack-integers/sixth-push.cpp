// Stoiva akeraiwn (ch4) - h main blepei mono ton deikth ths stoivas
#include <iostream>
#include <cstdio>
#include <climits>
using namespace std;

const int StackLimit = 5;

struct TStoiva {
    // Index of the newest element, -1 when there is none.
    int Top;
    int Array[StackLimit + 1];
};

TStoiva *ConstructorStoivas()
{
    // A failed new throws instead of returning NULL, so Top can be set without a test.
    TStoiva *s = new TStoiva;
    s->Top = -1;
    return s;
}

// The pointer is passed by reference, so setting s to NULL changes main's own variable. That is
// what makes the later NULL checks tell a destroyed stack from a live one.
void DestructorStoiva(TStoiva *&s)
{
    delete s;
    s = NULL;
}

bool keni(TStoiva *s) { return s->Top == -1; }
bool gemati(TStoiva *s) { return s->Top == StackLimit; }

void othisi(TStoiva *s, int x, bool &overflow)
{
    overflow = gemati(s);
    if (!overflow) {
        s->Top++;
        s->Array[s->Top] = x;
    }
}

// underflow is written on both paths, so a value left from an earlier call cannot mislead the
// caller. x changes only when something was popped, and it is read before Top goes down.
void exagogi(TStoiva *s, int &x, bool &underflow)
{
    underflow = keni(s);
    if (!underflow) {
        x = s->Array[s->Top];
        s->Top--;
    }
}

// 1 = diavastike, 0 = lathos eisodos, -1 = telos eisodou
int readInt(int &x)
{
    long v;
    // Prompts are written with cout but input is read with scanf, so the automatic flush that cin
    // gives cout does not happen here. Without this the prompt could appear late.
    cout.flush();
    fflush(stdout);
    int r = scanf("%ld", &v);
    // A sign with nothing after it at the end of input makes scanf return 0, hence the extra feof
    // test.
    if (r == EOF || (r == 0 && feof(stdin)))
        return -1;
    // r is tested first because v has no value when nothing was converted.
    if (r == 0 || v > INT_MAX || v < INT_MIN)
        return 0;
    x = (int)v;
    return 1;
}

void clearInput()
{
    int ch;
    // The body is empty on purpose: the condition itself reads and discards up to the newline or
    // the end of input.
    while ((ch = getchar()) != '\n' && ch != EOF) {
    }
}

void printMenu()
{
    cout << "\n\n1. Dhmioyrgia stoivas"
         << "\n2. Othisi akeraioy sth stoiva"
         << "\n3. Eksagwgh akeraioy apo th stoiva"
         << "\n4. Elegxos gia kenh stoiva"
         << "\n5. Katastrofi"
         << "\n6. Illegal access (no action) "
         << "\n\nDwste thn epilogh sas(1-6, 0 gia eksodo):";
}

int main()
{
    TStoiva *stoiva = NULL;
    int choice = 0, number = 0;
    // Needs no starting value, since othisi and exagogi both set it before it is tested.
    bool flag;

    while (true) {
        printMenu();
        int r = readInt(choice);
        if (r == -1)
            break;
        if (r == 0) {
            // Drops the rejected text; otherwise readInt would meet the same characters on each
            // round.
            clearInput();
            continue;
        }
        if (choice == 0)
            break;

        switch (choice) {
        case 1:
            // The old stack is deleted before stoiva is overwritten, so creating twice does not
            // leak.
            if (stoiva != NULL)
                DestructorStoiva(stoiva);
            stoiva = ConstructorStoivas();
            break;
        case 2:
            cout << "Dwse enan ari8mo: ";
            // Reuses r from the menu read. The number is consumed even when no stack exists, which
            // keeps it from being read as the next option.
            r = readInt(number);
            if (r == -1) {
                // Returning here skips the cleanup after the loop, so the stack is deleted first.
                if (stoiva != NULL)
                    DestructorStoiva(stoiva);
                return 0;
            }
            if (r == 0) {
                clearInput();
            } else if (stoiva == NULL) {
                cout << "\nDen iparxei stoiva gia na eisaxthei stoixeio!\n";
            } else {
                othisi(stoiva, number, flag);
                if (flag)
                    cout << "\nYperxeilhsh stoivas. O ari8mos DEN eishx8h!\n";
            }
            break;
        case 3:
            if (stoiva == NULL) {
                cout << "\nDen iparxei stoiva gia na eksaxthei stoixeio!\n";
            } else {
                exagogi(stoiva, number, flag);
                if (flag)
                    cout << "\nKeni stoiva!\n";
                else
                    cout << "\nEkshx8h epityxws o ari8mos " << number << "!\n";
            }
            break;
        case 4:
            if (stoiva == NULL)
                cout << "\nDen iparxei stoiva gia na elexthei an einai kenh!\n";
            else if (keni(stoiva))
                cout << "\nH stoiva einai kenh!\n";
            else
                cout << "\nH stoiva DEN einai kenh!\n";
            break;
        case 5:
            if (stoiva != NULL)
                DestructorStoiva(stoiva);
            break;
        default:
            break;
        }
    }
    if (stoiva != NULL)
        DestructorStoiva(stoiva);
    return 0;
}
