"""The mutants of a student's source, made on its tokens: the pieces of
code a line's edits are made in (a Unit: a condition, a statement, a
declaration's value, a #define, a declaration outside the functions or
the type words of one inside),
the small fixed set of one-line edits of each (a Mutant: an operator
swapped, a whole number made one more or one less, a condition negated, a
statement removed, a literal's text made what ours prints where the
outputs part, a printf or scanf conversion or a type word as a
student's fix writes it: %u -> %d, unsigned -> int), and the text of
the one build that holds every mutant of the units inside functions,
each chosen at run time by the value of `__stacks_mutant`:

    (__stacks_mutant == K ? (MUTATED) : (ORIGINAL))          a condition, a value
    { if (__stacks_mutant == K) { MUTATED } else { ORIGINAL } }   a statement

Each mutant's text is written on the unit's first line and the original
keeps its own lines after it, so that the build's lines are the
source's. A #define, a declaration outside the functions (an array's
size, a constant) or a declaration's type cannot be chosen at run time:
such a mutant is the source's text edited (textual), built on its own.

Pure: it takes the text, reads no file and runs nothing (mutants.py does).
"""
import dataclasses
import enum
import re

from . import source_tokens

VARIABLE = "__stacks_mutant"
# What a source of the build begins with; its own lines follow from line 1.
PRELUDE = ("#ifdef __cplusplus\nextern \"C\" int __stacks_mutant;\n#else\n"
           "extern int __stacks_mutant;\n#endif\n")

SWAPS = {"<": ("<=", ">"), "<=": ("<", ">"), ">": (">=", "<"), ">=": (">", "<"),
         "==": ("!=",), "!=": ("==",), "&&": ("||",), "||": ("&&",),
         "+": ("-",), "-": ("+",), "++": ("--",), "--": ("++",)}
# A name a student's fix writes otherwise: a buffer of standard output set
# so that a prompt waits in it is set unbuffered.
WORD_SWAPS = {"_IOFBF": "_IONBF", "_IOLBF": "_IONBF"}
FLUSH = "fflush(stdout);"   # what a prompt held back wants after the call that prints it
BINARY_ONLY = {"+", "-"}  # a sign is left as it is
TYPE_WORDS = {"int", "char", "long", "short", "unsigned", "signed", "float", "double", "void",
              "bool", "const", "static", "extern", "struct", "union", "enum", "auto",
              "register", "volatile", "size_t", "FILE", "string", "typedef", "class",
              "using", "namespace", "template", "inline", "constexpr"}
NOT_A_STATEMENT = {"if", "while", "for", "switch", "do", "else", "case", "default"} | TYPE_WORDS
MOST_LITERAL_EDITS = 3   # of each literal's piece
RESYNC_CHARACTERS = 8    # the outputs agree again for so many characters after an edit
RESYNC_WITHIN = 48       # characters of both outputs an edit of a literal may take

class UnitKind(enum.Enum):
    CONDITION = "condition"    # of an if, a while, a for: negated as well
    VALUE = "value"            # a declaration's value, inside a function
    STATEMENT = "statement"    # a statement that ends with ;: removed as well
    TEXTUAL = "textual"        # a #define, a declaration outside the functions


@dataclasses.dataclass(frozen=True)
class Unit:
    """A piece of a file's code that its mutants edit: its tokens (Spans
    of the file's text, a #define as one) and its kind."""
    file: str
    kind: UnitKind
    tokens: tuple

    @property
    def start(self):
        return self.tokens[0].start

    @property
    def end(self):
        return self.tokens[-1].end

    @property
    def line(self):
        return self.tokens[0].line


@dataclasses.dataclass(frozen=True)
class Mutant:
    """One edit of a Unit: some of its tokens written anew (their index
    in the unit -> the new text), or the whole unit negated or removed.
    `number` is its value of __stacks_mutant, from 1; `line` the line its
    edit is on."""
    number: int
    unit: Unit
    replaced: tuple = ()   # of (index, text)
    negated: bool = False
    removed: bool = False
    what: str = ""

    @property
    def file(self):
        return self.unit.file

    @property
    def line(self):
        if self.replaced:
            return self.unit.tokens[self.replaced[0][0]].line
        return self.unit.line


spans_of = source_tokens.spans_of


# ---------------------------------------------------------------- the units

