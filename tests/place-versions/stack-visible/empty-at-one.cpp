// stack-visible: the stack is a record in main, in the open.
#include <cstdio>
#include <iostream>

const int N = 5;

struct TStoiva {
    int Top;
    int Array[N];
};

// Only Top is reset: the old integers stay in Array until later pushes overwrite them.
void dimiourgia(TStoiva& s) { s.Top = -1; }
bool keni(const TStoiva& s) { return s.Top == 0; }
bool gemati(const TStoiva& s) { return s.Top == N - 1; }

// Needs a free slot, so main asks gemati first. Top moves before the write: from -1 the first
// integer goes to Array[0].
void othisi(TStoiva& s, int x) {
    s.Top = s.Top + 1;
    s.Array[s.Top] = x;
}

int exagogi(TStoiva& s) {
    int x = s.Array[s.Top];
    s.Top = s.Top - 1;
    return x;
}

// Reads an int; 1 when read, 0 when the text is no int, EOF at the end.
int readInt(int& value) {
    int c = std::getchar();
    while (c == ' ' || (c >= '\t' && c <= '\r'))
        c = std::getchar();
    if (c == EOF)
        return EOF;
    bool minus = false;
    if (c == '+' || c == '-') {
        minus = c == '-';
        c = std::getchar();
        if (c == EOF)
            return EOF;
    }
    if (c < '0' || c > '9') {
        // Put back so that skipLine, which the caller runs next, also finds a line break that was
        // refused here and does not drop the following line.
        std::ungetc(c, stdin);
        return 0;
    }
    // The bound applies to the digits without their sign; for a negative number it is one larger,
    // so that -2147483648 is still read.
    long long limit = minus ? 2147483648LL : 2147483647LL;
    long long n = 0;
    while (c >= '0' && c <= '9') {
        // Once n is past the limit, further digits are consumed but not added, which keeps n far
        // within long long: 21474836480 is the largest value that a tenth of it, 2147483648, leads
        // to with a final 0.
        if (n <= limit)
            n = 10 * n + (c - '0');
        c = std::getchar();
    }
    if (c != EOF)
        std::ungetc(c, stdin);
    if (n > limit)
        return 0;
    value = (int)(minus ? -n : n);
    return 1;
}

void skipLine() {
    int c;
    do {
        c = std::getchar();
    } while (c != EOF && c != '\n');
}

void showMenu() {
    std::cout << "\n\n1. Dhmioyrgia stoivas"
              << "\n2. Othisi akeraioy sth stoiva"
              << "\n3. Eksagwgh akeraioy apo th stoiva"
              << "\n4. Elegxos gia kenh stoiva"
              << "\n5. Merikh apokrypsi "
              << "\n\nDwste thn epilogh sas(1-5, 0 gia eksodo):" << std::flush;
}

int main() {
    // The record exists from the start with Top at -1, so option 2 works even before option 1 was
    // chosen.
    TStoiva stoiva = {-1, {0, 0, 0, 0, 0}};
    int option = 0;
    int number = 0;
    bool more = true;
    while (more) {
        showMenu();
        int r = readInt(option);
        if (r == EOF)
            break;
        if (r == 0) {
            skipLine();
            continue;
        }
        switch (option) {
        case 0:
            more = false;
            break;
        case 1:
            dimiourgia(stoiva);
            break;
        case 2:
            std::cout << "Dwse enan ari8mo: " << std::flush;
            r = readInt(number);
            if (r == EOF) {
                // A break here would leave only the switch, so the end of the input is passed to
                // the loop through more.
                more = false;
            } else if (r == 0) {
                skipLine();
            } else if (gemati(stoiva)) {
                std::cout << "\nYperxeilhsh stoivas. O ari8mos DEN eishx8h!\n";
            } else {
                othisi(stoiva, number);
            }
            break;
        case 3:
            if (keni(stoiva))
                std::cout << "\nKeni stoiva!\n";
            else
                std::cout << "\nEkshx8h epityxws o ari8mos " << exagogi(stoiva) << "!\n";
            break;
        case 4:
            if (keni(stoiva))
                std::cout << "\nH stoiva einai kenh!\n";
            else
                std::cout << "\nH stoiva DEN einai kenh!\n";
            break;
        case 5:
            // Sets the field directly, which compiles because TStoiva is defined with its fields
            // in view; the effect is that of dimiourgia.
            stoiva.Top = -1;
            break;
        }
    }
    return 0;
}
