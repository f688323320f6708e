// stack-records: stoiva stoixeiwn (int kai leksh)
// h main exei mono ton deikth ths stoivas
#include <iostream>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <climits>

using namespace std;

const int StackLimit = 6;     // 0..5

struct TStoixeioyStoivas {
    int number;
    char chars[15];
};

// Top is the index of the newest element and -1 means empty. The functions below rely on this and
// expect a non-NULL stack, apart from Stoiva_Destructor.
struct TStoiva {
    int Top;
    TStoixeioyStoivas Array[StackLimit];
};

void TSstoiva_setValue1(TStoixeioyStoivas &target, const TStoixeioyStoivas &source)
{
    target.number = source.number;
    // At most 15 bytes are copied and shorter words are padded with zeros, so a word of up to 14
    // bytes stays terminated.
    strncpy(target.chars, source.chars, sizeof target.chars);
}

TStoiva *Stoiva_Constructor()
{
    TStoiva *s = new TStoiva;
    s->Top = -1;
    return s;
}

// The pointer comes by reference, so main's own variable becomes NULL, which its menu options
// test. Deleting NULL has no effect.
void Stoiva_Destructor(TStoiva *&s)
{
    delete s;
    s = NULL;
}

bool Stoiva_keni(TStoiva *s) { return s->Top == -1; }
bool Stoiva_gemati(TStoiva *s) { return s->Top == StackLimit - 1; }

void Stoiva_othisi(TStoiva *s, const TStoixeioyStoivas &x, int &overflow)
{
    overflow = Stoiva_gemati(s) ? 1 : 0;
    if (!overflow) {
        // Top is raised first so that it names the free slot; on an empty stack it goes from -1 to
        // 0.
        s->Top++;
        TSstoiva_setValue1(s->Array[s->Top], x);
    }
}

void Stoiva_exagogi(TStoiva *s, TStoixeioyStoivas &x, int &underflow)
{
    underflow = Stoiva_keni(s) ? 1 : 0;
    if (!underflow) {
        // The copy comes before the decrement, while Top still names the element being removed.
        // When the stack is empty x keeps its old contents.
        TSstoiva_setValue1(x, s->Array[s->Top]);
        s->Top--;
    }
}

// ---- diavasma ----

