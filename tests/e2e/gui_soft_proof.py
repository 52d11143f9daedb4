#!/usr/bin/python3
"""End-to-end: the soft proof in `kestrane gui`, driven through the accessibility
bus. A print and a `kestrane proof` PNG are made first; then the operator opens
the image, opens "Soft proof...", raises "Saturation" and presses "Accept". The
next print differs from the first, and in both the print (decoded) and the
proof PNG the chroma of the saturated patches rises.

Usage: gui_soft_proof.py BUILD_DIR WORK_DIR   (run under xvfb-run and dbus-run-session)
"""
import os
import struct
import subprocess
import sys
import time
import zlib

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_print_abort as e2e  # noqa: E402  the shared helpers (find, press, file_dialog ...)

START = time.monotonic()
e2e.DEADLINE = START + 150  # two prints and proofs besides the windows


def log(msg):
    print("[%5.1f] %s" % (time.monotonic() - START, msg), flush=True)


BUILD, WORK = sys.argv[1], sys.argv[2]
KESTRANE = os.path.join(BUILD, "bin", "kestrane")
PATCH = 20
# Six hues (columns) at three saturations (rows): full, two thirds, one third.
HUES = [(255, 0, 0), (255, 255, 0), (0, 255, 0), (0, 255, 255), (0, 0, 255), (255, 0, 255)]
LEVELS = [1.0, 0.66, 0.33]


def colour(col, row):
    s = LEVELS[row]
    return tuple(int(round(128 + (c - 128) * s)) for c in HUES[col])


def write_chart(path):
    w, h = PATCH * len(HUES), PATCH * len(LEVELS)
    rows = []
    for y in range(h):
        line = b"\x00"
        for x in range(w):
            line += bytes(colour(x // PATCH, y // PATCH))
        rows.append(line)
    ppm = int(round(40 / 0.0254))

    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"pHYs", struct.pack(">IIB", ppm, ppm, 1)) + chunk(b"IDAT", zlib.compress(b"".join(rows))) +
                chunk(b"IEND", b""))


def read_png(path):
    """An 8-bit RGB or RGBA PNG as (width, height, rows of (r, g, b))."""
    data = open(path, "rb").read()
    pos, idat, w, h, ctype = 8, b"", 0, 0, 2
    while pos < len(data):
        n, t = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if t == b"IHDR":
            w, h, depth, ctype = struct.unpack(">IIBB", body[:10])
            if depth != 8 or ctype not in (2, 6):
                e2e.fail("%s: unexpected PNG format" % path)
        elif t == b"IDAT":
            idat += body
        pos += 12 + n
    bpp = 3 if ctype == 2 else 4
    raw = zlib.decompress(idat)
    stride = w * bpp
    prev = bytearray(stride)
    rows = []
    for y in range(h):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(w)])
        prev = line
    return w, h, rows


