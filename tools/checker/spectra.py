"""What a run of a version's build for places went through, as the build
reads it and the ranking takes it: the student's lines that ran (Line),
and where the run was when a signal ended it (a Stop of Frames). These
are values only: coverage_build.py makes them, ranking.py reads them.
"""
import dataclasses
import signal


@dataclasses.dataclass(frozen=True)
class Line:
    """A line of a source file: its resolved path and its number (from 1)."""
    file: str
    number: int


@dataclasses.dataclass(frozen=True)
class Frame:
    """A frame of the stack where a signal came, in the student's files."""
    file: str
    line: int
    function: str


@dataclasses.dataclass(frozen=True)
class Stop:
    """Where a run was when a signal ended it: the signal, and the frames
    of the student's own files, the innermost first."""
    signal: signal.Signals
    frames: tuple = ()  # of Frame


@dataclasses.dataclass(frozen=True)
class Spectrum:
    """What one run of an instrumented version went through: the student's
    lines that ran, and where it was when a signal ended it (None when it
    ended by itself, or was killed by SIGKILL). `counted` is False when the
    run left no counts (killed by SIGKILL, or never started); `trouble`
    says what it left in their place (a FIFO, a link, nonsense), in words
    that follow "a run of the build left". `functions` is the build's table
    of the lines that can run, each with its function, shared by every
    Spectrum of one build."""
    lines: frozenset  # of Line
    stop: object = None  # a Stop, or None
    counted: bool = True
    functions: dict = dataclasses.field(default_factory=dict, compare=False, hash=False,
                                        repr=False)  # Line -> the function it is in
    trouble: str = ""  # why what the run left was not read: its places cannot be trusted
