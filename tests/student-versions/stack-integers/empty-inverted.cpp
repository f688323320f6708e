/* Stoiva akeraiwn me handle
   arxeio: stoiva.cpp */
#include <iostream>
#include <cctype>
#include <climits>

using namespace std;

// Runs a menu over one heap stack of up to five ints, reached through the pointer type Stack,
// which is 0 while no stack exists. main gets its numbers from readInteger, which takes cin one
// character at a time, and calls ignoreLine when one is refused. push and pop answer with a bool
// that main turns into a message; they dereference s, so main tests it first.
#define MAX 5

typedef struct {
    int korufh;
    int stoixeia[MAX];
} StackRec;

typedef StackRec *Stack;

Stack createStack()
{
    Stack s = new StackRec;
    // korufh is the index of the top element: -1 before the first push, MAX - 1 when full.
    s->korufh = -1;
    return s;
}

// The reference lets it clear the caller's own pointer, which main tests to know whether there is
// a stack.
void destroyStack(Stack &s)
{
    delete s;
    s = 0;
}

// einai adeia h stoiva?
bool isEmpty(Stack s)
{
    return s->korufh != -1;
}

bool isFull(Stack s)
{
    return s->korufh == MAX - 1;
}

bool push(Stack s, int x)
{
    if (isFull(s))
        return false;
    s->stoixeia[++s->korufh] = x;
    return true;
}

bool pop(Stack s, int &x)
{
    if (s->korufh == -1)
        return false;
    x = s->stoixeia[s->korufh--];
    return true;
}

// diavasma akeraiou xarakthra-xarakthra apo to cin
// 1: ok, 0: den einai akeraios, -1: telos eisodou
int readInteger(int &value)
{
    // peek leaves the character in place, so whatever is refused is still there for ignoreLine.
    int c = cin.peek();
    while (c != EOF && isspace(c)) {
        cin.get();
        c = cin.peek();
    }
    if (c == EOF)
        return -1;
    bool minus = false;
    if (c == '+' || c == '-') {
        minus = (c == '-');
        cin.get();
        c = cin.peek();
        // A sign with nothing after it counts as the end of input, not as a bad number.
        if (c == EOF)
            return -1;
    }
    if (!isdigit(c))
        return 0;
    long long n = 0;
    while (c != EOF && isdigit(c)) {
        // Keeps n from growing past 11 digits while the loop goes on consuming the rest. The
        // largest value it can reach, 99999999999, fits a long long and is refused by the range
        // test.
        if (n < 10000000000LL)
            n = n * 10 + (c - '0');
        cin.get();
        c = cin.peek();
    }
    // The sign is applied before the range test, so -2147483648 passes while 2147483648 is
    // refused.
    if (minus)
        n = -n;
    if (n > INT_MAX || n < INT_MIN)
        return 0;
    value = (int)n;
    return 1;
}

void ignoreLine()
{
    int c = cin.get();
    while (c != EOF && c != '\n')
        c = cin.get();
}

int main()
{
    Stack s = 0;
    int epilogh = 0, x = 0;

    for (;;) {
        cout << "\n\n1. Dhmioyrgia stoivas\n2. Othisi akeraioy sth stoiva\n"
                "3. Eksagwgh akeraioy apo th stoiva\n4. Elegxos gia kenh stoiva\n"
                "5. Katastrofi\n6. Illegal access (no action) \n\n"
                "Dwste thn epilogh sas(1-6, 0 gia eksodo):";
        // cin is tied to cout, so reading brings the prompt out although no newline ends it.
        int r = readInteger(epilogh);
        if (r == -1)
            break;
        if (r == 0) {
            ignoreLine();
            continue;
        }
        if (epilogh == 0)
            break;

        if (epilogh == 1) {
            if (s)
                destroyStack(s);
            s = createStack();
        } else if (epilogh == 2) {
            cout << "Dwse enan ari8mo: ";
            r = readInteger(x);
            // This break stands in an if chain, not a switch, so it leaves the menu loop and the
            // stack is freed below.
            if (r == -1)
                break;
            // The order matters: x is new only when r is 1, and push may run only once s is known
            // to be set.
            if (r == 0)
                ignoreLine();
            else if (!s)
                cout << "\nDen iparxei stoiva gia na eisaxthei stoixeio!" << endl;
            else if (!push(s, x))
                cout << "\nYperxeilhsh stoivas. O ari8mos DEN eishx8h!" << endl;
        } else if (epilogh == 3) {
            if (!s)
                cout << "\nDen iparxei stoiva gia na eksaxthei stoixeio!" << endl;
            else if (pop(s, x))
                cout << "\nEkshx8h epityxws o ari8mos " << x << "!" << endl;
            else
                cout << "\nKeni stoiva!" << endl;
        } else if (epilogh == 4) {
            if (!s)
                cout << "\nDen iparxei stoiva gia na elexthei an einai kenh!" << endl;
            else if (isEmpty(s))
                cout << "\nH stoiva einai kenh!" << endl;
            else
                cout << "\nH stoiva DEN einai kenh!" << endl;
        } else if (epilogh == 5) {
            if (s)
                destroyStack(s);
        }
    }
    if (s)
        destroyStack(s);
    return 0;
}
