#!/usr/bin/env python3
"""Checks that every link of the README and of docs/ leads somewhere.

A link is Markdown's [text](target) or ![picture](target), or the
definition of a reference, [name]: target, outside code.
Its target is a path relative to the page, a heading of a page (#anchor)
or both (docs/checker.md#the-json); a web address is not followed. A
path must name a file or folder of the project, an anchor a heading of
the page it points into, named as GitHub names it: the heading's text in
lower case, its blanks turned to hyphens, its punctuation dropped, and a
second heading of the same name given -1, a third -2.

    python3 tests/doc_links.py [--root PROJECT] [PAGE ...]

Without pages it checks README.md and every page of docs/. Prints each
broken link with its page and line, and ends with status 1 if there is
any (or no page at all to check), else 0.
"""
import argparse
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent

LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
DEFINITION = re.compile(r"^ {0,3}\[[^\]]+\]:\s*<?([^\s>]+)>?")
CODE_SPAN = re.compile(r"(`+).*?\1")
HEADING = re.compile(r"^ {0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^ {0,3}(```|~~~)")
WEB = re.compile(r"^[a-z][a-z0-9+.-]*:", re.IGNORECASE)


def prose_lines(text):
    """(line number, line) of the page's text, the code blocks left out."""
    fence = None
    code_may_start = True  # after a blank line, or within an indented block
    for number, line in enumerate(text.splitlines(), 1):
        opening = FENCE.match(line)
        indented = line.startswith("    ")
        if fence:
            if opening and opening.group(1) == fence:
                fence = None
        elif opening:
            fence = opening.group(1)
        elif not (indented and code_may_start):
            yield number, line
        code_may_start = not line.strip() or (indented and code_may_start)


def anchor(heading):
    """The anchor GitHub gives a heading's text."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading)  # a link: its text
    text = re.sub(r"[^\w\- ]", "", text.lower())
    return text.replace(" ", "-")


def anchors(text):
    """Every anchor of a page, a repeated heading numbered as GitHub does."""
    seen = {}
    found = set()
    for _, line in prose_lines(text):
        heading = HEADING.match(line)
        if not heading:
            continue
        name = anchor(heading.group(2))
        count = seen.get(name, 0)
        seen[name] = count + 1
        found.add(name if count == 0 else f"{name}-{count}")
    return found


def paragraphs(text):
    """(first line number, text) of each paragraph of prose: a link's text
    may go on over the end of a line."""
    lines = []
    for number, line in prose_lines(text):
        if lines and (not line.strip() or number != lines[-1][0] + 1):
            yield lines[0][0], "\n".join(line for _, line in lines)
            lines = []
        if line.strip():
            lines.append((number, line))
    if lines:
        yield lines[0][0], "\n".join(line for _, line in lines)


def links(text):
    """(line number, target) of every link of a page."""
    for first, paragraph in paragraphs(text):
        prose = CODE_SPAN.sub(lambda span: "_" * len(span.group(0)), paragraph)
        for match in LINK.finditer(prose):
            yield first + prose.count("\n", 0, match.start()), match.group(1)
        for number, line in enumerate(prose.split("\n"), first):
            definition = DEFINITION.match(line)
            if definition:
                yield number, definition.group(1)


def broken_links(page, root):
    """The messages for the links of `page` that lead nowhere."""
    problems = []
    text = page.read_text(encoding="utf-8")
    for number, target in links(text):
        if WEB.match(target):
            continue
        path, _, name = target.partition("#")
        place = (page.parent / path).resolve() if path else page
        where = f"{page.relative_to(root)}:{number}: ({target})"
        if root not in place.parents and place != root:
            problems.append(f"{where} leads out of the project")
        elif not place.exists():
            problems.append(f"{where} no such file or folder: {place.relative_to(root)}")
        elif name and place.suffix == ".md" and name not in anchors(place.read_text(encoding="utf-8")):
            problems.append(f"{where} no heading #{name} in {place.relative_to(root)}")
        elif name and place.suffix != ".md":
            problems.append(f"{where} an anchor into a page that has no headings")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=pathlib.Path, default=ROOT)
    parser.add_argument("pages", nargs="*", type=pathlib.Path)
    args = parser.parse_args()
    root = args.root.resolve()
    pages = [page.resolve() for page in args.pages] or \
        [root / "README.md", *sorted((root / "docs").glob("*.md"))]
    pages = [page for page in pages if page.is_file()]
    if not pages:
        print(f"no page to check in {root}")
        return 1
    problems = [problem for page in pages for problem in broken_links(page, root)]
    for problem in problems:
        print(problem)
    checked = ", ".join(str(page.relative_to(root)) for page in pages)
    print(f"{len(problems)} broken links in {checked}" if problems else f"every link leads somewhere: {checked}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
