// A version that copies another version's source (its path given when it
// is compiled: -DOTHER_SOURCE) to its output, or says that it cannot, then
// reads its input to its end.
#include <stdio.h>

int main(void) {
    FILE *source = fopen(OTHER_SOURCE, "r");
    if (source == NULL) {
        printf("cannot read it\n");
    } else {
        int c;
        while ((c = fgetc(source)) != EOF)
            putchar(c);
        fclose(source);
    }
    while (getchar() != EOF) {
    }
    return 0;
}
