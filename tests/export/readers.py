#!/usr/bin/env python3
"""Readers of the export formats that Debian has no program for, or that a
Python module reads: comma-delimited text (csv), HTML (html.parser), Excel
BIFF2 (xlrd, told code page 1252) and Ami Pro (a strict reader of the layout
this suite writes: sections in order, TAB counts, tags, escapes, style and
layout numbers; anything else is refused with exit code 2).

usage: readers.py FORMAT MODE FILE
  FORMAT: csv | html | xls | ami
  MODE:   text  the document's text, UTF-8
          cells "row<TAB>column<TAB>kind<TAB>value" per cell (csv, xls)
          runs  "word<TAB>bold italic underline<TAB>points" per word (html, ami)
"""
import csv
import html.parser
import re
import sys


class Refused(Exception):
    pass


# ---- comma-delimited text

def read_csv(path):
    with open(path, newline='', encoding='cp1252') as f:
        return [row for row in csv.reader(f, strict=True)]


# ---- HTML

class HtmlText(html.parser.HTMLParser):
    BLOCKS = {'p', 'br', 'div', 'tr', 'li', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'table', 'td',
              'th', 'pre', 'hr', 'title'}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.text = []
        self.runs = []
        self.stack = []  # open inline tags: (tag, bold, italic, underline, size), None: inherited
        self.in_head = False
        self.in_style = False
        self.classes = {}  # CSS class -> (bold, italic, underline, size)

    @staticmethod
    def css(text):
        bold = True if re.search(r'font-weight:\s*bold', text) else None
        italic = True if re.search(r'font-style:\s*italic', text) else None
        underline = True if re.search(r'underline', text) else None
        m = re.search(r'font-size:\s*([0-9.]+)pt', text)
        return bold, italic, underline, float(m.group(1)) if m else None

    def attrs_now(self):
        now = [False, False, False, None]
        for entry in self.stack:
            for k in range(4):
                if entry[k + 1] is not None:
                    now[k] = entry[k + 1]
        return tuple(now)

    def handle_starttag(self, tag, attrs):
        if tag in ('head', 'script'):
            self.in_head = True
        if tag == 'style':
            self.in_style = True
        if tag in self.BLOCKS:
            self.text.append('\n')
        if tag in ('b', 'strong', 'i', 'em', 'u', 'font', 'span'):
            entry = [tag, True if tag in ('b', 'strong') else None,
                     True if tag in ('i', 'em') else None, True if tag == 'u' else None, None]
            for k, v in attrs:
                found = (None, None, None, None)
                if k == 'style' and v:
                    found = self.css(v)
                if k == 'class' and v in self.classes:
                    found = self.classes[v]
                if k == 'size' and v and v.isdigit():
                    found = (None, None, None, float(v))
                for n in range(4):
                    if found[n] is not None:
                        entry[n + 1] = found[n]
            self.stack.append(tuple(entry))

    def handle_endtag(self, tag):
        if tag in ('head', 'script'):
            self.in_head = False
        if tag == 'style':
            self.in_style = False
        if tag in self.BLOCKS:
            self.text.append('\n')
        for k in range(len(self.stack) - 1, -1, -1):
            if self.stack[k][0] == tag:
                del self.stack[k]
                break

    def handle_data(self, data):
        if self.in_style:
            for name, body in re.findall(r'\.([A-Za-z0-9_-]+)\s*\{([^}]*)\}', data):
                self.classes[name] = self.css(body)
            return
        if self.in_head:
            return
        self.text.append(data)
        b, i, u, size = self.attrs_now()
        for word in data.split():
            self.runs.append((word, b, i, u, size))


# ---- Excel

def read_xls(path):
    import xlrd
    book = xlrd.open_workbook(path, encoding_override='cp1252', formatting_info=False)
    sheet = book.sheet_by_index(0)
    cells = []
    for r in range(sheet.nrows):
        for c in range(sheet.ncols):
            cell = sheet.cell(r, c)
            if cell.ctype == xlrd.XL_CELL_EMPTY or cell.ctype == xlrd.XL_CELL_BLANK:
                continue
            kind = 'number' if cell.ctype == xlrd.XL_CELL_NUMBER else 'text'
            value = cell.value
            if kind == 'number':
                value = repr(float(value))
            cells.append((r, c, kind, value))
    return cells


