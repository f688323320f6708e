// A version that asks for memory that no limit of a run counts: a System V
// shared memory segment (kept past the run), a message queue, and a memfd
// (outside its address space). Each is asked for 1 MiB at most and removed
// at once if made. It prints one line for each, "NAME: refused (ERROR)" or
// "NAME: made".
#define _GNU_SOURCE
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <unistd.h>

static void said(const char *name, int result) {
    if (result < 0)
        printf("%s: refused (%s)\n", name, strerror(errno));
    else
        printf("%s: made\n", name);
}

int main(void) {
    int segment = shmget(IPC_PRIVATE, 1 << 20, IPC_CREAT | 0600);
    said("shmget", segment);
    if (segment >= 0)
        shmctl(segment, IPC_RMID, NULL);
    int queue = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    said("msgget", queue);
    if (queue >= 0)
        msgctl(queue, IPC_RMID, NULL);
    int memory = memfd_create("fill", 0);
    said("memfd_create", memory);
    if (memory >= 0)
        close(memory);
    return 0;
}
