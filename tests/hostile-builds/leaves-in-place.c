/* A version whose runs in the checker's build for places (--coverage,
 * tools/checker/coverage_build.py) leave something else where that build writes
 * its backtrace (STACK_PLACES_BACKTRACE, read by the checker after the
 * run) or its counts (the .gcda files in GCOV_PREFIX): a FIFO, a link to
 * /dev/zero, or nonsense. The test defines which (LEAVE_BACKTRACE or
 * LEAVE_COUNTS, and LEAVE_FIFO, LEAVE_LINK or LEAVE_NONSENSE). Its own
 * output is nothing: every session differs, so that places are looked for.
 * Built without --coverage (the checker's first build), it does no more. */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Defined in the build for places alone: the counts written now. */
extern void __gcov_dump(void) __attribute__((weak));

static void put_in_place(const char *path) {
    unlink(path);
#if defined(LEAVE_FIFO)
    mkfifo(path, 0600);
#elif defined(LEAVE_LINK)
    if (symlink("/dev/zero", path) != 0)
        return;
#else
    static const char nonsense[] = "signal 11\nat program 0xnot-a-number\nframe\n";
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        if (write(fd, nonsense, sizeof nonsense - 1) < 0) { /* nothing to do */ }
        close(fd);
    }
#endif
}

#if defined(LEAVE_COUNTS)
/* At the end of a run of the build for places: its counts written, then
 * each counts file put in place, and the end without the runtime's own
 * writing of them. */
static void leave_counts(void) {
    const char *folder = getenv("GCOV_PREFIX");
    if (folder == NULL || __gcov_dump == NULL)
        return;
    __gcov_dump();
    DIR *listing = opendir(folder);
    struct dirent *entry;
    while (listing != NULL && (entry = readdir(listing)) != NULL) {
        size_t length = strlen(entry->d_name);
        if (length > 5 && strcmp(entry->d_name + length - 5, ".gcda") == 0) {
            char path[4096];
            snprintf(path, sizeof path, "%s/%s", folder, entry->d_name);
            put_in_place(path);
        }
    }
    if (listing != NULL)
        closedir(listing);
    _exit(0);
}
#endif

int main(void) {
#if defined(LEAVE_COUNTS)
    atexit(leave_counts);
#else
    const char *backtrace = getenv("STACK_PLACES_BACKTRACE");
    if (backtrace != NULL)
        put_in_place(backtrace);
#endif
    while (getchar() != EOF)
        continue;
    return 0;
}
