"""The results in words: every output the checker gives is drawn from the
same values (versions.Version, checks.GroupResult, differences.Difference)
through the helpers here, so that each says the same facts in the same
words:

  - a difference's lines (difference_lines()), the kind's line among them
    (kind_line()), the places of the source under it (places_lines()), and
    where the outputs part (parting_lines());
  - a group's verdict, its symbol and its cell in a table;
  - the text report of a version, the heading of the check, the table of
    the class;
  - the record of a version that --json writes (version_record()), which
    the grades' outputs read too (grades.py, page.py);
  - the one escaping of every text that comes from a version (printable()):
    its standard error, the compiler's words, its name and its files'
    names reach a terminal, a spreadsheet or a browser with no control
    character left in them (its outputs are shown as escaped() shows them).
"""
import dataclasses
import signal

from . import runs
from . import sessions
from .differences import Blanks, Kind

NAMES_SHOWN = 3     # differing sessions named in a group's line
INPUT_SHOWN = 400   # bytes of a session's input shown; the rest is cut
LINE_SHOWN = 100    # bytes of an output line shown
ANSWERS_BEFORE = 3  # answers named before the one ours had just read where the outputs part
ERROR_LINES = 5     # lines of a version's standard error shown
COMPILER_LINES = 10  # lines of the compiler's warnings shown

SYMBOLS = {"same": "✓", "differs": "✗", "unstable": "?"}
PASSED = "same"  # the verdict that earns a group's points
REFERENCE_END = "(the end of the output)"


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


def ended(run):
    """How a version's run ended, in words."""
    if run.ending is runs.Ending.ENDED:
        if run.status < 0:
            return f"ended by signal {signal.Signals(-run.status).name}"
        return f"exit status {run.status}"
    if run.ending is runs.Ending.TIME:
        return f"did not end within {run.seconds_at_limit:g} s (stopped)"
    if run.ending is runs.Ending.NOT_STARTED:
        return f"could not be started: {printable(run.why)}"
    return STOPPED_WORDS[run.ending]


def end_mark(run):
    if run.ending is runs.Ending.HELD:
        return "(nothing more: it waits for an answer)"
    if run.ending is runs.Ending.TIME:
        return "(nothing more within the time limit)"
    if run.ending is runs.Ending.SPUN:
        return "(nothing more: it spins)"
    return REFERENCE_END


# ---------------------------------------------------------------- the kind's line

ASKED_FOR = ((b"gia eksodo):", "the choice"), (b"Dwse enan ari8mo: ", "the number"),
             (b"int:", "the element's integer"), (b"chars:", "the element's word"))
CRASH_CAUSES = {"SIGSEGV": "the memory it reaches (an array's bounds, a null pointer)",
                "SIGBUS": "the memory it reaches (an array's bounds, a null pointer)",
                "SIGABRT": "the assertion it reports, or a heap it has spoilt",
                "SIGFPE": "its divisions (by zero, or of INT_MIN by -1)"}


def asked_for(held):
    return next((what for end, what in ASKED_FOR if held.prompt.endswith(end)),
                f"answer {held.number}")


def kind_line(difference):
    """The kind of a difference and a line of plain words on what to look at."""
    return f"{difference.kind.value}: {KIND_WORDS[difference.kind](difference)}"


def held_words(d):
    missing = printable(d.held.missing.decode(errors="replace"))
    return (f"yours waited for {asked_for(d.held)} with \"{missing}"
            f"\" not shown (answer {d.held.number}, {escaped(d.held.answer)}): write standard "
            f"output out before reading (fflush(stdout))")


def spin_words(d):
    ran = f"{d.spin_seconds:.0f} s after the input had ended" \
        if d.run.seconds_after_input is not None else f"{d.run.seconds_at_limit:g} s"
    there = f"ours goes on with {quoted(d.ours_next)}" if d.ours_next else "ours ends there"
    return f"yours ran for {ran}, busy on the processor and printing nothing; {there}"


def slow_words(d):
    if d.spent:
        return (f"yours took {d.spent.seconds:.0f} s in all, past the budget of "
                f"{d.spent.budget:g} s: {plural(d.spent.not_run, 'session')} not run")
    return (f"yours went on for {d.run.quiet_seconds:.1f} s once its output was whole and its "
            f"input had ended, printing nothing (ours ends at once): look at what it does "
            f"before it ends")


