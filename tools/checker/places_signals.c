/* The signals of an instrumented version (tools/checker/coverage_build.py): linked
 * into a version built with --coverage, so that a run ended by a signal
 * still leaves its coverage counts, and says where it was.
 *
 * A constructor installs one handler for the signals that end a version
 * (the checker's SIGTERM, a crash's SIGSEGV, SIGBUS, SIGFPE, SIGILL, an
 * assertion's SIGABRT, a closed pipe's SIGPIPE). The handler
 *   1. writes, to the file named by the environment's
 *      STACK_PLACES_BACKTRACE, the signal, the interrupted instruction and
 *      the return addresses of the stack, each relative to the program's
 *      load base when it lies in the program (addr2line and llvm-symbolizer
 *      turn those into file:line:function, -g being on);
 *   2. writes the counts (__gcov_dump(), in GCC's libgcov and in Clang's
 *      profile runtime alike);
 *   3. ends the program by the same signal, its default action, so that
 *      the exit status is the one the version would have had.
 * SIGKILL cannot be caught: a run killed by it leaves no counts.
 *
 * All the handler calls itself is async-signal-safe (open, write, close,
 * sigaction, sigprocmask, setrlimit, raise), but for two: backtrace(),
 * made safe by a first call in the constructor (which loads the unwinder,
 * the one step that allocates), and __gcov_dump(), which writes files
 * through stdio: there is no other way to have the counts, and the
 * program is ending anyway.
 */
#define _GNU_SOURCE
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>

extern void __gcov_dump(void);

enum { MOST_FRAMES = 64, MOST_SEGMENTS = 16, ALTERNATE_STACK = 1 << 16 };

static const int handled[] = {SIGTERM, SIGABRT, SIGSEGV, SIGPIPE, SIGBUS, SIGFPE, SIGILL};

/* Set by the constructor, read by the handler. */
static const char *backtrace_path;      /* NULL: no backtrace is written */
static uintptr_t load_base;             /* the program's load bias */
static uintptr_t segment_start[MOST_SEGMENTS], segment_end[MOST_SEGMENTS];
static int segments;
static char alternate_stack[ALTERNATE_STACK];  /* a stack overflow's handler runs here */
static volatile sig_atomic_t handling;

/* The main program's executable segments: the first object that
 * dl_iterate_phdr reports is the program itself. */
static int note_program(struct dl_phdr_info *info, size_t size, void *data) {
    (void)size;
    (void)data;
    load_base = (uintptr_t)info->dlpi_addr;
    for (int i = 0; i < info->dlpi_phnum && segments < MOST_SEGMENTS; i++) {
        const ElfW(Phdr) *header = &info->dlpi_phdr[i];
        if (header->p_type != PT_LOAD || !(header->p_flags & PF_X))
            continue;
        segment_start[segments] = load_base + header->p_vaddr;
        segment_end[segments] = load_base + header->p_vaddr + header->p_memsz;
        segments++;
    }
    return 1; /* the program alone */
}

static int in_program(uintptr_t address) {
    for (int i = 0; i < segments; i++)
        if (address >= segment_start[i] && address < segment_end[i])
            return 1;
    return 0;
}

/* ---- writing without stdio ---- */

static void write_all(int fd, const char *text, size_t length) {
    while (length > 0) {
        ssize_t written = write(fd, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= (size_t)written;
    }
}

static void write_text(int fd, const char *text) {
    write_all(fd, text, strlen(text));
}

static void write_hex(int fd, uintptr_t number) {
    char digits[2 + 2 * sizeof number];
    size_t at = sizeof digits;
    do {
        digits[--at] = "0123456789abcdef"[number & 0xf];
        number >>= 4;
    } while (number != 0);
    digits[--at] = 'x';
    digits[--at] = '0';
    write_all(fd, digits + at, sizeof digits - at);
}

static void write_decimal(int fd, int number) {
    char digits[16];
    size_t at = sizeof digits;
    unsigned magnitude = number < 0 ? 0u - (unsigned)number : (unsigned)number;
    do {
        digits[--at] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (number < 0)
        digits[--at] = '-';
    write_all(fd, digits + at, sizeof digits - at);
}

/* One address a line: "program 0x..." relative to the load base, or
 * "outside 0x..." (a library's, left as it was). */
static void write_address(int fd, const char *what, uintptr_t address) {
    write_text(fd, what);
    if (in_program(address)) {
        write_text(fd, " program ");
        write_hex(fd, address - load_base);
    } else {
        write_text(fd, " outside ");
        write_hex(fd, address);
    }
    write_text(fd, "\n");
}

/* The instruction the signal interrupted, where the machine's context
 * shows it; 0 elsewhere. */
static uintptr_t interrupted_at(void *context) {
    const ucontext_t *machine = context;
#if defined(__x86_64__)
    return (uintptr_t)machine->uc_mcontext.gregs[REG_RIP];
#elif defined(__aarch64__)
    return (uintptr_t)machine->uc_mcontext.pc;
#elif defined(__i386__)
    return (uintptr_t)machine->uc_mcontext.gregs[REG_EIP];
#else
    (void)machine;
    return 0;
#endif
}

__attribute__((noinline)) static void write_backtrace(int signal_number, void *context) {
    if (backtrace_path == NULL)
        return;
    int fd = open(backtrace_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    void *frames[MOST_FRAMES];
    int count = backtrace(frames, MOST_FRAMES);
    write_text(fd, "signal ");
    write_decimal(fd, signal_number);
    write_text(fd, "\n");
    uintptr_t at = interrupted_at(context);
    if (at != 0)
        write_address(fd, "at", at);
    /* Frame 0 is this function's, frame 1 the handler's: the stack
     * from the signal on is what the program was doing. */
    for (int i = 2; i < count; i++)
        write_address(fd, "frame", (uintptr_t)frames[i]);
    close(fd);
}

static void end_by(int signal_number) {
    /* No core file: the instrumented build leaves nothing outside its
     * folders, and the status is the signal's all the same. */
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    struct sigaction default_action;
    memset(&default_action, 0, sizeof default_action);
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, NULL);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signal_number);
    sigprocmask(SIG_UNBLOCK, &unblocked, NULL);
    raise(signal_number);
    _exit(128 + signal_number); /* a signal whose default is to go on */
}

static void on_signal(int signal_number, siginfo_t *info, void *context) {
    (void)info;
    if (!handling) { /* a second signal while the first is handled only ends it */
        handling = 1;
        write_backtrace(signal_number, context);
        __gcov_dump();
    }
    end_by(signal_number);
}

__attribute__((constructor)) static void install_places_signals(void) {
    backtrace_path = getenv("STACK_PLACES_BACKTRACE");
    dl_iterate_phdr(note_program, NULL);
    void *first[1];
    backtrace(first, 1); /* loads the unwinder now, not in the handler */

    stack_t stack;
    memset(&stack, 0, sizeof stack);
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof alternate_stack;
    sigaltstack(&stack, NULL);

    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = on_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < sizeof handled / sizeof handled[0]; i++)
        sigaddset(&action.sa_mask, handled[i]); /* one at a time */
    for (size_t i = 0; i < sizeof handled / sizeof handled[0]; i++) {
        struct sigaction before;
        /* A signal ignored when the program started (SIGPIPE, say) stays
         * ignored, as it would in the plain build. */
        if (sigaction(handled[i], NULL, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        sigaction(handled[i], &action, NULL);
    }
}
