#!/usr/bin/env python3
"""Writes the checker's grammar files (*.gmr) from their descriptions (*.def).

    python3 grammar/gen.py                 regenerate every grammar/*.def
    python3 grammar/gen.py -o DIR X.def    write X.gmr into DIR instead
    python3 grammar/gen.py --merges X.def  also list the merged contexts
    python3 grammar/gen.py --tables70 DIR  first rewrite ged70.def (into -o DIR
                                           when given) from the GEDCOM 7.0 tables
                                           in DIR (tables70.py)

A description holds the structures of one GEDCOM version in the notation of
the standard, with indentation instead of level numbers (README.md).  The
generator splices every <<STRUCTURE>> in place, multiplies the cardinalities
along the way, merges lines that end up with the same tag under the same
parent (the checker uses only the first such context), cuts the recursion of
structures that contain each other, and writes one GEDCOM line per context.
Standard library only.
"""

import argparse
import os
import re
import sys

INDENT = 2
MANY = None            # the M of {0:M}

# Limits of the checker that a generated grammar must respect.
MAX_LINE = 200         # the report appends ", c=<count>, Exception" in 254
MAX_PATH = 99          # tag paths are built in 100 characters
MAX_TAG = 31


class DefError(Exception):
    pass


class Line:
    """One line of a description block."""

    def __init__(self, where, depth, xref, tag, value, card, splice):
        self.where = where          # "file:line" for messages
        self.block = ''             # the block the line stands in
        self.depth = depth
        self.xref = xref            # "@<XREF:INDI>@" on a record line, or ""
        self.tag = tag              # the tag, or "" for a splice
        self.value = value
        self.card = card            # (min, max) or None
        self.splice = splice        # the spliced structure's name, or ""
        self.children = []


class Context:
    """One context of the generated grammar."""

    def __init__(self, xref, tag, value, card, origin):
        self.xref = xref
        self.tag = tag
        self.values = [value] if value else []
        self.card = card
        self.children = []
        self.origins = [origin]     # where each merged form was written


CARD_RE = re.compile(r'\{(\d+):(\d+|M)\}$')


def parse_card(text, where):
    m = CARD_RE.fullmatch(text)
    if not m:
        raise DefError('%s: bad cardinality %r' % (where, text))
    low = int(m.group(1))
    high = MANY if m.group(2) == 'M' else int(m.group(2))
    if high is not MANY and high < low:
        raise DefError('%s: maximum below minimum in %r' % (where, text))
    return (low, high)


def card_text(card):
    low, high = card
    return '{%d:%s}' % (low, 'M' if high is MANY else high)


def alternatives(value):
    """The values a line allows: "[A|B]" and "A | B" list alternatives, and an
    empty value stands for <NULL>."""
    return [p.strip() or '<NULL>'
            for p in value.replace('[', '').replace(']', '').split('|')]


def card_product(a, b):
    """Cardinality of a line reached through a splice with cardinality b."""
    if a is None:
        return b
    if b is None:
        return a
    high = MANY if a[1] is MANY or b[1] is MANY else a[1] * b[1]
    return (a[0] * b[0], high)


def parse_def(path):
    """Reads a description: its settings and its blocks of lines."""
    settings = {'cut': 1}
    blocks = {}
    order = []
    current = None
    stack = []
    name = os.path.basename(path)
    with open(path, encoding='ascii') as f:
        for number, raw in enumerate(f, 1):
            where = '%s:%d' % (name, number)
            text = raw.rstrip('\n')
            if text.strip() == '' or text.lstrip().startswith('#'):
                continue
            if '\t' in text or text != text.rstrip():
                raise DefError('%s: tabs or trailing blanks' % where)
            if not text.startswith(' '):
                if text.endswith(':'):
                    current = text[:-1]
                    if not re.fullmatch(r'[A-Z][A-Z0-9_]*', current):
                        raise DefError('%s: bad block name' % where)
                    if current in blocks:
                        raise DefError('%s: block %s twice' % (where, current))
                    blocks[current] = []
                    order.append(current)
                    stack = []
                    continue
                words = text.split()
                if len(words) == 2 and words[0] == 'cut' and words[1].isdigit():
                    settings['cut'] = int(words[1])
                    continue
                raise DefError('%s: unknown setting %r' % (where, text))
            if current is None:
                raise DefError('%s: line outside a block' % where)
            spaces = len(text) - len(text.lstrip(' '))
            if spaces % INDENT:
                raise DefError('%s: indentation not a multiple of %d' % (where, INDENT))
            depth = spaces // INDENT - 1
            line = parse_line(text.strip(), depth, where)
            line.block = current
            while stack and stack[-1].depth >= depth:
                stack.pop()
            if depth == 0:
                blocks[current].append(line)
            elif not stack or stack[-1].depth != depth - 1:
                raise DefError('%s: line deeper than its parent allows' % where)
            else:
                stack[-1].children.append(line)
            stack.append(line)
    if 'GEDCOM' not in blocks:
        raise DefError('%s: no GEDCOM block' % name)
    return settings, blocks


