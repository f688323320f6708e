// TestStack.cpp - h stoiva einai dhlwmenh edw, "fanerh" sthn main
#include <iostream>
#include <cctype>
#include <climits>

using namespace std;

// Runs a menu loop over a stack of at most five ints that lives in main as a plain local, so
// nothing has to be freed. Operations that change the stack take it by reference, while the two
// tests work on a copy; push and pop report refusal through a bool that they set on every call.
// main starts with Top at -1, so pushing works even before choice 1, which only empties the stack
// again.
const int StackLimit = 5;

struct TStoiva {
    int Top;
    int Array[StackLimit];
};

void dimiourgia(TStoiva &s)
{
    s.Top = -1;
}

bool keni(TStoiva s)
{
    return s.Top == -1;
}

bool gemati(TStoiva s)
{
    return s.Top == StackLimit - 1;
}

void othisi(TStoiva &s, int x, bool &yperxeilisi)
{
    yperxeilisi = gemati(s);
    if (!yperxeilisi) {
        s.Top++;
        s.Array[s.Top] = x;
    }
}

void exagogi(TStoiva &s, int &x, bool &ypoxeilisi)
{
    ypoxeilisi = keni(s);
    if (!ypoxeilisi) {
        x = s.Array[s.Top];
        s.Top--;
    }
}

// Diavazei akeraio apo to cin, xarakthra pros xarakthra.
// 1: diavastike, 0: den htan akeraios (h einai ektos int), -1: telos eisodou
int diavaseAkeraio(int &x)
{
    // Looks at each character with peek and takes it with get only once it is accepted, so the
    // first character that does not belong to the number stays in cin for the next read.
    int c = cin.peek();
    while (c != EOF && isspace(c)) {
        cin.get();
        c = cin.peek();
    }
    if (c == EOF)
        return -1;

    bool arnhtikos = false;
    if (c == '-' || c == '+') {
        arnhtikos = (c == '-');
        cin.get();
        c = cin.peek();
        while (c != EOF && isspace(c)) {   // "- 5" einai kai auto arnhtikos
            cin.get();
            c = cin.peek();
        }
        if (c == EOF)
            return -1;
    }
    if (!isdigit(c))
        return 0;

    long long timh = 0;
    bool megalos = false;
    while (c != EOF && isdigit(c)) {
        timh = timh * 10 + (c - '0');
        // The cap is one above INT_MAX, because -2147483648 needs that magnitude. Resetting to it
        // keeps timh from overflowing however many digits follow, while the loop still consumes
        // them all.
        if (timh > 2147483648LL) {
            megalos = true;
            timh = 2147483648LL;
        }
        cin.get();
        c = cin.peek();
    }
    if (arnhtikos)
        timh = -timh;
    // megalos is needed besides the range test: -2147483649 is capped to 2147483648 and negated to
    // exactly INT_MIN, which would pass as valid. A plain +2147483648 is not capped, and the
    // INT_MAX test refuses it. In either case x keeps its old value.
    if (megalos || timh > INT_MAX || timh < INT_MIN)
        return 0;
    x = (int)timh;
    return 1;
}

void petaGrammh()
{
    int c;
    do {
        c = cin.get();
    } while (c != EOF && c != '\n');
}

int main()
{
    TStoiva stoiva = {-1, {0, 0, 0, 0, 0}};
    int epilogh = 0, ari8mos = 0;
    bool flag;

    while (true) {
        cout << "\n\n1. Dhmioyrgia stoivas"
             << "\n2. Othisi akeraioy sth stoiva"
             << "\n3. Eksagwgh akeraioy apo th stoiva"
             << "\n4. Elegxos gia kenh stoiva"
             << "\n5. Merikh apokrypsi "
             << "\n\nDwste thn epilogh sas(1-5, 0 gia eksodo):";
        int r = diavaseAkeraio(epilogh);
        if (r == -1)
            break;
        if (r == 0) {
            petaGrammh();
            continue;
        }
        if (epilogh == 0)
            break;

        switch (epilogh) {
        case 1:
            dimiourgia(stoiva);
            break;
        case 2:
            cout << "Dwse enan ari8mo: ";
            r = diavaseAkeraio(ari8mos);
            if (r == -1)
                return 0;
            if (r == 0) {
                petaGrammh();
                break;
            }
            othisi(stoiva, ari8mos, flag);
            if (flag)
                cout << "\nYperxeilhsh stoivas. O ari8mos DEN eishx8h!\n";
            break;
        case 3:
            exagogi(stoiva, ari8mos, flag);
            if (flag)
                cout << "\nKeni stoiva!\n";
            else
                cout << "\nEkshx8h epityxws o ari8mos " << ari8mos << "!\n";
            break;
        case 4:
            if (keni(stoiva))
                cout << "\nH stoiva einai kenh!\n";
            else
                cout << "\nH stoiva DEN einai kenh!\n";
            break;
        // The numbers remain in Array, but keni looks only at Top, so choice 4 now reports an
        // empty stack and the next push overwrites Array[0].
        case 5:
            // merikh apokrypsi: h main allazei to Top monh ths
            stoiva.Top = -1;
            break;
        default:
            break;
        }
    }
    return 0;
}
