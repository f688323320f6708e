"""Similar submissions, a hint for the teacher and never a grade: how much
each pair of the class's sources, and each source and ours, share.

A source is read as its tokens (source_tokens.TOKEN), with what a copy
changes at no cost set aside: every name is one token, every number
another, every string and character literal a third; comments, the
preprocessor's lines and white space are gone. Its fingerprints are
those of winnowing: the hash of each run of K tokens, and of each
window of W hashes in a row the least (the rightmost of equals), so
that two sources that share a run of K + W - 1 tokens or more share a
fingerprint for it, wherever it stands in either. A pair's share is the
fingerprints they have in common over those of the smaller: a copy with
code added stays a copy. K, W and the THRESHOLD a pair is named above
were measured on the independently written versions of
tests/student-versions (docs/checker.md says how).

Our sources are the project's folder of the program (stack-integers/
beside tools/), found as the checker finds our program; a version given
as a program, with no sources, is left out.
"""
import dataclasses
import pathlib
import zlib

from . import sentences
from . import source_tokens
from . import versions

K = 20            # tokens a fingerprinted run holds
W = 10            # hashes in a row a fingerprint is chosen from
THRESHOLD = 0.7   # the share above which a pair is named
OURS = "ours"     # our sources' name among the pairs, in the JSON
OURS_SHOWN = "our sources"  # in the report and the page: a version may be named ours

PROJECT = pathlib.Path(__file__).resolve().parent.parent.parent
SOURCE_SUFFIXES = (".c", ".cpp", ".cc", ".cxx", ".C", ".c++", ".h", ".hpp", ".hh", ".hxx")

KEYWORDS = frozenset("""
    auto break case char const continue default do double else enum extern float for goto if
    inline int long register restrict return short signed sizeof static struct switch typedef
    union unsigned void volatile while bool true false alignas alignof and and_eq asm catch
    class compl constexpr const_cast decltype delete dynamic_cast explicit export friend
    mutable namespace new noexcept not not_eq nullptr operator or or_eq private protected
    public reinterpret_cast static_assert static_cast template this thread_local throw try
    typeid typename using virtual wchar_t xor xor_eq _Bool NULL
""".split())

NAME, NUMBER, STRING, CHARACTER = "$name", "$number", "$string", "$char"


@dataclasses.dataclass(frozen=True)
class Pair:
    """Two sources' share: their names, the share from 0 to 1, and whether
    the first is ours (named OURS)."""
    versions: tuple
    share: float
    of_ours: bool = False


@dataclasses.dataclass(frozen=True)
class Similarity:
    """The pairs of the class above THRESHOLD, most alike first, and the
    versions left out, given with no sources."""
    pairs: tuple
    left_out: tuple


# ---------------------------------------------------------------- fingerprints

def tokens_of(text):
    """The tokens of a C or C++ source, names and literals set aside. A
    number is one token, however the lexer cut it (0x1F, 2.5, 10u)."""
    tokens, number_end = [], -1
    for match in source_tokens.TOKEN.finditer(text):
        kind, token = match.lastgroup, match.group()
        if kind in ("comment", "directive"):
            continue
        if match.start() == number_end and (kind == "word" or token[0].isdigit()
                                            or token == "."):
            number_end = match.end()  # the number goes on
            continue
        if token[0].isdigit() or (token == "." and text[match.end():match.end() + 1].isdigit()):
            tokens.append(NUMBER)
            number_end = match.end()
        elif kind == "word":
            tokens.append(token if token in KEYWORDS else NAME)
        elif kind == "string":
            if not tokens or tokens[-1] != STRING:  # pieces joined, as the compiler joins them
                tokens.append(STRING)
        elif kind == "char":
            tokens.append(CHARACTER)
        else:
            tokens.append(token)
    return tokens


def hashes_of(tokens, k=K):
    """The hash of each run of k tokens (all of them, when fewer)."""
    runs = [tokens[i:i + k] for i in range(max(len(tokens) - k + 1, 1))] if tokens else []
    return [zlib.crc32(" ".join(run).encode()) for run in runs]


