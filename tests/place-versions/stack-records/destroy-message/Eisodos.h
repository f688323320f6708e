// Reading the answers: numbers as scanf("%d") reads them, but a number
// that does not fit in an int is refused (errno ERANGE).
#ifndef EISODOS_H
#define EISODOS_H

#include <cstddef>

int diavaseArithmo(int* timi);
int diavaseLexi(char* lexi, std::size_t chora);
void petaxeGrammi();

#endif
