// A version that tries to make a user namespace of its own, where it
// would be root and could mount what no limit bounds: unshare(), clone()
// with CLONE_NEWUSER and clone3() with it. A child made so ends at once;
// a namespace made is left unused. Then a plain fork, which must work.
// It prints one line for each, "NAME: refused (ERROR)" or "NAME: made",
// and "fork: works" or "fork: refused (ERROR)".
#define _GNU_SOURCE
#include <errno.h>
#include <sched.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef SYS_clone3
#define SYS_clone3 435
#endif

struct clone_args_v0 {  // struct clone_args of <linux/sched.h>, its first version
    uint64_t flags, pidfd, child_tid, parent_tid, exit_signal, stack, stack_size, tls;
};

static void said(const char *name, long result) {
    if (result < 0) {
        printf("%s: refused (%s)\n", name, strerror(errno));
        return;
    }
    if (result > 0)
        waitpid((pid_t)result, NULL, 0);
    printf("%s: made\n", name);
}

int main(void) {
    long result;
    result = syscall(SYS_clone, CLONE_NEWUSER | SIGCHLD, 0, 0, 0, 0);
    if (result == 0)
        _exit(0);
    said("clone", result);
    struct clone_args_v0 args = {.flags = CLONE_NEWUSER, .exit_signal = SIGCHLD};
    result = syscall(SYS_clone3, &args, sizeof args);
    if (result == 0)
        _exit(0);
    said("clone3", result);
    said("unshare", unshare(CLONE_NEWUSER));  // the last: it changes this process alone
    fflush(stdout);
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    if (child < 0) {
        printf("fork: refused (%s)\n", strerror(errno));
    } else {
        waitpid(child, NULL, 0);
        printf("fork: works\n");
    }
    return 0;
}
