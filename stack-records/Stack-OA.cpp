// The assertions belong to the interface: keep them in every build, the
// Release build included, which would otherwise remove them.
#undef NDEBUG
#include <cassert>
#include <cstddef>
#include <new>

#include "Stack-OA.h"

const int StackLimit = 5;

struct TStoiva {
    int Top;  // index of the top slot; -1 when empty
    TStoixeioyStoivas Array[StackLimit];  // slot 0 holds the oldest element
};

// The assertions below are written exactly as their reports must show them.
// clang-format off

TStoiva* Stoiva_Constructor() {
    TStoiva* ThisStoiva = new (std::nothrow) TStoiva;
    assert(ThisStoiva);
    ThisStoiva->Top = -1;
    return ThisStoiva;
}

void Stoiva_Destructor(TStoiva** StoivaPtrPtr) {
    assert(*StoivaPtrPtr);
    delete *StoivaPtrPtr;
    *StoivaPtrPtr = NULL;
}

int Stoiva_keni(TStoiva* StoivaPtr) {
    assert(StoivaPtr);
    return StoivaPtr->Top == -1;
}

int Stoiva_gemati(TStoiva* StoivaPtr) {
    assert(StoivaPtr);
    return StoivaPtr->Top == StackLimit - 1;
}

void Stoiva_exagogi(TStoiva* StoivaPtr, TStoixeioyStoivas* Stoixeio, int* underflow,
                    TSetValue setValue) {
    assert(StoivaPtr!=NULL);
    if (Stoiva_keni(StoivaPtr)) {
        *underflow = 1;
        return;
    }
    *underflow = 0;
    setValue(Stoixeio, StoivaPtr->Array[StoivaPtr->Top]);
    StoivaPtr->Top--;
}

void Stoiva_othisi(TStoiva* StoivaPtr, TStoixeioyStoivas Stoixeio, int* overflow,
                   TSetValue setValue) {
    assert(StoivaPtr!=NULL);
    if (Stoiva_gemati(StoivaPtr)) {
        *overflow = 1;
        return;
    }
    *overflow = 0;
    StoivaPtr->Top++;
    setValue(&StoivaPtr->Array[StoivaPtr->Top], Stoixeio);
}

// clang-format on
