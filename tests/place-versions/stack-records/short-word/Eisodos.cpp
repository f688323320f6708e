#include "Eisodos.h"

#include <cerrno>
#include <climits>
#include <cstdio>

static bool keno(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

static bool psifio(int c) {
    return c >= '0' && c <= '9';
}

int diavaseArithmo(int* timi) {
    errno = 0;
    int c = std::getchar();
    while (keno(c))
        c = std::getchar();
    if (c == EOF)
        return EOF;
    bool arnitikos = c == '-';
    if (c == '-' || c == '+') {
        c = std::getchar();
        if (c == EOF)
            return EOF;
    }
    if (!psifio(c)) {
        std::ungetc(c, stdin);
        return 0;
    }
    long long orio = arnitikos ? -(long long)INT_MIN : INT_MAX;
    long long n = 0;
    while (psifio(c)) {
        if (n <= orio)
            n = n * 10 + (c - '0');
        c = std::getchar();
    }
    if (c != EOF)
        std::ungetc(c, stdin);
    if (n > orio) {
        errno = ERANGE;
        return 0;
    }
    *timi = (int)(arnitikos ? -n : n);
    return 1;
}

// How many bytes the UTF-8 character at the end of the word still lacks;
// *arxi is where that character begins.
static std::size_t leipoun(const char* lexi, std::size_t n, std::size_t* arxi) {
    std::size_t i = n;
    while (i > 0 && n - i < 3 && (((unsigned char)lexi[i - 1]) & 0xC0) == 0x80)
        i--;
    if (i == 0)
        return 0;
    i--;
    *arxi = i;
    unsigned char c = (unsigned char)lexi[i];
    std::size_t mikos = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    return mikos > n - i ? mikos - (n - i) : 0;
}

// A word: what comes before the next white space; at most chora - 1 bytes
// are kept, and a UTF-8 character cut at the end is left out whole.
int diavaseLexi(char* lexi, std::size_t chora) {
    int c = std::getchar();
    while (keno(c))
        c = std::getchar();
    if (c == EOF)
        return EOF;
    std::size_t n = 0;
    while (c != EOF && !keno(c) && n + 1 < chora) {
        lexi[n++] = (char)c;
        c = std::getchar();
    }
    if (c != EOF && !keno(c)) {
        std::size_t arxi = 0;
        std::size_t leipei = leipoun(lexi, n, &arxi);
        while (c != EOF && !keno(c)) {
            if (leipei > 0 && (c & 0xC0) != 0x80)
                leipei = 0;
            else if (leipei > 0 && --leipei == 0)
                n = arxi;
            c = std::getchar();
        }
    }
    if (c != EOF)
        std::ungetc(c, stdin);
    lexi[n] = '\0';
    return 1;
}

void petaxeGrammi() {
    int c = std::getchar();
    while (c != EOF && c != '\n')
        c = std::getchar();
}