def units_of(file, spans, lines, in_function):
    """The Units that begin on the `lines` of the file (its `spans`);
    `in_function(line)` tells a line inside a function's body."""
    depth, depths = 0, []
    for span in spans:
        if span.text == ")":
            depth -= 1
        depths.append(depth)
        if span.text == "(":
            depth += 1
    found = []
    for at, span in enumerate(spans):
        if span.line not in lines:
            continue
        if span.kind == "directive":
            if re.match(r"\s*#\s*define\s+\w+\s+\S", span.text):
                found.append(Unit(file, UnitKind.TEXTUAL, (span,)))
            continue
        if not in_function(span.line):
            if starts_statement(spans, at, depths) and span.text not in ("typedef", "struct"):
                end = statement_end(spans, at)
                if end is not None:
                    found.append(Unit(file, UnitKind.TEXTUAL, tuple(spans[at:end + 1])))
            continue
        found += units_at(file, spans, at, depths)
    return found


def units_at(file, spans, at, depths):
    """The units inside a function that begin at the token spans[at]."""
    span = spans[at]
    if span.text in ("if", "while") and at + 1 < len(spans) and spans[at + 1].text == "(":
        close = matching(spans, at + 1)
        return [Unit(file, UnitKind.CONDITION, tuple(spans[at + 2:close]))] \
            if close and close > at + 2 else []
    if span.text == "for" and at + 1 < len(spans) and spans[at + 1].text == "(":
        close = matching(spans, at + 1) or at
        semis = [i for i in range(at + 2, close) if spans[i].text == ";"
                 and depths[i] == depths[at + 2]]
        if len(semis) == 2 and semis[1] > semis[0] + 1:
            return [Unit(file, UnitKind.CONDITION, tuple(spans[semis[0] + 1:semis[1]]))]
        return []
    if not starts_statement(spans, at, depths):
        return []
    end = statement_end(spans, at)
    if end is None:
        return []
    statement = spans[at:end + 1]
    if is_declaration(statement):
        typed = type_words(statement)
        found = [Unit(file, UnitKind.TEXTUAL, tuple(statement[:typed]))] \
            if type_edits(statement) else []
        equals = next((i for i, s in enumerate(statement) if s.text == "="), None)
        if equals is None or statement[equals + 1].text == "{":
            return found
        value_end = value_end_of(statement, equals)
        return found + ([Unit(file, UnitKind.VALUE, tuple(statement[equals + 1:value_end]))]
                        if value_end > equals + 1 else [])
    if span.text in NOT_A_STATEMENT or span.kind == "directive":
        return []
    return [Unit(file, UnitKind.STATEMENT, tuple(statement))]


def value_end_of(statement, equals):
    """The index of the , or ; that ends the value after statement[equals]
    (a call's commas are inside the value)."""
    depth = 0
    for index in range(equals + 1, len(statement)):
        text = statement[index].text
        depth += (text in ("(", "[")) - (text in (")", "]"))
        if depth == 0 and text in (",", ";"):
            return index
    return len(statement) - 1


def starts_statement(spans, at, depths):
    """Whether a statement begins at spans[at]: at the parentheses' depth
    0, after ; { } else, a case's label, or the ) of a condition."""
    if depths[at] != 0 or spans[at].kind not in ("word", "other") or at == 0:
        return at == 0
    before = spans[at - 1]
    if before.text in (";", "{", "}", "else"):
        return True
    if before.text == ":":
        return any(s.text in ("case", "default") for s in spans[max(0, at - 6):at - 1])
    if before.text == ")":
        opened = opening(spans, at - 1)
        return opened is not None and opened > 0 and spans[opened - 1].text in ("if", "while",
                                                                                 "for")
    return False


def statement_end(spans, at):
    """The index of the ; that ends the statement begun at spans[at]; None
    when a brace or a directive comes first."""
    depth = 0
    for index in range(at, min(len(spans), at + 400)):
        text = spans[index].text
        if spans[index].kind == "directive" or (text in ("{", "}") and depth == 0):
            return None
        depth += text in ("(", "[") or 0
        depth -= text in (")", "]") or 0
        if text == ";" and depth == 0:
            return index
    return None


def matching(spans, at):
    """The index of the ) that closes the ( at spans[at]."""
    depth = 0
    for index in range(at, len(spans)):
        depth += (spans[index].text == "(") - (spans[index].text == ")")
        if depth == 0:
            return index
    return None


