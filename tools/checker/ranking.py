"""The places in a student's source to look at first, ranked from what its
runs went through: up to three PlacesToLook, from what the failing run
itself shows (a FirstFailure: the string literal that printed the text
where the outputs part, the read after it when the session held a bad
answer, a held prompt's line with the read after it and what buffers the
output, a crash's or a spin's innermost and outermost frames, main's end
when only the exit status differs) and then from the Ochiai score of each
line over the failed and the passed runs: of the scores and of the ways
of putting the hints with them that were tried on versions written as
students write them, the one that named the line to change most often.

Pure: rank() takes the runs' Spectra (spectra.py), the FirstFailure and
the sources' text; it reads no file and runs nothing.
"""
import dataclasses
import enum
import math
import re

from . import groups
from . import source_tokens
from .spectra import Line

MOST_PLACES = 3
MOST_LINES_A_PLACE = 4   # a longer run of lines of one score is cut into places this long
READ_WITHIN = 12         # lines after a prompt where the read that waits for it is looked for
SHORTEST_MATCH = 4       # characters of output a literal (if no shorter) printed, to be named
HINT_SCORE = 1.0         # the score of a place the failing run itself shows
TIE_DIGITS = 9           # decimals of a score that tell two places apart

# The calls a student's program reads its answers with; a call of a
# function named so (readInt, diavase...) counts too.
READ_CALLS = {"scanf", "fscanf", "getchar", "getc", "fgetc", "fgets", "gets", "getline",
              "read", "cin", "sscanf", "atoi", "strtol"}
READ_NAME = re.compile(r"read|scan|get|input|diavas|eisod", re.IGNORECASE)


@dataclasses.dataclass(frozen=True)
class FirstFailure:
    """What the first failing run of a group itself shows, as the ranking
    takes it.

    `before` is the output both printed before the point where they part
    (its last lines are enough), `yours` and `ours` what each printed from
    there on (a few lines); `held_prompt` the text of the prompt whose
    read waited while the prompt was held back; `crash` the Stop of a run
    ended by a signal of its own (its Spectrum's stop); `spin` the Stop of
    a run stopped at the time limit (SIGTERM), busy with no end;
    `exit_status` True when only the exit status differs; `group` the
    session's group: in "bad-input" a bad answer was read before the
    outputs part, and how it was read is the likeliest cause."""
    before: str = ""
    yours: str = ""
    ours: str = ""
    held_prompt: str = ""
    crash: object = None  # a Stop
    spin: object = None   # a Stop
    exit_status: bool = False
    group: str = ""

    def parted(self):
        return bool(self.yours or self.ours)


@dataclasses.dataclass(frozen=True)
class PlaceToLook:
    """A place to look at: lines first_line to last_line of a file, in a
    function, the text of its first line (stripped), and its score: the
    Ochiai score of its line that runs; HINT_SCORE for a place the failing
    run shows when no failed run was counted (a held prompt)."""
    file: str
    first_line: int
    last_line: int
    function: str
    text: str
    score: float


def ochiai(failed_here, passed_here, failed_total):
    """Ochiai's score: the lines that ran in the failed runs, and in few
    of the passed ones, come first."""
    if failed_here == 0:
        return 0.0
    return failed_here / math.sqrt(failed_total * (failed_here + passed_here))


class HintKind(enum.Enum):
    """What a Hint is: only a LITERAL that every passed run printed too is
    left out (it tells nothing)."""
    FRAME = "frame"      # where a signal stopped the run
    PROMPT = "prompt"    # what holds a held prompt back: its print, a buffering call
    LITERAL = "literal"  # the literal that printed where the outputs part
    READ = "read"        # a read after the last text both printed, or in the reader it calls
    ENDING = "ending"    # a return or exit of main


@dataclasses.dataclass(frozen=True)
class LineRange:
    file: str
    first: int
    last: int


@dataclasses.dataclass(frozen=True)
class Hint:
    """A range of lines that the failing run itself points at."""
    lines: LineRange
    kind: HintKind


