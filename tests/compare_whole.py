#!/usr/bin/env python3
"""Tests the smallest session's whole outputs, ours and yours, through the
command line: compare.py run on a version of its own that fails
(tests/whole-output/integers-menu-once.c: our menu once, then a goodbye in
control characters and HTML), once with --whole and once without. The
whole outputs must be in the file handed back and on the page both times,
in the text report only with --whole, and in the JSON under the smaller
session's record; ours' side must be, byte for byte, what ours prints on
the smallest session's input (run here again), and yours what the version
prints; no control character of the version's may reach any of them raw,
nor its HTML the page.
"""
import argparse
import ast
import html
import json
import pathlib
import re
import subprocess
import sys
import tempfile

import testing

HERE = pathlib.Path(__file__).resolve().parent / "whole-output"
VERSION = HERE / "integers-menu-once.c"
GOODBYE = b"\n\x1b[31m<b>Bye</b>\x1b[0m\n"  # what the version prints after our menu
HEADING = "the whole output of this session, ours and then yours"
PAGE_HEADING = "the whole output of this session, yours beside ours"
LONG = 1800  # seconds: a bound that only stops a hang
NUMBERED = re.compile(r"^\s*>?\s+\d+ \| (.*)$")
RAW_CONTROL = re.compile(r"[\x00-\x08\x0b-\x1f\x7f-\x9f]")


def check(compare, reference, folder, whole):
    """compare.py on the version, its outputs in `folder`: (its text
    report, the file handed back, the page, the JSON)."""
    folder = pathlib.Path(folder)
    done = subprocess.run([sys.executable, compare, "stack-integers", str(VERSION),
                           "--reference", reference, "--only", "dialogue", "--sessions", "4",
                           "--no-places", "--json", str(folder / "class.json"),
                           "--report-dir", str(folder / "files"),
                           "--html", str(folder / "page.html"),
                           *(["--whole"] if whole else [])],
                          capture_output=True, timeout=LONG)
    if done.returncode != 1:
        raise AssertionError(f"compare.py ended with {done.returncode}, not 1 (a version "
                             f"differs): {done.stderr[-2000:].decode(errors='replace')!r}")
    return (done.stdout.decode(errors="replace"),
            (folder / "files" / "integers-menu-once.txt").read_text(encoding="utf-8"),
            (folder / "page.html").read_text(encoding="utf-8"),
            json.loads((folder / "class.json").read_text(encoding="utf-8")))


def ours_on(reference, given):
    """Ours' output on the bytes `given`, run here again."""
    done = subprocess.run([reference], input=given, capture_output=True, timeout=LONG)
    return done.stdout


def sides(text):
    """Each side's output, as the lines under HEADING in `text` show it:
    {"ours": bytes, "yours": bytes}; {} when it has no such lines."""
    found, side = {}, None
    lines = text.splitlines()
    start = next((at for at, line in enumerate(lines) if HEADING in line), None)
    if start is None:
        return found
    for line in lines[start + 1:]:
        heading = re.match(r"^\s*(ours|yours) \(.*\):$", line)
        numbered = NUMBERED.match(line)
        if heading:
            side = heading.group(1)
            found[side] = b""
        elif numbered and side:
            found[side] += quoted_bytes(numbered.group(1))
        elif not re.match(r"^\s*\| ", line):  # past the outputs: (nothing), a cut are theirs
            break
    return found


def quoted_bytes(text):
    """The bytes a line shows quoted, as Python writes them; a line not so
    written shows itself, marked: it can match no output."""
    try:
        return ast.literal_eval("b" + text)
    except (SyntaxError, ValueError):
        return b"(not quoted: " + text.encode("unicode_escape") + b")"


def page_cells(page):
    """The page's table of the whole outputs: (yours, ours) of each row,
    the texts as escaped, HTML read."""
    table = page.partition(PAGE_HEADING)[2].partition("</table>")[0]
    return [(html.unescape(yours), html.unescape(ours)) for yours, ours in re.findall(
        r'<td class="number">\d+</td><td><code>(.*?)</code></td><td><code>(.*?)</code></td>',
        table)]


def unquoted(data):
    return repr(bytes(data))[2:-1]


def check_outputs(text, handed, page, record, whole, reference):
    """The failures of one run's outputs."""
    failures = []
    shrunk = record["versions"][0]["groups"]["dialogue"]["first_difference"]["shrunk"]
    given = ast.literal_eval("b" + shrunk["input"])
    ours, yours = ours_on(reference, given), ours_on(reference, b"0\n") + GOODBYE
    where = f"(--whole {'given' if whole else 'not given'})"
    if sides(handed) != {"ours": ours, "yours": yours}:
        failures.append(f"the file handed back {where} does not show the whole outputs, "
                        f"ours {ours!r}, yours {yours!r}: {handed[-3000:]}")
    shown_in_text = sides(text)
    if whole and shown_in_text != {"ours": ours, "yours": yours}:
        failures.append(f"the text report with --whole does not show the whole outputs: "
                        f"{text[-3000:]}")
    if not whole and (shown_in_text or HEADING in text):
        failures.append("the text report without --whole shows the whole outputs")
    cells = page_cells(page)
    wanted = [(unquoted(y), unquoted(o)) for y, o in
              zip(yours.splitlines(True) + [b""] * len(ours.splitlines()), ours.splitlines(True))]
    if cells != wanted:
        failures.append(f"the page {where} shows {cells}, not yours beside ours {wanted}")
    if shrunk.get("whole", {}) is None or \
            {key: shrunk["whole"].get(key) for key in ("ours", "yours")} != \
            {"ours": unquoted(ours), "yours": unquoted(yours)}:
        failures.append(f"the JSON {where} holds {shrunk.get('whole')}, not the outputs")
    for name, shown in (("text report", text), ("file handed back", handed), ("page", page),
                        ("JSON", json.dumps(record, ensure_ascii=False))):
        if RAW_CONTROL.search(shown):
            failures.append(f"the {name} {where} holds a control character raw")
    if "<b>" in page:
        failures.append(f"the page {where} holds the version's HTML raw")
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--compare", required=True)
    parser.add_argument("--reference", required=True, help="our stack-integers")
    args = parser.parse_args()
    failures = []
    for whole in (True, False):
        with tempfile.TemporaryDirectory() as folder:
            outputs = check(args.compare, args.reference, folder, whole)
            failures += check_outputs(*outputs, whole, args.reference)
    return testing.report(failures)


if __name__ == "__main__":
    sys.exit(testing.run_test(main))