def parse_line(text, depth, where):
    words = text.split(' ')
    if '' in words:
        raise DefError('%s: two blanks in a row' % where)
    card = None
    if words[-1].startswith('{'):
        card = parse_card(words.pop(), where)
    if not words:
        raise DefError('%s: no tag' % where)
    m = re.fullmatch(r'<<([A-Z][A-Z0-9_]*)>>', words[0])
    if m:
        if len(words) != 1:
            raise DefError('%s: text after a splice' % where)
        return Line(where, depth, '', '', '', card, m.group(1))
    xref = ''
    if words[0].startswith('@'):
        xref = words.pop(0)
        if not re.fullmatch(r'@<XREF:[A-Z]+>@', xref) or not words:
            raise DefError('%s: bad record line' % where)
    tag = words.pop(0)
    if not re.fullmatch(r'[A-Z_][A-Z0-9_]*', tag) or len(tag) > MAX_TAG:
        raise DefError('%s: bad tag %r' % (where, tag))
    value = ' '.join(words)
    if '{' in value:
        raise DefError('%s: "{" in a value would be read as a cardinality' % where)
    # The line reader takes "@" only at the start of a pointer value (a
    # placeholder, or a pointer such as a null pointer @VOID@).
    rest = re.sub(r'^@(<XREF:[A-Z]+>|[A-Z0-9_]+)@', '', value)
    if '@' in rest:
        raise DefError('%s: "@" inside a value' % where)
    return Line(where, depth, xref, tag, value, card, '')


class Generator:
    def __init__(self, settings, blocks):
        self.cut = settings['cut']
        self.blocks = blocks
        self.merges = []        # (path, origins) of every merged context
        self.cuts = []          # (structure, enclosing structure, path)

    def expand(self, lines, outer, path, active):
        """Contexts for a list of description lines.

        outer is the cardinality of the splice that reached these lines (None
        at the top of a line's children), path the tags above them, active the
        structures spliced in above them."""
        result = []
        for line in lines:
            if line.splice:
                name = line.splice
                if name not in self.blocks:
                    raise DefError('%s: no block %s' % (line.where, name))
                if active.count(name) >= self.cut:
                    self.cuts.append((name, active[-1] if active else '',
                                      ' '.join(path)))
                    continue
                card = card_product(line.card, outer)
                spliced = self.expand(self.blocks[name], card, path,
                                      active + [name])
                # Lines written beneath a splice belong to each of its lines.
                for ctx in spliced:
                    ctx.children.extend(
                        self.expand(line.children, None, path + [ctx.tag],
                                    active + [name]))
                    ctx.children = self.merge(ctx.children, path + [ctx.tag])
                result.extend(spliced)
            else:
                origin = '%s %s' % (line.block, line.tag)
                if line.value:
                    origin += ' ' + line.value
                ctx = Context(line.xref, line.tag, line.value,
                              card_product(line.card, outer), origin)
                ctx.children = self.merge(
                    self.expand(line.children, None, path + [line.tag], active),
                    path + [line.tag])
                result.append(ctx)
        return self.merge(result, path)

    def merge(self, contexts, path):
        """One context per tag, in the order the tags first occur."""
        groups = {}
        order = []
        for ctx in contexts:
            if ctx.tag not in groups:
                groups[ctx.tag] = []
                order.append(ctx.tag)
            groups[ctx.tag].append(ctx)
        merged = []
        for tag in order:
            group = groups[tag]
            if len(group) == 1:
                merged.append(group[0])
                continue
            merged.append(self.merge_group(group, path))
        return merged

    def merge_group(self, group, path):
        first = group[0]
        ctx = Context(first.xref, first.tag, '', None, '')
        ctx.origins = [o for g in group for o in g.origins]
        values = []
        for g in group:
            for v in alternatives(' | '.join(g.values)):
                if v not in values:
                    values.append(v)
        if values == ['<NULL>']:
            values = []
        # A pointer must open the value for the line reader to accept it.
        values.sort(key=lambda v: 0 if v.startswith('@') else 1)
        ctx.values = values
        cards = [g.card for g in group]
        if any(c is None for c in cards):
            ctx.card = None
        else:
            low = min(c[0] for c in cards)
            high = MANY if any(c[1] is MANY for c in cards) else max(c[1] for c in cards)
            ctx.card = (low, high)
        children = []
        counts = {}
        for g in group:
            for child in g.children:
                children.append(child)
                counts[child.tag] = counts.get(child.tag, 0) + 1
        merged = self.merge(children, path + [first.tag])
        for child in merged:
            # A child that one of the forms lacks may be absent.
            if counts[child.tag] < len(group) and child.card is not None:
                child.card = (0, child.card[1])
        ctx.children = merged
        self.merges.append((' '.join(path + [first.tag]), ctx.origins))
        return ctx

    def summary(self):
        """The kinds of merges and cuts, each with its number of places."""
        out = []
        kinds = {}
        for path, origins in self.merges:
            # Merges of the children of merged forms repeat one origin.
            if len(set(origins)) > 1:
                kinds.setdefault(tuple(sorted(set(origins))), []).append(path)
        for origins, paths in kinds.items():
            out.append('merged %s: %d places, first %s'
                       % (' and '.join(origins), len(paths), paths[0]))
        cuts = {}
        for name, inside, path in self.cuts:
            cuts.setdefault((name, inside), []).append(path)
        for (name, inside), paths in cuts.items():
            out.append('cut <<%s>> inside <<%s>>: %d places, first %s'
                       % (name, inside, len(paths), paths[0]))
        return out

    def records(self):
        return self.expand(self.blocks['GEDCOM'], None, [], [])


