"""Where a run's standard output goes as it arrives, one of two sinks:

  - Whole keeps it all, up to a limit (ours, and the tests' runs);
  - Watch compares it byte by byte with ours, and keeps only the lines a
    report shows from where the two part (a version's runs: whatever it
    prints, little is kept).

Each takes the output chunk by chunk and says, by an Ending, when the run
has shown all it can; neither knows of processes.
"""
import dataclasses

from .outcomes import Ending, OUTPUT_LIMIT

LINES_AFTER = 3      # lines of a version's output kept from the line where it parts from ours
KEEP_AFTER = 4096    # bytes kept past the parting point at most: a line can be endless


@dataclasses.dataclass
class Whole:
    """An output kept whole, up to `limit` bytes."""
    limit: int = OUTPUT_LIMIT
    kept: bytearray = dataclasses.field(default_factory=bytearray)
    parted = None  # a whole output is compared with nothing

    @property
    def matched(self):
        return len(self.kept)

    def take(self, chunk):
        """Takes a chunk of output; the Ending once it has grown too long."""
        self.kept += chunk
        return Ending.TOO_LONG if len(self.kept) > self.limit else None

    def finish(self):
        pass


@dataclasses.dataclass
class Watch:
    """A version's output compared with ours as it arrives."""
    expected: bytes
    text_mode: bool
    matched: int = 0     # bytes so far the same as ours
    parted: object = None
    tail: bytearray = None
    carry: bytes = b""   # a \r at the end of a chunk, in text mode: \n may follow

    def take(self, chunk):
        """Takes a chunk of output; the Ending once enough is kept to show."""
        if self.text_mode:
            chunk = self.carry + chunk
            self.carry = b"\r" if chunk.endswith(b"\r") else b""
            chunk = chunk[:len(chunk) - len(self.carry)].replace(b"\r\n", b"\n")
        if self.parted is None:
            ours = self.expected[self.matched:self.matched + len(chunk)]
            if chunk == ours:
                self.matched += len(chunk)
                return None
            at = common_length(chunk, ours)
            self.part(self.matched + at, chunk[at:])
        else:
            self.tail += chunk
        if not self.enough():
            return None
        return Ending.PARTED if self.parted < len(self.expected) else Ending.PAST_END

    def part(self, at, rest):
        self.parted = at
        self.tail = bytearray(self.expected[line_start(self.expected, at):at]) + rest
        self.enough()

    def enough(self):
        """Whether the tail holds all it shows; it is cut to that."""
        end = -1
        for _ in range(LINES_AFTER):
            end = self.tail.find(b"\n", end + 1)
            if end < 0:
                break
        else:
            del self.tail[end + 1:]
            return True
        if len(self.tail) >= KEEP_AFTER:
            del self.tail[KEEP_AFTER:]
            return True
        return False

    def snapshot(self):
        """A copy, as the output stands: what a held prompt's report shows."""
        return dataclasses.replace(self, tail=None if self.tail is None else bytearray(self.tail))

    def finish(self):
        """The output has ended: a last \\r is output too, and an output
        shorter than ours parts where it ends."""
        if self.carry:
            carry, self.carry, self.text_mode = self.carry, b"", False
            self.take(carry)
        if self.parted is None and self.matched < len(self.expected):
            self.part(self.matched, b"")


def line_start(text, at):
    """Where the line that holds byte `at` of `text` starts."""
    return text.rfind(b"\n", 0, at) + 1


def common_length(a, b):
    """The length of the longest start that a and b share."""
    low, high = 0, min(len(a), len(b))
    while low < high:  # halves the range: a chunk is compared in a few slices
        middle = (low + high + 1) // 2
        if a[low:middle] == b[low:middle]:
            low = middle
        else:
            high = middle - 1
    return low
