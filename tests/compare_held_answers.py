#!/usr/bin/env python3
"""Tests how tools/compare.py names the answer a version waited for with
its prompt not shown: by the answer's place in the menu's step (the
choice, the element's integer, its word), known from the prompts ours
showed, and in the same words in the text report, the JSON and the page.

stack-records is changed in one line a version, so that one prompt alone
comes after its read: the element's integer's ("int:"), or its word's
(" up to 14 chars:"); its plain holding loop holds the menu's. Each is
checked in the prompts group alone, and its kind's line must be the same
in the three outputs.

Every time limit here is only there to stop a hang, many times what a run
needs on a busy machine.
"""
import argparse
import html
import json
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

import testing

LONG = "120"   # seconds: a session's time limit that only stops a hang
SOURCE = pathlib.Path(__file__).resolve().parent.parent / "stack-records"
ELEMENT = "TStoixeioyStoivas.cpp"
NUMBER_READ = "int numberCount = ConsoleInput_readDecimal(input, &element->number);\n"
WORD_READ = "int charsCount = ConsoleInput_readWord(input, element->chars, sizeof element->chars);\n"
NUMBER_PROMPT = 'ConsoleOutput_text(standardOutput, "int:");\n'
WORD_PROMPT = 'ConsoleOutput_text(standardOutput, " up to 14 chars:");\n'

# (name, the line moved and the one it goes after, in the element's source;
# the words of the kind's line). None: the holding loop, given on the command line.
HELD = [
    ("integer-held", (NUMBER_PROMPT, NUMBER_READ),
     'yours waited for the element\'s integer with "int:" not shown'),
    ("word-held", (WORD_PROMPT, WORD_READ),
     'yours waited for the element\'s word with " up to 14 chars:" not shown'),
    ("loop", None, 'yours waited for the choice with "Dwste thn epilogh sas(1-6, 0 gia '
                   'eksodo):" not shown'),
]


def changed_version(folder, name, move):
    """A copy of stack-records' sources with the line `move[0]` moved after
    `move[1]`."""
    copy = pathlib.Path(folder) / name
    shutil.copytree(SOURCE, copy, ignore=shutil.ignore_patterns("*.txt", "*.cmake"))
    element = copy / ELEMENT
    text = element.read_text()
    line, after = move
    if text.count(line) != 1 or text.count(after) != 1:
        raise SystemExit(f"{ELEMENT} has no longer {line!r} and {after!r} once each")
    indent = re.search(r"\n( *)" + re.escape(after), text).group(1)
    text = text.replace(indent + line, "").replace(after, after + indent + line)
    element.write_text(text)
    return str(copy)


def page_kind_lines(page):
    """The text of each <p class="kind"> of the page."""
    return [html.unescape(text) for text in
            re.findall(r'<p class="kind">(.*?)</p>', page, flags=re.DOTALL)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--compare", type=pathlib.Path, required=True, help="tools/compare.py")
    parser.add_argument("--program", required=True, help="our stack-records")
    parser.add_argument("--loop", required=True, help="the holding loop of stack-records")
    args = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        versions = [f"{name}={changed_version(folder, name, move) if move else args.loop}"
                    for name, move, _ in HELD]
        outputs = pathlib.Path(folder)
        done = subprocess.run(
            [sys.executable, str(args.compare), "stack-records", *versions,
             "--reference", args.program, "--only", "prompts", "--sessions", "4",
             "--timeout", LONG, "--jobs", "4", "--no-places",
             "--json", str(outputs / "class.json"), "--html", str(outputs / "class.html")],
            capture_output=True, text=True, timeout=1800)
        if done.returncode != 1 or not (outputs / "class.json").exists():
            return testing.report([f"exit status {done.returncode}, not 1: {done.stderr}"
                                   f"{done.stdout[-2000:]}"])
        records = {r["name"]: r for r in json.loads((outputs / "class.json").read_text())
                   ["versions"]}
        page = page_kind_lines((outputs / "class.html").read_text(encoding="utf-8"))
    for (name, _, words), kind_on_page in zip(HELD, page + [None] * len(HELD)):
        found = (records.get(name, {}).get("groups", {}).get("prompts") or {}) \
            .get("first_difference") or {}
        line = found.get("look_at", "")
        if not (found.get("kind") == "prompt-held" and words in line):
            failures.append(f"{name}: the first difference is {line!r}, not one with {words!r}"
                            f" (standard error: {done.stderr[-400:]!r})")
            continue
        if f"    {line}\n" not in done.stdout:
            failures.append(f"{name}: the text report does not say {line!r}")
        if kind_on_page != line:
            failures.append(f"{name}: the page says {kind_on_page!r}, the JSON {line!r}")
    return testing.report([f"the held answers named: {f}" for f in failures])


if __name__ == "__main__":
    sys.exit(testing.run_test(main))
