/*
 * Manages a stack in a heap record where top indexes the newest element and -1 means none; callers
 * must rule out a full stack before othisi.
 */
#include "Stoiva.h"

#include <cstring>

Stoiva* neaStoiva() {
    Stoiva* s = new Stoiva;
    s->top = -1;
    return s;
}

void diagrafi(Stoiva*& s) {
    delete s;
    s = nullptr;
}

bool einaiKeni(const Stoiva* s) {
    return s->top == -1;
}

bool einaiGemati(const Stoiva* s) {
    return s->top == MAX_STOIXEIA - 1;
}

void othisi(Stoiva* s, const Stoixeio& x) {
    s->top++;
    s->stoixeia[s->top].arithmos = x.arithmos;
    std::strcpy(s->stoixeia[s->top].lexi, x.lexi);
}

Stoixeio exagogi(Stoiva* s) {
    Stoixeio x = s->stoixeia[s->top];
    s->top--;
    return x;
}
