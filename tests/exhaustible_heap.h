// A heap that runs out on request, for the tests of the stack constructors:
// they allocate with the non-throwing operator new, which the test programs
// replace with one that fails while heapExhausted is true.
#ifndef EXHAUSTIBLE_HEAP_H
#define EXHAUSTIBLE_HEAP_H

extern bool heapExhausted;

#endif
