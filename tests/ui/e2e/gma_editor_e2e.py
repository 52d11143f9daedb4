#!/usr/bin/python3
"""Drives the gamut mapping editor from outside through the accessibility bus,
as a person with a screen reader would: reads the curve editor's values,
fills the hue shifts automatically ("H"), moves the hue by its accessible
name and reads the hue plane and the colour bars. Run under Xvfb and dbus-run-session (gma_editor_e2e.sh)."""
import os
import subprocess

import pyatspi
from atspi_e2e import fail, find, frame, press, wait_for


HOST = os.environ["GMA_EDITOR_HOST"]
TITLE = "Gamut Mapping Editor V1.0"


def application():
    d = pyatspi.Registry.getDesktop(0)
    for i in range(d.childCount):
        a = d.getChildAtIndex(i)
        if a is not None and a.name == "gma-editor-host":
            return a
    return None


def main():
    pyatspi.Registry.getDesktop(0).childCount
    host = subprocess.Popen([HOST])
    try:
        app = wait_for(application, "the editor's host on the bus")
        editor = wait_for(lambda: frame(app, TITLE), "the editor")
        curve = wait_for(lambda: find(editor, "chart", "Curve editor"), "the curve editor")
        if not curve.description.startswith("HUE SHIFT (F1): Maroon 7° 0.000, Red 27° 0.000"):
            fail("curve before: " + curve.description)
        press(wait_for(lambda: find(editor, "push button", "H"), "the H button"))
        wait_for(lambda: "Red 27° 0.000" not in curve.description, "the hue shifts to be filled")
        print("curve:", curve.description)
        hue = wait_for(lambda: find(editor, "scroll bar", "Hue"), "the hue scroll bar")
        hue.queryValue().currentValue = 200
        plane = wait_for(lambda: find(editor, "chart", "Hue plane"), "the hue plane")
        wait_for(lambda: plane.description.startswith("Hue 200°"), "the hue plane at 200 degrees")
        print("plane:", plane.description)
        bars = find(editor, "image", "Boundary colours") or find(editor, "graphic", "Boundary colours")
        if bars is None or not bars.description.startswith("5 bars, RGB "):
            fail("colour bars: " + (bars.description if bars else "missing"))
    finally:
        host.terminate()
        host.wait(10)
    print("PASS")


main()
