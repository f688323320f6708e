"""The sandbox's policy, pure: what every run of a version, and its
compiler, may take and what it sees, made from values alone (the facts of
the machine, its folders and the descriptors to copy, are gathered by
sandbox_host.py and running_sandbox.py). Nothing here runs, opens or reads.

  - Limits: what a run may take (address space, processes, open files,
    file size, processor seconds, core files), as the rlimits that the
    launcher or prlimit sets before the run's program executes.
  - bubblewrap's rules: the system's folders read-only, the few files of
    /etc a program needs, a /proc, /dev, /tmp and /dev/shm of its own, the
    last two small, the kernel's settings (/proc/sys) read-only (/sys is
    not there at all); every namespace its own; the version's folder, a
    tmpfs of SCRATCH_SIZE of its own (gone with the sandbox: nothing a run
    writes reaches the disk or needs removing) or, shared, the checker's
    folder itself when the checker is to read what the runs write there
    (the places' counts); the readable files copied in, executable, at
    their paths; paths hidden (an empty file over each).
  - RunUser: under root, the unprivileged user (a uid and gid of its own
    for each sandbox) that the launcher becomes before any run, so that
    nothing root may do is open to a version; and the seccomp filter that
    keeps its runs from making user namespaces of their own (where they
    could mount what no limit bounds), which bwrap's --disable-userns
    does where the sandbox is a user namespace. A shared folder stays
    root's, open to the user's group with the mode GIVEN.
  - the commands: the launcher's sandbox, a compiler's, prlimit's.

A user namespace does not do under root: the uid inside is root's outside,
the owner of every file of /proc. Without root, the sandbox is a user
namespace of the checker's user, and the runs are that user.
"""
import dataclasses
import enum
import errno
import math
import os
import struct

MIB = 1 << 20
# Our programs and a plain student's version (C or C++ with iostream) peak
# at 2.5-6 MiB of address space on long sessions (VmPeak), and run in 6 MiB;
# a thread of their own takes 72 MiB (stack and malloc arena); sh 2.5 MiB,
# perl 8, python3 14-17 (the tests' scripts). A build with AddressSanitizer
# reserves terabytes: it needs address_space=None. Every process of a run
# together: PROCESSES times ADDRESS_SPACE, 2 GiB at most.
ADDRESS_SPACE = 256 * MIB
PROCESSES = 8       # a version may start a program or two (system("clear")), not a fork bomb
OPEN_FILES = 64
FILE_SIZE = 16 * MIB
SANDBOX_PROCESSES = 1     # the launcher, counted with a run's processes
SCRATCH_SIZE = 64 * MIB   # bytes of each tmpfs: /tmp, /dev/shm and the version's folder

SYSTEM_FOLDERS = ("/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32")
SYSTEM_FILES = (
    "/etc/ld.so.cache",    # where the dynamic loader finds the libraries
    "/etc/localtime",      # the time zone, as outside
    "/etc/alternatives",   # Debian's cc, c++ and python3 are links through it
)
SYSTEM_PATH = "/usr/local/bin:/usr/bin:/bin"
LAUNCHER_INSIDE = "/run/checker/launcher.py"

# The uids and gids of the sandboxes' runs under root: far above any
# system's users (and below 2**31, which some tools take for negative).
RUN_IDS = (0x6000_0000, 0x7000_0000)
# A shared folder's mode under root: root's and the runs' group's, sticky,
# so that a run can neither remove nor rename what the checker made there.
GIVEN = 0o1770


def under(path, folders):
    """Whether the path is one of the folders, or in one."""
    return any(path == folder or path.startswith(folder + os.sep) for folder in folders)


# ---------------------------------------------------------------- limits

class Resource(enum.Enum):
    """A limit's resource: its value names both RLIMIT_<VALUE> and
    prlimit's --<value> option."""
    ADDRESS_SPACE = "as"
    PROCESSES = "nproc"
    OPEN_FILES = "nofile"
    FILE_SIZE = "fsize"
    PROCESSOR_SECONDS = "cpu"
    CORE_SIZE = "core"


