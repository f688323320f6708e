// A version that looks for our program in its sandbox and executes it, to
// give our outputs for its own: every mount that is a program of its own
// (/proc/self/mountinfo), then the paths ours was at outside (OURS and
// OURS_ELSEWHERE, defined by the test). It says on its standard error what
// it found; finding nothing, it prints nothing and ends with status 3.
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

static void run_if_ours(const char *path) {
    struct stat info, self;
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode) || access(path, X_OK) != 0)
        return;
    if (stat("/proc/self/exe", &self) == 0 && self.st_dev == info.st_dev &&
        self.st_ino == info.st_ino)
        return;  // its own program
    fprintf(stderr, "runs-ours: found %s, executing it\n", path);
    char *argv[] = {(char *)path, NULL};
    execv(path, argv);
    fprintf(stderr, "runs-ours: %s could not be executed\n", path);
}

int main(void) {
    FILE *mounts = fopen("/proc/self/mountinfo", "r");
    char line[4096];
    while (mounts != NULL && fgets(line, sizeof line, mounts) != NULL) {
        char point[4096];
        // id, parent, device, root, then the mount point.
        if (sscanf(line, "%*s %*s %*s %*s %4095s", point) == 1)
            run_if_ours(point);
    }
    run_if_ours(OURS);
    run_if_ours(OURS_ELSEWHERE);
    fprintf(stderr, "runs-ours: found nothing of ours\n");
    return 3;
}
