/*
 * A stack of five records lives on the heap, with Top as the index of the newest one and -1
 * meaning empty. A push checks for room, raises Top and then copies the record in; a pop copies
 * out first and then lowers Top. Both report a refusal through a flag and leave the stack
 * unchanged.
 */
#include <stdlib.h>
#include <assert.h>
#include <string.h>
#include "stoiva.h"

#define StackLimit 5

struct StoivaRec {
    int Top;
    TStoixeioyStoivas Array[StackLimit];
};

static void setValue(TStoixeioyStoivas *target, TStoixeioyStoivas source)
{
    target->number = source.number;
    strncpy(target->chars, source.chars, sizeof(target->chars));
}

TStoiva Stoiva_Constructor(void)
{
    TStoiva s = malloc(sizeof(struct StoivaRec));
    s->Top = -1;
    return s;
}

void Stoiva_Destructor(TStoiva *s)
{
    assert(*s != NULL);
    free(*s);
    *s = NULL;
}

int Stoiva_keni(TStoiva s)
{
    return s->Top == -1;
}

int Stoiva_gemati(TStoiva s)
{
    return s->Top == StackLimit - 1;
}

void Stoiva_othisi(TStoiva s, TStoixeioyStoivas x, int *overflow)
{
    if (Stoiva_gemati(s)) {
        *overflow = 1;
        return;
    }
    *overflow = 0;
    s->Top++;
    setValue(&s->Array[s->Top], x);
}

void Stoiva_exagogi(TStoiva s, TStoixeioyStoivas *x, int *underflow)
{
    if (Stoiva_keni(s)) {
        *underflow = 1;
        return;
    }
    *underflow = 0;
    setValue(x, s->Array[s->Top]);
    s->Top--;
}
