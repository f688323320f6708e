"""Every sentence the checker says of a version, each written once: the
text report, the table, the JSON, the CSV, the files handed back,
results.json and the page all take their words from the functions here,
each given the frozen values of results.py (never the live objects), and
lay them out (report.py, grades.py, page.py):

  - the one escaping of every text that comes from a version (printable()):
    its standard error, the compiler's words, its name and its files'
    names reach a terminal, a spreadsheet or a browser with no control
    character left in them (its outputs are shown as escaped() shows them);
  - how a run ended (ended()), the one wording of it, and the mark where
    its output ends;
  - a difference's kind in a line (kind_line()), the places of the source
    under it, where the outputs part (parting_lines()), and the lines of
    a run, of its second run and of its smaller session;
  - a group's verdict, its symbol, its counts, the sessions it names and
    its cell in a table; a version's heading, its problem, the compiler's
    words, its score.
"""
import signal

from . import ours_sentences
from . import runs
from .differences import Blanks, Kind
from .menu import Place

NAMES_SHOWN = 3     # differing sessions named in a group's line
INPUT_SHOWN = 400   # bytes of a session's input shown; the rest is cut
LINE_SHOWN = 100    # bytes of an output line shown
ANSWERS_BEFORE = 3  # answers named before the one ours had just read where the outputs part
ERROR_LINES = 5     # lines of a version's standard error shown
COMPILER_LINES = 10  # lines of the compiler's warnings shown
PLACES_SHOWN = 3    # places named under a first difference's kind

SYMBOLS = {"same": "✓", "differs": "✗", "unstable": "?"}
REFERENCE_END = "(the end of the output)"
INPUT = "input:"
OUTPUTS_SAME = "the outputs are the same"
RUN_AGAIN = "run again, it gave another result (the session is unstable):"
STANDARD_ERROR = "standard error of yours:"
COMPILER_SAYS = "the compiler says:"
TABLE_HEADINGS = ("version", "score", "first difference")  # the groups stand between the last two


# ---------------------------------------------------------------- text of a version's

def control_escapes(line_ends):
    """str.translate's table of printable(): each C0 control character but
    the tab (and \\n, when lines end with it), DEL and each C1 control as
    Python writes it in a literal; each byte that was not UTF-8 (a
    surrogate of os.fsdecode() or of errors="surrogateescape") as that
    byte, any other surrogate as Python writes it."""
    table = {code: repr(chr(code))[1:-1] for code in
             [*range(0x20), *range(0x7F, 0xA0), *range(0xD800, 0xE000)]}
    table.update({code: f"\\x{code - 0xDC00:02x}" for code in range(0xDC80, 0xDD00)})
    del table[ord("\t")]  # a tab moves to a column, and changes nothing of the terminal's
    if line_ends:
        del table[ord("\n")]
    return table


ONE_LINE = control_escapes(line_ends=False)
LINES = control_escapes(line_ends=True)


def printable(text, lines=False):
    """A text from a version as it may be shown: one line, or with `lines`
    lines that each end in \\n. On a terminal, in a file handed back, a
    CSV, the JSON or the page, a control character would act (clear the
    screen, set the title, write the clipboard, ring, or, a \\r or a \\n,
    fake a line of the report), so each is shown as \\x1b, \\r, \\x9b...
    Applied twice it changes nothing more: a backslash is left as it is
    (the text is read, not parsed back)."""
    return str(text).translate(LINES if lines else ONE_LINE)


def printable_bytes(data, lines=False):
    return printable(data.decode(errors="replace"), lines)


# ---------------------------------------------------------------- bytes shown

def escaped(data):
    """Bytes as a quoted Python literal: blanks at the end, \\r, NUL and
    the other invisible characters show."""
    return repr(bytes(data))[1:]


def unquoted(data):
    """Bytes as escaped() shows them, without the quotes."""
    return escaped(data)[1:-1]


def shown_input(given):
    if len(given) <= INPUT_SHOWN:
        return escaped(given)
    return f"{escaped(given[:INPUT_SHOWN])}... (cut; {len(given):,} bytes in all)"