def winnowed(hashes, w=W):
    """The fingerprints of a run of hashes: of each window of w in a row,
    the least (the rightmost of equals), kept once."""
    if len(hashes) <= w:
        return {min(hashes)} if hashes else set()
    chosen = set()
    for start in range(len(hashes) - w + 1):
        window = hashes[start:start + w]
        least = min(window)
        chosen.add(least)
    return chosen


def fingerprints(texts, k=K, w=W):
    """The fingerprints of a version's sources (their texts): the union of
    each file's, so that no run spans two files in whatever order."""
    found = set()
    for text in texts:
        found |= winnowed(hashes_of(tokens_of(text), k), w)
    return frozenset(found)


def share(a, b):
    """The fingerprints two sets share, over those of the smaller."""
    smaller = min(len(a), len(b))
    return len(a & b) / smaller if smaller else 0.0


# ---------------------------------------------------------------- the class

def texts_of(files):
    read = (versions.source_text(path) for path in sorted(files))
    return [text for text in read if text is not None]  # else it was not compiled either


def version_files(sources):
    """A version's compiled sources and the headers beside them: a copy of
    ours copies its headers too."""
    files = {pathlib.Path(source) for source in sources}
    for folder in {path.parent for path in files}:
        files |= versions.headers_beside(folder)
    return files


def our_files(program, project=PROJECT):
    folder = project / program
    return [path for path in folder.glob("*") if path.suffix in SOURCE_SUFFIXES] \
        if folder.is_dir() else []


def pairs_above(named, threshold=THRESHOLD, with_ours=False):
    """Every pair of the (name, fingerprints) given whose share is above
    `threshold`, most alike first, then in the class's order; the first
    given is ours `with_ours`."""
    found = []
    for i, (first, a) in enumerate(named):
        for j, (second, b) in enumerate(named[i + 1:], i + 1):
            alike = share(a, b)
            if alike > threshold:
                pair = Pair((first, second), round(alike, 3), with_ours and i == 0)
                found.append((-alike, i, j, pair))
    return tuple(pair for *_, pair in sorted(found, key=lambda f: f[:3]))


def similarity_of(program, versions, project=PROJECT):
    """The Similarity of a class of versions.Version, ours among them (its
    sources the project's folder of `program`), or None for fewer than two."""
    if len(versions) < 2:
        return None
    named, left_out = [], []
    ours = our_files(program, project)
    if ours:
        named.append((OURS, fingerprints(texts_of(ours))))
    for version in versions:
        if not version.sources:
            left_out.append(version.name)
            continue
        named.append((version.name, fingerprints(texts_of(version_files(version.sources)))))
    return Similarity(pairs_above(named, with_ours=bool(ours)), tuple(left_out))


# ---------------------------------------------------------------- in words

HEADING = (f"similar submissions (a hint, never a grade: tokens with names and literals set "
           f"aside; pairs sharing more than {THRESHOLD:.0%} of their fingerprints):")
NONE = (f"similar submissions: no pair shares more than {THRESHOLD:.0%} of its fingerprints "
        "(names and literals set aside)")


def pair_words(pair):
    first, second = (sentences.printable(name) for name in pair.versions)
    if pair.of_ours:
        return f"{second} and {OURS_SHOWN}: {pair.share:.0%} (a near-copy of ours)"
    return f"{first} and {second}: {pair.share:.0%}"


def left_out_words(similarity):
    names = ", ".join(sentences.printable(name) for name in similarity.left_out)
    return f"left out, with no sources to compare (given as a program, or none found): {names}"


def record(similarity):
    """The pairs as --json writes them."""
    return [{"versions": [OURS if pair.of_ours and at == 0 else sentences.printable(name)
                          for at, name in enumerate(pair.versions)],
             "share": pair.share,
             # A version may be named ours too: the flag, not the name, tells.
             "of_ours": pair.of_ours} for pair in similarity.pairs]
