#!/usr/bin/python3
"""CGATS helpers of the colour-accuracy bench. Files are read as bytes: the
measurement sets carry non-UTF-8 bytes in their comments (TR002: 0x97).

  cgats.py ink-limit FILE      TOTAL_INK_LIMIT, else the largest measured total
                               ink of the patches (%, rounded, 100..400), the
                               same rule as orvane import-cgats
  cgats.py media FILE          the media a keyword names (MEDIA, MEDIA_TYPE,
                               PAPER), else nothing
  cgats.py is-cmyk FILE        exit status 0 when the patches are CMYK only
  cgats.py drop-tenth IN OUT   IN without every tenth patch that carries ink,
                               in file order (the compiler's held-out rule)
"""
import re
import sys


def parse(path):
    data = open(path, "rb").read()
    lines = data.split(b"\n")
    keywords, fields, rows, mode = {}, [], [], ""
    for l in lines:
        s = l.strip()
        if s == b"BEGIN_DATA_FORMAT": mode = "format"
        elif s == b"END_DATA_FORMAT": mode = ""
        elif s == b"BEGIN_DATA": mode = "data"
        elif s == b"END_DATA": mode = ""
        elif mode == "format": fields += s.split()
        elif mode == "data":
            if s: rows.append(s.split())
        elif s and not s.startswith(b"#"):
            m = re.match(rb"([A-Za-z_][A-Za-z0-9_]*)\s+(.*)$", s)
            if m:
                keywords.setdefault(m.group(1).decode("latin-1").upper(),
                                    m.group(2).strip().strip(b'"').decode("latin-1").strip())
    return lines, keywords, [f.decode("latin-1") for f in fields], rows


def inks(fields, row):
    return [float(row[fields.index(k)]) for k in ("CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K")]


def main():
    cmd, path = sys.argv[1], sys.argv[2]
    lines, keywords, fields, rows = parse(path)
    if cmd == "ink-limit":
        v = None
        try:
            v = float(keywords.get("TOTAL_INK_LIMIT", ""))
        except ValueError:
            pass
        if v is None or not 100 <= v <= 400:
            v = min(400.0, max(100.0, round(max(sum(inks(fields, r)) for r in rows))))
        print("%g" % v)
    elif cmd == "media":
        for k in ("MEDIA", "MEDIA_TYPE", "PAPER"):
            if keywords.get(k):
                print(keywords[k])
                break
    elif cmd == "is-cmyk":
        want = {"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"}
        dev = {f for f in fields if f.startswith("CMYK") or f.startswith("RGB_") or f.startswith("CMY_")
               or re.match(r"^[0-9A-Z]CLR_", f)}
        sys.exit(0 if rows and dev == want and any(f.startswith(("LAB_", "XYZ_")) for f in fields) else 1)
    elif cmd == "drop-tenth":
        out, mode, counter, n = [], "", 0, 0
        for l in lines:
            s = l.strip()
            if s == b"BEGIN_DATA": mode = "data"
            elif s == b"END_DATA": mode = ""
            elif mode == "data" and s:
                ink = [round(a * 2.55) for a in inks(fields, s.split())]
                if any(ink):
                    counter += 1
                    if counter % 10 == 0: continue
                n += 1
            out.append(l)
        text = re.sub(rb"NUMBER_OF_SETS\s+\d+", b"NUMBER_OF_SETS %d" % n, b"\n".join(out), count=1)
        open(sys.argv[3], "wb").write(text)
    else:
        sys.exit("unknown command " + cmd)


main()
