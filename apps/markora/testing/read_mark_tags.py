#!/usr/bin/env python3
"""Lists the marks stored in a TIFF's MarkData tags (61435), read with
tiffdump, without any of Markora's code: an independent reader of the
side record and the mark file.

usage: read_mark_tags.py TIFFDUMP IMAGE
"""
import re
import struct
import subprocess
import sys

KINDS = {1: "line", 2: "polyline", 3: "arrow", 5: "highlighter", 6: "text"}


def text_repr(raw):
    return "".join(chr(b) if 32 <= b < 127 and b != 0x27 else "\\x%02x" % b for b in raw)


def marks(data):
    at = 0
    out = []
    while at < len(data):
        kind, link = struct.unpack_from("<HH", data, at)
        at += 4
        name = KINDS[kind]
        if kind in (1, 3):
            colour, width, x1, y1, x2, y2 = struct.unpack_from("<Iiiiii", data, at)
            at += 24
            out.append("%s link=%d colour=%06x width=%d points=(%d,%d)(%d,%d)"
                       % (name, link, colour, width, x1, y1, x2, y2))
        elif kind == 2:
            colour, width, n = struct.unpack_from("<Iii", data, at)
            at += 12
            points = struct.unpack_from("<%di" % (2 * n), data, at)
            at += 8 * n
            pairs = "".join("(%d,%d)" % (points[i], points[i + 1]) for i in range(0, 2 * n, 2))
            out.append("%s link=%d colour=%06x width=%d points=%s" % (name, link, colour, width, pairs))
        else:
            colour, left, top, right, bottom = struct.unpack_from("<Iiiii", data, at)
            at += 20
            line = "%s link=%d colour=%06x rect=(%d,%d)(%d,%d)" % (name, link, colour, left, top, right, bottom)
            if kind == 6:
                text_colour, = struct.unpack_from("<I", data, at)
                logfont = data[at + 4:at + 64]
                count, = struct.unpack_from("<i", data, at + 64)
                at += 68
                height, = struct.unpack_from("<i", logfont, 0)
                face = logfont[28:60].split(b"\0")[0].decode("cp1252")
                text = data[at:at + count].rstrip(b"\0") if count > 0 else b""
                at += max(count, 0)
                line += " text_colour=%06x height=%d face=%s text='%s'" % (text_colour, height, face, text_repr(text))
            out.append(line)
    return out


def main():
    tiffdump, image = sys.argv[1], sys.argv[2]
    listing = subprocess.run([tiffdump, "-m", "100000000", image], check=True,
                             capture_output=True, text=True).stdout
    page = -1
    for line in listing.splitlines():
        if line.startswith("Directory "):
            page += 1
            continue
        m = re.match(r"61435 \(0xeffb\) BYTE \(1\) (\d+)<(.*)>$", line)
        if not m:
            continue
        raw = bytes(int(v, 0) for v in m.group(2).split())
        if len(raw) != int(m.group(1)):
            sys.exit("short tag on page %d" % page)
        kind, record_page, length = struct.unpack_from("<hhi", raw, 0)
        if kind != 1 or length != len(raw) - 8:
            sys.exit("not a marks record on page %d" % page)
        print("page %d" % page)
        for mark in marks(raw[8:]):
            print(mark)


if __name__ == "__main__":
    main()
