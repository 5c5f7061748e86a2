#!/usr/bin/env python3
"""Writes the value facts shipped beside each grammar (grammar/<name>.facts).

A grammar line names the type of its value (DATE <DATE_VALUE>); the facts say
what a type allows: its size in characters, the parser that reads it, and the
values of a closed list with their letter case. 7.0's grammar names generic
types (<Enum>, <List:Enum>), so its facts also say which enumeration a tag
takes beneath its parent.

Everything is read from ../shared/reference (found beside the repository):
  5.5.1  primitives.tsv (sizes, literal values) and primitives.txt (the
         bracketed lists of the productions, SEX_VALUE's definition lines)
  5.5    its own primitives.tsv; lists it lacks come from 5.5.1's text
  7.0    enumerations.tsv, enumerationsets.tsv and substructures.tsv
The date, age and time syntaxes are code (analysis/valuetypes.cpp); here a
type only names the parser.

    python3 grammar/facts.py           rewrite grammar/ged55.facts, ged551.facts, ged70.facts
    python3 grammar/facts.py --check   exit 1 when a shipped file differs

File format (tab-separated, one fact a line, "#" starts a comment):
    FACTS   <standard>
    TYPE    <name>  <min>:<max> or -  <syntax> or -  <v1|v2|...> or -
    TAG     <PARENT>.<TAG>  <type name>
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REFERENCE = os.path.normpath(os.path.join(HERE, "..", "..", "shared", "reference"))

# The parser each type's productions call for (analysis/valuetypes.h).
SYNTAX_55 = {
    "DATE_VALUE": "DateValue",
    "DATE_LDS_ORD": "DateValue",
    "ENTRY_RECORDING_DATE": "DateValue",
    "DATE": "Date",
    "DATE_EXACT": "DateExact",
    "CHANGE_DATE": "DateExact",
    "PUBLICATION_DATE": "DateExact",
    "TRANSMISSION_DATE": "DateExact",
    "DATE_PERIOD": "DatePeriod",
    "DATE_RANGE": "DateRange",
    "DATE_APPROXIMATED": "DateApprox",
    "AGE_AT_EVENT": "Age",
    "TIME_VALUE": "Time",
    "EVENTS_RECORDED": "EventList",
}

# Sizes the standard's own examples do not fit: the examples are followed.
SIZE_FIXES = {
    "PLACE_LATITUDE": (5, 10),    # "N18.150944"
    "PLACE_LONGITUDE": (5, 11),   # "E168.150944"
}

# Names the 5.5.1 grammar tables use for a primitive listed under another name.
ALIASES_551 = {"MULTIMEDIA_FILE_REFN": "MULTIMEDIA_FILE_REFERENCE"}

# Lists whose values name other lists.
UNIONS = {
    "EVENT_ATTRIBUTE_TYPE": ["EVENT_TYPE_INDIVIDUAL", "EVENT_TYPE_FAMILY", "ATTRIBUTE_TYPE"],
    "EVENT_TYPE_CITED_FROM": ["EVENT_ATTRIBUTE_TYPE"],
    "EVENTS_RECORDED": ["EVENT_ATTRIBUTE_TYPE"],
    "LANGUAGE_OF_TEXT": ["LANGUAGE_ID"],
}


# Lists 5.5's tables do not give and 5.5.1 changed: 5.5 has statuses
# (CLEARED, QUALIFIED, INFANT) that 5.5.1 dropped, so 5.5.1's values would
# refuse valid 5.5 data. In 5.5 these stay open (their sizes still hold).
OPEN_IN_55 = {
    "LDS_BAPTISM_DATE_STATUS",
    "LDS_CHILD_SEALING_DATE_STATUS",
    "LDS_ENDOWMENT_DATE_STATUS",
    "LDS_SPOUSE_SEALING_DATE_STATUS",
}


def read_tsv(path):
    with open(path, encoding="utf-8") as f:
        rows = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    return rows[1:]


def parse_size(text):
    m = re.fullmatch(r"(\d*):(\d+)|(\d+)", text.strip())
    if not m:
        return None
    if m.group(3):
        n = int(m.group(3))
        return (n, n)
    return (int(m.group(1) or 0), int(m.group(2)))


def production_lists(path):
    """Each production of primitives.txt with a bracketed list: name -> tokens."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    parts = re.split(r"^([A-Z][A-Z_*()\\]+):=\s*$", text, flags=re.M)
    lists = {}
    definitions = {}
    for i in range(1, len(parts), 2):
        name = parts[i].replace("*", "_").replace("\\", "")
        body = parts[i + 1]
        definitions[name] = body
        body_wo_sizes = re.sub(r"\{Size=[^}]*\}", " ", body, flags=re.I)
        m = re.search(r"\[([^\[\]]*)\]", body_wo_sizes)
        if m:
            lists[name] = [t.strip() for t in m.group(1).replace("\n", " ").split("|")]
    return lists, definitions


def closed_values(name, lists, literal_rows, seen=()):
    """(values, closed) of a list type: its own literals, or its unions."""
    if name in literal_rows:
        return literal_rows[name], True
    if name in UNIONS:
        values = []
        for part in UNIONS[name]:
            sub, closed = closed_values(part, lists, literal_rows, seen + (name,))
            if not closed:
                return [], False
            values += [v for v in sub if v not in values]
        return values, True
    tokens = lists.get(name)
    # The parts of a date (months, calendar escapes, B.C.) are the parsers'.
    if not tokens or name.startswith("DATE") or name.startswith("MONTH"):
        return [], False
    if any("<" in t or "(" in t or not t for t in tokens):
        return [], False
    return tokens, True


