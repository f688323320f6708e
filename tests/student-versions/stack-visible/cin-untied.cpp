// Stoiva me fanero record - C++ ekdosh
// (grhgoro I/O opws mas edeiksan sto ergasthrio)
#include <iostream>
#include <cctype>
#include <climits>
#include <limits>

using namespace std;

const int StackLimit = 5;

// Top is the index of the last pushed number: -1 for empty, 4 for full. It is moved by the
// functions below and also directly by main.
struct TStoiva {
    int Top;
    int Array[StackLimit];
};

void dimiourgia(TStoiva *p) { p->Top = -1; }
// The stack is passed by value, so the test works on a copy and cannot change the caller's stack.
int keni(TStoiva s) { return s.Top == -1; }
int gemati(TStoiva s) { return s.Top == StackLimit - 1; }

void othisi(TStoiva *p, int x, int *overflow)
{
    *overflow = gemati(*p);
    if (!*overflow) {
        p->Top++;
        p->Array[p->Top] = x;
    }
}

void exagogi(TStoiva *p, int *x, int *underflow)
{
    *underflow = keni(*p);
    if (!*underflow) {
        *x = p->Array[p->Top];
        // Lowered only after the value was read. The number stays in Array but is out of reach
        // until a push overwrites it.
        p->Top--;
    }
}

// 1 ok, 0 lathos, -1 telos
int getInt(int &x)
{
    // peek looks at a character without taking it, so whatever ends the number stays in the stream
    // for skipLine or the next read.
    int c = cin.peek();
    while (c != EOF && isspace(c)) {
        cin.ignore();
        c = cin.peek();
    }
    if (c == EOF)
        return -1;
    int sign = 1;
    if (c == '+' || c == '-') {
        if (c == '-')
            sign = -1;
        cin.ignore();
        c = cin.peek();
        if (c == EOF)
            return -1;
    }
    // A sign with no digit after it also ends here; the sign has been consumed, the character
    // after it has not.
    if (!isdigit(c))
        return 0;
    long long v = 0;
    bool toobig = false;
    while (c != EOF && isdigit(c)) {
        v = v * 10 + (c - '0');
        // Capping v at 3000000000, which is above the int range, keeps v * 10 + 9 far inside long
        // long while the loop goes on eating digits. toobig remembers that the real value was
        // larger.
        if (v > 3000000000LL) {
            toobig = true;
            v = 3000000000LL;
        }
        cin.ignore();
        c = cin.peek();
    }
    v *= sign;
    // The sign is applied before the check, so -2147483648 passes and 2147483648 is refused. x
    // changes only on success.
    if (toobig || v > INT_MAX || v < INT_MIN)
        return 0;
    x = (int)v;
    return 1;
}

void skipLine()
{
    // With the largest streamsize as the count there is no limit on length; it stops after the
    // newline or at the end of input.
    cin.ignore(numeric_limits<streamsize>::max(), '\n');
}

int main()
{
    ios::sync_with_stdio(false);
    cin.tie(nullptr);

    // Starts out empty, so the other options work even if 1 is never chosen.
    TStoiva stoiva = {-1, {0, 0, 0, 0, 0}};
    int option = 0, number = 0, flag = 0;

    while (true) {
        cout << "\n\n1. Dhmioyrgia stoivas\n2. Othisi akeraioy sth stoiva\n"
             << "3. Eksagwgh akeraioy apo th stoiva\n4. Elegxos gia kenh stoiva\n"
             << "5. Merikh apokrypsi \n\nDwste thn epilogh sas(1-5, 0 gia eksodo):";
        int r = getInt(option);
        if (r == -1)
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
            cout << "Dwse enan ari8mo: ";
            r = getInt(number);
            // A break here would leave only the switch, so the end of input returns from main
            // directly.
            if (r == -1)
                return 0;
            if (r == 0) {
                skipLine();
                break;
            }
            othisi(&stoiva, number, &flag);
            if (flag)
                cout << "\nYperxeilhsh stoivas. O ari8mos DEN eishx8h!\n";
            break;
        case 3:
            exagogi(&stoiva, &number, &flag);
            if (flag)
                cout << "\nKeni stoiva!\n";
            else
                cout << "\nEkshx8h epityxws o ari8mos " << number << "!\n";
            break;
        case 4:
            cout << (keni(stoiva) ? "\nH stoiva einai kenh!\n" : "\nH stoiva DEN einai kenh!\n");
            break;
        case 5:
            // Main empties the stack by writing to the record itself, without going through a
            // function. The old numbers stay in Array, but keni now reports empty.
            stoiva.Top = -1;
            break;
        }
    }
    return 0;
}
