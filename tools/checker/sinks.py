"""Where a run's standard output goes as it arrives, one of two sinks:

  - Whole keeps it all, up to a limit (ours, and the tests' runs);
  - Watch compares it with ours, byte by byte and word by word, and keeps
    only the lines a report shows from where the two part, each way (a
    version's runs: whatever it prints, little is kept).

Each takes the output chunk by chunk and says, by an Ending, when the run
has shown all it can; neither knows of processes.

The words of an output are what the behaviour is judged on: split on any
white space (blanks, tabs, line ends, blank lines), each lowercased. Ours
is read so once a session (OursWords.of), and a version's output only once
its bytes have parted from ours (until then its words are ours'), chunk by
chunk, a word cut between two chunks read whole (Words). A run is stopped
early only once both have parted and both tails are kept: a version that
ends its lines with \r\n runs to its end, to be judged on its words.
"""
import bisect
import dataclasses
import functools
import itertools
import re

from .outcomes import Ending, OUTPUT_LIMIT

LINES_AFTER = 3      # lines of a version's output kept from the line where it parts from ours
KEEP_AFTER = 4096    # bytes kept past the parting point at most: a line can be endless
WHITE = b" \t\n\r\x0b\x0c"  # the white space that bytes.split() splits on
WORD = re.compile(rb"[^ \t\n\r\x0b\x0c]+")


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
    words: object = None  # the Words of its output, once its bytes have parted from ours

    def take(self, chunk):
        """Takes a chunk of output; the Ending once enough is kept to show,
        of both partings."""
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
            self.words.take(chunk)
        if not (self.enough() and self.words.kept):
            return None
        return Ending.PARTED if self.words.parted.at < len(self.expected) else Ending.PAST_END

    def part(self, at, rest):
        self.parted = at
        self.tail = bytearray(self.expected[line_start(self.expected, at):at]) + rest
        self.words = Words.resumed(OursWords.of(self.expected), self.expected, at)
        self.words.take(rest)
        self.enough()

    def whole_in_words(self):
        """Whether its words so far are ours whole, and nothing else."""
        if self.parted is None:
            return self.matched == len(self.expected)
        return self.words.parted is None and self.words.matched == len(self.words.ours.joined)

    def words_parted(self):
        """Where its words part from ours (a WordsParted), None where they do not."""
        return self.words.parted_at() if self.words is not None else None

    def enough(self):
        """Whether the tail holds all it shows; it is cut to that."""
        return cut_to_shown(self.tail)

    def snapshot(self):
        """A copy, as the output stands: what a held prompt's report shows."""
        return dataclasses.replace(self, tail=None if self.tail is None else bytearray(self.tail),
                                   words=None if self.words is None else self.words.copy())

    def finish(self):
        """The output has ended: a last \\r is output too, and an output
        shorter than ours parts where it ends."""
        if self.carry:
            carry, self.carry, self.text_mode = self.carry, b"", False
            self.take(carry)
        if self.parted is None and self.matched < len(self.expected):
            self.part(self.matched, b"")
        if self.words is not None:
            self.words.finish()


def cut_to_shown(tail):
    """Whether the tail (a bytearray) holds all a report shows: LINES_AFTER
    lines, or KEEP_AFTER bytes; it is cut to that."""
    end = -1
    for _ in range(LINES_AFTER):
        end = tail.find(b"\n", end + 1)
        if end < 0:
            break
    else:
        del tail[end + 1:]
        return True
    if len(tail) >= KEEP_AFTER:
        del tail[KEEP_AFTER:]
        return True
    return False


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


# ---------------------------------------------------------------- the words

@functools.lru_cache(maxsize=64)
def ours_words(expected):
    """Our output's words, read once a session: every version's run of the
    session is compared with the same bytes."""
    found = [(match.start(), match.end() - match.start()) for match in WORD.finditer(expected)]
    starts = tuple(start for start, _ in found)
    lengths = tuple(length for _, length in found)
    joined_starts = tuple(itertools.accumulate((length + 1 for length in lengths[:-1]),
                                               initial=0)) if found else ()
    return OursWords(b" ".join(expected.lower().split()), starts, lengths, joined_starts)


@dataclasses.dataclass(frozen=True)
class OursWords:
    """Our output as words: each lowercased, joined by one blank
    (`joined`), and where each starts in our bytes and in `joined`."""
    joined: bytes
    starts: tuple
    lengths: tuple
    joined_starts: tuple

    of = staticmethod(ours_words)

    def byte_of(self, index, expected, to_next_word):
        """The byte of ours that byte `index` of `joined` stands for: a
        blank between two words is the white space's first byte, or, when
        `to_next_word`, the next word's first; past the last word, the end."""
        if index >= len(self.joined):
            return len(expected)
        word = bisect.bisect_right(self.joined_starts, index) - 1
        offset = index - self.joined_starts[word]
        if offset < self.lengths[word]:
            return self.starts[word] + offset
        return self.starts[word + 1] if to_next_word else self.starts[word] + self.lengths[word]

    def end_of_words(self, index, expected):
        """The byte of ours just past its words up to byte `index` of
        `joined`: where a version whose words end there stopped."""
        if index and self.joined[index - 1:index] == b" ":
            index -= 1
        return self.byte_of(index - 1, expected, False) + 1 if index else 0


@dataclasses.dataclass(frozen=True)
class WordsParted:
    """Where a version's words part from ours: the byte of ours (`at`:
    the end of ours when it went on past it), the byte of its own output,
    its line there (its start, its number from 0), its output from that
    line's start, LINES_AFTER lines at most, and whether it printed a word
    past the point where they part (else its words ended there)."""
    at: int
    yours_at: int
    yours_line_start: int
    yours_line: int
    tail: bytes
    went_on: bool


