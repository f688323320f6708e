// A version that opens two of the kernel's settings for writing, and
// closes them at once: it writes nothing, whatever it gets. It says on its
// standard error what each open gave and whether it runs as root, prints
// nothing and reads its input to its end.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(void) {
    const char *settings[] = {"/proc/sys/kernel/core_pattern", "/proc/sys/vm/drop_caches"};
    for (int i = 0; i < 2; i++) {
        int fd = open(settings[i], O_WRONLY);
        if (fd >= 0) {
            close(fd);
            fprintf(stderr, "kernel-settings: %s opened for writing\n", settings[i]);
        } else {
            fprintf(stderr, "kernel-settings: %s refused: %s\n", settings[i], strerror(errno));
        }
    }
    fprintf(stderr, "kernel-settings: uid %s\n", getuid() == 0 || geteuid() == 0 ? "0" : "not 0");
    while (getchar() != EOF) {
    }
    return 0;
}