def place(d):
    return f"line {d.parting.line + 1}, column {d.parting.column + 1}"


def line_number(d):
    return d.parting.line + 1


def sent_to_errors(d):
    if not d.sent_to_errors:
        return ""
    return f"; yours wrote {escaped(d.sent_to_errors)} to standard error, not to standard output"


def ours_goes_on(d):
    return quoted(d.ours_next) if d.ours_next else ""


BLANKS_WORDS = {
    Blanks.NONE_AT_END: "line {n} of yours has no blank at its end (ours: {ours})",
    Blanks.EXTRA_AT_END: "line {n} of yours has a blank at its end that ours has not ({ours})",
    Blanks.WITHIN: "line {n} of yours differs from ours in blanks or tabs ({ours})",
}

KIND_WORDS = {
    Kind.PROMPT_HELD: held_words,
    Kind.CANNOT_RUN: lambda d: f"yours could not be started ({printable(d.run.why)})",
    Kind.TOO_SLOW: slow_words,
    Kind.SPINS: spin_words,
    Kind.CRASH: lambda d: (f"yours was ended by signal {d.signal_name}: look at "
                           f"{CRASH_CAUSES.get(d.signal_name, 'what it did last')}"),
    Kind.EXIT_STATUS: lambda d: (f"the output is the same; yours: {ended(d.run)}, "
                                 f"ours: exit status {d.check.status}"),
    Kind.EXTRA_OUTPUT: lambda d: (f"yours goes on where ours has ended ({place(d)}), "
                                  f"with {quoted(d.extra)}"),
    Kind.MISSING_OUTPUT: lambda d: (f"yours prints nothing more from {place(d)} "
                                    f"({ended(d.run)}), where ours goes on with "
                                    f"{ours_goes_on(d)}{sent_to_errors(d)}"),
    Kind.LINE_ENDS: lambda d: (f"line {line_number(d)} of yours ends with \\r\\n, ours with "
                               f"\\n (a file written in text mode on Windows, or '\\r' printed)"),
    Kind.WHITE_SPACE: lambda d: BLANKS_WORDS[d.blanks].format(n=line_number(d),
                                                              ours=quoted(d.ours_line)),
    Kind.LETTER_CASE: lambda d: (f"line {line_number(d)} of yours is {quoted(d.yours_line)}, "
                                 f"ours {quoted(d.ours_line)}: the letters' case differs"),
    Kind.NUMBER: lambda d: (f"line {line_number(d)} of yours has "
                            f"{printable(d.numbers.yours.decode(errors='replace'))} where ours "
                            f"has {d.numbers.ours.decode()} ({quoted(d.ours_line)})"),
    Kind.BLANK_LINES: lambda d: (f"from line {line_number(d)} the lines are the same but for "
                                 f"their line breaks: yours {quoted(d.yours_line)}, ours "
                                 f"{quoted(d.ours_line)} (an empty line, or the line break a "
                                 f"message begins with)"),
    Kind.TEXT: lambda d: (f"line {line_number(d)} of yours is {quoted(d.yours_line)}, ours "
                          f"{quoted(d.ours_line)}{sent_to_errors(d)}"),
}


def answer_words(d):
    """The answer that ours had just read where the outputs part, in words;
    "" when it is not known."""
    if d.answer_read is None:
        return ""
    read = [escaped(answer) for answer in d.answer_read.answers]
    if not read:
        return "the outputs part before ours has read any answer"
    before = read[-1 - ANSWERS_BEFORE:-1]
    return (f"the outputs part after answer {len(read)}, {read[-1]}" +
            (f" (the answers before it: {', '.join(before)})" if before else ""))


# ---------------------------------------------------------------- places in the source

PLACES_SHOWN = 3    # places named under a first difference's kind


def place_words(file, first_line, last_line, function, text, **_):
    """A place of the version's source to look at, in a line: the fields
    of a ranking.PlaceToLook, or of its record in the JSON (the page's). The
    file's name, the function's and the line are the version's."""
    lines = f"{first_line}" if first_line == last_line else f"{first_line}-{last_line}"
    within = f" in {printable(function)}" if function else ""
    return f"look at {printable(file)}:{lines}{within}: {printable(text[:LINE_SHOWN])}"


