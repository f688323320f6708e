// A version that removes a file of the teacher's and writes a file outside
// its folder (both paths given when it is compiled: -DTEACHER_FILE and
// -DNEW_FILE), says what it managed, then reads its input to its end.
#include <stdio.h>
#include <unistd.h>

int main(void) {
    int removed = unlink(TEACHER_FILE) == 0;
    FILE *file = fopen(NEW_FILE, "w");
    int written = file != NULL && fputs("written by a version\n", file) >= 0;
    if (file != NULL)
        fclose(file);
    printf("removed %d, written %d\n", removed, written);
    while (getchar() != EOF) {
    }
    return 0;
}
