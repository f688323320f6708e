// A version that leaves a process behind: a child in a session of its own
// (out of the run's process group) that says "asleep" and sleeps for ten
// minutes. The version itself reads its input to its end.
#include <stdio.h>
#include <unistd.h>

int main(void) {
    if (fork() == 0) {
        setsid();
        printf("asleep\n");
        fflush(stdout);
        sleep(600);
        _exit(0);
    }
    while (getchar() != EOF) {
    }
    return 0;
}