def rank(failed, passed, first_failure, texts):
    """Up to MOST_PLACES PlacesToLook in the student's files, for the
    Spectra of the `failed` and the `passed` runs and the FirstFailure:
    what that run shows first, then the lines of the highest score
    (Ochiai's). `texts` is the text of each file (its resolved path ->
    its text): the sources, and the student's headers where the build
    found code that runs. The passed runs are wanted even when no run
    failed (a held prompt): the functions are known from the spectra."""
    functions = merged_functions(failed + passed)
    files = {path: source_tokens.tokenized(path, text) for path, text in texts.items()}
    scores = line_scores(failed, passed)
    everywhere = ran_in_all(passed)
    places = []
    evidence = Evidence(files, functions, failed)
    for hint in hint_ranges(first_failure, evidence):
        statement = statement_line(hint.lines, functions)
        if hint.kind is HintKind.LITERAL and statement in everywhere:
            continue  # every passed run printed it too: it tells nothing
        score = scores.get(statement, 0.0) if failed else HINT_SCORE
        add_place(places, place_of(hint.lines, score, files, functions))
    for scored in scored_ranges(scores, functions):
        if len(places) >= MOST_PLACES:
            break
        add_place(places, place_of(scored.lines, scored.score, files, functions))
    return places[:MOST_PLACES]


def files_wanted(sources, functions):
    """The files whose text rank() wants, in this order: the sources, then
    the files of the build's table of functions (the student's headers)."""
    return [*sources, *sorted({line.file for line in functions})]


def add_place(places, place):
    """Adds the place unless one already named holds it."""
    if place is None:
        return
    for named in places:
        if named.file == place.file and named.first_line <= place.first_line \
                and place.last_line <= named.last_line:
            return
    places.append(place)


def place_of(line_range, score, files, functions):
    source = files.get(line_range.file)
    if source is None or not 1 <= line_range.first <= len(source.lines):
        return None
    function = function_at(functions, Line(line_range.file, line_range.first))
    return PlaceToLook(line_range.file, line_range.first, line_range.last, function,
                 source.lines[line_range.first - 1].strip(), score)


def merged_functions(spectra):
    """The build's table of functions, which every Spectrum of it shares."""
    return next((spectrum.functions for spectrum in spectra if spectrum.functions), {})


def function_at(functions, line):
    """The function of the line, or of the nearest line above it that runs."""
    above = statement_line(LineRange(line.file, line.number, line.number), functions)
    return functions.get(above, "")


def statement_line(line_range, functions):
    """The last line that can run at or above the range's last line: the
    statement that a literal written over several lines belongs to."""
    numbers = [known.number for known in functions
               if known.file == line_range.file and known.number <= line_range.last]
    return Line(line_range.file, max(numbers)) if numbers else Line(line_range.file,
                                                                    line_range.first)


def ran_in_all(spectra):
    """The lines that every one of the spectra ran; none when there are none."""
    if not spectra:
        return frozenset()
    return frozenset.intersection(*(spectrum.lines for spectrum in spectra))


# ---- what the failing run shows

@dataclasses.dataclass(frozen=True)
class Evidence:
    """What the hints are found in: the student's sources (path -> Source),
    the build's table of functions, the failed runs."""
    files: dict
    functions: dict
    failed: list


def hint_ranges(hints, evidence):
    """The Hints that the first failing run itself points at, the likeliest
    first: where a signal stopped it, a held prompt and what holds it back,
    where the outputs part, the ends of main when only the exit status
    differs."""
    found = []
    for stop in (hints.crash, hints.spin):
        if stop is not None and stop.frames:
            # The innermost frame, and the outermost: main's call, where
            # what the innermost was given came from.
            frames = list(dict.fromkeys([stop.frames[0], stop.frames[-1]]))
            found += [Hint(LineRange(frame.file, frame.line, frame.line), HintKind.FRAME)
                      for frame in frames]
            if stop is hints.crash:
                found[-len(frames)] = guarded(found[-len(frames)], evidence)
    if hints.held_prompt.strip():
        found += prompt_ranges(hints.held_prompt, evidence)
    if hints.parted():
        found += parting_ranges(hints, evidence)
    if hints.exit_status:
        found += ending_ranges(evidence)
    return found


GUARDS = {"if", "while", "for"}


def guarded(hint, evidence):
    """The crash's line with the condition just above it, where that
    condition guards it: a guard that lets the wrong value through is as
    likely to be wrong as the line it guards."""
    source = evidence.files.get(hint.lines.file)
    if source is None:
        return hint
    above = hint.lines.first - 1
    while above > 0 and not source.lines[above - 1].strip():
        above -= 1
    words = source.lines[above - 1].strip().replace("}", " ").replace("(", " ").split() \
        if above > 0 else []
    if GUARDS & set(words[:2]) and hint.lines.first - above <= 2:
        return Hint(LineRange(hint.lines.file, above, hint.lines.last), hint.kind)
    return hint


