// The stack of elements: an array in a record on the heap.
#ifndef STOIVA_H
#define STOIVA_H

const int MAX_STOIXEIA = 5;

struct Stoixeio {
    int arithmos;
    char lexi[10];
};

struct Stoiva {
    int top;
    Stoixeio stoixeia[MAX_STOIXEIA];
};

Stoiva* neaStoiva();
void diagrafi(Stoiva*& s);
bool einaiKeni(const Stoiva* s);
bool einaiGemati(const Stoiva* s);
void othisi(Stoiva* s, const Stoixeio& x);
Stoixeio exagogi(Stoiva* s);

#endif
