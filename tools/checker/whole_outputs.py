"""The smallest session's whole outputs, ours and the version's (a
results.WholeOutputs), as every output shows them: in a text (the file
handed back, the report with --whole) one after the other, each line
numbered and quoted as sentences.escaped() quotes it, the line where
they part marked; on the page side by side; in the JSON as two strings.
A version's bytes reach no terminal or page raw: each line is escaped,
and the page escapes HTML besides.

Each output shows WHOLE_LINES lines at most, each cut as the report cuts
a line (sentences.LINE_SHOWN bytes around where it parts); what is left
out is said under it.
"""
from . import runs
from . import sentences
from .sinks import common_length

WHOLE_LINES = 60  # lines of each whole output shown: our menu is 9, a smallest session a few
MARK = ">"        # before the number of the line where the outputs part
HEADING = "the whole output of this session, ours and then yours"
PAGE_HEADING = "the whole output of this session, yours beside ours"


def of_first(first, shown):
    """The WholeOutputs of a first difference's smaller session (a
    results.FirstDifference), and the lines that name its input when it is
    not `shown`, the input shown just above; (None, []) when it has none."""
    smaller = first.smaller
    if smaller is None or smaller.whole is None:
        return None, []
    if smaller.given == shown:
        return smaller.whole, []
    return smaller.whole, [f"the smallest session found, {sentences.input_line(smaller.given)}"]


def output_lines(output):
    """An output's lines, each with its line end (the last may have none)."""
    return output.splitlines(keepends=True)


def parted_column(whole):
    """The column where the parted line's two texts part (0 when not known)."""
    if whole.parted_line is None:
        return 0
    ours, yours = output_lines(whole.ours), output_lines(whole.yours)
    at = whole.parted_line
    if at < len(ours) and at < len(yours):
        return common_length(ours[at], yours[at])
    return 0


def unquoted_line(line, column):
    """An output line as sentences.shown_line() cuts it, without its quotes:
    the page's cells show the text alone, as its table of the parting does."""
    if len(line) <= sentences.LINE_SHOWN:
        return sentences.unquoted(line)
    start = max(0, min(column - sentences.LINE_SHOWN // 2, len(line) - sentences.LINE_SHOWN))
    return ("..." if start > 0 else "") + sentences.unquoted(
        line[start:start + sentences.LINE_SHOWN]) + \
        ("..." if start + sentences.LINE_SHOWN < len(line) else "")


def shown_lines(output, length, whole, quoted=True):
    """An output's lines as shown, (number from 1, the escaped text, quoted
    or not, whether it is the line where they part), and the words of what
    is cut, or ""."""
    lines = output_lines(output)
    column = parted_column(whole)
    shown_line = sentences.shown_line if quoted else unquoted_line
    shown = [(number + 1, shown_line(line, column if number == whole.parted_line else 0),
              number == whole.parted_line)
             for number, line in enumerate(lines[:WHOLE_LINES])]
    left = []
    if len(lines) > WHOLE_LINES:
        left.append(f"{sentences.plural(len(lines) - WHOLE_LINES, 'line')} more")
    in_all = f"{length:,} bytes in all"
    if length >= runs.OUTPUT_LIMIT:
        # Stopped at the limit, it had printed a chunk more or less past it
        # as the machine ran it: said the same on every run.
        left.append(f"more than {runs.OUTPUT_LIMIT - len(output):,} bytes more")
        in_all = f"more than {runs.OUTPUT_LIMIT:,} bytes in all: stopped there"
    elif length > len(output):
        left.append(f"{length - len(output):,} bytes more")
    cut = f"... not shown: {' and '.join(left)} ({in_all})" if left else ""
    return shown, cut


def yours_ended(whole):
    """How yours ended, with no seconds in it: the file handed back is the
    same bytes from run to run."""
    if whole.yours_ended.ending is runs.Ending.TIME:
        return "did not end within the time limit (stopped)"
    return sentences.ended(whole.yours_ended)


def side_words(whole):
    """Each side's heading words: whose output, and how its run ended."""
    return {"ours": f"ours ({sentences.exit_status(whole.ours_status)})",
            "yours": f"yours ({yours_ended(whole)})"}


def text_lines(whole):
    """The lines of the file handed back (and of the report with --whole):
    ours' whole output, then yours, numbered, the parted line marked."""
    words = side_words(whole)
    last = max(len(output_lines(whole.ours)), len(output_lines(whole.yours)), 1)
    width = len(str(min(last, WHOLE_LINES)))
    marked = f" ({MARK} marks line {whole.parted_line + 1}, where they part)" \
        if whole.parted_line is not None else " (they do not part)"
    lines = [f"{HEADING}{marked}:"]
    for side, output, length in (("ours", whole.ours, whole.ours_length),
                                 ("yours", whole.yours, whole.yours_length)):
        lines.append(f"  {words[side]}:")
        shown, cut = shown_lines(output, length, whole)
        lines += [f"    {MARK if parted else ' '} {number:>{width}} | {text}"
                  for number, text, parted in shown]
        if not shown:
            lines.append(f"      {'':>{width}} | (nothing)")
        if cut:
            lines.append(f"      {'':>{width}} | {cut}")
    return lines


def record(whole):
    """The JSON's `whole`: each output escaped as the JSON's other outputs
    are (sentences.unquoted()), as far as it is kept, and how many bytes
    each printed in all, how yours ended, the line where they part."""
    return {"ours": sentences.unquoted(whole.ours), "yours": sentences.unquoted(whole.yours),
            "ours_bytes": whole.ours_length,
            # at most the limit: past it, how far is the machine's timing
            "yours_bytes": min(whole.yours_length, runs.OUTPUT_LIMIT),
            "yours_ended": yours_ended(whole),
            "parted_line": whole.parted_line + 1 if whole.parted_line is not None else None}


def page_rows(whole):
    """The page's rows, side by side: (number, yours, ours, whether it is the
    parted line), each text escaped (not yet for HTML; "" where a side
    has no such line), and each side's words of what is cut."""
    yours, yours_cut = shown_lines(whole.yours, whole.yours_length, whole, quoted=False)
    ours, ours_cut = shown_lines(whole.ours, whole.ours_length, whole, quoted=False)
    rows = []
    for at in range(max(len(yours), len(ours))):
        left = yours[at][1] if at < len(yours) else ""
        right = ours[at][1] if at < len(ours) else ""
        rows.append((at + 1, left, right, at == whole.parted_line))
    return rows, yours_cut, ours_cut
