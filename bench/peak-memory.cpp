// peak-memory FILE PROGRAM [ARGUMENTS...]: runs the program with this
// process's standard streams, writes the program's peak resident memory
// (KiB) to FILE, and ends with the program's exit status, or 128 plus the
// signal that ended it.
//
// A test driver cannot read that peak itself: a process that Python starts
// begins with the driver's resident pages in its peak and keeps them after
// exec. This helper is small, so the peak of the program it starts is the
// program's own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: peak-memory FILE PROGRAM [ARGUMENTS...]\n", stderr);
        return 2;
    }
    pid_t child = fork();
    if (child < 0) {
        std::perror("peak-memory: fork");
        return 2;
    }
    if (child == 0) {
        execv(argv[2], argv + 2);
        std::perror("peak-memory: exec");
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) < 0) {
        std::perror("peak-memory: wait");
        return 2;
    }
    std::FILE* report = std::fopen(argv[1], "w");
    if (report == nullptr || std::fprintf(report, "%ld\n", usage.ru_maxrss) < 0 ||
        std::fclose(report) != 0) {
        std::perror("peak-memory: report");
        return 2;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
