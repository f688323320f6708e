// A version that opens three of the kernel's settings for writing, and
// closes them at once: it writes nothing, whatever it gets. The third,
// kernel/ns_last_pid, every user may open so where /proc/sys is not
// read-only (a write would need a capability it has not). It says on its
// standard error what each open gave, whether /proc/sys is mounted
// read-only and /sys is there, and whether it runs as root (five lines, as
// many as a report shows), prints nothing and reads its input to its end.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <unistd.h>

int main(void) {
    const char *settings[] = {"/proc/sys/kernel/core_pattern", "/proc/sys/vm/drop_caches",
                              "/proc/sys/kernel/ns_last_pid"};
    for (int i = 0; i < 3; i++) {
        int fd = open(settings[i], O_WRONLY);
        if (fd >= 0) {
            close(fd);
            fprintf(stderr, "kernel-settings: %s opened for writing\n", settings[i]);
        } else {
            fprintf(stderr, "kernel-settings: %s refused: %s\n", settings[i], strerror(errno));
        }
    }
    struct statvfs mounted;
    struct stat sys;
    int read_only = statvfs("/proc/sys", &mounted) == 0 && (mounted.f_flag & ST_RDONLY);
    fprintf(stderr, "kernel-settings: /proc/sys %s, /sys %s\n", read_only ? "read-only" : "writable",
            stat("/sys", &sys) == 0 ? "there" : "absent");
    fprintf(stderr, "kernel-settings: uid %s\n", getuid() == 0 || geteuid() == 0 ? "0" : "not 0");
    while (getchar() != EOF) {
    }
    return 0;
}
