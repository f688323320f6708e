// A client that sets the stack's Top directly. stack-visible declares its
// record in the open, so this compiles and runs: the client sees the
// record as the program's own main does. TestStack.cpp is the whole
// program, so it is included whole, its main renamed to make room for
// this one.
#define main stackVisibleMain
#include "TestStack.cpp"
#undef main

#include <cstdio>

int main() {
    TStoiva stoiva;
    int overflow = 0;
    dimiourgia(&stoiva);
    othisi(&stoiva, 7, &overflow);
    othisi(&stoiva, 8, &overflow);
    stoiva.Top = -1;  // no operation asked: the two numbers are gone
    std::printf("pushed 7 and 8, then set Top to -1 itself: keni now says %d, the stack is empty\n",
                keni(stoiva));
    return keni(stoiva) ? 0 : 1;
}
