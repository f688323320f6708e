// The assertion belongs to the interface: keep it in every build, the
// Release build included, which would otherwise remove it.
#undef NDEBUG
#include <cassert>
#include <cstddef>
#include <new>

#include "ch4_Stack-OA.h"

const int StackLimit = 5;

struct TStoiva {
    int Top;  // index of the top slot; -1 when empty
    int Array[StackLimit];  // slot 0 holds the oldest integer
};

TStoiva* ConstructorStoivas() {
    TStoiva* ThisStoiva = new (std::nothrow) TStoiva;
    if (ThisStoiva != NULL)
        ThisStoiva->Top = -1;
    return ThisStoiva;
}

void DestructorStoiva(TStoiva** StoivaPtrPtr) {
    delete *StoivaPtrPtr;  // deleting NULL releases nothing
    *StoivaPtrPtr = NULL;
}

int keni(TStoiva* StoivaPtr) {
    // The assertion is written exactly as its report must show it.
    // clang-format off
    assert(StoivaPtr!=NULL);
    // clang-format on
    return StoivaPtr->Top == -1;
}

int gemati(TStoiva* StoivaPtr) {
    return StoivaPtr->Top == StackLimit - 1;
}

void exagogi(TStoiva* StoivaPtr, int* arithmos, int* underflow) {
    if (keni(StoivaPtr)) {
        *underflow = 1;
        return;
    }
    *underflow = 0;
    *arithmos = StoivaPtr->Array[StoivaPtr->Top];
    StoivaPtr->Top--;
}

void othisi(TStoiva* StoivaPtr, int arithmos, int* overflow) {
    if (gemati(StoivaPtr)) {
        *overflow = 1;
        return;
    }
    *overflow = 0;
    StoivaPtr->Top++;
    StoivaPtr->Array[StoivaPtr->Top] = arithmos;
}