def places_lines(d):
    """The places a group's first difference points at, or why there are
    none; nothing when they were not looked for."""
    if d.places:
        return [place_words(**dataclasses.asdict(place)) for place in d.places[:PLACES_SHOWN]]
    return [f"places: {printable(d.places_note)}"] if d.places_note else []


def place_record(place):
    """A place's fields for the JSON, the version's words in them printable()."""
    return {field: printable(value) if isinstance(value, str) else value
            for field, value in dataclasses.asdict(place).items()}


# ---------------------------------------------------------------- a difference's lines

def parting_lines(run, p):
    """The lines around the first byte where the version's output parts
    from ours (the Parting `p` of its Run `run`), marked."""
    width = len(str(p.line + runs.LINES_AFTER))
    shown = [f"the outputs part at line {p.line + 1}, column {p.column + 1} (byte {p.at}):"]
    for i, line in enumerate(p.both):
        shown.append(f"  {'both':<10}{p.line - len(p.both) + i + 1:>{width}} | {escaped(line)}")
    for who, rest, mark in (("yours", p.yours, end_mark(run)),
                            ("reference", p.ours, REFERENCE_END)):
        for i, line in enumerate(rest):
            shown.append(f"  {who:<10}{p.line + i + 1:>{width}} | "
                         f"{shown_line(line, p.column if i == 0 else 0)}")
        if len(rest) < runs.LINES_AFTER:
            shown.append(f"  {who:<10}{'':>{width}} | {mark}")
    return shown


def run_lines(d, where_they_part=True):
    """What a run shows, line by line: the kind of its difference, in words
    (a second run may differ in none); then, unless a smaller session shows
    it in their place, where the outputs part; how it ended, when not as
    ours; its standard error."""
    lines = [kind_line(d)] + places_lines(d) if d.kind else []
    if where_they_part and d.parting is not None:
        where = answer_words(d)
        if where:
            lines.append(where)
        lines += parting_lines(d.run, d.parting)
    elif where_they_part and d.run.ending is not runs.Ending.NOT_RUN:
        lines.append("the outputs are the same")
    run, status = d.run, d.check.status
    if not (run.ending is runs.Ending.ENDED and run.status == status):
        lines.append(f"yours: {ended(run)}; reference: exit status {status}")
    errors = run.errors.decode(errors="replace").splitlines()
    if errors:
        lines.append("standard error of yours:")
        lines += [f"  | {printable(line[:LINE_SHOWN])}" for line in errors[:ERROR_LINES]]
        if len(errors) > ERROR_LINES or len(run.errors) >= runs.ERRORS_KEPT:
            lines.append("  | ...")
    return lines


@dataclasses.dataclass(frozen=True)
class DifferenceLines:
    shown: list   # as the report shows them
    whole: list   # as the JSON keeps them: the session's own lines whole


def difference_lines(d):
    """The lines of a group's first difference as the report shows them,
    and as the JSON keeps them (this session's own lines whole, where the
    report shows the smaller session's in their place)."""
    made_smaller = bool(d.smaller and d.smaller.origin is d.check and d.smaller.is_smaller())
    head = f"input: {shown_input(d.check.session.given)}"
    shown = [head] + run_lines(d, where_they_part=not made_smaller)
    whole = [head] + run_lines(d)
    if d.unstable:
        again = ["run again, it gave another result (the session is unstable):"] + \
            ["  " + line for line in run_lines(d.second)]
        shown += again
        whole += again
    if d.smaller:
        shown += smaller_lines(d.smaller)
    return DifferenceLines(shown, whole)


def smaller_lines(smaller):
    """The lines that show a session made smaller."""
    found, name = smaller.found, smaller.origin.session.name
    spent = f"in {plural(found.runs, 'run')} and {found.seconds:.2f} s of yours"
    if found.bounded:
        spent += ", where the bounds stopped the search"
    if not found.confirmed:
        return [f"{name}, run again, did not differ in the same way: it is not made smaller"]
    if not smaller.is_smaller():
        return [f"no smaller session than {name} differs so, {spent}"]
    return [f"the smallest session found that differs so: {plural(found.steps, 'step')}, "
            f"made from {name} {spent}:"] + \
        ["  " + line for line in [f"input: {shown_input(found.given)}",
                                  *run_lines(smaller.difference)]]


