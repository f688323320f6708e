// TStoixeioyStoivas: the element that the record stack holds, and the only
// operations that touch its fields: copy, read and write one element.
#ifndef TSTOIXEIOYSTOIVAS_H
#define TSTOIXEIOYSTOIVAS_H

#include "ConsoleInput.h"
#include "ConsoleOutput.h"

// A plain value: it owns no storage, so copying the record copies it whole.
struct TStoixeioyStoivas {
    int number;
    char chars[15];  // at most 14 characters, then the terminating NUL
};

// Copies Source into *Target; the text places after the NUL are filled
// with NULs. This is the copy operation the record stack is handed.
void TSstoiva_setValue1(TStoixeioyStoivas* Target, TStoixeioyStoivas Source);

// Prompts on standard output for the number and then the text, and reads
// them from input into *element. Both parts are read whatever the first
// gave; a part that was not read keeps its value.
// Returns 1 when both parts were read, 0 otherwise.
int TSstoiva_readValue(TConsoleInput* input, TStoixeioyStoivas* element);

// Writes the element as --number-text-- and a blank.
// Returns the number of characters written, negative on an output error.
int TSstoiva_writeValue(TConsoleOutput* output, TStoixeioyStoivas element);

#endif