@dataclasses.dataclass(frozen=True)
class Rlimit:
    """A resource's soft and hard limits."""
    resource: Resource
    soft: int
    hard: int

    def launcher_argument(self):
        return f"{self.resource.value}:{self.soft}:{self.hard}"

    def prlimit_option(self):
        return f"--{self.resource.value}={self.soft}:{self.hard}"


@dataclasses.dataclass(frozen=True)
class Limits:
    """What each run may take. processor_seconds: a little past the
    session's time limit (the limit itself ends the run; this ends one that
    the checker could not stop). address_space in bytes; None leaves the
    checker's own, for a build with AddressSanitizer (a process may lower
    its hard limits, never raise them). processes counts a run's processes
    and threads; the kernel does not apply it to root."""
    processor_seconds: float
    address_space: object = ADDRESS_SPACE
    processes: int = PROCESSES
    open_files: int = OPEN_FILES
    file_size: int = FILE_SIZE
    core_size: int = 0  # no core files: a crash would write its whole memory

    def rlimits(self, processes_besides=0):
        """The limits of a run, its processes counted with
        `processes_besides` others of the same user that the kernel counts
        too. Processor time: SIGXCPU at the soft limit, a second later
        SIGKILL, which a version cannot catch."""
        seconds = max(1, math.ceil(self.processor_seconds))
        processes_limit = self.processes + processes_besides
        limits = [
            Rlimit(Resource.PROCESSES, processes_limit, processes_limit),
            Rlimit(Resource.OPEN_FILES, self.open_files, self.open_files),
            Rlimit(Resource.FILE_SIZE, self.file_size, self.file_size),
            Rlimit(Resource.PROCESSOR_SECONDS, seconds, seconds + 1),
            Rlimit(Resource.CORE_SIZE, self.core_size, self.core_size),
        ]
        if self.address_space is not None:
            limits.append(Rlimit(Resource.ADDRESS_SPACE, self.address_space, self.address_space))
        return limits


def prlimit_command(prlimit, limits, processes_besides):
    """util-linux's prlimit at `prlimit`, which sets the limits and then
    executes the command that follows."""
    return [prlimit, *(rlimit.prlimit_option()
                       for rlimit in limits.rlimits(processes_besides=processes_besides)), "--"]


# ---------------------------------------------------------------- what a sandbox sees

@dataclasses.dataclass(frozen=True)
class SystemFolder:
    """One of the SYSTEM_FOLDERS that this machine has: `link` where it
    leads when it is a link (as /lib -> usr/lib), else None."""
    path: str
    link: object = None


@dataclasses.dataclass(frozen=True)
class Readable:
    """A path that a Sandbox's runs may read: a folder (bound read-only),
    or a file copied in from the descriptor `fd`."""
    path: str
    is_folder: bool
    fd: object = None


def system_rules(folders):
    """The system's folders (SystemFolder values) read-only, a link made
    again as a link, and the few files of /etc a program needs."""
    rules = []
    for folder in folders:
        if folder.link is not None:
            rules += ["--symlink", folder.link, folder.path]
        else:
            rules += ["--ro-bind", folder.path, folder.path]
    for path in SYSTEM_FILES:
        rules += ["--ro-bind-try", path, path]
    return rules


def scratch_rules():
    """After --proc /proc and --dev /dev: what a run may write besides its
    folder, bounded, and the kernel's settings read-only."""
    return ["--ro-bind", "/proc/sys", "/proc/sys",
            "--size", str(SCRATCH_SIZE), "--perms", "1777", "--tmpfs", "/tmp",
            "--size", str(SCRATCH_SIZE), "--perms", "1777", "--tmpfs", "/dev/shm"]


def common_rules(system):
    """What every sandbox is but its namespaces and capabilities: the
    namespace's init its command (bwrap's own would be left a zombie of
    the machine's init at the sandbox's end), killed when the checker
    dies, a session of its own (no way to the checker's terminal), no
    environment; the system's folders, a /proc and /dev of its own, the
    scratch."""
    return ["--as-pid-1", "--die-with-parent", "--new-session", "--clearenv",
            *system_rules(system), "--proc", "/proc", "--dev", "/dev", *scratch_rules()]


def base_rules(system, disable_userns):
    """What every sandbox is when the checker is not root: every namespace
    of its own (no network, no other process, a user namespace, in which
    no further one can be made where bwrap knows --disable-userns), no
    capability, and common_rules()."""
    rules = ["--unshare-all", "--unshare-user"]
    if disable_userns:
        rules.append("--disable-userns")
    return [*rules, "--cap-drop", "ALL", *common_rules(system)]


