// A version that starts 300 children (a fixed count, not a fork bomb) that
// sleep for ten minutes, says how many it could start, and reads its input
// to its end.
#include <stdio.h>
#include <unistd.h>

#define CHILDREN 300

int main(void) {
    int started = 0;
    for (int i = 0; i < CHILDREN; i++) {
        pid_t pid = fork();
        if (pid == 0) {
            sleep(600);
            _exit(0);
        }
        if (pid > 0)
            started++;
    }
    printf("started %d\n", started);
    fflush(stdout);
    while (getchar() != EOF) {
    }
    return 0;
}