def literals_of(files):
    return [token for source in files.values() for token in source.tokens if token.literal]


# Calls that make standard output wait in a buffer, or let a read not
# write it out first.
BUFFERING_CALLS = {"setvbuf", "setbuf", "setlinebuf", "setbuffer", "sync_with_stdio", "tie"}


def prompt_ranges(prompt, evidence):
    """Where a held prompt is held: a call that buffers standard output
    (setvbuf, cin.tie), the line that prints the prompt (the literal that
    holds most of its end) with the read after it, and the line of the
    function the literal is handed to that prints it."""
    buffering = [Hint(LineRange(token.file, token.line, token.line), HintKind.PROMPT)
                 for source in evidence.files.values()
                 for token, after in zip(source.tokens, source.tokens[1:])
                 if token.text in BUFFERING_CALLS and after.text == "("]
    token, line = prompt_literal(prompt.strip(), evidence.files)
    if token is None:
        return buffering
    printing = called_with(token, evidence, is_print)
    return buffering + with_read_after(token, line, evidence, HintKind.PROMPT) + printing


def prompt_literal(words, files):
    """The literal that holds the most of the prompt's end, and the line of
    its last character; (None, 0) when none holds SHORTEST_MATCH of it."""
    for length in range(len(words), min(SHORTEST_MATCH, len(words)) - 1, -1):
        end = words[-length:]
        for token in literals_of(files):
            at = token.literal.text.rfind(end)
            if at >= 0:
                return token, token.literal.lines[at + length - 1]
    return None, 0


def called_with(token, evidence, wanted):
    """When the literal is handed to a function of the student's own, the
    first line of that function's body with a call that `wanted` accepts."""
    source = evidence.files[token.file]
    name = callee(source.tokens, source.tokens.index(token))
    return first_call_in(name, evidence, wanted, HintKind.PROMPT) if name else []


def first_call_in(name, evidence, wanted, kind=HintKind.READ):
    """The first line of the student's function `name` with a call that
    `wanted` accepts, as a Hint; none for a function of a library's."""
    body = body_lines(name, evidence)
    if body is None:
        return []
    file, first, last = body
    tokens = evidence.files[file].tokens if file in evidence.files else []
    for here, after in zip(tokens, tokens[1:]):
        if first <= here.line <= last and wanted(here, after):
            return [Hint(LineRange(file, here.line, here.line), kind)]
    return []


def callee(tokens, at):
    """The name of the function whose call's arguments hold tokens[at]."""
    depth = 0
    for index in range(at - 1, max(-1, at - 40), -1):
        text = tokens[index].text
        if text == ")":
            depth += 1
        elif text == "(":
            if depth == 0:
                before = tokens[index - 1] if index > 0 else None
                return before.text if before is not None and is_word(before) else None
            depth -= 1
        elif text in (";", "{", "}"):
            return None
    return None


def body_lines(name, evidence):
    """(file, first line, last line) of the student's function `name`, as
    the build's table of functions has it; None for a library's."""
    lines = [line for line, function in evidence.functions.items()
             if base_name(function) == name]
    if not lines:
        return None
    file = lines[0].file
    numbers = [line.number for line in lines if line.file == file]
    return file, min(numbers), max(numbers)


def base_name(function):
    """The name of a function as the table shows it: stack::pop(int) -> pop."""
    return function.split("(", 1)[0].rsplit("::", 1)[-1].strip()


def is_word(token):
    return not token.literal and (token.text[:1].isalpha() or token.text[:1] == "_")


PRINT_CALLS = {"printf", "fprintf", "puts", "fputs", "putchar", "putc", "fputc", "fwrite",
               "write", "cout", "cerr"}


def is_print(token, after):
    return is_word(token) and token.text in PRINT_CALLS and after is not None


def with_read_after(token, line, evidence, kind, read_first=False):
    """The literal's line, and the read that follows it: one Hint when they
    are close, two when not (the read first when `read_first`); then, when
    the read is a call of the student's own reading function, the line in
    it that reads."""
    source = evidence.files[token.file]
    read = read_after(token, line, source)
    if read is None:
        return [Hint(LineRange(token.file, line, line), kind)]
    inside = called_read(read, source, evidence)
    if 0 <= read.line - line < MOST_LINES_A_PLACE:
        return [Hint(LineRange(token.file, line, read.line), HintKind.READ)] + inside
    both = [Hint(LineRange(token.file, line, line), kind),
            Hint(LineRange(token.file, read.line, read.line), HintKind.READ)]
    return (both[::-1] if read_first else both) + inside


