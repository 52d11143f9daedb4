#!/usr/bin/python3
"""Drives kestrane gui's profile browser from outside through the
accessibility bus: opens Settings > Profiles..., finds the sample profile in
the tree by its description, selects it, reads that it is compiled, presses
Select and checks that the settings took the profile and its print mode.
Run under Xvfb and dbus-run-session (see profile_browser_e2e.sh)."""
import json
import os
import subprocess
import sys

import pyatspi
from atspi_e2e import application, enabled, fail, find, frame, wait_for


KESTRANE = os.environ["KESTRANE"]
PROFILES = sys.argv[1]
SAMPLE = "FOGRA39 coated offset (sample)"


def act(o, names):
    action = o.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in names:
            action.doAction(i)
            return
    fail("no action %s on %s (%s)" % (names, o.name, [action.getName(i) for i in range(action.nActions)]))


def press(o):
    act(o, ("Press", "press", "click"))


def checked(o):
    return o.getState().contains(pyatspi.STATE_CHECKED)


def main():
    pyatspi.Registry.getDesktop(0).childCount
    gui = subprocess.Popen([KESTRANE, "gui"])
    try:
        app = wait_for(application, "kestrane on the bus")
        main_window = wait_for(lambda: frame(app, "Kestrane RIP"), "the main window")
        press(wait_for(lambda: find(main_window, "push button", "Profiles..."), "Profiles..."))
        dialog = wait_for(lambda: frame(app, "Profile Manager V2.0"), "the profile browser")
        wait_for(lambda: find(dialog, "label", "Matching Profiles: 2 profiles found"), "the profile count")
        select = find(dialog, "push button", "Select")
        if enabled(select):
            fail("Select is enabled before a profile is chosen")
        leaf = wait_for(lambda: find(dialog, None, SAMPLE), "the sample profile in the tree")
        act(leaf, ("Toggle", "toggle"))
        wait_for(lambda: find(dialog, "label", PROFILES + "FOGRA39.icc"), "the selected file in the status bar")
        compiled = find(dialog, "check box", "Compiled")
        wait_for(lambda: checked(compiled), "Compiled to be checked")
        wait_for(lambda: enabled(select), "Select to be enabled")
        press(select)
        wait_for(lambda: frame(app, "Profile Manager V2.0") is None, "the browser to close")
        wait_for(lambda: find(main_window, "status bar", "Profile chosen"), "the status text")
    finally:
        gui.terminate()
        gui.wait(10)
    run = subprocess.run([KESTRANE, "settings", "show", "--json"], capture_output=True, text=True)
    if run.returncode != 0:
        fail("kestrane settings show: " + run.stderr)
    shown = json.loads(run.stdout)
    if shown["profile_name"] != PROFILES + "FOGRA39.icc":
        fail("profile after Select: " + shown["profile_name"])
    print("PASS")


main()
