/*
 * Copies one element for push and pop, fills one from two prompted answers, and formats one for
 * output.
 */
#include "TStoixeioyStoivas.h"

#include <cstring>

void TSstoiva_setValue1(TStoixeioyStoivas* Target, TStoixeioyStoivas Source) {
    Target->number = Source.number;
    // The copy stays terminated because ConsoleInput_readWord leaves a NUL within the 15 bytes.
    std::strncpy(Target->chars, Source.chars, sizeof Target->chars);
}

int TSstoiva_readValue(TConsoleInput* input, TStoixeioyStoivas* element) {
    ConsoleOutput_text(standardOutput, "int:");
    int numberCount = ConsoleInput_readDecimal(input, &element->number);
    ConsoleOutput_text(standardOutput, " up to 14 chars:");
    int charsCount = ConsoleInput_readWord(input, element->chars, sizeof element->chars);
    // Only 1 + 1 makes 2: a refused number gives 0 + 1, and EOF is negative.
    return numberCount + charsCount == 2 ? 1 : 0;
}

int TSstoiva_writeValue(TConsoleOutput* output, TStoixeioyStoivas element) {
    return ConsoleOutput_format(output, "--%d-%s-- ", element.number, element.chars);
}