def saturated_chroma(path):
    """Mean of max - min over the middle of every patch of the first two rows."""
    w, h, rows = read_png(path)
    total, count = 0, 0
    for col in range(len(HUES)):
        for row in range(2):
            x0, y0 = col * w // len(HUES), row * h // len(LEVELS)
            x1, y1 = (col + 1) * w // len(HUES), (row + 1) * h // len(LEVELS)
            for y in range(y0 + (y1 - y0) // 4, y1 - (y1 - y0) // 4):
                for x in range(x0 + (x1 - x0) // 4, x1 - (x1 - x0) // 4):
                    r, g, b = rows[y][x]
                    total += max(r, g, b) - min(r, g, b)
                    count += 1
    return total / max(1, count)


def run(*args):
    p = subprocess.run([KESTRANE, *args], capture_output=True, text=True)
    if p.returncode != 0:
        e2e.fail("kestrane %s: %s%s" % (" ".join(args), p.stdout, p.stderr))


def print_and_proof(image, tag, extra=()):
    prn, proof, decoded = (os.path.join(WORK, tag + ext) for ext in (".prn", "-proof.png", "-print.png"))
    run("print", "--quiet", *extra, image, "-o", prn)
    run("proof", "--quiet", image, "-o", proof)
    d = subprocess.run([os.path.join(BUILD, "bin", "cj70-decode"), "--png", decoded, "--scale", "0.25", prn],
                       capture_output=True, text=True)
    if d.returncode != 0:
        e2e.fail("the print file does not decode: " + d.stderr)
    return open(prn, "rb").read(), saturated_chroma(proof), saturated_chroma(decoded)


def main():
    image = os.path.join(WORK, "chart.png")
    write_chart(image)
    profile = os.path.join(WORK, "Profiles", "FOGRA39.icc")
    before = print_and_proof(image, "before", ("--profile", profile, "--save-settings"))
    log("before: proof chroma %.2f, print chroma %.2f" % before[1:])

    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1", KESTRANE_QUIET="1")
    env.pop("QT_QPA_PLATFORM", None)
    pyatspi.Registry.getDesktop(0).childCount
    proc = subprocess.Popen([KESTRANE, "gui"], env=env)
    try:
        app = e2e.wait_for("kestrane on the accessibility bus", lambda: e2e.app_named("kestrane"), timeout=30)
        main_window = e2e.wait_for("main window", lambda: e2e.window(app, "Kestrane RIP"))
        e2e.press(main_window, "Open Image...")
        e2e.file_dialog(app, "Open Image", image, "Open")
        shown = e2e.wait_for("the soft proof beside the image", lambda: e2e.find(main_window, "Soft proof"))
        shown_before = colourfulness(shown)
        log("soft proof shown: " + (shown.description or ""))
        e2e.press(main_window, "Soft proof...")
        title = "Soft Proof Virtual Printout Window V1.0"
        proof_window = e2e.wait_for("the soft proof window", lambda: e2e.window(app, title))
        e2e.press(proof_window, "Image")
        bar = e2e.wait_for("the Saturation control",
                           lambda: e2e.find(proof_window, "Saturation", (pyatspi.ROLE_SCROLL_BAR, pyatspi.ROLE_SLIDER)))
        value = bar.queryValue()
        start = value.currentValue
        value.currentValue = min(100.0, start + 40)
        e2e.wait_for("Saturation moved", lambda: value.currentValue > start)
        log("saturation %d -> %d" % (start, value.currentValue))
        e2e.press(proof_window, "Accept")
        e2e.wait_for("the soft proof window closed", lambda: e2e.window(app, title) is None)
        e2e.wait_for("settings kept", lambda: "Soft proof accepted" in status_text(main_window))
        e2e.wait_for("the shown soft proof more colourful",
                     lambda: colourfulness(e2e.find(main_window, "Soft proof")) > shown_before)
        log("soft proof shown: " + (e2e.find(main_window, "Soft proof").description or ""))
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()

    after = print_and_proof(image, "after")
    log("after: proof chroma %.2f, print chroma %.2f" % after[1:])
    if after[0] == before[0]:
        e2e.fail("the print after the soft proof is the same as before")
    if not after[1] > before[1]:
        e2e.fail("the proof's saturated patches did not gain chroma (%.2f -> %.2f)" % (before[1], after[1]))
    if not after[2] > before[2]:
        e2e.fail("the print's saturated patches did not gain chroma (%.2f -> %.2f)" % (before[2], after[2]))
    print("PASS", flush=True)


def colourfulness(acc):
    """The mean colourfulness the host's soft proof picture reports."""
    text = acc.description or ""
    return float(text.rsplit(" ", 1)[-1]) if "colourfulness" in text else -1.0


def status_text(win):
    bar = e2e.find(win, None, (pyatspi.ROLE_STATUS_BAR,))
    if bar is None:
        return ""
    texts = [bar.name or ""]
    for i in range(bar.childCount):
        c = bar.getChildAtIndex(i)
        if c is not None:
            texts.append(c.name or "")
    return " ".join(texts)


main()
