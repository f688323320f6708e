"""The results of a class kept in its JSON (--json writes them under
"stored"), and read back: a results.Summary, every value as it was frozen,
so that one student regraded (--regrade) is put back among the others and
every output of the class (the JSON, the CSV, the files handed back, the
page) is drawn again from the same values, the others' bytes unchanged.

The form: a dataclass is {"type": "module.Name", "fields": {...}}, an
enum {"enum": "module.Name", "value": ...}, bytes {"bytes": base64}, a
tuple {"tuple": [...]}, a dict {"dict": [[key, value], ...]}; a path is
kept as its text. Only the checker's own dataclasses and enums are made
again from it: a name outside the package is refused.
"""
import base64
import dataclasses
import enum
import importlib
import pathlib

PACKAGE = __name__.rpartition(".")[0]
KEY = "stored"          # the JSON's key that holds them
FORM = 1                # the form's number: a later one is not read


class Unreadable(ValueError):
    """The JSON holds no results that can be read back."""


def kept(value):
    """`value` in the stored form, for json.dumps."""
    if dataclasses.is_dataclass(value) and not isinstance(value, type):
        return {"type": type_name(type(value)),
                "fields": {field.name: kept(getattr(value, field.name))
                           for field in dataclasses.fields(value)}}
    if isinstance(value, enum.Enum):
        return {"enum": type_name(type(value)), "value": value.value}
    if isinstance(value, (bytes, bytearray)):
        return {"bytes": base64.b64encode(bytes(value)).decode()}
    if isinstance(value, tuple):
        return {"tuple": [kept(item) for item in value]}
    if isinstance(value, list):
        return [kept(item) for item in value]
    if isinstance(value, dict):
        return {"dict": [[kept(key), kept(item)] for key, item in value.items()]}
    if isinstance(value, pathlib.PurePath):
        value = str(value)
    if isinstance(value, str) and not plain(value):
        # A name's bytes that are no UTF-8 (surrogateescape), or a control
        # character that would act where the JSON is shown: kept encoded.
        return {"text": base64.b64encode(value.encode("utf-8", "surrogateescape")).decode()}
    return value


def plain(text):
    """Whether a text may stand in the JSON as it is: UTF-8, and no control
    character (C0 but tab and line break, DEL, C1)."""
    try:
        text.encode("utf-8")
    except UnicodeEncodeError:
        return False
    return not any(ord(c) < 32 and c not in "\t\n" or 0x7f <= ord(c) < 0xa0 for c in text)


def type_name(kind):
    return f"{kind.__module__}.{kind.__qualname__}"


def checker_type(name):
    """The checker's dataclass or enum of that name; Unreadable else."""
    module, _, qualified = name.rpartition(".")
    if not module.startswith(PACKAGE + "."):
        raise Unreadable(f"{name}: not a value of the checker's")
    try:
        kind = getattr(importlib.import_module(module), qualified)
    except (ImportError, AttributeError) as error:
        raise Unreadable(f"{name}: no such value in the checker ({error})") from None
    if not (dataclasses.is_dataclass(kind) or isinstance(kind, type) and issubclass(kind, enum.Enum)):
        raise Unreadable(f"{name}: not a value of the checker's")
    return kind


def made_again(form):
    """The value that kept() gave `form` for."""
    if isinstance(form, list):
        return [made_again(item) for item in form]
    if not isinstance(form, dict):
        return form
    if "type" in form:
        kind = checker_type(form["type"])
        try:
            return kind(**{name: made_again(item) for name, item in form["fields"].items()})
        except TypeError as error:  # fields of another checker's version
            raise Unreadable(f"{form['type']}: {error}") from None
    if "enum" in form:
        return checker_type(form["enum"])(form["value"])
    if "bytes" in form:
        return base64.b64decode(form["bytes"])
    if "text" in form:
        return base64.b64decode(form["text"]).decode("utf-8", "surrogateescape")
    if "tuple" in form:
        return tuple(made_again(item) for item in form["tuple"])
    if "dict" in form:
        return {made_again(key): made_again(item) for key, item in form["dict"]}
    raise Unreadable(f"a stored value of no known form: {sorted(form)}")


def record(summary):
    """What the JSON keeps of the Summary under KEY: each version's path
    as the outputs show it, never as given (a teacher's folders)."""
    versions = tuple(dataclasses.replace(result, given=result.shown)
                     for result in summary.versions)
    return {"form": FORM, "summary": kept(dataclasses.replace(summary, versions=versions))}


def summary_from(document):
    """The results.Summary that a class's JSON keeps; Unreadable when it
    keeps none (written by an older checker, or not a class's)."""
    held = document.get(KEY) if isinstance(document, dict) else None
    if not isinstance(held, dict) or held.get("form") != FORM:
        raise Unreadable("it holds no stored results of this checker's (--json writes them)")
    return made_again(held["summary"])
