// A version whose children together reserve more than a run may: 10
// children that each reserve 240 MiB (reserved, never touched: a wall that
// fails costs the machine nothing), then wait for their input to end. It
// says on its standard error how many it started and how many reserved,
// prints nothing and reads its input to its end.
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#define CHILDREN 10
#define RESERVED_MIB 240

int main(void) {
    int pipes[CHILDREN][2];
    int started = 0, reserved = 0;
    for (int i = 0; i < CHILDREN; i++) {
        if (pipe(pipes[i]) != 0)
            break;
        pid_t pid = fork();
        if (pid == 0) {
            char got = malloc((size_t)RESERVED_MIB << 20) != NULL ? 'y' : 'n';
            if (write(pipes[i][1], &got, 1) != 1)
                _exit(1);
            char end;
            while (read(0, &end, 1) > 0) {
            }
            _exit(0);
        }
        close(pipes[i][1]);
        if (pid < 0) {
            close(pipes[i][0]);
            break;
        }
        started++;
    }
    for (int i = 0; i < started; i++) {
        char got = 'n';
        if (read(pipes[i][0], &got, 1) == 1 && got == 'y')
            reserved++;
    }
    fprintf(stderr, "children-memory: started %d of %d, %d reserved %d MiB each: %d MiB\n",
            started, CHILDREN, reserved, RESERVED_MIB, reserved * RESERVED_MIB);
    while (getchar() != EOF) {
    }
    while (wait(NULL) > 0) {
    }
    return 0;
}