static bool keno(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// 1 ok, 0 lathos (errno ERANGE gia megalo ari8mo), EOF telos
int readInt(int &x)
{
    long v;
    // Prompts are written with cout but input is read with scanf and getchar, so cout is flushed
    // explicitly before the program waits.
    cout.flush();
    fflush(stdout);
    errno = 0;
    int r = scanf("%ld", &v);
    int result;
    // The second half covers input that ends just after a sign, where scanf reports 0 conversions
    // instead of EOF.
    if (r == EOF || (r == 0 && feof(stdin)))
        result = EOF;
    else if (r == 0)
        result = 0;
    else if (v > INT_MAX || v < INT_MIN)
        result = 0;
    else {
        x = (int)v;
        result = 1;
    }
    // Set last, so that nothing scanf left in errno reaches main. ERANGE appears only if a number
    // was converted (r == 1) but rejected, so abc gives 0.
    errno = (r == 1 && result == 0) ? ERANGE : 0;
    return result;
}

// The high bits of the first byte of a UTF-8 character tell its length; other bytes are counted as
// one.
static int posaBytes(unsigned char b)
{
    if ((b & 0xE0) == 0xC0) return 2;
    if ((b & 0xF0) == 0xE0) return 3;
    if ((b & 0xF8) == 0xF0) return 4;
    return 1;
}

// leksh ews 14 bytes; oti perisseuei petietai, kai enas xarakthras utf-8
// pou den xwraei olos den mpainei katholou
int readWord(char *w)
{
    cout.flush();
    fflush(stdout);
    int c = getchar();
    while (c != EOF && keno(c))
        c = getchar();
    if (c == EOF)
        return EOF;
    int n = 0;
    // w needs room for 15 bytes: 14 of text and the final '\0'.
    while (c != EOF && !keno(c) && n < 14) {
        w[n++] = (char)c;
        c = getchar();
    }
    if (c != EOF && !keno(c)) {
        int i = n, arxh = 0, leipoun = 0;
        // Goes back from the end over continuation bytes to the start of the last character, at
        // most three steps.
        while (i > 0 && n - i < 3 && ((unsigned char)w[i - 1] & 0xC0) == 0x80)
            i--;
        if (i > 0) {
            i--;
            arxh = i;
            int thelei = posaBytes((unsigned char)w[i]);
            // leipoun stays 0 when the last character is whole. With 12 ASCII letters, CE B1 and
            // then x, i = 12, thelei = 2 and n - i = 2, so all 14 bytes are kept and only the x is
            // dropped.
            if (thelei > n - i)
                leipoun = thelei - (n - i);
        }
        while (c != EOF && !keno(c)) {
            if (leipoun > 0 && (c & 0xC0) != 0x80) {
                leipoun = 0;
            } else if (leipoun > 0) {
                leipoun--;
                // The last lacking byte has arrived, so the character really was split at the
                // limit; n returns to its start and the part already stored is cut off.
                if (leipoun == 0)
                    n = arxh;
            }
            c = getchar();
        }
    }
    // The white space after the word is put back, so skipLine finds the newline of the current
    // line.
    if (c != EOF)
        ungetc(c, stdin);
    w[n] = '\0';
    return 1;
}

void skipLine()
{
    int c;
    while ((c = getchar()) != '\n' && c != EOF) {
    }
}

// ---- menou ----

void print_options()
{
    cout << "\n\n1. Dhmioyrgia stoivas"
         << "\n2. Othisi stoixeiou sth stoiva"
         << "\n3. Eksagwgh stoixeiou apo th stoiva"
         << "\n4. Elegxos gia kenh stoiva"
         << "\n5. Katastrofi"
         << "\n6. Illegal access (no action) "
         << "\n\nDwste thn epilogh sas(1-6, 0 gia eksodo):";
}

int main()
{
    TStoiva *stoiva = NULL;
    // Shared by push and pop: option 3 overwrites whatever option 2 read last.
    TStoixeioyStoivas element = {0, ""};
    int option = 0, flag = 0;

    for (;;) {
        print_options();
        int count = readInt(option);
        if (count != 1) {
            // Taken before the output below, which could change errno.
            int error = errno;
            cout << "error in option: integer (" << option << ") error code is " << error << " "
                 << strerror(error) << "\n";
            if (count == EOF)
                break;
            // Removes the rest of the bad line. Otherwise the same text would fail again on each
            // turn of the loop.
            skipLine();
            continue;
        }
        if (option == 0)
            break;

        switch (option) {
        case 1:
            // An existing stack is deleted before the pointer is replaced, so choosing 1 twice
            // does not leak.
            if (stoiva != NULL)
                Stoiva_Destructor(stoiva);
            stoiva = Stoiva_Constructor();
            cout << "\nH stoiva dimiourgithike!\n";
            break;
        // The braces give a and b their own scope; without them the jump to the later cases would
        // cross their initialisation, which C++ forbids.
        case 2: {
            if (stoiva == NULL) {
                cout << "\nDen iparxei stoiva gia na eisaxthei stoixeio!\n";
                break;
            }
            cout << "Dwse ena stoixeio: " << "int:";
            int a = readInt(element.number);
            cout << " up to 14 chars:";
            int b = readWord(element.chars);
            // Both answers have been consumed at this point, so after an error only the remainder
            // of the line is left to skip.
            if (a != 1 || b != 1) {
                cout << "\n error stin readValue !\n";
                skipLine();
                break;
            }
            // flag is rewritten by each push and pop, so a result from an earlier option does not
            // carry over.
            Stoiva_othisi(stoiva, element, flag);
            if (flag == 1)
                cout << "\nYperxeilhsh stoivas. To stoixeio DEN eishx8h!\n";
            else
                cout << "\nTo stoixeio eishx8h!\n";
            break;
        }
        case 3:
            if (stoiva == NULL) {
                cout << "\nDen iparxei stoiva gia na eksaxthei stoixeio!\n";
                break;
            }
            Stoiva_exagogi(stoiva, element, flag);
            if (flag == 1)
                cout << "\nKeni stoiva!\n";
            else
                cout << "\nEkshx8h epityxws to stoixeio --" << element.number << "-" << element.chars << "-- ";
            break;
        case 4:
            if (stoiva == NULL)
                cout << "\nDen iparxei stoiva gia na elexthei an einai kenh!\n";
            else if (Stoiva_keni(stoiva))
                cout << "\nH stoiva einai kenh!\n";
            else
                cout << "\nH stoiva DEN einai kenh!\n";
            break;
        case 5:
            if (stoiva == NULL) {
                cout << "\nDen iparxei stoiva gia na katastraphei!\n";
            } else {
                Stoiva_Destructor(stoiva);
                cout << "\nH stoiva katastrafike!\n";
            }
            break;
        default:
            break;
        }
    }
    // Option 0 and end of input both leave the loop and come here with the stack possibly still
    // alive.
    if (stoiva != NULL)
        Stoiva_Destructor(stoiva);
    return 0;
}