def root_namespace_rules(filter_fd):
    """bwrap run by root: no user namespace (its root would be root),
    every other namespace, the launcher left the two capabilities it
    needs to become the runs' user, and the filter against user namespaces
    read from `filter_fd` (None on a machine with no filter here)."""
    rules = ["--unshare-ipc", "--unshare-pid", "--unshare-net", "--unshare-uts",
             "--unshare-cgroup-try", "--cap-drop", "ALL",
             "--cap-add", "CAP_SETUID", "--cap-add", "CAP_SETGID"]
    if filter_fd is not None:
        rules += ["--seccomp", str(filter_fd)]
    return rules


def copied_in(path, folder, shared):
    """Whether a readable path is given to the sandbox apart from its
    folder: one within a shared folder is there already."""
    return not (shared and under(path, (folder,)))


def folder_rules(folder, readable, hidden, shared):
    """The version's folder (see the module's words), the readable paths
    (Readable values) and the hidden ones (files that exist). A readable
    file is copied in, with the mode 0555: the runs' user may not be the
    one who may read it outside (root's folders), and the copy is all a
    run can reach of it."""
    rules = parents_rules(folder)
    rules += ["--bind", folder, folder] if shared else \
        ["--size", str(SCRATCH_SIZE), "--perms", "1777", "--tmpfs", folder]
    for item in readable:
        if not copied_in(item.path, folder, shared):
            continue
        rules += parents_rules(item.path)
        if item.is_folder:
            rules += ["--ro-bind", item.path, item.path]
        else:
            rules += ["--perms", "0555", "--ro-bind-data", str(item.fd), item.path]
    paths = [item.path for item in readable]
    for path in hidden:
        if path not in paths:
            rules += ["--ro-bind", os.devnull, path]
    return rules


def parents_rules(path):
    """The folders above `path`, made open to all: bwrap run by root makes
    them closed to all but root, which the runs are not then."""
    rules = []
    parent = os.path.dirname(path)
    while parent not in ("/", ""):
        rules = ["--perms", "0755", "--dir", parent] + rules
        parent = os.path.dirname(parent)
    return rules


# ---------------------------------------------------------------- the commands

@dataclasses.dataclass(frozen=True)
class LauncherSandbox:
    """What the launcher's sandbox is made of: the tools, the rules of its
    namespaces and folder, and the launcher's arguments."""
    bwrap: str
    python: str
    namespace_rules: list
    folder_rules: list
    launcher_fd: int          # the launcher's file, to be copied in
    folder: str               # its working folder
    socket_fd: int            # its end of the socket to the checker
    pid_namespace: str        # the checker's, as /proc/self/ns/pid names it
    user: object              # the RunUser under root, else None
    limits: Limits

    def command(self):
        return [self.bwrap, *self.namespace_rules, *self.folder_rules,
                "--perms", "0444", "--ro-bind-data", str(self.launcher_fd), LAUNCHER_INSIDE,
                "--chdir", self.folder,
                "--", self.python, "-I", "-S", "-B", LAUNCHER_INSIDE,
                str(self.socket_fd), self.pid_namespace,
                *([self.user.launcher_argument()] if self.user else []),
                *(rlimit.launcher_argument()
                  for rlimit in self.limits.rlimits(processes_besides=SANDBOX_PROCESSES))]


def compile_rules(base, here, programs, sources, output_folder):
    """The rules of a compiler's sandbox after the `base` rules: the
    working folder `here`, the `programs` ((the path run, its real path))
    outside the system's folders made visible, the sources read-only, the
    output folder read-write, no environment but PATH, LANG=C and HOME."""
    rules = [*base, "--dir", here]
    for program, real in programs:
        if not under(real, SYSTEM_FOLDERS):
            rules += ["--ro-bind", real, program]
    for source in sources:
        rules += ["--ro-bind", source, source]
    return rules + ["--bind", output_folder, output_folder, "--chdir", here,
                    "--setenv", "PATH", SYSTEM_PATH, "--setenv", "LANG", "C",
                    "--setenv", "HOME", output_folder]


