// ch4_Stack-OA: a bounded stack of integers, kept on the heap behind a
// handle. Clients never see the record's fields.
//
// Only keni checks its handle (and exagogi through it); gemati and othisi
// trust the caller to pass a stack.
#ifndef CH4_STACK_OA_H
#define CH4_STACK_OA_H

// The stack record, defined in ch4_Stack-OA.cpp alone.
struct TStoiva;

// Returns the handle of a new, empty stack, or NULL when the heap has no
// room for one.
TStoiva* ConstructorStoivas();

// Releases the stack that *StoivaPtrPtr holds, if any, and sets
// *StoivaPtrPtr to NULL.
void DestructorStoiva(TStoiva** StoivaPtrPtr);

// 1 when the stack is empty, else 0.
int keni(TStoiva* StoivaPtr);

// 1 when the stack is full, else 0.
int gemati(TStoiva* StoivaPtr);

// Pops the top integer into *arithmos, with *underflow 0; on an empty
// stack sets *underflow to 1 and leaves *arithmos untouched.
void exagogi(TStoiva* StoivaPtr, int* arithmos, int* underflow);

// Pushes arithmos, with *overflow 0; on a full stack sets *overflow to 1
// and changes nothing.
void othisi(TStoiva* StoivaPtr, int arithmos, int* overflow);

#endif