def opening(spans, at):
    """The index of the ( that the ) at spans[at] closes."""
    depth = 0
    for index in range(at, -1, -1):
        depth += (spans[index].text == ")") - (spans[index].text == "(")
        if depth == 0:
            return index
    return None


def is_declaration(statement):
    """Whether a statement declares: it begins with a type's word, or a
    (qualified) name followed by another name, as `Stack s` or
    `std::string word` do."""
    words = [s.text for s in statement]
    if words[0] in TYPE_WORDS:
        return True
    at = 0
    while at + 2 < len(words) and words[at + 1] == "::":
        at += 2
    following = statement[at + 1] if at + 1 < len(statement) else None
    if following is not None and following.kind == "word" and words[0] not in (
            "return", "delete", "throw", "goto", "new"):
        return True
    return following is not None and following.text in ("*", "&") and at + 3 < len(words) \
        and statement[at + 2].kind == "word" and words[at + 3] in ("=", ";", ",", "[")


# ---------------------------------------------------------------- the mutants

def mutants_of(unit, parting=None, held=False):
    """The Mutants of a unit, numbered from 1 (mutants.py numbers them
    anew); `parting` is (the text both printed before the outputs part,
    yours from there, ours from there) when they part, for the edits of
    its literals; `held`, when a prompt was held, adds a flush of standard
    output after each call."""
    found = []
    tokens = unit.tokens
    for index, span in enumerate(tokens):
        if unit.kind is UnitKind.TEXTUAL and span.kind == "directive":
            found += directive_mutants(unit, span)
            continue
        if span.text in SWAPS and unit.kind is not UnitKind.TEXTUAL and \
                not (span.text in BINARY_ONLY and not is_binary(tokens, index)) and \
                not (span.text in ("<", ">") and any("::" == s.text or s.text.endswith("_cast")
                                                     for s in tokens)):
            found += [Mutant(0, unit, ((index, swap),), what="operator")
                      for swap in SWAPS[span.text]]
        if span.kind == "number" and span.text.isdigit():
            found += [Mutant(0, unit, ((index, str(value)),), what="constant")
                      for value in around(int(span.text))
                      if value or index == 0 or tokens[index - 1].text not in ("+", "-")]
            if unit.kind is UnitKind.TEXTUAL and 0 < index < len(tokens) - 1 and \
                    tokens[index - 1].text == "[" and tokens[index + 1].text == "]":
                # an array's size: a student's fix makes a short one room enough
                found.append(Mutant(0, unit, ((index, str(2 * int(span.text))),),
                                    what="constant"))
        if span.kind == "word" and span.text in WORD_SWAPS:
            found.append(Mutant(0, unit, ((index, WORD_SWAPS[span.text]),), what="operator"))
        if span.kind == "word" and is_operand(tokens, index):
            found += [Mutant(0, unit, ((index, f"{span.text} {sign} 1"),), what="name")
                      for sign in ("-", "+")]
        if span.kind == "string" and parting is not None:
            found += [Mutant(0, unit, ((index, text),), what="literal")
                      for text in literal_edits(span.text, parting)]
        if span.kind == "string" and unit.kind is not UnitKind.TEXTUAL:
            found += [Mutant(0, unit, ((index, text),), what="conversion")
                      for text in conversion_edits(span.text)]
    if unit.kind is UnitKind.TEXTUAL and tokens[0].kind != "directive":
        found += [Mutant(0, unit, ((index, text),), what="type")
                  for index, text in type_edits(tokens)]
    if unit.kind is UnitKind.CONDITION:
        found.append(Mutant(0, unit, negated=True, what="negated"))
    if unit.kind is UnitKind.STATEMENT and tokens[0].text != "return":
        found.append(Mutant(0, unit, removed=True, what="removed"))
        if held and len(tokens) > 2 and tokens[0].kind == "word" and tokens[1].text == "(":
            found.append(Mutant(0, unit, ((len(tokens) - 1, "; " + FLUSH),), what="flush"))
    return found


# A declaration's type word as a student's fix writes it: a number held
# signed and as wide as ours holds it; "" takes the word off (unsigned long).
TYPE_SWAPS = {"unsigned": "int", "short": "int", "char": "int"}