def shown_line(line, column):
    """An output line, cut to LINE_SHOWN bytes around `column` when long."""
    if len(line) <= LINE_SHOWN:
        return escaped(line)
    start = max(0, min(column - LINE_SHOWN // 2, len(line) - LINE_SHOWN))
    before = "..." if start > 0 else ""
    after = "..." if start + LINE_SHOWN < len(line) else ""
    return before + escaped(line[start:start + LINE_SHOWN]) + after


def quoted(line):
    """A line as the kind's line shows it: its line end left out, cut when long."""
    if line in (b"\n", b"\r\n"):
        return "an empty line"
    return shown_line(line.removesuffix(b"\n"), 0) if line else "nothing"


def plural(count, noun):
    return f"{count} {noun}{'' if count == 1 else 's'}"


def input_line(given):
    return f"{INPUT} {shown_input(given)}"


# ---------------------------------------------------------------- how a run ended

STOPPED_WORDS = {  # how a run stopped by the checker ended, in words
    runs.Ending.PARTED: "stopped once its output had parted from ours",
    runs.Ending.PAST_END: "stopped once it had printed past the end of ours",
    runs.Ending.HELD: "stopped: it waited for an answer before its prompt had arrived",
    runs.Ending.ANSWERED: "stopped once every answer had gone in",
    runs.Ending.SPUN: "stopped: busy on the processor, printing nothing, once its input had ended",
    runs.Ending.LINGERED: "stopped: it went on once its output was whole and its input had ended",
    runs.Ending.NOT_RUN: "not run: its time in all was spent",
}


def exit_status(status):
    return f"exit status {status}"


def ended(end):
    """How a run ended (a results.Ended), in words: the one wording of it."""
    if end.ending is runs.Ending.ENDED:
        if end.status < 0:
            return f"ended by signal {signal.Signals(-end.status).name}"
        return exit_status(end.status)
    if end.ending is runs.Ending.TIME:
        return f"did not end within {end.seconds_at_limit:g} s (stopped)"
    if end.ending is runs.Ending.NOT_STARTED:
        return f"could not be started: {printable(end.why)}"
    if end.ending is runs.Ending.TOO_LONG:
        return f"printed more than {end.output_limit >> 20} MiB (stopped)"
    return STOPPED_WORDS[end.ending]


def end_mark(end):
    """The mark under the last line of a run's output that ended as `end` did."""
    if end.ending is runs.Ending.HELD:
        return "(nothing more: it waits for an answer)"
    if end.ending is runs.Ending.TIME:
        return "(nothing more within the time limit)"
    if end.ending is runs.Ending.SPUN:
        return "(nothing more: it spins)"
    return REFERENCE_END


def ending_line(facts):
    """How yours ended beside how ours did; None when both ended alike."""
    if facts.ended_as_ours:
        return None
    return f"yours: {ended(facts.ended)}; ours: {exit_status(facts.ours_status)}"


# ---------------------------------------------------------------- the kind's line

ASKED_FOR = {Place.OPTION: "the choice", Place.WORD: "the element's word"}
CRASH_CAUSES = {"SIGSEGV": "the memory it reaches (an array's bounds, a null pointer)",
                "SIGBUS": "the memory it reaches (an array's bounds, a null pointer)",
                "SIGABRT": "the assertion it reports, or memory it freed twice or wrote "
                           "past the end of",
                "SIGFPE": "its divisions (by zero, or of INT_MIN by -1)"}


def asked_for(f):
    """The answer a version waited for, named by its place in the menu's step."""
    if f.asked is Place.NUMBER:
        return "the element's integer" if f.element_word else "the number"
    return ASKED_FOR.get(f.asked, f"answer {f.held.number}")


def kind_line(f):
    """The kind of a difference and a line of plain words on what to look at."""
    return f"{f.kind.value}: {KIND_WORDS[f.kind](f)}"


# How a held prompt is written out, in the version's language (a
# versions.Language's value): a C++ version that writes with iostream
# flushes std::cout, or keeps std::cin tied to it; fflush(stdout) is C's.
FLUSH_ADVICE = {"c": "fflush(stdout)",
                "c++": "std::cout << std::flush, or std::cin left tied to std::cout: "
                       "no std::cin.tie(nullptr), else std::cin.tie(&std::cout)",
                "unknown": "fflush(stdout) in C; std::cout << std::flush in C++"}


def flush_advice(f):
    return FLUSH_ADVICE.get(f.language, FLUSH_ADVICE["c"])


def held_words(f):
    missing = printable_bytes(f.held.missing)
    return (f"yours waited for {asked_for(f)} with \"{missing}"
            f"\" not shown (answer {f.held.number}, {escaped(f.held.answer)}): write standard "
            f"output out before reading ({flush_advice(f)})")


def spin_words(f):
    ran = f"{f.spin_seconds:.0f} s after the input had ended" \
        if f.input_end_known else f"{f.ended.seconds_at_limit:g} s"
    there = f"ours goes on with {quoted(f.ours_next)}" if f.ours_next else "ours ends there"
    return f"yours ran for {ran}, busy on the processor and printing nothing; {there}"


def slow_words(f):
    if f.spent:
        return (f"yours took {f.spent.seconds:.0f} s in all, past the budget of "
                f"{f.spent.budget:g} s: {plural(f.spent.not_run, 'session')} not run")
    return (f"yours went on for {f.quiet_seconds:.1f} s once its output was whole and its "
            f"input had ended, printing nothing (ours ends at once): look at what it does "
            f"before it ends")


def place(f):
    return f"line {f.parting.line + 1}, column {f.parting.column + 1}"


def line_number(f):
    """The number of yours's line where the outputs part (its own where
    the words part: blank lines before it count)."""
    return f.parting.yours_number + 1


def sent_to_errors(f):
    if not f.sent_to_errors:
        return ""
    return f"; yours wrote {escaped(f.sent_to_errors)} to standard error, not to standard output"


def ours_goes_on(f):
    return quoted(f.ours_next) if f.ours_next else ""


BLANKS_WORDS = {
    Blanks.NONE_AT_END: "line {n} of yours has no blank at its end (ours: {ours})",
    Blanks.EXTRA_AT_END: "line {n} of yours has a blank at its end that ours has not ({ours})",
    Blanks.WITHIN: "line {n} of yours differs from ours in blanks or tabs ({ours})",
}

KIND_WORDS = {
    Kind.PROMPT_HELD: held_words,
    Kind.CANNOT_RUN: lambda f: f"yours could not be started ({printable(f.ended.why)})",
    Kind.TOO_SLOW: slow_words,
    Kind.SPINS: spin_words,
    Kind.CRASH: lambda f: (f"yours was ended by signal {f.signal_name}: look at "
                           f"{CRASH_CAUSES.get(f.signal_name, 'what it did last')}"),
    Kind.EXIT_STATUS: lambda f: (f"the output is the same; yours: {ended(f.ended)}, "
                                 f"ours: {exit_status(f.ours_status)}"),
    Kind.EXTRA_OUTPUT: lambda f: (f"yours goes on where ours has ended ({place(f)}), "
                                  f"with {quoted(f.extra)}"),
    Kind.MISSING_OUTPUT: lambda f: (f"yours prints nothing more from {place(f)} "
                                    f"({ended(f.ended)}), where ours goes on with "
                                    f"{ours_goes_on(f)}{sent_to_errors(f)}"),
    Kind.LINE_ENDS: lambda f: (f"line {line_number(f)} of yours ends with \\r\\n, ours with "
                               f"\\n (a file written in text mode on Windows, or '\\r' printed)"),
    Kind.WHITE_SPACE: lambda f: BLANKS_WORDS[f.blanks].format(n=line_number(f),
                                                              ours=quoted(f.ours_line)),
    Kind.LETTER_CASE: lambda f: (f"line {line_number(f)} of yours is {quoted(f.yours_line)}, "
                                 f"ours {quoted(f.ours_line)}: the letters' case differs"),
    Kind.NUMBER: lambda f: (f"line {line_number(f)} of yours has "
                            f"{printable_bytes(f.numbers.yours)} where ours "
                            f"has {f.numbers.ours.decode()} ({quoted(f.ours_line)})"),
    Kind.BLANK_LINES: lambda f: (f"from line {line_number(f)} the lines are the same but for "
                                 f"their line breaks: yours {quoted(f.yours_line)}, ours "
                                 f"{quoted(f.ours_line)} (an empty line, or the line break a "
                                 f"message begins with)"),
    Kind.TEXT: lambda f: (f"line {line_number(f)} of yours is {quoted(f.yours_line)}, ours "
                          f"{quoted(f.ours_line)}{sent_to_errors(f)}"),
}


def answer_words(f):
    """The answer that ours had just read where the outputs part, in words;
    "" when it is not known."""
    if f.answer_read is None:
        return ""
    read = [escaped(answer) for answer in f.answer_read.answers]
    if not read:
        return "the outputs part before ours has read any answer"
    before = read[-1 - ANSWERS_BEFORE:-1]
    return (f"the outputs part after answer {len(read)}, {read[-1]}" +
            (f" (the answers before it: {', '.join(before)})" if before else ""))


# ---------------------------------------------------------------- places in the source

def place_words(place):
    """A place of the version's source to look at (a ranking.PlaceToLook), in a
    line. The file's name, the function's and the line are the version's."""
    lines = f"{place.first_line}" if place.first_line == place.last_line \
        else f"{place.first_line}-{place.last_line}"
    within = f" in {printable(place.function)}" if place.function else ""
    return f"look at {printable(place.file)}:{lines}{within}: {printable(place.text[:LINE_SHOWN])}"


def fix_line(fix):
    """The one edit that makes every session the same (a mutants.Fix)."""
    after = f"'{printable(fix.after[:LINE_SHOWN])}'" if fix.after is not None \
        else "(the line taken out)"
    return (f"one edit makes every session the same: {printable(fix.file)}:{fix.line}: "
            f"'{printable(fix.before[:LINE_SHOWN])}' -> {after}")


def fix_record(fix):
    """The fix as the JSON has it: `after` null when the line goes."""
    return {"file": printable(fix.file), "line": fix.line, "before": printable(fix.before),
            "after": printable(fix.after) if fix.after is not None else None}


def places_note_line(note):
    """Why no places are named, where they were looked for."""
    return f"places: {printable(note)}"


def places_lines(f):
    """The places a group's first difference points at, or why there are
    none; nothing when they were not looked for."""
    if f.places:
        return [place_words(place) for place in f.places[:PLACES_SHOWN]]
    return [places_note_line(f.places_note)] if f.places_note else []


# ---------------------------------------------------------------- a run's lines

def parting_heading(p):
    heading = f"the outputs part at line {p.line + 1}, column {p.column + 1} (byte {p.at})"
    if (p.yours_number, p.yours_at) != (p.line, p.column):  # their words: yours's own place
        heading += f", at line {p.yours_number + 1}, column {p.yours_at + 1} of yours"
    return heading + ":"


def yours_end_mark(f):
    """The mark under yours where the outputs part, when its lines end there."""
    return end_mark(f.ended) if len(f.parting.yours) < runs.LINES_AFTER else None


def reference_end_mark(f):
    return REFERENCE_END if len(f.parting.ours) < runs.LINES_AFTER else None


def parting_lines(f):
    """The lines around the first byte where the version's output parts
    from ours, marked."""
    p = f.parting
    width = len(str(max(p.line, p.yours_number) + runs.LINES_AFTER))
    shown = [parting_heading(p)]
    for i, line in enumerate(p.both):
        shown.append(f"  {'both':<10}{p.line - len(p.both) + i + 1:>{width}} | {escaped(line)}")
    for who, rest, mark, number, column in (
            ("yours", p.yours, yours_end_mark(f), p.yours_number, p.yours_at),
            ("ours", p.ours, reference_end_mark(f), p.line, p.column)):
        for i, line in enumerate(rest):
            shown.append(f"  {who:<10}{number + i + 1:>{width}} | "
                         f"{shown_line(line, column if i == 0 else 0)}")
        if mark:
            shown.append(f"  {who:<10}{'':>{width}} | {mark}")
    return shown


def cut_from_parting(lines, column):
    """Each output's lines from the byte where they part, escaped and cut."""
    rest = [lines[0][column:]] + list(lines[1:]) if lines else []
    return [unquoted(line[:LINE_SHOWN]) + ("..." if len(line) > LINE_SHOWN else "")
            for line in rest]


def shared_start(f, yours=False):
    """The start of the parting line, that both printed, escaped and cut;
    `yours`: yours's own, where the words part (its white space may differ)."""
    p = f.parting
    shared = p.yours[0][:p.yours_at] if yours and p.yours_line is not None and p.yours \
        else f.shared
    return unquoted(b"..." + shared[-LINE_SHOWN // 2:] if len(shared) > LINE_SHOWN // 2
                    else shared)


def error_lines(f):
    """The start of a run's standard error, as the report shows it."""
    errors = f.errors.decode(errors="replace").splitlines()
    if not errors:
        return []
    lines = [STANDARD_ERROR] + [f"  | {printable(line[:LINE_SHOWN])}"
                                for line in errors[:ERROR_LINES]]
    if len(errors) > ERROR_LINES or f.errors_cut:
        lines.append("  | ...")
    return lines


def run_lines(f, where_they_part=True):
    """What a run shows, line by line: the kind of its difference, in words
    (a second run may differ in none); then, unless a smaller session shows
    it in their place, where the outputs part; how it ended, when not as
    ours; its standard error."""
    lines = [kind_line(f)] + ours_sentences.ours_lines(f) + places_lines(f) if f.kind else []
    if where_they_part and f.parting is not None:
        where = answer_words(f)
        if where:
            lines.append(where)
        lines += parting_lines(f)
    elif where_they_part and f.ended.ending is not runs.Ending.NOT_RUN:
        lines.append(OUTPUTS_SAME)
    ending = ending_line(f)
    if ending:
        lines.append(ending)
    return lines + error_lines(f)


def difference_lines(first, whole=False):
    """The lines of a group's first difference (a results.FirstDifference)
    as the report shows them, or, `whole`, as the JSON keeps them: this
    session's own lines whole, where the report shows the smaller
    session's in their place."""
    lines = [input_line(first.given)] + run_lines(
        first.facts, where_they_part=whole or not first.smaller_shown)
    if first.second:
        lines += [RUN_AGAIN] + ["  " + line for line in run_lines(first.second)]
    if first.smaller and not whole:
        lines += smaller_lines(first.smaller)
    return lines


def smaller_lines(smaller):
    """The lines that show a session made smaller (a results.SmallerSession)."""
    spent = f"in {plural(smaller.runs, 'run')} and {smaller.seconds:.2f} s of yours"
    if smaller.bounded:
        spent += ", where the bounds stopped the search"
    if not smaller.confirmed:
        return [f"{smaller.origin}, run again, did not differ in the same way: "
                "it is not made smaller"]
    if not smaller.is_smaller:
        return [f"no smaller session than {smaller.origin} differs so, {spent}"]
    return [f"the smallest session found that differs so: {plural(smaller.steps, 'step')}, "
            f"made from {smaller.origin} {spent}:"] + \
        ["  " + line for line in [input_line(smaller.given), *run_lines(smaller.facts)]]


def first_difference_named(session, group=None, title=False):
    """The first difference named: 'the first difference, in GROUP, is
    SESSION:' in the report; without its group where the group is said
    already (a test of results.json); as the page's title of it."""
    if title:
        return f"The first difference, in {group}: {session}"
    if group is None:
        return f"the first difference is {session}:"
    return f"the first difference, in {group}, is {session}:"


# ---------------------------------------------------------------- a group, a version

def cell(verdict, same, sessions):
    """A group's verdict in a table: its symbol and its counts."""
    return f"{SYMBOLS[verdict]} {same}/{sessions}"


def verdict_cell(outcome):
    return cell(outcome.verdict, outcome.same, outcome.sessions)


def verdict_words(outcome):
    return f"{SYMBOLS[outcome.verdict]} {outcome.verdict}"


def share(part, whole):
    return f"{part} of {whole}"


def same_count(outcome):
    """How many of a group's sessions are the same, and how many unstable."""
    unstable = f", {outcome.unstable} unstable" if outcome.unstable else ""
    return share(outcome.same, outcome.sessions) + unstable


def names_line(names):
    """The differing sessions a group's line names, and how many more."""
    shown = ", ".join(names[:NAMES_SHOWN])
    return shown + (f" and {len(names) - NAMES_SHOWN} more" if len(names) > NAMES_SHOWN else "")


def group_line(outcome):
    line = f"{outcome.group:<13} {SYMBOLS[outcome.verdict]} " \
        f"{share(outcome.same, outcome.sessions)} the same"
    if outcome.unstable:
        line += f", {outcome.unstable} unstable"
    if outcome.not_run:
        line += f", {outcome.not_run} not run (too slow)"
    if outcome.names:
        line += ": " + names_line(outcome.names)
    return line


def version_name(result):
    return printable(result.name)


def version_path(result):
    """The version's path as the outputs show it: "" where its name is all
    (never a teacher's absolute folders)."""
    return printable(result.shown)


def heading_of(result):
    """A version's name, and the path it was given as when it was named."""
    name = version_name(result)
    return f"{name} ({version_path(result)})" if result.named_apart else name


def problem_words(result):
    """Why the version was not checked; a compiler's first error in it."""
    return printable(result.problem)


def compiler_output(result):
    return printable(result.compiler, lines=True)


def compiler_lines(result):
    warnings = result.compiler.splitlines()
    if not warnings:
        return []
    lines = [f"  {COMPILER_SAYS}"] + [f"    {printable(line)}"
                                      for line in warnings[:COMPILER_LINES]]
    if len(warnings) > COMPILER_LINES:
        lines.append(f"    ... ({len(warnings) - COMPILER_LINES} lines more)")
    return lines


def first_difference_cell(result):
    """A table's last cell: why it was not checked, or the first
    difference, where and of what kind."""
    if result.problem:
        return problem_words(result)
    outcome = result.first_failing
    if outcome is None:
        return ""
    first = outcome.first
    return f"{outcome.group}: {first.session}: {first.facts.kind.value}" + \
        (" (unstable)" if first.second else "")


KIND_FEW_WORDS = {  # a difference's kind in a gradebook's cell
    Kind.PROMPT_HELD: "a prompt not shown before reading", Kind.CANNOT_RUN: "could not start",
    Kind.TOO_SLOW: "too slow", Kind.SPINS: "a loop that never ends", Kind.CRASH: "a crash",
    Kind.EXIT_STATUS: "another exit status", Kind.EXTRA_OUTPUT: "prints more than ours",
    Kind.MISSING_OUTPUT: "prints less than ours", Kind.LINE_ENDS: "\\r\\n line ends",
    Kind.WHITE_SPACE: "blanks differ", Kind.LETTER_CASE: "letter case differs",
    Kind.NUMBER: "another number", Kind.BLANK_LINES: "empty lines differ",
    Kind.TEXT: "a line of text differs"}


def first_difference_few_words(result):
    """The first difference in a few words, for a gradebook: the group and
    what differs; or why the version was not checked."""
    if result.problem:
        return problem_words(result)
    outcome = result.first_failing
    if outcome is None:
        return ""
    kind = outcome.first.facts.kind
    return f"{outcome.group}: {KIND_FEW_WORDS.get(kind, kind.value)}"


def score_cell(result):
    return f"{result.earned}/{result.most}"


def points_words(earned, most):
    return f"{earned} of {most} points"


def score_line(result, points):
    """The score with each group's share: what the file handed back ends with."""
    shares = [f"{group} {share(result.points_in(group), worth)}"
              for group, worth in points.items()]
    return f"  score: {points_words(result.earned, result.most)} ({', '.join(shares)})"


def not_run_words(group):
    return f"{group} was not run"


# ---------------------------------------------------------------- the class

PICTURE_PASSING = "versions that pass each group"
PICTURE_SCORES = "versions with each score"
PICTURE_ABOUT = "versions that pass each group, and the spread of the scores"


def class_title(summary):
    """What the page of the class is about (a results.Summary)."""
    return f"{summary.setup.program}: {plural(len(summary.versions), 'version')} against ours"


def class_about(summary):
    """The seed, each group's sessions and worth, and our program."""
    sessions = {plan.group: plan.cases + plan.random for plan in summary.setup.groups}
    worth = ", ".join(f"{group} {sessions[group]} sessions, {plural(points, 'point')}"
                      for group, points in summary.points.items())
    return f"Random sessions of seed {summary.setup.seed}; {worth}. Our program: " \
        f"{summary.reference}."
