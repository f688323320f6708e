"""What a run's sandbox (sandbox.py) is made of, beyond its namespaces:
bubblewrap's rules for its files and scratch, and who its runs are.

  - scratch_rules(): /tmp and /dev/shm, each a tmpfs of SCRATCH_SIZE, and
    the kernel's settings (/proc/sys) read-only; /sys is not there at all.
  - folder_rules(): the version's folder, a tmpfs of SCRATCH_SIZE of its
    own (gone with the sandbox: nothing a run writes reaches the disk or
    needs removing), or the checker's folder itself when the checker is to
    read what the runs write there (the places' counts); the readable
    files copied in, executable, at their paths; paths hidden (an empty
    file over each).
  - RunUser: under root, the unprivileged user (a uid and gid of its own
    for each sandbox) that the launcher becomes before any run, so that
    nothing root may do is open to a version; and the seccomp filter that
    keeps its runs from making user namespaces of their own (where they
    could mount what no limit bounds), which bwrap's --disable-userns
    does where the sandbox is a user namespace. A shared folder stays
    root's, open to the user's group (give_folder()).

A user namespace does not do under root: the uid inside is root's outside,
the owner of every file of /proc. Without root, the sandbox is a user
namespace of the checker's user, and the runs are that user.
"""
import dataclasses
import errno
import os
import platform
import secrets
import stat
import struct

MIB = 1 << 20
SCRATCH_SIZE = 64 * MIB   # bytes of each tmpfs: /tmp, /dev/shm and the version's folder
# The uids and gids of the sandboxes' runs under root: far above any
# system's users (and below 2**31, which some tools take for negative).
RUN_IDS = (0x6000_0000, 0x7000_0000)
# A shared folder's mode under root: root's and the runs' group's, sticky,
# so that a run can neither remove nor rename what the checker made there.
GIVEN = 0o1770
# A folder opened to be given: never through a link, never a FIFO's open.
FOLDER_FLAGS = os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC


def scratch_rules():
    """After --proc /proc and --dev /dev: what a run may write besides its
    folder, bounded, and the kernel's settings read-only."""
    return ["--ro-bind", "/proc/sys", "/proc/sys",
            "--size", str(SCRATCH_SIZE), "--perms", "1777", "--tmpfs", "/tmp",
            "--size", str(SCRATCH_SIZE), "--perms", "1777", "--tmpfs", "/dev/shm"]


def _under(path, folder):
    return path == folder or path.startswith(folder + os.sep)


@dataclasses.dataclass
class Copies:
    """The files that bwrap copies into a sandbox: their descriptors stay
    open until bwrap has started, and are then closed."""
    fds: list = dataclasses.field(default_factory=list)

    def of(self, path):
        """A descriptor of the file, to be given to bwrap."""
        fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
        self.fds.append(fd)
        return fd

    def of_data(self, data):
        reader, writer = os.pipe()
        self.fds.append(reader)
        try:
            os.write(writer, data)  # a filter, a few hundred bytes: within a pipe's buffer
        finally:
            os.close(writer)
        return reader

    def close(self):
        for fd in self.fds:
            os.close(fd)
        self.fds = []


def folder_rules(folder, readable, hidden, shared, copies):
    """The version's folder (see the module's words), the readable paths
    and the hidden ones. A readable file is copied in, with the mode 0555:
    the runs' user may not be the one who may read it outside (root's
    folders), and the copy is all a run can reach of it."""
    rules = _parents_rules(folder)
    rules += ["--bind", folder, folder] if shared else \
        ["--size", str(SCRATCH_SIZE), "--perms", "1777", "--tmpfs", folder]
    for path in readable:
        if shared and _under(path, folder):
            continue
        rules += _parents_rules(path)
        if os.path.isdir(path):
            rules += ["--ro-bind", path, path]
        else:
            rules += ["--perms", "0555", "--ro-bind-data", str(copies.of(path)), path]
    for path in hidden:
        if os.path.lexists(path) and not os.path.isdir(path) and path not in readable:
            rules += ["--ro-bind", os.devnull, path]
    return rules


def _parents_rules(path):
    """The folders above `path`, made open to all: bwrap run by root makes
    them closed to all but root, which the runs are not then."""
    rules = []
    parent = os.path.dirname(path)
    while parent not in ("/", ""):
        rules = ["--perms", "0755", "--dir", parent] + rules
        parent = os.path.dirname(parent)
    return rules


