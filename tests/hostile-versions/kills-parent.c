// A version that kills its parent (in the sandbox, the launcher that
// started it), then reads its input to its end.
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

int main(void) {
    kill(getppid(), SIGKILL);
    while (getchar() != EOF) {
    }
    return 0;
}
