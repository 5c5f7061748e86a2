"""Writes the description of GEDCOM 7.0 (ged70.def) from FamilySearch's
machine-readable tables of the standard.

    python3 grammar/gen.py --tables70 DIR   rewrite grammar/ged70.def from the
                                            tables in DIR, then every grammar

The tables (substructures.tsv, cardinalities.tsv, payloads.tsv) name every
structure by a URI and give, for each superstructure, the tags allowed
beneath it with their cardinalities, and each structure's payload. This
module turns them into a description in the notation of gen.py: one block
per structure that has substructures, each substructure spliced in with its
cardinality, so that gen.py's recursion cut applies to 7.0 as to the other
versions. The readings taken are listed in README.md ("GEDCOM 7.0").
Standard library only.
"""

import os

URI_V7 = 'https://gedcom.io/terms/v7/'
CONT = URI_V7 + 'CONT'
STRING = 'http://www.w3.org/2001/XMLSchema#string'

# The records in the order the file writes them (HEAD first, TRLR last),
# with their record counts.
RECORD_ORDER = ['HEAD', 'FAM', 'INDI', 'OBJE', 'REPO', 'SNOTE', 'SOUR', 'SUBM', 'TRLR']
RECORD_CARD = {'HEAD': '{1:1}', 'TRLR': '{1:1}'}

# Payload types as the grammar's value texts give them.
PAYLOAD_TEXT = {
    '': '',
    STRING: '<Text>',
    'Y|<NULL>': '[Y|<NULL>]',
    'http://www.w3.org/2001/XMLSchema#nonNegativeInteger': '<Integer>',
    'http://www.w3.org/2001/XMLSchema#Language': '<Language>',
    'http://www.w3.org/2001/XMLSchema#anyURI': '<URI>',
    'http://www.w3.org/ns/dcat#mediaType': '<MediaType>',
    URI_V7 + 'type-Enum': '<Enum>',
    URI_V7 + 'type-List#Enum': '<List:Enum>',
    URI_V7 + 'type-List#Text': '<List:Text>',
    URI_V7 + 'type-Name': '<PersonalName>',
    URI_V7 + 'type-FilePath': '<FilePath>',
    URI_V7 + 'type-Date': '<DateValue>',
    URI_V7 + 'type-Date#exact': '<DateExact>',
    URI_V7 + 'type-Date#period': '<DatePeriod>',
    URI_V7 + 'type-Time': '<Time>',
    URI_V7 + 'type-Age': '<Age>',
    URI_V7 + 'type-TagDef': '<TagDef>',
    URI_V7 + 'type-Latitude': '<Latitude>',
    URI_V7 + 'type-Longitude': '<Longitude>',
}

HEADER = """\
# GEDCOM 7.0, as the input of gen.py (see README.md). Do not edit: this file
# is written by "python3 grammar/gen.py --tables70 DIR" from FamilySearch's
# tables of the standard (substructures.tsv, cardinalities.tsv, payloads.tsv).
#
# One block per structure with substructures, named after the last part of
# its URI; a substructure without substructures of its own is written in
# place. CONT may follow every line whose payload is text.
#
# This work is derived from the FAMILYSEARCH GEDCOM Specification,
# (c) 1984-2026 Intellectual Reserve, Inc., Apache License 2.0.

# A structure is spliced in at most this many times on one path: a citation
# may hold a note that holds a citation (the standard's own test files do).
cut 2
"""


# GEDCOM 7.0's line rules (the line-syntax chapter), as the grammar declares
# them for the reader in its LINE_RULES record (README.md).
LINE_RULES = [
    'LINE_LENGTH NONE',
    'LEVEL NO_LEADING_ZEROS',
    'TAG_CHARACTERS A-Z 0-9 _',
    'TAG_FIRST_CHARACTERS A-Z _',
    'TAG_PREFIX_CHARACTERS _',
    'TAG_LENGTH NONE',
    'XREF_CHARACTERS A-Z 0-9 _',
    'XREF_LENGTH NONE',
    'POINTER_CHARACTERS A-Z 0-9 _',
    'POINTER_LENGTH NONE',
    'NULL_POINTER @VOID@',
    'AT_ESCAPE LEADING',
    'BANNED %x00-08 %x0B-0C %x0E-1F %x7F %x80-9F %xD800-DFFF %xFFFE-FFFF',
    'ENCODING UTF-8',
]


class TablesError(Exception):
    pass


def read_tsv(path):
    rows = []
    with open(path, encoding='utf-8') as f:
        for number, raw in enumerate(f):
            if number == 0:
                continue
            text = raw.rstrip('\n')
            if text:
                rows.append(text.split('\t'))
    return rows