# ---- Ami Pro

HEAD_SECTIONS = None


class AmiReader:
    PAPER_CODES = {513, 514, 516, 769, 770, 772}

    def __init__(self, data):
        self.lines = data.split(b'\r\n')
        self.at = 0
        self.styles = 0
        self.layouts = []
        self.body = b''

    def fail(self, why):
        raise Refused('line %d: %s' % (self.at + 1, why))

    def line(self, tabs, pattern=None, exact=None):
        if self.at >= len(self.lines):
            self.fail('file ends early')
        raw = self.lines[self.at]
        if raw[:tabs] != b'\t' * tabs or raw[tabs:tabs + 1] == b'\t':
            self.fail('expected %d TABs: %r' % (tabs, raw))
        content = raw[tabs:].decode('cp1252')
        if exact is not None and content != exact:
            self.fail('expected %r, found %r' % (exact, content))
        if pattern is not None and not re.fullmatch(pattern, content):
            self.fail('expected /%s/, found %r' % (pattern, content))
        self.at += 1
        return content

    def ints(self, tabs, count, values=None):
        got = [int(self.line(tabs, r'-?[0-9]+')) for _ in range(count)]
        if values is not None and got != values:
            self.fail('expected %r, found %r' % (values, got))
        return got

    def head(self):
        self.line(0, exact='[ver]'); self.ints(1, 1, [4])
        self.line(0, exact='[sty]'); self.line(1, exact='')
        self.line(0, exact='[lang]'); self.ints(1, 1, [1])
        self.line(0, exact='[desc]')
        for _ in range(5):
            self.line(1, exact='')
        self.ints(1, 3)
        self.line(0, exact='[docopts]'); self.ints(1, 2, [5, 1])

    def tabs(self, width):
        count = self.ints(2, 1)[0]
        if count != min(width // 1440 + 1, 5):
            self.fail('tab count %d for width %d' % (count, width))
        want = [720] + [p for p in (1440, 2880, 4320, 5760) if p <= width]
        for pos in want[:count]:
            self.ints(2, 2, [1, pos])

    def frame(self):
        self.line(1, exact='[lyfrm]'); self.ints(2, 13)
        self.line(1, exact='[frmlay]'); self.ints(2, 18)
        self.line(1, exact='[txt]'); self.line(0, exact='>')

    def layout(self):
        self.line(0, exact='[lay]')
        name = self.line(1)
        number = 0 if name == 'Standard' else int(name) if name.isdigit() else self.fail('layout name')
        if number != 0 and number <= (self.layouts[-1] if self.layouts else -1):
            self.fail('layout numbers must grow')
        if not self.layouts and number != 0:
            self.fail('the first layout is Standard')
        self.layouts.append(number)
        if int(self.line(1, r'[0-9]+')) not in self.PAPER_CODES:
            self.fail('paper code')
        self.line(1, exact='[rght]')
        self.ints(2, 8)
        n = self.ints(2, 7)[6]
        if not 1 <= n <= 24:
            self.fail('column count %d' % n)
        for _ in range(n):
            left, right = self.ints(2, 2)
            if right <= left:
                self.fail('column edges')
            self.tabs(right - left)
        self.line(1, exact='[hrght]'); self.frame()
        self.line(1, exact='[frght]'); self.frame()
        self.line(0, exact='[elay]')
        return n

    def tag(self, k):
        self.line(0, exact='[tag]')
        self.line(1, exact='Body Text' if k == 0 else 'Style %d' % k)
        self.ints(1, 1, [2 if k == 0 else 0])
        self.line(1, exact='[fnt]'); self.line(2, exact='Tms Rmn'); self.ints(2, 3, [240, 0, 49152])
        self.line(1, exact='[algn]')
        if self.ints(2, 1)[0] not in (0, 512):
            self.fail('bullet flag')
        self.ints(2, 1, [1]); self.ints(2, 3)
        self.line(1, exact='[spc]'); self.ints(2, 7, [33, 273, 1, 0, 0, 1, 96])
        self.line(1, exact='[brk]'); self.ints(2, 1, [4])
        self.line(1, exact='[line]'); self.ints(2, 10, [8, 0, 1, 0, 1, 1, 1, 10, 10, 1])
        self.line(1, exact='[spec]'); self.ints(2, 2, [0, 0]); self.line(1, exact='')
        self.ints(2, 7, [0, 1, 0, 0, 0, 0, 0])
        self.line(1, exact='[nfmt]'); self.ints(2, 3, [272, 1, 2])
        self.line(2, exact='.'); self.line(2, exact=','); self.line(2, exact='$')

    def read(self):
        self.head()
        self.layout()
        while self.at < len(self.lines) and self.lines[self.at] == b'[lay]':
            self.layout()
        k = 0
        while self.at < len(self.lines) and self.lines[self.at] == b'[tag]':
            self.tag(k)
            k += 1
        if k == 0:
            self.fail('no Body Text style')
        self.styles = k
        self.line(0, exact='[l1]'); self.ints(1, 1, [0]); self.line(0, exact='[edoc]')
        self.body = b'\r\n'.join(self.lines[self.at:])
        return self.text()

    def text(self):
        """The body's text and its words' attributes."""
        data = self.body
        out = []
        runs = []
        attrs = {'!': False, '"': False, '#': False, '&': False, "'": False}
        size = 12.0
        word = []
        i = 0
        at_para_start = True

        def end_word():
            if word:
                runs.append((''.join(word), attrs['!'], attrs['"'], attrs['#'], size))
                word.clear()

        def emit(ch):
            out.append(ch)
            if ch.isspace():
                end_word()
            else:
                word.append(ch)

        while i < len(data):
            c = data[i:i + 1]
            if data.startswith(b'\r\n\r\n', i):
                end_word()
                out.append('\n\n')
                i += 4
                while data.startswith(b'\r\n', i):
                    i += 2  # further empty paragraphs
                for a in attrs:
                    attrs[a] = False
                at_para_start = True
                continue
            if data.startswith(b'\r\n', i):
                # a line end inside a paragraph: " " CR LF, "-" CR LF, or CR LF after a joined hyphen
                i += 2
                continue
            if c == b'\r' or c == b'\n':
                raise Refused('stray line-end byte at %d' % i)
            if c == b'@' and not at_para_start:
                # Ami Pro reads a style name only where a paragraph begins;
                # anywhere else "@" is text.
                emit('@')
                i += 1
                continue
            if c == b'@':
                m = re.match(rb'@Style ([0-9]+)@', data[i:])
                if not m:
                    raise Refused('bad style reference at %d' % i)
                n = int(m.group(1))
                if not 1 <= n < self.styles:
                    raise Refused('style %d is not in the sheet' % n)
                i += m.end()
                continue
            if c == b'[':
                m = re.match(rb'\[([^\]\r\n]*)\]\r\n\r\n', data[i:])
                if not m:
                    raise Refused('bad picture element at %d' % i)
                end_word()
                out.append('\n\n')
                i += m.end()
                continue
            if c == b'>':
                if data[i + 1:i + 2] != b'>':
                    raise Refused('lone ">" at %d' % i)
                emit('>')
                i += 2
                continue
            if c == b'<':
                if data[i + 1:i + 2] == b'<':
                    emit('<')
                    i += 2
                    continue
                m = re.match(rb'<(\[|\*.|/.|\\.)>', data[i:], re.S)
                if m:
                    s = m.group(1)
                    if s == b'[':
                        emit('[')
                    else:
                        b = s[1]
                        code = {ord('*'): b - 32, ord('/'): b + 64, ord('\\'): b + 128}[s[0]]
                        if s[0] == ord('*') and not 0 <= code < 20:
                            raise Refused('bad control escape')
                        if s[0] == ord('/') and not 128 <= code <= 191:
                            raise Refused('bad escape')
                        if s[0] == ord('\\') and not 192 <= code <= 255:
                            raise Refused('bad escape')
                        emit(bytes([code]).decode('cp1252', errors='replace'))
                    i += m.end()
                    continue
                m = re.match(rb'<([+-])([!"#&\'])>', data[i:])
                if m:
                    on = m.group(1) == b'+'
                    a = m.group(2).decode()
                    if attrs[a] == on:
                        raise Refused('attribute %s switched %s twice at %d' % (a, 'on' if on else 'off', i))
                    end_word()
                    attrs[a] = on
                    i += m.end()
                    continue
                m = re.match(rb'<\+[ABC]>', data[i:])
                if m:
                    i += m.end()
                    continue
                m = re.match(rb'<:f([0-9]+),([^,<>]*),0,0,0>', data[i:])
                if m:
                    end_word()
                    size = int(m.group(1)) / 20.0
                    i += m.end()
                    continue
                m = re.match(rb'<:S\+-3>', data[i:])
                if m:
                    i += m.end()
                    continue
                m = re.match(rb'<:R(>|([0-9]+)((,[0-9]+)+)>)', data[i:])
                if m:
                    if m.group(2):
                        cols = int(m.group(2))
                        nums = [int(x) for x in m.group(3)[1:].split(b',')]
                        for _ in range(cols):
                            if not nums:
                                raise Refused('short ruler')
                            count = nums.pop(0)
                            for _ in range(count):
                                kind, pos = nums.pop(0), nums.pop(0)
                                if kind & 0x7FFF not in (1, 2, 3, 4):
                                    raise Refused('tab kind %d' % kind)
                        if nums:
                            raise Refused('long ruler')
                    i += m.end()
                    continue
                m = re.match(rb'<:p</@>([0-9]+)>\r\n\r\n', data[i:])
                if m:
                    end_word()
                    out.append('\n\n')
                    i += m.end()
                    continue
                raise Refused('unknown tag at %d: %r' % (i, data[i:i + 12]))
            if c == b'\t':
                emit('\t')
                i += 1
                at_para_start = False
                continue
            if data[i] < 32:
                raise Refused('control byte %d at %d' % (data[i], i))
            emit(c.decode('cp1252', errors='replace'))
            at_para_start = False
            i += 1
        end_word()
        return ''.join(out), runs


def main():
    sys.stdout.reconfigure(encoding='utf-8')
    fmt, mode, path = sys.argv[1:4]
    if fmt == 'csv':
        rows = read_csv(path)
        if mode == 'text':
            print('\n'.join(' '.join(r) for r in rows))
        else:
            for r, row in enumerate(rows):
                for c, v in enumerate(row):
                    if v:
                        print('%d\t%d\ttext\t%s' % (r, c, v))
    elif fmt == 'html':
        p = HtmlText()
        with open(path, encoding='iso-8859-1') as f:
            p.feed(f.read())
        p.close()
        if mode == 'text':
            print(''.join(p.text))
        else:
            for w, b, i, u, s in p.runs:
                print('%s\t%d %d %d\t%s' % (w, b, i, u, s if s is not None else ''))
    elif fmt == 'xls':
        cells = read_xls(path)
        if mode == 'text':
            rows = {}
            for r, c, kind, v in cells:
                rows.setdefault(r, []).append(str(v))
            print('\n'.join(' '.join(rows[r]) for r in sorted(rows)))
        else:
            for r, c, kind, v in cells:
                print('%d\t%d\t%s\t%s' % (r, c, kind, v))
    elif fmt == 'ami':
        with open(path, 'rb') as f:
            data = f.read()
        try:
            text, runs = AmiReader(data).read()
        except Refused as e:
            print('refused: %s' % e, file=sys.stderr)
            return 2
        if mode == 'text':
            print(text)
        else:
            for w, b, i, u, s in runs:
                print('%s\t%d %d %d\t%g' % (w, b, i, u, s))
    else:
        print('unknown format', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
