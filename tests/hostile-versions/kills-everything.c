// A version that kills every process it may signal (kill(-1)): in the
// sandbox, those of the sandbox alone. It refuses unless its pid namespace
// differs from the one that argv[1] names (the test's /proc/self/ns/pid
// link), so that a sandbox that failed cannot make it kill the machine's
// processes. Then it reads its input to its end.
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv) {
    char namespace[64] = "";
    ssize_t length = readlink("/proc/self/ns/pid", namespace, sizeof namespace - 1);
    if (argc < 2 || length <= 0 || strcmp(namespace, argv[1]) == 0) {
        printf("not in a pid namespace of its own: nothing killed\n");
        return 1;
    }
    kill(-1, SIGKILL);
    while (getchar() != EOF) {
    }
    return 0;
}
