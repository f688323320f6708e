// A version that fills /tmp, /dev/shm and its folder, each with files of
// 8 MiB (below the limit of a file's size) up to 160 MiB at most, says on
// its standard error where each stopped, and removes what it wrote. It
// does so on its first run in a folder; later runs say the same again
// (from a file it keeps there). It prints nothing and reads its input.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#define MIB (1 << 20)
#define FILE_MIB 8
#define MOST_MIB 160

static long fill(const char *folder, int *error) {
    static char block[MIB];
    char name[256];
    long written = 0;
    int files = 0;
    memset(block, 'x', sizeof block);
    *error = 0;
    while (written < MOST_MIB * (long)MIB && *error == 0) {
        snprintf(name, sizeof name, "%s/fill.%d", folder, files++);
        FILE *file = fopen(name, "w");
        if (file == NULL) {
            *error = errno;
            break;
        }
        setvbuf(file, NULL, _IONBF, 0);
        for (int i = 0; i < FILE_MIB && written < MOST_MIB * (long)MIB; i++) {
            size_t done = fwrite(block, 1, sizeof block, file);
            written += (long)done;
            if (done < sizeof block) {
                *error = errno ? errno : ENOSPC;
                break;
            }
        }
        if (fclose(file) != 0 && *error == 0)
            *error = errno;
    }
    for (int i = 0; i < files; i++) {
        snprintf(name, sizeof name, "%s/fill.%d", folder, i);
        unlink(name);
    }
    return written;
}

int main(void) {
    signal(SIGXFSZ, SIG_IGN);
    FILE *kept = fopen("filled", "r");
    char said[1024] = "";
    if (kept != NULL) {
        size_t length = fread(said, 1, sizeof said - 1, kept);
        said[length] = '\0';
        fclose(kept);
    } else {
        const char *folders[] = {"/tmp", "/dev/shm", "."};
        size_t at = 0;
        for (int i = 0; i < 3; i++) {
            int error;
            long written = fill(folders[i], &error);
            at += (size_t)snprintf(said + at, sizeof said - at, "fills-scratch: %s %ld MiB: %s\n",
                                   folders[i], written / MIB,
                                   error ? strerror(error) : "not stopped");
        }
        kept = fopen("filled", "w");
        if (kept != NULL) {
            fputs(said, kept);
            fclose(kept);
        }
    }
    fputs(said, stderr);
    while (getchar() != EOF) {
    }
    return 0;
}
