// Stoiva akeraiwn, h domh fainetai pantou (TestStack)
#include <iostream>
#include <cstdio>
#include <climits>

using namespace std;

// Runs a numbered menu over a fixed-size int stack held in main, writing with cout and reading
// with scanf. othisi and exagogi return false when the stack is full or empty, and main picks the
// message from that result. readNumber reports success, bad input or end of input; after bad input
// main calls skipLine so that the rest of the line is not read as the next answer.
#define STACK_LIMIT 5

struct TStoiva {
    int Top;
    int Array[STACK_LIMIT];
};

void dimiourgia(TStoiva *s) { s->Top = -1; }
bool keni(TStoiva s) { return s.Top == -1; }
bool gemati(TStoiva s) { return s.Top == STACK_LIMIT - 1; }

// A refused push leaves both Top and Array as they were.
bool othisi(TStoiva *s, int x)
{
    if (gemati(*s))
        return false;
    s->Top++;
    s->Array[s->Top] = x;
    return true;
}

bool exagogi(TStoiva *s, int *x)
{
    if (keni(*s))
        return false;
    *x = s->Array[s->Top];
    s->Top--;
    return true;
}

// 1 = ok, 0 = oxi ari8mos, -1 = telos
int readNumber(int *x)
{
    long n;
    // cout is synchronised with stdio by default, so flushing stdout also shows a prompt that cout
    // wrote without endl.
    fflush(stdout);
    int k = scanf("%ld", &n);
    if (k == EOF)
        return -1;
    // Input can end during a failed match, for instance after a lone minus sign; feof tells that
    // from ordinary wrong text.
    if (k == 0)
        return feof(stdin) ? -1 : 0;
    if (n < INT_MIN || n > INT_MAX)
        return 0;
    *x = (int)n;
    return 1;
}

void skipLine()
{
    int c;
    do {
        c = getchar();
    } while (c != '\n' && c != EOF);
}

int main()
{
    TStoiva stoiva = {-1, {0, 0, 0, 0, 0}};
    int choice = 0, x = 0;

    for (;;) {
        cout << "\n\n1. Dhmioyrgia stoivas" << endl;
        cout << "2. Othisi akeraioy sth stoiva" << endl;
        cout << "3. Eksagwgh akeraioy apo th stoiva" << endl;
        cout << "4. Elegxos gia kenh stoiva" << endl;
        cout << "5. Merikh apokrypsi " << endl;
        cout << "\nDwste thn epilogh sas(1-5, 0 gia eksodo):";
        int k = readNumber(&choice);
        if (k == -1)
            break;
        if (k == 0) {
            skipLine();
            continue;
        }
        if (choice == 0)
            break;
        switch (choice) {
        case 1:
            dimiourgia(&stoiva);
            break;
        case 2:
            cout << "Dwse enan ari8mo: ";
            k = readNumber(&x);
            // End of input must leave main itself, since break would end just the switch.
            if (k == -1)
                return 0;
            if (k == 0) {
                skipLine();
                break;
            }
            if (!othisi(&stoiva, x))
                cout << "\nYperxeilhsh stoivas. O ari8mos DEN eishx8h!" << endl;
            break;
        case 3:
            if (exagogi(&stoiva, &x))
                cout << "\nEkshx8h epityxws o ari8mos " << x << "!" << endl << endl;
            else
                cout << "\nKeni stoiva!" << endl;
            break;
        case 4:
            if (keni(stoiva))
                cout << "\nH stoiva einai kenh!" << endl;
            else
                cout << "\nH stoiva DEN einai kenh!" << endl;
            break;
        case 5:
            // Old values remain in Array, but pushes start again at index 0 and overwrite them.
            stoiva.Top = -1;
            break;
        }
    }
    return 0;
}
