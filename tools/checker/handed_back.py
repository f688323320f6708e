"""The file handed back to a student (--report-dir DIR: DIR/NAME.txt),
laid out from the frozen results (results.py): the score, each group's
line, and for every group that fails its first difference on the
smallest session found (its input, kind, why, the places of the source to
look at, where the outputs part, the whole outputs of it, ours and
yours), then a short list of the words used.

The same class and version give the same bytes on every run: nothing of
the teacher's (no path, no seed, no heading of the check) and nothing
timed (no seconds, no counts of runs or of sessions left unrun past the
budget). The words are those of sentences.py where they are plain; where
the text report's words are a teacher's, they are said here for a
first-year.
"""
import re

from . import runs
from . import ours_sentences
from . import sentences
from . import whole_outputs
from .differences import Kind

# ---------------------------------------------------------------- words said plainly


def kind_line(f):
    """The kind's line, with no seconds in it: the time a spin or a slow
    run took changes from run to run."""
    if f.kind is Kind.SPINS:
        there = f"ours goes on with {sentences.quoted(f.ours_next)}" if f.ours_next \
            else "ours ends there"
        return (f"{f.kind.value}: yours went on, busy on the processor and printing "
                f"nothing, until it was stopped; {there}: look for a loop that never ends")
    if f.kind is Kind.TOO_SLOW:
        if f.spent:
            return (f"{f.kind.value}: yours took longer than all its sessions are given "
                    "together: the rest were not run")
        return (f"{f.kind.value}: yours went on, printing nothing, once its output was whole "
                "and its input had ended (ours ends at once): look at what it does before it "
                "ends")
    return sentences.kind_line(f)


def ending_line(f):
    """How yours ended beside how ours did, no seconds in it; None when alike."""
    if f.ended_as_ours:
        return None
    yours = "did not end within the time limit (stopped)" \
        if f.ended.ending is runs.Ending.TIME else sentences.ended(f.ended)
    return f"yours: {yours}; ours: {sentences.exit_status(f.ours_status)}"


def answer_line(f):
    """How far into the input ours had read where the outputs part."""
    if f.answer_read is None:
        return ""
    read = [sentences.escaped(answer) for answer in f.answer_read.answers]
    if not read:
        return "they differ before ours has read any answer"
    return f"they differ once ours has read {sentences.plural(len(read), 'answer')} of the " \
        f"input, the last {read[-1]}"


def parting_lines(f):
    """Where yours and ours first differ, and the lines around it."""
    p = f.parting
    lines = sentences.parting_lines(f)
    return [f"yours first differs from ours at line {p.line + 1}, column {p.column + 1} "
            "of the output:", *lines[1:]]


def run_lines(f, places_of):
    """What a run of the session shows: the kind, the places (those of
    `places_of`, the facts of the session the places were found for),
    where the outputs differ, how it ended, its standard error."""
    lines = [kind_line(f), *ours_sentences.ours_lines(f), *sentences.places_lines(places_of)]
    if f.parting is not None:
        where = answer_line(f)
        lines += ([where] if where else []) + parting_lines(f)
    elif f.ended.ending is not runs.Ending.NOT_RUN:
        lines.append(sentences.OUTPUTS_SAME)
    ending = ending_line(f)
    return lines + ([ending] if ending else []) + sentences.error_lines(f)


def group_line(outcome):
    """A group's line with no count of sessions left unrun (the budget's,
    a matter of time)."""
    line = f"{outcome.group:<13} {sentences.SYMBOLS[outcome.verdict]} " \
        f"{sentences.share(outcome.same, outcome.sessions)} sessions the same"
    if outcome.unstable:
        line += f", {outcome.unstable} unstable"
    if outcome.not_run:
        line += ", some not run (too slow)"
    return line


def difference_lines(outcome):
    """A failing group's first difference, on the smallest session found."""
    first = outcome.first
    smaller = first.smaller
    if smaller is not None and first.smaller_shown and smaller.facts is not None:
        heading = f"{outcome.group}: the smallest session found that differs " \
            f"(made from {first.session}):"
        given, facts = smaller.given, smaller.facts
    else:
        heading = f"{outcome.group}: the first session that differs, {first.session}:"
        given, facts = first.given, first.facts
    lines = [sentences.input_line(given), *run_lines(facts, first.facts)]
    if first.second is not None:
        lines.append(sentences.RUN_AGAIN.removesuffix(":"))
    whole, intro = whole_outputs.of_first(first, given)
    if whole is not None:
        lines += [*intro, *whole_outputs.text_lines(whole)]
    return [heading, *(f"  {line}" for line in lines)]


# ---------------------------------------------------------------- the words used

# Each word of the file, when it is in it, and what it means: (the word
# as a regular expression, looked for in the file's text, and the line that
# says it). A group's name (prompts) is not the word (prompt).
GLOSSARY = (
    (r"\bsessions?\b", "session: one run of your program on an input of ours, beside our own "
                "program run on the same input"),
    (r"\bcase ", "case NAME: a session written by hand, named for what it tries"),
    (r"\brandom session\b", "random session N (well-formed / malformed / cut): a session made "
                       "up at random: answers as the menu asks, wrong answers among them, "
                       "or an input that stops in the middle (cut)"),
    (r"\bsmallest session\b", "the smallest session found: the shortest input that still shows "
                         "the same difference, made from the session named"),
    (r"\bprompt\b", "prompt: the text that asks for an answer (the menu's last line); it must "
               "be on the screen before your program waits to read"),
    (r"\bfirst differs\b", "first differs (the outputs part): the first character where your "
                      "output is not ours; the lines marked both are alike, then yours and "
                      "ours from there"),
    (r"\bone edit makes\b", "one edit makes every session the same: the checker changed that "
                          "line so, ran every session again, and your program was then the "
                          "same as ours in each"),
    (r"\banswers?\b", "answer: a line of the input, as a user would type it"),
    (r"\bstandard error\b", "standard error: the second output (stderr, std::cerr), for messages "
                       "that are not the program's output"),
    (r"\bexit status\b", "exit status: the number a program ends with (return 0 from main "
                    "gives 0)"),
    (r"\bsignal\b", "signal: the system ended the program (SIGSEGV: it reached memory that is "
               "not its own)"),
    (r"\blook at\b", "look at FILE:LINE: a place of your source that the runs that differ went "
                "through, and the runs that are the same did not"),
    (r"\bunstable\b", "unstable: the same session run twice gave two results"),
)


def glossary_lines(text):
    """The words of `text` that the glossary explains, each in a line."""
    shown = [line for word, line in GLOSSARY if re.search(word, text)]
    return ["", "Words used above:", *(f"  {line}" for line in shown)] if shown else []


# ---------------------------------------------------------------- the file

def handed_back(result, points):
    """A version's file (a results.VersionResult, `points` what each group
    is worth): its score, its groups, every failing group's first
    difference, and the words used."""
    lines = [f"{sentences.version_name(result)}: "
             f"{sentences.score_line(result, points).strip().removeprefix('score: ')}"]
    lines += sentences.compiler_lines(result)
    if result.problem:
        lines.append(f"  {sentences.problem_words(result)}")
    else:
        lines += ["  " + group_line(outcome) for outcome in result.groups]
        if result.places_note:
            lines.append(f"  {sentences.places_note_line(result.places_note)}")
        if result.fix:
            lines += ["", sentences.fix_line(result.fix)]
        for outcome in result.groups:
            if outcome.first is not None:
                lines += ["", *difference_lines(outcome)]
    text = "\n".join(lines)
    return "\n".join([text, *glossary_lines("\n".join(lines[1:]).lower())]) + "\n"