READS_A_CHARACTER = {"getchar", "getc", "fgetc"}   # what an int, not a char, must hold


def type_words(statement):
    """How many of a declaration's first tokens are its type's words."""
    return next((at for at, span in enumerate(statement)
                 if span.text not in TYPE_WORDS), len(statement))


def type_edits(statement):
    """(index, text) of each type word of the declaration that a student's
    fix writes otherwise: unsigned made signed, short and a char given
    what getchar() returns made int."""
    typed = type_words(statement)
    words = [span.text for span in statement]
    found = []
    for at in range(typed):
        word = words[at]
        if word not in TYPE_SWAPS:
            continue
        if word == "char" and not READS_A_CHARACTER & set(words[typed:]):
            continue  # a char whose address scanf("%c") takes must stay one
        following = words[at + 1] if at + 1 < typed else ""
        found.append((at, "" if word == "unsigned" and following in ("int", "long", "short",
                                                                   "char") else TYPE_SWAPS[word]))
    return found


def around(value):
    return [value + 1] + ([value - 1] if value > 0 else [])


COMPARISONS = {"<", "<=", ">", ">=", "==", "!="}


def is_operand(tokens, index):
    """Whether the word is a name compared (a name of a constant, or a
    variable beside a comparison), to be made one more or one less."""
    span = tokens[index]
    after = tokens[index + 1].text if index + 1 < len(tokens) else ""
    before = tokens[index - 1].text if index > 0 else ""
    if after in ("(", "->", ".", "[", "::") or before in ("->", ".", "::") or \
            span.text == "NULL":
        return False
    return span.text.isupper() and len(span.text) > 1 or before in COMPARISONS \
        or after in COMPARISONS


def is_binary(tokens, index):
    if index == 0:
        return False
    before = tokens[index - 1]
    return before.text in (")", "]") or before.kind in ("number", "char") or \
        (before.kind == "word" and before.text not in ("return", "case"))


def directive_mutants(unit, span):
    """The edits of a #define's value: each whole number in it one more or
    one less (its name and a literal's text stay)."""
    found = []
    name = re.match(r"\s*#\s*define\s+\w+", span.text).end()
    for match in re.finditer(r"(?<![\w.\"])\d+(?![\w.])", span.text[name:]):
        for value in around(int(match.group())):
            at = name + match.start()
            text = span.text[:at] + str(value) + span.text[at + len(match.group()):]
            found.append(Mutant(0, unit, ((0, text),), what="constant"))
    return found


def literal_edits(written, parting):
    """The literal piece `written` (as in the source) edited so that what
    it prints where the outputs part is what ours prints there: up to
    MOST_LITERAL_EDITS texts, as written in a source."""
    before, yours, ours = parting
    quote = written.index('"')
    body = "".join(source_tokens.decoded(written[quote + 1:-1]))
    literal = source_tokens.Literal("", body, (0,) * len(body))
    pieces = source_tokens.pieces_of(literal)
    formatted = any(not piece.fixed for piece in pieces)
    resync = resynced(yours, ours)
    if resync is None:
        return []
    taken, given = resync
    inserted = ours[:given].replace("%", "%%") if formatted else ours[:given]
    text, start = before + yours, len(before)
    found = []
    for piece in pieces:
        if not piece.fixed or not piece.text:
            continue
        at = text.find(piece.text, max(0, start - len(piece.text)))
        while 0 <= at <= start and len(found) < MOST_LITERAL_EDITS:
            cut = start - at
            if cut + taken <= len(piece.text):
                offset = piece.start + cut
                edited = written[:quote] + source_tokens.c_literal(
                    body[:offset] + inserted + body[offset + taken:])
                if edited not in found and edited != written:
                    found.append(edited)
            at = text.find(piece.text, at + 1)
    return found


# A conversion's letter as a student's fix writes it: a number printed or
# read as unsigned that ours prints as signed.
CONVERSION_SWAPS = {"u": "d"}


def conversion_edits(written):
    """The literal piece `written` with one of its printf or scanf
    conversions as a student's fix writes it: an unsigned one made signed
    (%u -> %d, %lu -> %ld), a width of %s taken off."""
    found = []
    for match in source_tokens.CONVERSION.finditer(written):
        conversion, letter = match.group(), match.group("letter")
        edited = None
        if letter in CONVERSION_SWAPS:
            edited = conversion[:-1] + CONVERSION_SWAPS[letter]
        elif letter == "s" and re.match(r"%\d+s$", conversion):
            edited = "%s"
        if edited is not None:
            found.append(written[:match.start()] + edited + written[match.end():])
    return found


