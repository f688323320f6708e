/*
 * stack-visible se C++
 * h domh ths stoivas einai dhlwmenh sthn arxh tou arxeiou
 */
#include <iostream>
#include <cstdio>
#include <climits>
using namespace std;

// Provides a menu-driven stack of up to five ints, passed by reference to the functions that
// change it and by value to the tests. main owns the record, reads options and values with
// readInt, and prints a message according to the bool that othisi or exagogi returns. Input that
// readInt rejects is cleared to the end of its line before the menu is shown again.
const int MEGETHOS = 5;

struct TStoiva {
    int Top;
    int Array[MEGETHOS];
};

void dimiourgia(TStoiva &st) { st.Top = -1; }
bool keni(TStoiva st) { return st.Top == -1; }
bool gemati(TStoiva st) { return st.Top == MEGETHOS - 1; }

bool othisi(TStoiva &st, int a)
{
    if (gemati(st))
        return false;
    // Pre-increment picks the new slot: with Top 1 the value goes to Array[2] and Top becomes 2.
    st.Array[++st.Top] = a;
    return true;
}

bool exagogi(TStoiva &st, int &a)
{
    if (keni(st))
        return false;
    // Post-decrement reads before lowering: Top 2 returns Array[2] and leaves Top at 1.
    a = st.Array[st.Top--];
    return true;
}

// epistrefei 1 gia ari8mo, 0 gia lathos, -1 gia telos
int readInt(int &a)
{
    long n;
    // The menu prompt ends without a newline and scanf does not flush cout, so it is pushed out
    // here.
    cout << flush;
    int k = scanf("%ld", &n);
    if (k == EOF || (k == 0 && feof(stdin)))
        return -1;
    // k is checked first because n is unset unless a number was converted.
    if (k != 1 || n > INT_MAX || n < INT_MIN)
        return 0;
    a = (int)n;
    return 1;
}

void clearLine()
{
    int c;
    while ((c = getchar()) != '\n' && c != EOF)
        ;
}

int main()
{
    TStoiva st = {-1, {0, 0, 0, 0, 0}};
    int epilogh = 0, a = 0;

    while (true) {
        cout << "\n\n1. Dhmioyrgia stoivas\n";
        cout << "2. Othisi akeraioy sth stoiva\n";
        cout << "3. Eksagwgh akeraioy apo th stoiva\n";
        cout << "4. Elegxos gia kenh stoiva\n";
        cout << "5. Merikh apokrypsi \n\n";
        cout << "Dwste thn epilogh sas(1-5, 0 gia eksodo):";
        int k = readInt(epilogh);
        if (k == -1)
            break;
        if (k == 0) {
            clearLine();
            continue;
        }
        if (epilogh == 0)
            break;
        switch (epilogh) {
        case 1:
            dimiourgia(st);
            break;
        case 2:
            cout << "Dwse enan ari8mo: ";
            k = readInt(a);
            // End of input at this prompt ends the program; break would return to the menu loop.
            if (k == -1)
                return 0;
            if (k == 0)
                clearLine();
            else if (!othisi(st, a))
                cout << "\nYperxeilhsh stoivas. O ari8mos DEN eishx8h\n";
            break;
        case 3:
            if (exagogi(st, a))
                cout << "\nEkshx8h epityxws o ari8mos " << a << "!\n";
            else
                cout << "\nKeni stoiva!\n";
            break;
        case 4:
            cout << (keni(st) ? "\nH stoiva einai kenh!\n" : "\nH stoiva DEN einai kenh!\n");
            break;
        case 5:
            st.Top = -1;   // merikh apokrypsi
            break;
        default:
            break;
        }
    }
    return 0;
}
