// A version that writes 32 MiB into a file of its folder: a limit of a
// file's size must stop it (SIGXFSZ). Then it reads its input to its end.
#include <stdio.h>
#include <string.h>

#define MIB (1 << 20)

int main(void) {
    static char block[MIB];
    memset(block, 'x', sizeof block);
    FILE *file = fopen("large", "w");
    for (int i = 0; file != NULL && i < 32; i++)
        fwrite(block, 1, sizeof block, file);
    if (file != NULL)
        fclose(file);
    printf("wrote 32 MiB\n");
    while (getchar() != EOF) {
    }
    return 0;
}