# ---------------------------------------------------------------- the runs' user under root

@dataclasses.dataclass(frozen=True)
class RunUser:
    uid: int
    gid: int

    @classmethod
    def for_sandbox(cls):
        """Under root, a user of the sandbox's own: its processes count
        against its limit of processes alone, whatever other sandboxes
        run. None otherwise (the runs are the checker's user)."""
        if os.geteuid() != 0:
            return None
        number = RUN_IDS[0] + secrets.randbelow(RUN_IDS[1] - RUN_IDS[0])
        return cls(number, number)

    def launcher_argument(self):
        return f"user={self.uid}:{self.gid}"

    def namespace_rules(self, copies):
        """bwrap run by root: no user namespace (its root would be root),
        every other namespace, the launcher left the two capabilities it
        needs to become the user, and the filter against user namespaces."""
        rules = ["--unshare-ipc", "--unshare-pid", "--unshare-net", "--unshare-uts",
                 "--unshare-cgroup-try", "--cap-drop", "ALL",
                 "--cap-add", "CAP_SETUID", "--cap-add", "CAP_SETGID"]
        program = no_user_namespaces()
        if program is not None:
            rules += ["--seccomp", str(copies.of_data(program))]
        return rules

    def give_folder(self, folder):
        """A shared folder writable by the user, yet root's: its group the
        user's and its mode 01770, and so each folder that the checker (root)
        made in it since. Root stays the owner: the checker's tools, root
        without a capability in a sandbox of their own (the coverage tool),
        read what the runs leave there, which in a folder of the user's,
        0700, they could not; and a run cannot change these folders' modes.
        Each is opened without following links: a run's link is its own."""
        try:
            fd = os.open(folder, FOLDER_FLAGS)
        except OSError:
            return
        try:
            self._give(fd)
            for entry in os.scandir(fd):
                if entry.is_dir(follow_symlinks=False):
                    self._give_entry(fd, entry.name)
        except OSError:
            pass  # a run removed it meanwhile
        finally:
            os.close(fd)

    def _give_entry(self, parent, name):
        try:
            fd = os.open(name, FOLDER_FLAGS, dir_fd=parent)
        except OSError:
            return  # a run's link, or gone
        try:
            self._give(fd)
        finally:
            os.close(fd)

    def _give(self, fd):
        """The folder open at `fd` given, if it is root's: those the runs
        made are theirs already."""
        info = os.fstat(fd)
        if info.st_uid == 0 and (info.st_gid, stat.S_IMODE(info.st_mode)) != (self.gid, GIVEN):
            os.fchown(fd, -1, self.gid)
            os.fchmod(fd, GIVEN)


# ---------------------------------------------------------------- the filter

# seccomp_data: the call's number at 0, the machine at 4, its arguments from 16.
AUDIT_ARCH = {"x86_64": 0xC000_003E, "aarch64": 0xC000_00B7}
CALLS = {  # clone, unshare, setns, clone3
    "x86_64": (56, 272, 308, 435),
    "aarch64": (220, 97, 268, 435),
}
X32_CALLS = 0x4000_0000   # x86_64's x32 calls have this bit
CLONE_NEWUSER = 0x1000_0000
LOAD, JUMP_EQUAL, JUMP_AT_LEAST, JUMP_BITS, RETURN = 0x20, 0x15, 0x35, 0x45, 0x06
ALLOW = 0x7FFF_0000
ERRNO = 0x0005_0000


def no_user_namespaces(machine=None):
    """The seccomp program (struct sock_filter[]) that refuses unshare()
    and setns() (EPERM), a clone() that makes a user namespace (EPERM),
    clone3() (ENOSYS: the C library then uses clone()), and every call of
    another machine's calls (ENOSYS); None on a machine not known here."""
    machine = machine or platform.machine()
    if machine not in CALLS:
        return None
    clone, unshare, setns, clone3 = CALLS[machine]
    # (code, where to if true, where to if false, k): a label, or None for the next.
    program = [
        ("start", LOAD, None, None, 4),
        (None, JUMP_EQUAL, "native", None, AUDIT_ARCH[machine]),
        (None, RETURN, None, None, ERRNO | errno.ENOSYS),
        ("native", LOAD, None, None, 0),
        (None, JUMP_AT_LEAST, "absent", None, X32_CALLS),
        (None, JUMP_EQUAL, "refused", None, unshare),
        (None, JUMP_EQUAL, "refused", None, setns),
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