def line_text(ctx):
    words = []
    if ctx.xref:
        words.append(ctx.xref)
    words.append(ctx.tag)
    if ctx.values:
        words.append(' | '.join(ctx.values))
    if ctx.card is not None:
        words.append(card_text(ctx.card))
    return ' '.join(words)


def emit(contexts, level, path, out):
    for ctx in contexts:
        text = '%d %s' % (level, line_text(ctx))
        here = path + [ctx.tag]
        if len(text) > MAX_LINE:
            raise DefError('line too long: %s' % text)
        if len(' '.join(here)) > MAX_PATH:
            raise DefError('path too long: %s' % ' '.join(here))
        out.append(text)
        emit(ctx.children, level + 1, here, out)


def generate(def_path):
    settings, blocks = parse_def(def_path)
    gen = Generator(settings, blocks)
    lines = []
    emit(gen.records(), 0, [], lines)
    return lines, gen


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('-o', '--outdir', default=None,
                        help='folder for the .gmr files (default: beside each .def)')
    parser.add_argument('--merges', action='store_true',
                        help='list the merged contexts and the cut splices')
    parser.add_argument('--tables70', metavar='DIR', default=None,
                        help='rewrite ged70.def from the GEDCOM 7.0 tables in DIR first')
    parser.add_argument('defs', nargs='*')
    args = parser.parse_args(argv)
    if args.tables70:
        # The 7.0 description is read from the standard's own tables.
        sys.path.insert(0, here)
        import tables70
        try:
            tables70.write_def(args.tables70,
                               os.path.join(args.outdir or here, 'ged70.def'))
        except (tables70.TablesError, OSError) as e:
            print('gen.py: %s' % e, file=sys.stderr)
            return 1
    defs = args.defs or sorted(os.path.join(here, f) for f in os.listdir(here)
                               if f.endswith('.def'))
    for def_path in defs:
        try:
            lines, gen = generate(def_path)
        except (DefError, OSError) as e:
            print('gen.py: %s' % e, file=sys.stderr)
            return 1
        outdir = args.outdir or os.path.dirname(os.path.abspath(def_path))
        out_path = os.path.join(
            outdir, os.path.splitext(os.path.basename(def_path))[0] + '.gmr')
        with open(out_path, 'w', encoding='ascii', newline='\n') as f:
            f.write('\n'.join(lines) + '\n')
        if args.merges:
            print('%s: %d lines' % (os.path.basename(out_path), len(lines)))
            for text in gen.summary():
                print('  ' + text)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
