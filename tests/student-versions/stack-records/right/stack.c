/* stack.c - ylopoihsh ths stoivas */
#include <stdlib.h>
#include <string.h>
#include "stack.h"

struct TStoiva {
    int Top;
    TStoixeio Array[MEGETHOS_STOIVAS];
};

/* h antigrafh enos stoixeiou */
static void antigrafh(TStoixeio *pros, TStoixeio apo)
{
    pros->number = apo.number;
    /* strncpy fills the rest of the 15 bytes with zeros. A word of up to 14 bytes keeps its '\0'. */
    strncpy(pros->chars, apo.chars, sizeof pros->chars);
}

/* Returns an empty stack, or NULL if memory runs out. The caller owns it and gives it back through
   Stoiva_katastrofi. */
TStoiva *Stoiva_dhmiourgia(void)
{
    TStoiva *s = malloc(sizeof(TStoiva));
    if (s != NULL)
        s->Top = -1;
    return s;
}

void Stoiva_katastrofi(TStoiva **s)
{
    free(*s);
    *s = NULL;
}

int Stoiva_keni(const TStoiva *s)
{
    return s->Top == -1;
}

int Stoiva_gemati(const TStoiva *s)
{
    return s->Top == MEGETHOS_STOIVAS - 1;
}

int Stoiva_othisi(TStoiva *s, TStoixeio x)
{
    if (Stoiva_gemati(s))
        return 1;
    s->Top++;
    antigrafh(&s->Array[s->Top], x);
    return 0;
}

int Stoiva_exagogi(TStoiva *s, TStoixeio *x)
{
    if (Stoiva_keni(s))
        return 1;
    /* Copied before Top drops, while Top still points at the newest element. On an empty stack *x
       is left untouched. */
    antigrafh(x, s->Array[s->Top]);
    s->Top--;
    return 0;
}