def payload_text(payload):
    """The value text of a payload: a pointer names its record type."""
    if payload.startswith('@<') and payload.endswith('>@'):
        uri = payload[2:-2]
        if not uri.startswith(URI_V7 + 'record-'):
            raise TablesError('pointer to an unknown record type %r' % payload)
        return '@<XREF:%s>@' % uri[len(URI_V7 + 'record-'):]
    if payload not in PAYLOAD_TEXT:
        raise TablesError('unknown payload type %r' % payload)
    return PAYLOAD_TEXT[payload]


def block_name(uri):
    if not uri.startswith(URI_V7):
        raise TablesError('structure outside the standard %r' % uri)
    return uri[len(URI_V7):].upper().replace('-', '_')


class Tables:
    def __init__(self, folder):
        self.sub = {}        # superstructure -> [(tag, structure)]
        self.card = {}       # (superstructure, structure) -> "{a:b}"
        self.payload = {}    # structure -> payload
        self.tag = {}        # structure -> tag
        for row in read_tsv(os.path.join(folder, 'substructures.tsv')):
            if len(row) != 3:
                raise TablesError('substructures.tsv: row %r' % row)
            sup, tag, uri = row
            self.sub.setdefault(sup, []).append((tag, uri))
            self.tag[uri] = tag
        for row in read_tsv(os.path.join(folder, 'cardinalities.tsv')):
            if len(row) != 3:
                raise TablesError('cardinalities.tsv: row %r' % row)
            self.card[(row[0], row[1])] = row[2]
        for row in read_tsv(os.path.join(folder, 'payloads.tsv')):
            self.payload[row[0]] = row[1] if len(row) > 1 else ''
        for sup, places in self.sub.items():
            tags = [t for t, _ in places]
            if len(tags) != len(set(tags)):
                raise TablesError('a tag twice beneath %s' % sup)

    def records(self):
        tops = [(tag, uri) for tag, uri in self.sub.get('', []) if uri != CONT]
        tags = [tag for tag, _ in tops]
        if 'HEAD' not in tags or 'TRLR' not in tags:
            raise TablesError('no HEAD or no TRLR among the records')
        # Records the order does not know go before TRLR, in the tables' order.
        rank = {tag: i for i, tag in enumerate(RECORD_ORDER)}
        return sorted(tops, key=lambda p: rank.get(p[0], rank['TRLR'] - 0.5))


def structure_line(tables, uri, xref=''):
    words = [xref] if xref else []
    words.append(tables.tag[uri])
    value = payload_text(tables.payload.get(uri, ''))
    if value:
        words.append(value)
    return ' '.join(words)


def children_lines(tables, uri, indent):
    """The lines beneath a structure's line: CONT where its payload is text,
    then each substructure in the tables' order."""
    pad = ' ' * indent
    out = []
    if tables.payload.get(uri, '') == STRING:
        out.append('%sCONT <Text> {0:M}' % pad)
    for tag, child in tables.sub.get(uri, []):
        card = tables.card.get((uri, child))
        if card is None:
            raise TablesError('no cardinality of %s beneath %s' % (child, uri))
        if child in tables.sub:
            out.append('%s<<%s>> %s' % (pad, block_name(child), card))
        else:
            out.append('%s%s %s' % (pad, structure_line(tables, child), card))
            if tables.payload.get(child, '') == STRING:
                out.append('%s  CONT <Text> {0:M}' % pad)
    return out


def describe(folder):
    """The text of ged70.def for the tables in folder."""
    tables = Tables(folder)
    out = [HEADER, 'GEDCOM:', '  LINE_RULES']
    out.extend('    ' + rule for rule in LINE_RULES)
    for tag, uri in tables.records():
        card = RECORD_CARD.get(tag, '{0:M}')
        if uri in tables.sub:
            out.append('  <<%s>> %s' % (block_name(uri), card))
        else:
            out.append('  %s %s' % (structure_line(tables, uri), card))
    blocks = sorted((block_name(uri), uri) for uri in tables.sub if uri)
    names = [b for b, _ in blocks]
    if len(names) != len(set(names)):
        raise TablesError('two structures with one block name')
    for name, uri in blocks:
        out.append('')
        out.append('%s:' % name)
        xref = ''
        if any(u == uri for _, u in tables.sub.get('', [])) and tables.tag[uri] not in ('HEAD', 'TRLR'):
            xref = '@<XREF:%s>@' % tables.tag[uri]
        out.append('  ' + structure_line(tables, uri, xref))
        if uri == URI_V7 + 'GEDC':
            # The grammar's name for the report, beneath HEAD GEDC.
            out.append('    SIGNATURE GEDCOM 7.0')
        out.extend(children_lines(tables, uri, 4))
    return '\n'.join(out) + '\n'


def write_def(folder, path):
    text = describe(folder)
    with open(path, 'w', encoding='ascii', newline='\n') as f:
        f.write(text)
