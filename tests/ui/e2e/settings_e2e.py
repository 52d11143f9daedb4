#!/usr/bin/python3
"""Drives the settings dialog of kestrane gui from outside through the
accessibility bus, as a person with a screen reader would: opens Settings...,
chooses "Draft Mode" (180 x 180 dpi) and the dither type "Clustered Halftone
Dot" by their names, presses OK and confirms the profile question. Then
`kestrane settings` shows the new values and a print made afterwards carries
the new resolution in its header (read back with cj70-decode). Run under
dbus-run-session (see settings_e2e.sh)."""
import json
import os
import subprocess

import pyatspi
from atspi_e2e import any_window_with, application, fail, find, frame, press, wait_for


KESTRANE = os.environ["KESTRANE"]


def select_tab(dialog, title):
    tab = wait_for(lambda: find(dialog, "page tab", title), "the page " + title)
    press(tab)


def main():
    # Start the accessibility registry before the program, or the program may
    # register before the registry runs and never be listed.
    pyatspi.Registry.getDesktop(0).childCount
    gui = subprocess.Popen([KESTRANE, "gui"])
    try:
        app = wait_for(application, "kestrane on the bus")
        main_window = wait_for(lambda: frame(app, "Kestrane RIP"), "the main window")
        press(wait_for(lambda: find(main_window, "push button", "Settings..."), "Settings..."))
        dialog = wait_for(lambda: frame(app, "Printer Settings"), "the Printer Settings dialog")
        draft = wait_for(lambda: find(dialog, "radio button", "Draft Mode"), "Draft Mode")
        press(draft)
        # The mode is applied and shown on the Properties page.
        select_tab(dialog, "Properties")
        xdpi = wait_for(lambda: find(dialog, "text", "X Dpi"), "the X Dpi box")
        wait_for(lambda: xdpi.queryText().getText(0, -1) == "180", "X Dpi to read 180")
        select_tab(dialog, "Dither")
        clustered = wait_for(lambda: find(dialog, "radio button", "Clustered Halftone Dot"), "the dither type")
        press(clustered)
        wait_for(lambda: clustered.getState().contains(pyatspi.STATE_CHECKED), "the dither type to be checked")
        press(find(dialog, "push button", "OK"))
        # No profile is installed: the dialog asks whether to go on.
        press(wait_for(lambda: any_window_with(app, "push button", "Yes"), "the question about the profile"))
        wait_for(lambda: frame(app, "Printer Settings") is None, "the dialog to close")
        status = wait_for(lambda: find(main_window, "status bar", "Settings saved"), "the status text")
        print("status:", status.name)
    finally:
        gui.terminate()
        gui.wait(10)

    run = subprocess.run([KESTRANE, "settings", "get", "resolution"], capture_output=True, text=True)
    if run.returncode != 0 or "180" not in run.stdout:
        fail("kestrane settings get resolution: " + run.stdout + run.stderr)
    print("resolution:", run.stdout.strip())
    run = subprocess.run([KESTRANE, "settings", "show", "--json"], capture_output=True, text=True)
    if run.returncode != 0:
        fail("kestrane settings show: " + run.stderr)
    shown = json.loads(run.stdout)
    if shown["dither_type"] != 3 or shown["x_resolution"] != 180 or shown["y_resolution"] != 180:
        fail("settings after OK: " + run.stdout)

    out = os.path.join(os.environ["TMPDIR"], "after.prn")
    run = subprocess.run([KESTRANE, "print", os.environ["SAMPLE_IMAGE"], "-o", out, "--width-mm", "20"],
                         capture_output=True, text=True)
    if run.returncode != 0:
        fail("kestrane print: " + run.stdout + run.stderr)
    run = subprocess.run([os.environ["CJ70_DECODE"], "--json", out], capture_output=True, text=True)
    if run.returncode != 0:
        fail("cj70-decode: " + run.stderr)
    decoded = json.loads(run.stdout)
    if decoded["resolution"] != [180, 180]:
        fail("header resolution of the print: " + str(decoded["resolution"]))
    print("PASS")


main()
