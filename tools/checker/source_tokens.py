"""The tokens of a student's C or C++ source, read from its text: words,
punctuation and string literals (comments and the preprocessor's lines
left out), each with its line; a string literal's pieces joined as the
compiler joins them, its escapes undone, each character with the line it
was written on; and the pieces of a literal as printf prints it (text
that prints as it stands, conversions that print their arguments), with
the pattern of what it prints. Pure: it takes the text, not the file.
"""
import dataclasses
import re


@dataclasses.dataclass(frozen=True)
class Literal:
    """A string literal of the source, its pieces joined as the compiler
    joins them: its text, with the line each character was written on."""
    file: str
    text: str
    lines: tuple  # the line of each character of text


@dataclasses.dataclass(frozen=True)
class Token:
    file: str
    line: int
    text: str
    literal: object = None  # the Literal, for a string


@dataclasses.dataclass
class Source:
    """A student's file: its lines and its tokens (comments and the
    preprocessor's lines left out)."""
    path: str
    lines: list
    tokens: list


TOKEN = re.compile(r"""
    (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<directive>^[ \t]*\#(?:[^\n]*\\\n)*[^\n]*)
  | (?P<string>(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*")
  | (?P<char>(?:u8|u|U|L)?'(?:\\.|[^'\\\n])*')
  | (?P<word>[A-Za-z_][A-Za-z_0-9]*)
  | (?P<other>>>|<<|::|\S)
""", re.VERBOSE | re.DOTALL | re.MULTILINE)

ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "a": "\a", "b": "\b", "f": "\f",
           "v": "\v", "\\": "\\", "'": "'", '"': '"', "?": "?"}


def tokenized(path, text):
    """The Source of the file `path` whose text is `text`."""
    tokens, pending = [], []
    line, counted_to = 1, 0
    for match in TOKEN.finditer(text):
        kind = match.lastgroup
        if kind in ("comment", "directive"):
            continue
        line += text.count("\n", counted_to, match.start())
        counted_to = match.start()
        if kind == "string":
            pending.append((match.group(), line))
            continue
        if pending:
            tokens.append(joined_literal(path, pending))
            pending = []
        tokens.append(Token(path, line, match.group()))
    if pending:
        tokens.append(joined_literal(path, pending))
    return Source(path, text.splitlines(), tokens)


def joined_literal(path, pieces):
    """One Literal of string literals written one after the other."""
    text, lines = [], []
    for written, line in pieces:
        body = written[written.index('"') + 1:-1]
        for character in decoded(body):
            text.append(character)
            lines.append(line)
    literal = Literal(path, "".join(text), tuple(lines))
    return Token(path, pieces[0][1], "", literal)


def decoded(body):
    """The characters of a literal's body, its escapes undone."""
    index = 0
    while index < len(body):
        character = body[index]
        if character != "\\" or index + 1 == len(body):
            yield character
            index += 1
            continue
        escape = body[index + 1]
        if escape in "01234567":
            digits = re.match(r"[0-7]{1,3}", body[index + 1:]).group()
            yield chr(int(digits, 8))
            index += 1 + len(digits)
        elif escape == "x":
            digits = re.match(r"[0-9A-Fa-f]*", body[index + 2:]).group()
            yield chr(int(digits or "0", 16))
            index += 2 + len(digits)
        else:
            yield ESCAPES.get(escape, escape)
            index += 2


# ---- a literal as printf prints it

# A printf conversion, and what it prints: a literal may be a format.
CONVERSION = re.compile(r"%[-+ #0]*(?:\d+|\*)?(?:\.(?:\d+|\*))?(?:hh|h|ll|l|j|z|t|L)?"
                        r"(?P<letter>[diouxXeEfFgGaAcspn%])")
PRINTED = {"d": r"[-+ ]?\d+", "i": r"[-+ ]?\d+", "u": r"\d+", "o": r"[0-7]+",
           "x": r"(?:0x)?[0-9a-f]+", "X": r"(?:0X)?[0-9A-F]+", "c": r".", "s": r"[^\n]*?",
           "p": r"(?:0x[0-9a-f]+|\(nil\))", "n": r""}
NUMBER_PRINTED = r"[-+ 0-9.eEinfaINFA]+?"


@dataclasses.dataclass(frozen=True)
class Piece:
    """A piece of a literal's text: printed as it stands (`fixed`), or a
    conversion that prints what its argument holds."""
    start: int  # in the literal's text
    text: str
    fixed: bool


def pieces_of(literal):
    """The literal's text cut at its conversions (%% printed as one %)."""
    pieces, start = [], 0
    for match in CONVERSION.finditer(literal.text):
        if match.start() > start:
            pieces.append(Piece(start, literal.text[start:match.start()], True))
        if match.group("letter") == "%":
            pieces.append(Piece(match.end() - 1, "%", True))
        else:
            pieces.append(Piece(match.start(), match.group(), False))
        start = match.end()
    if start < len(literal.text):
        pieces.append(Piece(start, literal.text[start:], True))
    return pieces


def pattern_of(literal):
    """The pattern of what the literal prints, a group for each piece."""
    parts = []
    for index, piece in enumerate(pieces_of(literal)):
        if piece.fixed:
            printed = re.escape(piece.text)
        else:
            printed = PRINTED.get(piece.text[-1], NUMBER_PRINTED)
        parts.append(f"(?P<p{index}>{printed})")
    return re.compile("".join(parts), re.DOTALL)


# ---- tokens with where they are written, for the edits of mutants.py

@dataclasses.dataclass(frozen=True)
class Span:
    """A token as written: its kind (a group of TOKEN: word, string, char,
    other, directive), its text, its offsets in the file's text and the
    line it begins on. Comments are left out."""
    kind: str
    text: str
    start: int
    end: int
    line: int


# TOKEN, with a number and an operator of two or three characters each one token.
SPAN_TOKEN = re.compile(TOKEN.pattern.replace(
    "  | (?P<other>>>|<<|::|\\S)",
    "  | (?P<number>\\.?\\d(?:[eEpP][-+]|[\\w.])*)\n"
    "  | (?P<other><<=|>>=|<=|>=|==|!=|&&|\\|\\||\\+\\+|--|->|>>|<<|::|[-+*/%&|^]=|\\S)"),
    re.VERBOSE | re.DOTALL | re.MULTILINE)
assert "number" in SPAN_TOKEN.groupindex, "TOKEN's last group is not as SPAN_TOKEN takes it"


def spans_of(text):
    """Every token of the text but its comments (a Span), each piece of a
    literal apart, a preprocessor's line as one token, numbers and
    operators whole."""
    found, line, counted_to = [], 1, 0
    for match in SPAN_TOKEN.finditer(text):
        line += text.count("\n", counted_to, match.start())
        counted_to = match.start()
        if match.lastgroup != "comment":
            found.append(Span(match.lastgroup, match.group(), match.start(), match.end(), line))
    return found


def c_literal(text):
    """The text written as a C string literal, each byte that is not a
    plain printable one escaped (octal, three digits: no digit after it is
    read as its own)."""
    written = []
    for character in text:
        if character in '"\\':
            written.append("\\" + character)
        elif character == "\n":
            written.append("\\n")
        elif character == "\t":
            written.append("\\t")
        elif " " <= character <= "~":
            written.append(character)
        else:
            written.append(f"\\{ord(character) & 0xFF:03o}")
    return '"' + "".join(written) + '"'
