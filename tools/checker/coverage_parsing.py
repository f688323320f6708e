"""The texts that the tools of a build for places write, parsed: the
coverage tool's report (gcov's text format, which `llvm-cov gcov` writes
too) cut into a Section a source, with the lines that ran and the
function of each line that can run; the backtrace that places_signals.c
writes when a signal ends a run; and the symbolizer's answer for the
addresses of that backtrace (addr2line's rows, as llvm-symbolizer writes
them with --output-style=GNU). Pure: each takes the text a tool wrote and
returns values; coverage_build.py runs the tools.
"""
import dataclasses
import os
import re
import signal

from .spectra import Frame, Line

MOST_FRAMES = 64              # as places_signals.c writes

COUNT_LINE = re.compile(r"^ *([0-9]+)\*?: *([0-9]+):", re.MULTILINE)
SOURCE_LINE = re.compile(r"^ *-: *0:Source:(.*)$", re.MULTILINE)
DATA_LINE = re.compile(r"^ *-: *0:Data:(.*)$", re.MULTILINE)
FUNCTION_LINE = re.compile(r"^function (.+?) called \d+")
ANY_LINE = re.compile(r"^ *([^ :]+): *([0-9]+):")


# ---------------------------------------------------------------- the coverage tool's text

@dataclasses.dataclass(frozen=True)
class Section:
    """The coverage tool's text for one source: its resolved path, the
    counts file it was read from ("" when the tool does not say), the text."""
    path: str
    data: str
    text: str


def source_sections(text, folder):
    """The Section of each source the text reports; a source named
    relative to `folder`, where the tool ran."""
    marks = list(SOURCE_LINE.finditer(text))
    for index, mark in enumerate(marks):
        end = marks[index + 1].start() if index + 1 < len(marks) else len(text)
        part = text[mark.end():end]
        data = DATA_LINE.search(part)
        path = os.path.normpath(os.path.join(folder, mark.group(1).strip()))
        yield Section(os.path.realpath(path), data.group(1).strip() if data else "", part)


def ran_lines(section):
    """The Lines of the Section whose count is above 0."""
    for match in COUNT_LINE.finditer(section.text):
        if int(match.group(1)) > 0:
            yield Line(section.path, int(match.group(2)))


def line_functions(text, folder, own_files):
    """The function of each line that can run, in the `own_files`, from the
    tool's report of the notes with their functions (-b -m)."""
    functions = {}
    for section in source_sections(text, folder):
        path = section.path
        if path not in own_files:
            continue
        function = ""
        for row in section.text.splitlines():
            named = FUNCTION_LINE.match(row)
            if named:
                function = named.group(1)
                continue
            counted = ANY_LINE.match(row)
            if counted and counted.group(1) != "-":
                functions.setdefault(Line(path, int(counted.group(2))), function)
    return functions


# ---------------------------------------------------------------- a signal's place

@dataclasses.dataclass(frozen=True)
class Backtrace:
    signal: signal.Signals
    addresses: tuple  # of the program's addresses, each at its line (a return address less 1)


@dataclasses.dataclass(frozen=True)
class Address:
    """An address that places_signals.c wrote: in the program (relative to
    its load base) or outside it (a library's)."""
    in_program: bool
    value: int


class Nonsense(ValueError):
    """A backtrace that places_signals.c did not write; says where."""


BACKTRACE_ROW = re.compile(rb"(at|frame) (program|outside) 0x([0-9a-f]{1,16})")


def parse_backtrace(data):
    """The Backtrace that places_signals.c wrote (bytes): its signal, the
    interrupted instruction, then the stack from the signal's frame out;
    None for a signal that is none. Raises Nonsense for anything else: a
    run may write what it likes there. A last row without its line break
    was cut short (the run killed while its handler wrote) and is left out."""
    rows = data.split(b"\n")[:-1]
    first = re.fullmatch(rb"signal (-?[0-9]{1,9})", rows[0]) if rows else None
    if first is None:
        raise Nonsense("its first line is not the signal's")
    at, frames = None, []
    for number, row in enumerate(rows[1:], start=2):
        match = BACKTRACE_ROW.fullmatch(row)
        if match is None or (match[1] == b"at" and (number != 2 or at is not None)):
            raise Nonsense(f"line {number}")
        address = Address(match[2] == b"program", int(match[3], 16))
        if match[1] == b"at":
            at = address
        else:
            frames.append(address)
    if len(frames) > MOST_FRAMES:
        raise Nonsense(f"{len(frames)} frames, and it writes {MOST_FRAMES} at most")
    # The stack begins with the kernel's return into the handler; the frames
    # past the interrupted instruction are return addresses, each one past
    # the call it returns from.
    past = frames.index(at) + 1 if at in frames else 0
    addresses = [at] if at else []
    addresses += [Address(frame.in_program, frame.value - 1) for frame in frames[past:]]
    try:
        named = signal.Signals(int(first[1]))
    except ValueError:
        return None
    return Backtrace(named, tuple(address.value for address in addresses if address.in_program))


def symbolized_frames(output, addresses, own_files):
    """address -> Frame (or None, outside the student's files), from the
    symbolizer's rows for the `addresses`: a function's row, then its
    file:line (file:line:column, file:line (discriminator N))."""
    found = {address: None for address in addresses}
    rows = [row for row in output.splitlines() if row.strip()]
    for address, function, place in zip(addresses, rows[0::2], rows[1::2]):
        file, _, rest = place.rpartition(":")
        line = rest.split()[0] if rest else ""
        if ":" in file and not line.isdigit():  # file:line:column
            file, _, line = file.rpartition(":")
        path = os.path.realpath(file) if file else ""
        if path in own_files and line.isdigit() and int(line) > 0:
            found[address] = Frame(path, int(line), function)
    return found
