"""The removal of a folder that a version has written in, whatever it made
of it: a chain of folders of any depth, a folder without permissions, a
FIFO, a link. remove_folder() never raises: what it cannot remove (a file
made immutable, which only root can make) it says in one line on standard
error, and the check goes on.

No recursion, and no link followed: the folders inside the one removed are
moved up into it (a rename within one file system), so that a chain of any
depth is taken apart a level a pass, with two folders open at a time.
shutil.rmtree recurses (RecursionError past a thousand levels) and gives up
on a folder that a version has made unreadable.
"""
import contextlib
import errno
import os
import secrets
import stat
import sys
import time

TRIES = 25    # a child killed a moment ago may still add a file to the folder
PAUSE = 0.02  # seconds between the tries
HOIST_TRIES = 25  # names tried for a folder moved up, when one is taken
AS_FOLDER = os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC
OPEN = stat.S_IRWXU  # what the owner needs to list a folder, and to remove from it
GONE = (errno.ENOENT, errno.ESTALE)  # removed meanwhile: another checker's sweep
TAKEN = (errno.EEXIST, errno.ENOTEMPTY, errno.EISDIR, errno.ENOTDIR)  # a name in use


def remove_folder(folder):
    """Removes the folder and all in it, tried again a few times; True when
    it is gone. What is left is said in one line on standard error."""
    for attempt in range(TRIES):
        removal = Removal(folder)
        try:
            removal.run()
        except OSError as error:  # the system failed us: said, as what is left
            removal.could_not(folder, error)
        if not removal.left:
            return True
        if attempt + 1 < TRIES:
            time.sleep(PAUSE)
    from .sentences import printable  # here: sentences imports runs, which imports this module
    with contextlib.suppress(OSError, ValueError):
        # The names are the version's: they reach the terminal escaped.
        print(printable(f"compare.py: could not remove all of {folder}: {removal.left} left, "
                        f"the first {removal.first}"), file=sys.stderr, flush=True)
    return False


class Removal:
    """One attempt at removing a folder: what it could not remove (a count,
    and the first in words) and how much it has done."""

    def __init__(self, folder):
        self.folder = folder
        self.left = 0
        self.first = ""
        self.done = 0          # entries removed or moved: a pass that does none is the last
        self.given_up = set()  # the names in the folder that cannot be removed
        self.prefix = f".removing-{secrets.token_hex(4)}-"  # two sweeps at once do not meet
        self.moved = 0

    def could_not(self, path, error):
        if not self.first:
            self.first = f"{path}: {error.strerror or error}"
        self.left += 1

    def run(self):
        try:
            found = os.lstat(self.folder)
        except OSError as error:
            if error.errno not in GONE:
                self.could_not(self.folder, error)
            return
        if not stat.S_ISDIR(found.st_mode):
            self.unlink(self.folder, None, self.folder)
            return
        self.open_up(self.folder, None, self.folder)
        while self.clear_a_level():
            pass
        try:
            os.rmdir(self.folder)
        except OSError as error:
            if error.errno not in GONE and not self.left:
                self.could_not(self.folder, error)

    def clear_a_level(self):
        """Removes each entry of the folder: a file at once, a folder once its
        own folders are moved up into the folder and its files removed.
        Whether anything was done: another pass finds the folders moved up."""
        try:
            top = os.open(self.folder, AS_FOLDER)
        except OSError as error:
            if error.errno not in GONE:
                self.could_not(self.folder, error)
            return False
        done = self.done
        try:
            for name, is_folder in entries(top):
                if name in self.given_up:
                    continue
                path = os.path.join(self.folder, name)
                removed = self.empty_and_remove(top, name, path) if is_folder \
                    else self.unlink(name, top, path)
                if removed is False:
                    self.given_up.add(name)
        finally:
            os.close(top)
        return self.done > done

    def empty_and_remove(self, top, name, path):
        """Empties the folder `name` of `top` (its files removed, its folders
        moved up into `top`) and removes it: True; False when it cannot be;
        None when it is to be tried again."""
        before = self.left
        self.open_up(name, top, path)
        try:
            inner = os.open(name, AS_FOLDER, dir_fd=top)
        except OSError as error:
            if error.errno in GONE:
                return None
            self.could_not(path, error)
            return False
        try:
            for child, is_folder in entries(inner):
                if is_folder:
                    self.move_up(inner, child, top, os.path.join(path, child))
                else:
                    self.unlink(child, inner, os.path.join(path, child))
        finally:
            os.close(inner)
        try:
            os.rmdir(name, dir_fd=top)
        except OSError as error:
            if error.errno in GONE:
                return None
            if self.left > before:  # what it holds cannot be removed: it stays
                return False
            if error.errno not in (errno.ENOTEMPTY, errno.EEXIST):
                self.could_not(path, error)
                return False
            return None  # a file added meanwhile: the next pass takes it
        self.done += 1
        return True

    def move_up(self, inner, child, top, path):
        """Moves the folder `child` of `inner` up into `top`, under a new
        name. Moving a folder rewrites its "..": it must be open to its owner."""
        self.open_up(child, inner, path)
        for _ in range(HOIST_TRIES):
            self.moved += 1
            try:
                os.rename(child, f"{self.prefix}{self.moved}", src_dir_fd=inner, dst_dir_fd=top)
            except OSError as error:
                if error.errno in GONE:
                    return
                if error.errno in TAKEN:
                    continue
                self.could_not(path, error)
                return
            self.done += 1
            return
        self.could_not(path, FileExistsError(errno.EEXIST, "no free name to move it to"))

    def open_up(self, name, parent, path):
        """Gives the owner every permission on the folder `name` (of the
        folder open as `parent`, or a path when that is None): a version may
        have taken them away. As root it matters not; as anyone else it does."""
        try:
            mode = os.stat(name, dir_fd=parent, follow_symlinks=False).st_mode
            if stat.S_ISDIR(mode) and mode & OPEN != OPEN:
                os.chmod(name, stat.S_IMODE(mode) | OPEN, dir_fd=parent, follow_symlinks=False)
        except (NotImplementedError, ValueError):
            pass  # no chmod that follows no link here: what is left is said
        except OSError as error:
            if error.errno not in GONE and error.errno != errno.EPERM:
                self.could_not(path, error)

    def unlink(self, name, parent, path):
        """Removes a file, a link, a FIFO or a socket, never opened: True;
        False when it cannot be (a file made immutable); None when it has
        gone, or is a folder now (the next pass takes it)."""
        try:
            os.unlink(name, dir_fd=parent)
        except OSError as error:
            if error.errno in GONE or error.errno == errno.EISDIR:
                return None
            self.could_not(path, error)
            return False
        self.done += 1
        return True


def entries(descriptor):
    """The names in the folder open as `descriptor`, each with whether it
    is a folder (not a link to one)."""
    with os.scandir(descriptor) as found:
        return [(entry.name, is_folder(entry)) for entry in found]


def is_folder(entry):
    try:
        return entry.is_dir(follow_symlinks=False)
    except OSError:
        return False  # gone, or unknown: unlinking it says which
