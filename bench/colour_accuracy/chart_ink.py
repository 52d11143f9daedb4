#!/usr/bin/python3
"""The sample chart's full-colour patches and the ink a print gives them.

  chart_ink.py crop CHART.png X0 Y0 X1 Y1 R,G,B OUT.png
      writes the box X0..X1, Y0..Y1 (inclusive) of the chart as OUT.png, after
      checking that every pixel in it is within 6 levels of R,G,B (a chart
      drawn differently stops the check instead of measuring another colour)
  chart_ink.py coverage DECODED.json
      the share of each ink plane's dots in a print that cj70-decode --json
      describes, as "INK PERCENT" lines (one-bit dots: a dot is a full dot)

PNG files are 8-bit RGB without interlacing, as make-chart writes them.
"""
import json
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("%s: not a PNG file" % path)
    pos, idat, head = 8, b"", None
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            head = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    w, h, depth, colour, _, _, interlace = head
    if depth != 8 or colour != 2 or interlace:
        sys.exit("%s: only 8-bit RGB PNG without interlacing is read here" % path)
    raw, stride, rows, prev = zlib.decompress(idat), 3 * w, [], bytearray(3 * w)
    for y in range(h):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b, c = prev[i], prev[i - 3] if i >= 3 else 0
            if f == 1: line[i] = (line[i] + a) & 255
            elif f == 2: line[i] = (line[i] + b) & 255
            elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return w, h, rows


def write_png(path, w, rows):
    def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
    raw = b"".join(b"\0" + bytes(r) for r in rows)
    open(path, "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, len(rows), 8, 2, 0, 0, 0))
                           + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def crop(chart, x0, y0, x1, y1, rgb, out):
    w, h, rows = read_png(chart)
    if not (0 <= x0 <= x1 < w and 0 <= y0 <= y1 < h):
        sys.exit("%s: the box %d,%d..%d,%d is outside the %d x %d chart" % (chart, x0, y0, x1, y1, w, h))
    box = [rows[y][3 * x0:3 * (x1 + 1)] for y in range(y0, y1 + 1)]
    for y, line in enumerate(box):
        for x in range(x1 - x0 + 1):
            px = tuple(line[3 * x:3 * x + 3])
            if max(abs(px[i] - rgb[i]) for i in range(3)) > 6:
                sys.exit("%s: pixel %d,%d is %s, not within 6 levels of %s" % (chart, x0 + x, y0 + y, px, rgb))
    write_png(out, x1 - x0 + 1, box)


def coverage(path):
    d = json.load(open(path))
    if d["bits_per_dot"] != 1:
        sys.exit("%s: %d bits per dot; the coverage is measured on one-bit dots" % (path, d["bits_per_dot"]))
    pixels = d["width"] * d["rows"]
    if pixels <= 0:
        sys.exit("%s: the print has no pixels" % path)
    for ink, dots in zip(d["inks"], d["dots"]):
        print("%s %.1f" % (ink, 100.0 * dots / pixels))


def main():
    cmd = sys.argv[1] if len(sys.argv) > 1 else ""
    if cmd == "crop" and len(sys.argv) == 9:
        x0, y0, x1, y1 = (int(v) for v in sys.argv[3:7])
        crop(sys.argv[2], x0, y0, x1, y1, [int(v) for v in sys.argv[7].split(",")], sys.argv[8])
    elif cmd == "coverage" and len(sys.argv) == 3:
        coverage(sys.argv[2])
    else:
        sys.exit(__doc__)


main()