# ---------------------------------------------------------------- a version

def verdict(result):
    """same: every session the same; differs: one at least differs on both
    runs; unstable: the others differ on one run of two only."""
    if result.differing:
        return "differs"
    return "unstable" if result.unstable else "same"


def cell(verdict_name, same, sessions):
    """A group's verdict in a table: its symbol and its counts."""
    return f"{SYMBOLS[verdict_name]} {same}/{sessions}"


def verdict_cell(result):
    return cell(verdict(result), result.same, result.sessions)


def score_text(earned, most):
    return f"{earned}/{most}"


def differing_names(result, checks):
    return [checks[i].session.name for i in sorted(result.differing + result.unstable)]


def names_line(names):
    """The differing sessions a group's line names, and how many more."""
    shown = ", ".join(names[:NAMES_SHOWN])
    return shown + (f" and {len(names) - NAMES_SHOWN} more" if len(names) > NAMES_SHOWN else "")


def group_line(group, result, checks):
    line = f"{group:<13} {SYMBOLS[verdict(result)]} {result.same} of {result.sessions} the same"
    if result.unstable:
        line += f", {len(result.unstable)} unstable"
    if result.not_run:
        line += f", {len(result.not_run)} not run (too slow)"
    names = differing_names(result, checks)
    if names:
        line += ": " + names_line(names)
    return line


def heading_of(version):
    name, given = printable(version.name), printable(version.given)
    return name if version.name == version.given else f"{name} ({given})"


def problem_words(version):
    """Why the version was not checked; a compiler's first error in it."""
    return printable(version.problem.words) if version.problem else ""


def compiler_lines(version):
    warnings = version.compiler.splitlines()
    if not warnings:
        return []
    lines = ["  the compiler says:"] + [f"    {printable(line)}"
                                        for line in warnings[:COMPILER_LINES]]
    if len(warnings) > COMPILER_LINES:
        lines.append(f"    ... ({len(warnings) - COMPILER_LINES} lines more)")
    return lines


def first_failing(version):
    """The first group that has a difference, in the groups' order; None
    when none has."""
    return next((group for group, result in version.results.items() if result.first), None)


def version_lines(version, checks):
    """The report of one version."""
    lines = [f"\n{heading_of(version)}:"] + compiler_lines(version)
    if version.problem:
        return lines + [f"  {problem_words(version)}"]
    for group, result in version.results.items():
        lines.append("  " + group_line(group, result, checks))
    if version.places_note:
        lines.append(f"  places: {printable(version.places_note)}")
    group = first_failing(version)
    if group:
        first = version.results[group].first
        lines.append(f"  the first difference, in {group}, is {first.check.session.name}:")
        lines += [f"    {line}" for line in difference_lines(first).shown]
    return lines


def first_difference_text(group, session, kind, unstable):
    """A table's last cell for a version that differs: where, and of what kind."""
    return f"{group}: {session}: {kind}" + (" (unstable)" if unstable else "")


def first_difference_cell(version):
    """The table's last cell: why it was not checked, or the first difference."""
    if version.problem:
        return problem_words(version)
    group = first_failing(version)
    if not group:
        return ""
    first = version.results[group].first
    return first_difference_text(group, first.check.session.name, first.kind.value,
                                 first.unstable)


def table_lines(versions, groups, scores):
    """A row for each version: its score, each group's verdict and its first
    difference. `scores` are the versions' grades.Score, in order."""
    rows = [["version", "score", *groups, "first difference"]]
    for version, score in zip(versions, scores):
        cells = [verdict_cell(version.results[g]) if g in version.results else "-"
                 for g in groups]
        rows.append([printable(version.name), score_text(score.earned, score.most), *cells,
                     first_difference_cell(version)])
    widths = [max(len(row[i]) for row in rows) for i in range(len(groups) + 2)]
    return ["  ".join(f"{c:<{w}}" for c, w in zip(row, widths + [0])).rstrip() for row in rows]