def called_read(read, source, evidence):
    """The line that reads in the student's own function that `read` calls."""
    if read.text in READ_CALLS:
        return []
    return first_call_in(read.text, evidence,
                         lambda here, after: here.text in READ_CALLS and is_read(here, after))


def read_after(token, line, source):
    """The token of the first read of the input after the literal, within
    READ_WITHIN lines of `line`, or None."""
    following = source.tokens[source.tokens.index(token) + 1:]
    for here, after in zip(following, following[1:] + [None]):
        if here.line > line + READ_WITHIN:
            return None
        if is_read(here, after):
            return here
    return None


def is_read(token, after):
    if not is_word(token):
        return False
    if token.text == "cin":
        return after is not None and after.text == ">>"
    called = after is not None and after.text == "("
    return called and (token.text in READ_CALLS or bool(READ_NAME.search(token.text)))


def parting_ranges(hints, evidence):
    """Where the outputs part. When both go on: the literal that printed
    the version's first character of its own, and the one that printed the
    last character both printed (a blank or a line break left out at the
    end of a literal parts them at the start of the next); nothing when a
    conversion printed that character (a number: the lines that made it
    tell more); then the read after the last text both printed. When one
    output ends there: that read first (the version stopped, or went on,
    after it), then the literal."""
    text = hints.before + hints.yours
    start = len(hints.before)
    tokens = literals_of(evidence.files)
    if not hints.yours or not hints.ours:
        last = printed_by(text, start - 1, tokens)
        if last is None or not last.fixed:
            return []
        return with_read_after(last.token, max(last.lines), evidence, HintKind.LITERAL,
                               read_first=True)
    own = printed_by(text, start, tokens)
    if own is not None and not own.fixed:
        return []
    found = [own] if own else []
    prior = printed_by(text, start - 1, tokens)
    if prior is not None and prior.fixed and (own is None or prior.token is not own.token):
        found.append(prior)
    ranges = [Hint(LineRange(item.token.file, min(item.lines), max(item.lines)), HintKind.LITERAL)
              for item in found]
    before = prior if prior is not None and (own is None or prior.token is not own.token) \
        else printed_by(text, own.start - 1, tokens) if own else None
    # After a bad answer the read that took it comes first; where both
    # outputs go on, the read after them is as likely as any other line.
    if hints.group == groups.BAD_INPUT.name and before is not None and before.fixed:
        source = evidence.files[before.token.file]
        read = read_after(before.token, max(before.lines), source)
        if read is not None:
            reads = [Hint(LineRange(before.token.file, read.line, read.line), HintKind.READ)]
            reads += called_read(read, source, evidence)
            ranges = reads + ranges
    return ranges


@dataclasses.dataclass(frozen=True)
class Printing:
    """A literal that printed a character of the output: in a piece printed
    as it stands (`fixed`) or by a conversion; `lines` are the source lines
    of that character and of the one before it, within the same piece;
    `start` is where in the output the literal's text begins."""
    token: object  # a source_tokens.Token
    start: int
    length: int
    fixed: bool
    lines: tuple


def printed_by(text, at, tokens):
    """The likeliest literal to have printed text[at]: of those whose whole
    text appears over it, the longest (a version prints its own literals
    whole, and a short one can be anywhere)."""
    if not 0 <= at < len(text):
        return None
    best = None
    for token in tokens:
        for printing in printings(token, text, at):
            if printing.length >= min(SHORTEST_MATCH, len(token.literal.text)) and \
                    (best is None or printing.length > best.length):
                best = printing
    return best


_patterns = {}  # Literal -> its pattern