def sex_values(definitions):
    body = definitions.get("SEX_VALUE", "")
    return re.findall(r"^([A-Z]) = ", body, flags=re.M)


def facts_5x(version):
    base = os.path.join(REFERENCE, "gedcom-" + version)
    rows = read_tsv(os.path.join(base, "primitives.tsv"))
    lists, definitions = production_lists(os.path.join(REFERENCE, "gedcom-5.5.1", "primitives.txt"))
    sizes = {}
    literal_rows = {}
    for row in rows:
        name = row[0]
        sizes[name] = parse_size(row[1]) if len(row) > 1 else None
        if len(row) > 2 and row[2].strip():
            literal_rows[name] = [v.strip() for v in row[2].split("|")]
    literal_rows.setdefault("SEX_VALUE", sex_values(definitions))
    names = sorted(set(sizes) | set(SYNTAX_55))
    out = []
    for name in names:
        size = SIZE_FIXES.get(name, sizes.get(name))
        syntax = SYNTAX_55.get(name, "-")
        values, closed = ([], False)
        if syntax in ("-", "EventList") and not (version == "5.5" and name in OPEN_IN_55):
            values, closed = closed_values(name, lists, literal_rows)
        if not closed and syntax == "-":
            # An open list's own values still fit its size.
            values = [t for t in lists.get(name, []) if t and "<" not in t and "(" not in t]
        if values and size:
            # A size always holds the list's own values.
            lo = min(size[0], min(len(v) for v in values))
            hi = max(size[1], max(len(v) for v in values)) if syntax == "-" else size[1]
            size = (lo, hi)
        out.append((name, size, syntax, values if closed else []))
    if version == "5.5.1":
        by_name = {e[0]: e for e in out}
        for alias, name in ALIASES_551.items():
            e = by_name[name]
            out.append((alias,) + e[1:])
        out.sort()
    return out


def uri_tag(uri):
    return uri.rsplit("/", 1)[-1].split("-")[-1]


def facts_70():
    base = os.path.join(REFERENCE, "gedcom-7.0")
    sets = {}
    for row in read_tsv(os.path.join(base, "enumerationsets.tsv")):
        sets.setdefault(row[0], []).append(uri_tag(row[1]))
    enum_of = {row[0]: row[1] for row in read_tsv(os.path.join(base, "enumerations.tsv"))}
    tag_of = {}
    parents = {}
    for row in read_tsv(os.path.join(base, "substructures.tsv")):
        sup, tag, structure = (row + ["", "", ""])[:3]
        tag_of[structure] = tag
        parents.setdefault(structure, set()).add(sup)
    types = {}
    tags = {}
    for structure, enumset in sorted(enum_of.items()):
        type_name = "ENUM_" + enumset.rsplit("/", 1)[-1].replace("enumset-", "").replace("-", "_")
        types[type_name] = sorted(set(sets[enumset]))
        for sup in parents.get(structure, ()):
            key = tag_of.get(sup, sup) + "." + tag_of[structure]
            if key in tags and tags[key] != type_name:
                raise SystemExit("facts.py: %s takes two enumerations" % key)
            tags[key] = type_name
    out = [(name, None, "-", values) for name, values in sorted(types.items())]
    # The generic payload types of the 7.0 grammar and their parsers.
    for name, syntax in [("DateValue", "DateValue7"), ("DateExact", "DateExact7"),
                         ("DatePeriod", "DatePeriod7"), ("Age", "Age7"), ("Time", "Time7"),
                         ("Latitude", "Latitude7"), ("Longitude", "Longitude7"),
                         ("Language", "Language7"), ("MediaType", "MediaType7"),
                         ("Enum", "Enum7"), ("List:Enum", "ListEnum7"), ("List:Text", "ListText7"),
                         ("Integer", "Integer7")]:
        out.append((name, None, syntax, []))
    return sorted(out), sorted(tags.items())


def render(standard, types, tags=()):
    lines = [
        "# Value facts for the " + standard + " grammar: sizes, parsers and closed lists.",
        "# Written by grammar/facts.py from the standard's tables; do not edit.",
        "FACTS\t" + standard,
    ]
    for name, size, syntax, values in types:
        size_text = "%d:%d" % size if size else "-"
        lines.append("\t".join(["TYPE", name, size_text, syntax, "|".join(values) or "-"]))
    for key, type_name in tags:
        lines.append("\t".join(["TAG", key, type_name]))
    return "\n".join(lines) + "\n"


def main(argv):
    check = "--check" in argv
    t70, tags70 = facts_70()
    files = {
        "ged55.facts": render("GEDCOM 5.5", facts_5x("5.5")),
        "ged551.facts": render("GEDCOM 5.5.1", facts_5x("5.5.1")),
        "ged70.facts": render("GEDCOM 7.0", t70, tags70),
    }
    status = 0
    for name, text in files.items():
        path = os.path.join(HERE, name)
        if check:
            try:
                with open(path, encoding="utf-8") as f:
                    if f.read() != text:
                        print("facts.py: %s differs from what the generator writes" % name)
                        status = 1
            except OSError:
                print("facts.py: %s is missing" % name)
                status = 1
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