# ---------------------------------------------------------------- the runs' user under root

@dataclasses.dataclass(frozen=True)
class RunUser:
    uid: int
    gid: int

    def launcher_argument(self):
        return f"user={self.uid}:{self.gid}"


RUN_ID_CHOICES = RUN_IDS[1] - RUN_IDS[0]


def run_user(effective_uid, drawn):
    """Under root, a user of the sandbox's own, `drawn` (below
    RUN_ID_CHOICES) picking it: its processes count against its limit of
    processes alone, whatever other sandboxes run. None otherwise (the runs
    are the checker's user)."""
    if effective_uid != 0:
        return None
    return RunUser(RUN_IDS[0] + drawn, RUN_IDS[0] + drawn)


def to_give(owner, group, mode, user):
    """Whether a shared folder (its owner, group and mode) is yet to be
    given to the runs' user: root's, not yet its group's with GIVEN. Those
    the runs made are theirs already."""
    return owner == 0 and (group, mode) != (user.gid, GIVEN)


# ---------------------------------------------------------------- the filter

# seccomp_data: the call's number at 0, the machine at 4, its arguments from 16.
AUDIT_ARCH = {"x86_64": 0xC000_003E, "aarch64": 0xC000_00B7}
CALLS = {  # clone, unshare, setns, clone3
    "x86_64": (56, 272, 308, 435),
    "aarch64": (220, 97, 268, 435),
}
# Memory that no limit of a run counts, kept past the run (System V shared
# memory and message queues) or outside its address space (a memfd): shmget,
# msgget, memfd_create. A stack program needs none of them.
UNBOUNDED_MEMORY_CALLS = {
    "x86_64": (29, 68, 319),
    "aarch64": (194, 186, 279),
}
X32_CALLS = 0x4000_0000   # x86_64's x32 calls have this bit
CLONE_NEWUSER = 0x1000_0000
LOAD, JUMP_EQUAL, JUMP_AT_LEAST, JUMP_BITS, RETURN = 0x20, 0x15, 0x35, 0x45, 0x06
ALLOW = 0x7FFF_0000
ERRNO = 0x0005_0000


def run_filter(machine):
    """The seccomp program (struct sock_filter[]) for the machine (as
    platform.machine() names it) that refuses unshare() and setns()
    (EPERM), a clone() that makes a user namespace (EPERM), clone3()
    (ENOSYS: the C library then uses clone()), the calls of memory that no
    limit counts (EPERM) and every call of another machine's calls
    (ENOSYS); None on a machine not known here."""
    if machine not in CALLS:
        return None
    clone, unshare, setns, clone3 = CALLS[machine]
    unbounded = [(None, JUMP_EQUAL, "refused", None, call)
                 for call in UNBOUNDED_MEMORY_CALLS[machine]]
    # (code, where to if true, where to if false, k): a label, or None for the next.
    program = [
        ("start", LOAD, None, None, 4),
        (None, JUMP_EQUAL, "native", None, AUDIT_ARCH[machine]),
        (None, RETURN, None, None, ERRNO | errno.ENOSYS),
        ("native", LOAD, None, None, 0),
        (None, JUMP_AT_LEAST, "absent", None, X32_CALLS),
        (None, JUMP_EQUAL, "refused", None, unshare),
        (None, JUMP_EQUAL, "refused", None, setns),
        *unbounded,
        (None, JUMP_EQUAL, "absent", None, clone3),
        (None, JUMP_EQUAL, None, "allowed", clone),
        (None, LOAD, None, None, 16),                 # clone's flags (their low half)
        (None, JUMP_BITS, "refused", None, CLONE_NEWUSER),
        ("allowed", RETURN, None, None, ALLOW),
        ("refused", RETURN, None, None, ERRNO | errno.EPERM),
        ("absent", RETURN, None, None, ERRNO | errno.ENOSYS),
    ]
    at = {label: index for index, (label, *_) in enumerate(program) if label}

    def skip(index, label):  # BPF's jumps count the instructions skipped
        return 0 if label is None else at[label] - index - 1
    return b"".join(struct.pack("=HBBI", code, skip(i, true), skip(i, false), k)
                    for i, (_, code, true, false, k) in enumerate(program))