@dataclasses.dataclass
class Words:
    """A version's output read as words, chunk by chunk, against ours: how
    much of ours' `joined` its words so far are (`matched`), and, once they
    part, where. It keeps its output from the line where they could part
    next (`window`, from byte `window_at`), and from where they part the
    tail a report shows."""
    ours: OursWords
    expected: bytes
    seen: int = 0            # bytes of its output taken
    matched: int = 0
    started: bool = False    # a word of it has been read
    in_word: bool = False    # its output so far ends within a word
    blank_at: object = None  # where the white space after its last word starts
    window: bytearray = dataclasses.field(default_factory=bytearray)
    window_at: int = 0
    window_line: int = 0     # the line breaks before the window
    parted: object = None    # a WordsParted, its tail still growing
    tail: bytearray = None
    kept: bool = False       # the tail holds all it shows

    @classmethod
    def resumed(cls, ours, expected, at):
        """The words of an output that is ours' first `at` bytes so far."""
        words = cls(ours, expected, seen=at)
        count = bisect.bisect_left(ours.starts, at)
        if count:
            last = count - 1
            end = ours.starts[last] + ours.lengths[last]
            words.started, words.in_word = True, end >= at
            words.matched = ours.joined_starts[last] + min(at, end) - ours.starts[last]
            words.blank_at = None if words.in_word else end
        start = words.earliest_line_start(expected, 0)
        words.window, words.window_at = bytearray(expected[start:at]), start
        words.window_line = expected.count(b"\n", 0, start)
        return words

    def copy(self):
        return dataclasses.replace(self, window=bytearray(self.window),
                                   tail=None if self.tail is None else bytearray(self.tail))

    def earliest_line_start(self, text, text_at):
        """Where, in `text` (the output from byte `text_at`), the line starts
        where the words could part next: that of the blank after the last
        word, or of the next byte (KEEP_AFTER bytes before it at most)."""
        point = self.blank_at if self.blank_at is not None else self.seen
        start = text.rfind(b"\n", 0, point - text_at) + 1 + text_at
        return max(start, point - KEEP_AFTER, text_at)

    def take(self, chunk):
        """Takes a chunk of the version's output."""
        if not chunk:
            return
        if self.parted is not None:
            if not self.kept:
                self.tail += chunk
                self.enough()
            self.seen += len(chunk)
            return
        self.window += chunk
        self.compare(chunk)
        self.seen += len(chunk)
        if self.parted is None:
            start = self.earliest_line_start(self.window, self.window_at)
            cut = start - self.window_at
            self.window_line += self.window.count(b"\n", 0, cut)
            del self.window[:cut]
            self.window_at = start

    def compare(self, chunk):
        """Reads the chunk's words against ours, as they follow the words before."""
        words = chunk.lower().split()
        if not words:
            if self.in_word:
                self.in_word, self.blank_at = False, self.seen
            return
        blank_first = chunk[0] in WHITE
        blank = self.started and (blank_first or not self.in_word)
        blank_at = self.seen if self.in_word else self.blank_at
        piece = (b" " if blank else b"") + b" ".join(words)
        ours = self.ours.joined[self.matched:self.matched + len(piece)]
        if piece != ours:
            at = common_length(piece, ours)
            ours_ended = self.matched + at >= len(self.ours.joined)
            self.part(self.matched + at, self.byte_in(chunk, blank, blank_at, at, ours_ended),
                      went_on=True)
            return
        self.matched += len(piece)
        self.started = True
        self.in_word = chunk[-1] not in WHITE
        self.blank_at = None if self.in_word else self.seen + len(chunk.rstrip(WHITE))

    def byte_in(self, chunk, blank, blank_at, index, to_next_word):
        """The byte of the output that byte `index` of the chunk's joined
        words stands for (`blank`: they start with the blank before its
        first word, at byte `blank_at`); a blank is its white space's first
        byte or, `to_next_word`, the next word's first."""
        found = WORD.finditer(chunk)
        if blank:
            if index == 0:
                return self.seen + next(found).start() if to_next_word else blank_at
            index -= 1
        for match in found:
            length = match.end() - match.start()
            if index < length:
                return self.seen + match.start() + index
            index -= length + 1
            if index < 0:  # the blank after this word: another follows it
                return self.seen + next(found).start() if to_next_word \
                    else self.seen + match.end()
        raise AssertionError("a byte past the chunk's words")

    def part(self, index, yours_at, went_on):
        at = self.ours.byte_of(index, self.expected, to_next_word=False) if went_on \
            else self.ours.end_of_words(index, self.expected)
        offset = yours_at - self.window_at
        start = self.window.rfind(b"\n", 0, offset) + 1
        line = self.window_line + self.window.count(b"\n", 0, start)
        self.parted = WordsParted(at, yours_at, self.window_at + start, line, b"", went_on)
        self.tail = bytearray(self.window[start:])
        self.window = bytearray()
        self.enough()

    def enough(self):
        """Whether the tail holds all it shows, the words parted (it is cut to that)."""
        if self.parted is not None and not self.kept:
            self.kept = cut_to_shown(self.tail)
        return self.kept

    def finish(self):
        """The output has ended: words of ours left part where it ends."""
        if self.parted is None and self.matched < len(self.ours.joined):
            yours_at = self.blank_at if self.blank_at is not None else self.seen
            self.part(self.matched, yours_at, went_on=False)

    def parted_at(self):
        if self.parted is None:
            return None
        return dataclasses.replace(self.parted, tail=bytes(self.tail))
