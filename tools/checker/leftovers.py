"""What a run of a version left in its folder (the counts and the backtrace
of a build for places), read by the checker outside any sandbox: the run
made those files, and may have made them anything. A file is read only
when it is a regular file of the folder itself: no link is followed (it
could lead to /dev/zero, or to a file of the teacher's), no FIFO is
waited on (its open would never end), no device is opened, and no more
than a bound of bytes is read. What is refused is said in words, for the
report's one line of why there are no places.
"""
import dataclasses
import errno
import os
import stat

FOLDER_FLAGS = os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC
# O_NONBLOCK: a FIFO put in the file's place between the look and the open
# opens at once, and is then refused as not a file.
FILE_FLAGS = os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC

KINDS = ((stat.S_ISLNK, "a link"), (stat.S_ISFIFO, "a FIFO (a named pipe)"),
         (stat.S_ISCHR, "a device"), (stat.S_ISBLK, "a device"), (stat.S_ISSOCK, "a socket"),
         (stat.S_ISDIR, "a folder"))


class Refused(Exception):
    """The run's folder itself cannot be read as the checker made it."""


@dataclasses.dataclass(frozen=True)
class Left:
    """A file the run left: its bytes (None when it left none), or why it
    is not read."""
    data: object = None
    refused: str = ""


def kind_of(mode):
    return next((kind for test, kind in KINDS if test(mode)), "not a regular file")


class Folder:
    """A run's folder, opened once without following a link, its files
    read through it (a folder the run put in its place is not followed
    either)."""

    def __init__(self, path):
        try:
            self.fd = os.open(path, FOLDER_FLAGS)
        except FileNotFoundError:
            raise Refused("is gone") from None
        except OSError as error:
            if error.errno in (errno.ELOOP, errno.ENOTDIR):
                raise Refused("is not a folder: the run put something else in its place") \
                    from None
            raise Refused(f"cannot be read: {error.strerror}") from None

    def __enter__(self):
        return self

    def __exit__(self, *_):
        os.close(self.fd)

    def read(self, name, most_bytes):
        """The Left of the file `name`: its bytes when it is a regular file
        of most_bytes at most, else why not."""
        try:
            found = os.stat(name, dir_fd=self.fd, follow_symlinks=False)
        except FileNotFoundError:
            return Left()
        except OSError as error:
            return Left(refused=f"cannot be read: {error.strerror}")
        if not stat.S_ISREG(found.st_mode):
            return Left(refused=f"is {kind_of(found.st_mode)}, not a file")
        try:
            fd = os.open(name, FILE_FLAGS, dir_fd=self.fd)
        except OSError as error:
            return Left(refused=f"cannot be read: {error.strerror}")
        try:
            opened = os.fstat(fd)
            if not stat.S_ISREG(opened.st_mode):
                return Left(refused=f"is {kind_of(opened.st_mode)}, not a file")
            if opened.st_size > most_bytes:
                return Left(refused=f"is larger than {most_bytes} bytes")
            data = _read_at_most(fd, most_bytes + 1)
        except OSError as error:
            return Left(refused=f"cannot be read: {error.strerror}")
        finally:
            os.close(fd)
        if len(data) > most_bytes:  # it grew since fstat
            return Left(refused=f"is larger than {most_bytes} bytes")
        return Left(data)


def _read_at_most(fd, size):
    pieces, left = [], size
    while left > 0:
        piece = os.read(fd, min(left, 1 << 16))
        if not piece:
            break
        pieces.append(piece)
        left -= len(piece)
    return b"".join(pieces)
