#!/usr/bin/python3
"""End-to-end: drive `kestrane gui` from outside through the accessibility bus,
the way a person with a screen reader would: open an image, print it to a file,
pause, abort, confirm; then the print file must decode as a whole, shorter job.

Usage: gui_print_abort.py BUILD_DIR WORK_DIR   (run under xvfb-run and dbus-run-session)
"""
import json
import os
import struct
import subprocess
import sys
import time
import zlib

import pyatspi

BUILD, WORK = sys.argv[1], sys.argv[2]
DEADLINE = time.monotonic() + 50


def fail(msg):
    print("FAIL:", msg, flush=True)
    sys.exit(1)


def log(msg):
    print("[%5.1f] %s" % (50 - (DEADLINE - time.monotonic()), msg), flush=True)


def write_png(path, w, h, dpi):
    raw = b"".join(b"\x00" + bytes(v for x in range(w) for v in (x * 255 // w, y * 255 // h, 128)) for y in range(h))

    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)

    ppm = int(round(dpi / 0.0254))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"pHYs", struct.pack(">IIB", ppm, ppm, 1)) + chunk(b"IDAT", zlib.compress(raw)) +
                chunk(b"IEND", b""))


def wait_for(what, fn, timeout=20):
    end = min(time.monotonic() + timeout, DEADLINE)
    while time.monotonic() < end:
        try:
            v = fn()
        except Exception:  # the tree changes under us while windows come and go
            v = None
        if v:
            return v
        time.sleep(0.1)
    fail("timed out waiting for " + what)


def app_named(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        a = desktop.getChildAtIndex(i)
        if a is not None and a.name == name:
            return a
    return None


def find(root, name=None, roles=None, showing=True):
    def pred(acc):
        if name is not None and acc.name != name:
            return False
        if roles is not None and acc.getRole() not in roles:
            return False
        if showing and not acc.getState().contains(pyatspi.STATE_SHOWING):
            return False
        return True
    return pyatspi.findDescendant(root, pred, breadth_first=True)


def window(app, title):
    for i in range(app.childCount):
        w = app.getChildAtIndex(i)
        if w is not None and w.name == title and w.getState().contains(pyatspi.STATE_SHOWING):
            return w
    return None


BUTTONS = (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX)


def dump(a, depth=0, out=None):
    out = [] if out is None else out
    if depth > 8 or a is None:
        return out
    try:
        out.append("  " * depth + "%r %s %s" % (a.name, a.getRoleName(),
                   [pyatspi.stateToString(x) for x in a.getState().getStates()]))
        for i in range(a.childCount):
            dump(a.getChildAtIndex(i), depth + 1, out)
    except Exception as e:
        out.append("  " * depth + "error: %s" % e)
    return out


def press(root, name):
    def hit():
        return find(root, name, BUTTONS)
    end = time.monotonic() + 20
    b = None
    while time.monotonic() < end and b is None:
        try:
            b = hit()
        except Exception:
            b = None
        if b is None:
            time.sleep(0.1)
    if b is None:
        print("\n".join(dump(root)))
        fail("no button " + name)
    wait_for(name + " enabled", lambda: b.getState().contains(pyatspi.STATE_SENSITIVE))
    act = b.queryAction()
    for i in range(act.nActions):
        if act.getName(i) in ("Press", "press", "Toggle", "toggle", "click"):
            act.doAction(i)
            return b
    act.doAction(0)
    return b


def type_file_name(dialog, path):
    # The file dialog's name field: an editable text, the one that takes a file name.
    def field():
        hits = pyatspi.findAllDescendants(dialog, lambda a: a.getRole() == pyatspi.ROLE_TEXT and
                                          a.getState().contains(pyatspi.STATE_EDITABLE) and
                                          a.getState().contains(pyatspi.STATE_SHOWING))
        named = [h for h in hits if "name" in (h.name or "").lower()]
        return (named or hits or [None])[-1]
    f = wait_for("file name field", field)
    f.queryEditableText().setTextContents(path)
    wait_for("file name typed", lambda: f.queryText().getText(0, -1) == path)


def file_dialog(app, title, path, button):
    d = wait_for("dialog " + title, lambda: window(app, title))
    type_file_name(d, path)
    press(d, button)
    wait_for(title + " closed", lambda: window(app, title) is None)


def main():
    image = os.path.join(WORK, "tall.png")
    out = os.path.join(WORK, "tall.prn")
    # 40 x 1000 pixels at 2 pixels per inch: 20 x 500 inches, 180000 rows at
    # 360 dpi, far more than the time the test takes.
    write_png(image, 40, 1000, 2)
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1", KESTRANE_QUIET="1")
    env.pop("QT_QPA_PLATFORM", None)
    # Start the registry first, so the program registers with it as it starts.
    pyatspi.Registry.getDesktop(0).childCount
    proc = subprocess.Popen([os.path.join(BUILD, "bin", "kestrane"), "gui"], env=env)
    try:
        app = wait_for("kestrane on the accessibility bus", lambda: app_named("kestrane"), timeout=30)
        log("application found")
        main_window = wait_for("main window", lambda: window(app, "Kestrane RIP"))
        press(main_window, "Open Image...")
        file_dialog(app, "Open Image", image, "Open")
        log("image opened")
        img = wait_for("image shown", lambda: find(main_window, "Image"))
        wait_for("image description", lambda: "40 x 1000" in (img.description or ""))
        press(main_window, "Print to File...")
        file_dialog(app, "Print to File", out, "Save")
        log("printing")
        # Without a profile the driver warns first; the operator acknowledges it.
        def status_or_warning():
            w = window(app, "Printer Status...")
            if w:
                return w
            warning = find(app, "No Profile selected!\nYou will not obtain correct results.", None)
            if warning:
                log("profile warning acknowledged")
                ok = find(warning.parent, "OK", BUTTONS)
                if ok:
                    ok.queryAction().doAction(0)
                    time.sleep(0.3)
            return None
        status = wait_for("status window", status_or_warning, timeout=30)
        pause = press(status, "Pause")
        wait_for("Pause down", lambda: pause.getState().contains(pyatspi.STATE_CHECKED) or
                 pause.getState().contains(pyatspi.STATE_PRESSED))
        log("paused")
        press(status, "Abort")
        box = wait_for("the Abort question",
                       lambda: find(app, "Abort Printing?", None) and find(app, "Yes", BUTTONS))
        press(box.parent if box.parent else app, "Yes")
        log("abort confirmed")
        wait_for("status window closed", lambda: window(app, "Printer Status...") is None, timeout=20)
        log("job ended")
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
    dec = subprocess.run([os.path.join(BUILD, "bin", "cj70-decode"), "--json", out], capture_output=True, text=True)
    if dec.returncode != 0:
        fail("the print file does not decode: " + dec.stderr)
    d = json.loads(dec.stdout)
    log("decoded: %d rows of %d pixels" % (d["rows"], d["width"]))
    if not (0 <= d["rows"] < 180000):
        fail("the aborted job has %d rows" % d["rows"])
    # 20 inches at 360 dpi, as the engine lays the rows out.
    if not 7000 < d["width"] <= 7200:
        fail("unexpected width %d" % d["width"])
    print("PASS", flush=True)


if __name__ == "__main__":
    main()
