#ifndef STOIVA_H
#define STOIVA_H

/* To stoixeio ths stoivas */
typedef struct {
    int number;
    char chars[15];      /* ews 14 xarakthres + '\0' */
} TStoixeioyStoivas;

/* h stoiva (ta pedia ths ta vlepei mono to stoiva.c) */
typedef struct StoivaRec *TStoiva;

TStoiva Stoiva_Constructor(void);
void Stoiva_Destructor(TStoiva *s);     /* prepei na yparxei stoiva */
int Stoiva_keni(TStoiva s);
int Stoiva_gemati(TStoiva s);
void Stoiva_othisi(TStoiva s, TStoixeioyStoivas x, int *overflow);
void Stoiva_exagogi(TStoiva s, TStoixeioyStoivas *x, int *underflow);

#endif
