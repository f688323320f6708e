/* stack.h - oi synarthseis ths stoivas stoixeiwn */
#ifndef STACK_H
#define STACK_H

#define MEGETHOS_STOIVAS 5
#define MEGETHOS_LEKSHS 14

/* to stoixeio ths stoivas: enas akeraios kai mia leksh */
typedef struct {
    int number;
    char chars[MEGETHOS_LEKSHS + 1];
} TStoixeio;

typedef struct TStoiva TStoiva;

TStoiva *Stoiva_dhmiourgia(void);
void Stoiva_katastrofi(TStoiva **s);
int Stoiva_keni(const TStoiva *s);
int Stoiva_gemati(const TStoiva *s);
/* 0 an egine, 1 an h stoiva einai gemath */
int Stoiva_othisi(TStoiva *s, TStoixeio x);
/* 0 an egine, 1 an h stoiva einai adeia */
int Stoiva_exagogi(TStoiva *s, TStoixeio *x);

#endif