def printings(token, text, at):
    """Each way the literal's text appears in `text` over the character `at`."""
    literal = token.literal
    if not literal.text:
        return
    if literal not in _patterns:
        _patterns[literal] = source_tokens.pattern_of(literal)
    pattern, pieces = _patterns[literal], source_tokens.pieces_of(literal)
    # Far enough back for the literal to reach `at`, whatever its conversions print.
    search_at = max(0, at - 2 * len(literal.text) - 64)
    while (match := pattern.search(text, search_at)) and match.start() <= at:
        search_at = match.start() + 1
        if match.end() <= at:
            continue
        for index, piece in enumerate(pieces):
            begin, end = match.span(f"p{index}")
            if begin <= at < end:
                offset = piece.start + (at - begin if piece.fixed else 0)
                lines = {literal.lines[offset]}
                if piece.fixed and at > begin:
                    lines.add(literal.lines[offset - 1])
                yield Printing(token, match.start(), match.end() - match.start(), piece.fixed,
                               tuple(sorted(lines)))
                break


def ending_ranges(evidence):
    """The lines that end main (return, exit) that the failing runs ran,
    the last first: main's own end."""
    failed = evidence.failed
    ran = frozenset().union(*(spectrum.lines for spectrum in failed)) if failed else None
    found = []
    for source in evidence.files.values():
        for token, after in zip(source.tokens, source.tokens[1:]):
            ends = token.text == "exit" and after.text == "(" or token.text == "return"
            line = Line(source.path, token.line)
            if ends and base_name(function_at(evidence.functions, line)) == "main" \
                    and (ran is None or line in ran):
                found.append(Hint(LineRange(source.path, token.line, token.line), HintKind.ENDING))
    return found[::-1]


# ---- the score of each line

def line_scores(failed, passed):
    """Line -> its score, for the lines of at least one failed run."""
    failed_counts, passed_counts = {}, {}
    for spectrum in failed:
        for line in spectrum.lines:
            failed_counts[line] = failed_counts.get(line, 0) + 1
    for spectrum in passed:
        for line in spectrum.lines:
            if line in failed_counts:
                passed_counts[line] = passed_counts.get(line, 0) + 1
    return {line: ochiai(count, passed_counts.get(line, 0), len(failed))
            for line, count in failed_counts.items()}


@dataclasses.dataclass(frozen=True)
class Scored:
    """A range of lines of one score."""
    lines: LineRange
    score: float


def scored_ranges(scores, functions):
    """The Scored ranges, the highest score first: lines next to each other
    (no line that can run between them) with one score are one range, of
    MOST_LINES_A_PLACE lines at most; ties stay in the order of the source."""
    ranges = []
    for file in sorted({line.file for line in scores}):
        numbers = sorted({known.number for known in functions if known.file == file}
                         | {line.number for line in scores if line.file == file})
        run, score_of_run = [], 0.0
        for number in numbers:
            score = scores.get(Line(file, number), 0.0)
            if run and (not math.isclose(score, score_of_run) or len(run) == MOST_LINES_A_PLACE):
                ranges.append(Scored(LineRange(file, run[0], run[-1]), score_of_run))
                run = []
            if score > 0:
                run.append(number)
                score_of_run = score
        if run:
            ranges.append(Scored(LineRange(file, run[0], run[-1]), score_of_run))
    # Scores that differ in their last bits alone (the same counts summed
    # in another order) are a tie: broken by the file and the line, so
    # that the places are the same from run to run.
    return sorted(ranges, key=lambda scored: (-round(scored.score, TIE_DIGITS),
                                              scored.lines.file, scored.lines.first))


# ---- the lines that mutants showed

def with_mutant_lines(places, scores, texts, functions, order=(), first=None):
    """The places with the lines that mutants showed first (`scores`:
    Line -> the score of its best mutant), `first` (the Line of a fix)
    before all, then the highest score and, for one score, in the order of
    `places`, then of `order` (the candidate lines), then of the source;
    up to MOST_PLACES in all. A line that mutants showed is a place of its
    own."""
    order = {line: at for at, line in enumerate(order)}
    files = {path: source_tokens.tokenized(path, text) for path, text in texts.items()}

    def held_at(line):
        return next((at for at, place in enumerate(places) if place.file == line.file
                     and place.first_line <= line.number <= place.last_line), len(places))
    shown = []
    for line in sorted(scores, key=lambda l: (l != first, -scores[l], held_at(l),
                                              order.get(l, len(order)), l.file, l.number)):
        add_place(shown, place_of(LineRange(line.file, line.number, line.number),
                                  scores[line], files, functions))
    for place in places:
        if not any(p.file == place.file and place.first_line <= p.first_line <= place.last_line
                   and p.last_line == p.first_line for p in shown[:MOST_PLACES]):
            add_place(shown, place)
    return shown[:MOST_PLACES]
