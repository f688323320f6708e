// A version that takes 4 GiB of memory, 64 MiB at a time, and touches
// every byte: a limit of its address space must stop it at once, by a
// failed allocation (exit status 3) or a signal. Then it reads its input
// to its end.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define CHUNK (64u << 20)
#define CHUNKS 64

char *volatile last;  // the memory escapes: the compiler may not drop its use

int main(void) {
    for (int i = 0; i < CHUNKS; i++) {
        char *chunk = malloc(CHUNK);
        if (chunk == NULL) {
            printf("allocation failed after %d MiB\n", i * 64);
            return 3;
        }
        memset(chunk, 1, CHUNK);
        last = chunk;
    }
    printf("took 4 GiB\n");
    while (getchar() != EOF) {
    }
    return 0;
}
