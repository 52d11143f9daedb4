#!/usr/bin/python3
"""Drives kestrane gui from outside through the accessibility bus, as a person
with a screen reader would: opens Black Generation, sets "Begin Black
Generation at:", reads the graph's values, accepts, and checks that the
settings the host keeps took the new value. Run under xvfb-run and
dbus-run-session (see black_generation_e2e.sh)."""
import json
import os
import subprocess

import pyatspi
from atspi_e2e import application, fail, find, frame, press, wait_for


KESTRANE = os.environ["KESTRANE"]


def main():
    # Start the accessibility registry before the program, or the program may
    # register before the registry runs and never be listed.
    pyatspi.Registry.getDesktop(0).childCount
    gui = subprocess.Popen([KESTRANE, "gui"])
    try:
        app = wait_for(application, "kestrane on the bus")
        main_window = wait_for(lambda: frame(app, "Kestrane RIP"), "the main window")
        press(wait_for(lambda: find(main_window, "push button", "Black Generation..."), "Black Generation..."))
        dialog = wait_for(lambda: frame(app, "Black Generation Options"), "the Black Generation Options dialog")
        graph = wait_for(lambda: find(dialog, "chart", "Black Generation Graph"), "the graph")
        if "Begin Black Generation at: 0.00" not in graph.description:
            fail("graph before: " + graph.description)
        spin = wait_for(lambda: find(dialog, "spin button", "Begin Black Generation at:"), "the X1 spin box")
        spin.queryValue().currentValue = 0.3
        wait_for(lambda: "Begin Black Generation at: 0.30" in graph.description, "the graph to show 0.30")
        press(find(dialog, "push button", "Accept"))
        wait_for(lambda: frame(app, "Black Generation Options") is None, "the dialog to close")
        status = wait_for(lambda: find(main_window, "status bar", "Black generation changed"), "the status text")
        print("status:", status.name)
    finally:
        gui.terminate()
        gui.wait(10)
    run = subprocess.run([KESTRANE, "settings", "show", "--json"], capture_output=True, text=True)
    if run.returncode != 0:
        fail("kestrane settings show: " + run.stderr)
    shown = json.loads(run.stdout)
    if abs(shown["gcr"]["x1"] - 0.3) > 1e-9:
        fail("settings after accepting: " + json.dumps(shown["gcr"]))
    print("PASS")


main()