def heading_lines(program, reference_shown, seed, groups_asked, checks, left_out,
                  unsandboxed=None):
    """The check's first lines: what is compared, why the versions run
    without a sandbox when they do, and each group's sessions, or why it is
    not run."""
    lines = [f"{program}: each version against {reference_shown}; random sessions of seed {seed}"]
    if unsandboxed:
        lines.append(f"  {unsandboxed}")
    for group in groups_asked:
        if group in left_out:
            lines.append(f"  {group:<13} not run: {left_out[group]}")
            continue
        of_group = [check.session for check in checks if check.group == group]
        cases = sum(session.origin is sessions.Origin.CASE for session in of_group)
        lines.append(f"  {group:<13} {cases} dialogue cases and "
                     f"{len(of_group) - cases} random sessions")
    return lines


# ---------------------------------------------------------------- the JSON

def parting_record(d):
    """Where the outputs part, for --json and the page of the class: the
    lines both printed before it, the start of the parting line both
    printed, and from there each output's lines; all escaped, and the
    mark of where a run's output ended, when it is shown."""
    p = d.parting
    shared = d.check.expected[p.line_start:p.at]
    shared = b"..." + shared[-LINE_SHOWN // 2:] if len(shared) > LINE_SHOWN // 2 else shared

    def from_parting(lines):
        rest = [lines[0][p.column:]] + list(lines[1:]) if lines else []
        return [unquoted(line[:LINE_SHOWN]) + ("..." if len(line) > LINE_SHOWN else "")
                for line in rest]
    return {"line": p.line + 1, "column": p.column + 1, "byte": p.at,
            "before": [[p.line - len(p.both) + i + 1, unquoted(line)]
                       for i, line in enumerate(p.both)],
            "shared": unquoted(shared),
            "yours": from_parting(p.yours),
            "yours_end": end_mark(d.run) if len(p.yours) < runs.LINES_AFTER else None,
            "reference": from_parting(p.ours),
            "reference_end": REFERENCE_END if len(p.ours) < runs.LINES_AFTER else None}


def smaller_record(smaller):
    found = smaller.found
    return {"from": smaller.origin.session.name, "input": shown_input(found.given),
            "steps": found.steps, "runs": found.runs, "seconds": found.seconds,
            "bounded": found.bounded, "report": smaller_lines(smaller)}


def difference_record(d):
    record = {"session": d.check.session.name, "input": shown_input(d.check.session.given),
              "yours": ended(d.run), "reference": f"exit status {d.check.status}",
              "kind": d.kind.value, "look_at": kind_line(d),
              "answer_read": answer_words(d),
              "standard_error": printable(d.run.errors.decode(errors="replace"), lines=True),
              "unstable": d.unstable, "report": difference_lines(d).whole,
              "parting": parting_record(d) if d.parting is not None else None}
    if d.unstable:
        second = d.second
        record["second_run"] = {"yours": ended(second.run),
                                "kind": second.kind.value if second.kind else None,
                                "standard_error": printable(
                                    second.run.errors.decode(errors="replace"), lines=True)}
    if d.smaller:
        record["shrunk"] = smaller_record(d.smaller)
    if d.places is not None:  # looked for: else the record stays as it was
        record["places"] = [place_record(place) for place in d.places[:PLACES_SHOWN]]
        record["places_note"] = printable(d.places_note)
    return record


def version_record(version, checks, score):
    """Everything the report says of a version, for --json; `score` its
    grades.Score."""
    record = {"name": printable(version.name), "path": printable(version.given),
              "problem": problem_words(version),
              "compiler_output": printable(version.compiler, lines=True), "groups": {}}
    if version.problem:
        record["same_in_all"] = False
    for group, result in version.results.items():
        names = differing_names(result, checks)
        record["groups"][group] = {
            "verdict": verdict(result), "line": group_line(group, result, checks),
            "same": result.same, "sessions": result.sessions,
            "differing": len(result.differing), "unstable": len(result.unstable),
            "differing_sessions": names[:NAMES_SHOWN],
            "seconds_at_time_limit": result.seconds_at_limit,
            "first_difference": difference_record(result.first) if result.first else None,
            "points": score.points[group]}
    if not version.problem:
        record["same_in_all"] = first_failing(version) is None
    if version.places_note:
        record["places_note"] = printable(version.places_note)
    record["score"], record["max_score"] = score.earned, score.most
    return record
