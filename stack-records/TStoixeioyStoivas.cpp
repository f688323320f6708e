#include "TStoixeioyStoivas.h"

#include <cstring>

#include "ConsoleInput.h"

void TSstoiva_setValue1(TStoixeioyStoivas* Target, TStoixeioyStoivas Source) {
    Target->number = Source.number;
    std::strncpy(Target->chars, Source.chars, sizeof Target->chars);
}

int TSstoiva_readValue(std::istream& input, TStoixeioyStoivas* element) {
    std::fputs("int:", stdout);
    int numberCount = ConsoleInput_readDecimal(input, &element->number);
    std::fputs(" up to 14 chars:", stdout);
    int charsCount = ConsoleInput_readWord(input, element->chars, sizeof element->chars);
    return numberCount + charsCount == 2 ? 1 : 0;
}

int TSstoiva_writeValue(std::FILE* output, TStoixeioyStoivas element) {
    // A stream already in error may still take the text into its buffer
    // and count it as written: report the failure instead.
    if (std::ferror(output))
        return -1;
    return std::fprintf(output, "--%d-%s-- ", element.number, element.chars);
}
