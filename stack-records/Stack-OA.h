// Stack-OA: a bounded stack of element records, kept on the heap behind a
// handle. Clients never see the record's fields, and the stack never
// assigns an element itself: push and pop are handed the copy operation.
//
// Every operation asserts its precondition; the expression texts shown by
// a failed assertion are part of this interface.
#ifndef STACK_OA_H
#define STACK_OA_H

#include "TStoixeioyStoivas.h"

// The stack record, defined in Stack-OA.cpp alone.
struct TStoiva;

// The copy operation: fills *Target from Source (as TSstoiva_setValue1).
typedef void (*TSetValue)(TStoixeioyStoivas* Target, TStoixeioyStoivas Source);

// Returns the handle of a new, empty stack.
TStoiva* Stoiva_Constructor();

// Releases the stack that *StoivaPtrPtr holds and sets *StoivaPtrPtr to NULL.
void Stoiva_Destructor(TStoiva** StoivaPtrPtr);

// 1 when the stack is empty, else 0.
int Stoiva_keni(TStoiva* StoivaPtr);

// 1 when the stack is full, else 0.
int Stoiva_gemati(TStoiva* StoivaPtr);

// Pops the top element into *Stoixeio through setValue, with *underflow 0;
// on an empty stack sets *underflow to 1 and leaves *Stoixeio untouched.
void Stoiva_exagogi(TStoiva* StoivaPtr, TStoixeioyStoivas* Stoixeio, int* underflow,
                    TSetValue setValue);

// Pushes Stoixeio through setValue, with *overflow 0; on a full stack sets
// *overflow to 1 and changes nothing.
void Stoiva_othisi(TStoiva* StoivaPtr, TStoixeioyStoivas Stoixeio, int* overflow,
                   TSetValue setValue);

#endif
