#!/usr/bin/python3
"""End-to-end: the sample sheet from `kestrane gui`, driven through the
accessibility bus. The settings name the sample profile and an output file;
the operator opens an image, chooses "Print samples...", goes through the
wizard and presses Print; "Samples Printed." is confirmed, the print file
decodes, and the window list was saved beside the data files.

With "soft-proof" as third argument the samples come from the soft proof
instead: "Add" and "Original" put two GMA windows into the window list, and
"Samples" prints them.

Usage: gui_samples.py BUILD_DIR WORK_DIR [soft-proof]   (run under xvfb-run and dbus-run-session)
"""
import os
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_print_abort as e2e  # noqa: E402  the shared helpers (find, press, file_dialog ...)

e2e.DEADLINE = time.monotonic() + 120

BUILD, WORK = sys.argv[1], sys.argv[2]
FROM_SOFT_PROOF = len(sys.argv) > 3 and sys.argv[3] == "soft-proof"
KESTRANE = os.path.join(BUILD, "bin", "kestrane")


def run(*args):
    p = subprocess.run([KESTRANE, *args], capture_output=True, text=True)
    if p.returncode != 0:
        e2e.fail("kestrane %s: %s%s" % (" ".join(args), p.stdout, p.stderr))


def label_starting(root, text):
    return pyatspi.findDescendant(root, lambda a: (a.name or "").startswith(text) and
                                  a.getState().contains(pyatspi.STATE_SHOWING), breadth_first=True)


def shows_text(root, text):
    """A showing control whose name or text is `text`."""
    def pred(a):
        if not a.getState().contains(pyatspi.STATE_SHOWING):
            return False
        if a.name == text:
            return True
        try:
            t = a.queryText()
            return t.getText(0, -1) == text
        except NotImplementedError:
            return False
    return pyatspi.findDescendant(root, pred, breadth_first=True)


def print_samples(app, title):
    """Through the wizard's pages to Print; confirms "Samples Printed."."""
    wizard = e2e.wait_for("the sample wizard", lambda: e2e.window(app, title), timeout=40)
    for page in ("Sample Size", "Company Information", "Printer Layout", "Finished."):
        e2e.press(wizard, "Next")
        e2e.wait_for("the page " + page, lambda: e2e.find(wizard, page))
    e2e.press(wizard, "Print")
    e2e.wait_for("Samples Printed.", lambda: label_starting(app, "Samples Printed."), timeout=60)
    e2e.log("samples printed")
    dialog = label_starting(app, "Samples Printed.")
    while dialog is not None and dialog.getRole() not in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT,
                                                         pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW):
        dialog = dialog.parent
    e2e.press(dialog or app, "OK")
    e2e.wait_for("the wizard closed", lambda: e2e.window(app, title) is None)


def main():
    image = os.path.join(WORK, "picture.png")
    e2e.write_png(image, 160, 120, 72)
    prn = os.path.join(WORK, "samples.prn")
    run("settings", "set", "profile", os.path.join(WORK, "Profiles", "FOGRA39.icc"))
    run("settings", "set", "output-file", prn)

    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1", KESTRANE_QUIET="1")
    env.pop("QT_QPA_PLATFORM", None)
    pyatspi.Registry.getDesktop(0).childCount
    proc = subprocess.Popen([KESTRANE, "gui"], env=env)
    try:
        app = e2e.wait_for("kestrane on the accessibility bus", lambda: e2e.app_named("kestrane"), timeout=30)
        main_window = e2e.wait_for("main window", lambda: e2e.window(app, "Kestrane RIP"))
        e2e.press(main_window, "Open Image...")
        e2e.file_dialog(app, "Open Image", image, "Open")
        e2e.wait_for("the image opened", lambda: "picture.png" in (e2e.find(main_window, "Image").description or ""))
        if FROM_SOFT_PROOF:
            e2e.press(main_window, "Soft proof...")
            proof_title = "Soft Proof Virtual Printout Window V1.0"
            proof = e2e.wait_for("the soft proof window", lambda: e2e.window(app, proof_title))
            e2e.press(proof, "Add")
            holder = e2e.wait_for("the window list", lambda: e2e.window(app, "GMA Window List"))
            e2e.press(proof, "Original")
            e2e.wait_for("two GMA windows", lambda: shows_text(holder, "Items: 2"))
            e2e.log("two GMA windows in the list")
            e2e.press(proof, "Options")
            # The Options page's buttons are not reported "showing" on the bus once the
            # page area opens; "Samples" is pressed by its action when it is enabled.
            samples = e2e.wait_for("Samples", lambda: e2e.find(proof, "Samples", e2e.BUTTONS, showing=False))
            e2e.wait_for("Samples enabled", lambda: samples.getState().contains(pyatspi.STATE_SENSITIVE))
            samples.queryAction().doAction(0)
        else:
            e2e.press(main_window, "Print samples...")
        title = "Print GMA Samples (GMW0001.GMW)"
        print_samples(app, title)
        if FROM_SOFT_PROOF:
            e2e.press(proof, "Cancel")
            e2e.wait_for("the soft proof closed", lambda: e2e.window(app, proof_title) is None)
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()

    if not os.path.exists(prn) or os.path.getsize(prn) == 0:
        e2e.fail("no print file was written")
    decoded = os.path.join(WORK, "samples.png")
    d = subprocess.run([os.path.join(BUILD, "bin", "cj70-decode"), "--png", decoded, "--scale", "0.25", prn],
                       capture_output=True, text=True)
    if d.returncode != 0:
        e2e.fail("the print file does not decode: " + d.stderr)
    e2e.log("decoded: " + d.stdout.strip().splitlines()[0] if d.stdout.strip() else "decoded")
    lists = [f for root, _, files in os.walk(WORK) for f in files if f == "GMW0001.GMW"]
    if not lists:
        e2e.fail("the window list was not saved as GMW0001.GMW")
    print("PASS", flush=True)


if __name__ == "__main__":
    main()