def resynced(yours, ours):
    """(characters of yours taken, characters of ours given) by the
    shortest edit after which both agree again for RESYNC_CHARACTERS (or
    to both their ends); None when none within RESYNC_WITHIN."""
    for total in range(1, RESYNC_WITHIN + 1):
        for taken in range(total + 1):
            given = total - taken
            if taken > len(yours) or given > len(ours):
                continue
            rest_yours, rest_ours = yours[taken:], ours[given:]
            shared = min(RESYNC_CHARACTERS, len(rest_yours), len(rest_ours))
            if rest_yours[:shared] == rest_ours[:shared] and (
                    shared == RESYNC_CHARACTERS or len(rest_yours) == len(rest_ours)):
                return taken, given
    return None


# ---------------------------------------------------------------- their texts

def mutated_text(mutant):
    """The unit's text as the mutant has it, on one line."""
    if mutant.removed:
        return ""
    replaced = dict(mutant.replaced)
    if mutant.unit.kind is UnitKind.TEXTUAL and mutant.unit.tokens[0].kind == "directive":
        return replaced.get(0, mutant.unit.tokens[0].text)
    words = " ".join(grouped(replaced[i]) if i in replaced and s.kind == "word"
                     else replaced.get(i, s.text)
                     for i, s in enumerate(mutant.unit.tokens))
    return f"!({words})" if mutant.negated else words


def grouped(replacement):
    """A replacement of a token that is an expression of its own (NAME - 1),
    in parentheses."""
    return f"({replacement})" if " " in replacement else replacement


BINDING_TIGHTER = {"*", "/", "%", "-", "!", "~", "&", "sizeof", "<<", ">>", "+", "->", ".", "["}


def applied(text, mutant):
    """The file's text with the mutant's edit made in it (as a student
    would make it: the rest of the unit as written)."""
    unit = mutant.unit
    if mutant.removed:
        return text[:unit.start] + text[unit.end:]
    if mutant.negated:
        return text[:unit.start] + "!(" + text[unit.start:unit.end] + ")" + text[unit.end:]
    for index, new in sorted(mutant.replaced, reverse=True):
        span = unit.tokens[index]
        beside = {t.text for t in unit.tokens[max(0, index - 1):index + 2] if t is not span}
        if " " in new and span.kind == "word" and beside & BINDING_TIGHTER:
            new = f"({new})"  # as a student would write it: parentheses only where needed
        text = text[:span.start] + new + text[span.end:]
    return text


def line_change(text, mutant):
    """(the mutant's line as written, the line after the edit; None when
    the line goes), each stripped."""
    line = mutant.line
    before = text.splitlines()[line - 1]
    after_lines = applied(text, mutant).splitlines()
    after = after_lines[line - 1] if line <= len(after_lines) else ""
    return before.strip(), after.strip() or None


def schema_text(text, mutants, name):
    """The text of the source `name` that holds every mutant given of its
    units inside functions, each chosen by __stacks_mutant, after PRELUDE
    and a #line that gives the build the source's lines and name."""
    by_unit = {}
    for mutant in mutants:
        by_unit.setdefault(mutant.unit, []).append(mutant)
    pieces, at = [], 0
    for unit in sorted(by_unit, key=lambda u: u.start):
        if unit.start < at:
            continue  # within a unit already written: not one to hold
        original = text[unit.start:unit.end]
        chosen = by_unit[unit]
        if unit.kind is UnitKind.STATEMENT:
            written = "{ " + " else ".join(
                f"if ({VARIABLE} == {m.number}) {{ {mutated_text(m)} }}" for m in chosen) + \
                f" else {{ {original} }} }}"
        else:
            written = "(" + "".join(f"({VARIABLE} == {m.number}) ? ({mutated_text(m)}) : "
                                    for m in chosen) + f"({original}))"
        pieces += [text[at:unit.start], written]
        at = unit.end
    pieces.append(text[at:])
    return PRELUDE + f"#line 1 {source_tokens.c_literal(name)}\n" + "".join(pieces)
