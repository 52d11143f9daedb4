#!/usr/bin/python3
"""Drives the profile wizard of kestrane gui from outside through the
accessibility bus, as a person with a screen reader would: Settings... >
Profiles > Print Profile, types the business name and e-mail, walks the pages
with Next, reads the summary on Submit and presses OK; the question before the
print is answered No. The answers must then be remembered in profilewiz.ini.
Run under Xvfb and dbus-run-session (see profile_wizard_e2e.sh)."""
import os
import subprocess
import sys

import pyatspi
from atspi_e2e import any_window_with, application, enabled, fail, find, frame, press, wait_for


KESTRANE = os.environ["KESTRANE"]
ANSWERS = sys.argv[1]


def text_of(o):
    return o.queryText().getText(0, -1)


def type_into(o, text):
    o.queryEditableText().setTextContents(text)
    wait_for(lambda: text_of(o) == text, "the text " + text)


def showing(wizard, page):
    # The tab bar is named after its current tab.
    return find(wizard, "page tab list", page) is not None


def go_next(wizard, nxt, page):
    press(nxt)
    wait_for(lambda: showing(wizard, page), "the page " + page)


def main():
    pyatspi.Registry.getDesktop(0).childCount
    gui = subprocess.Popen([KESTRANE, "gui"])
    try:
        app = wait_for(application, "kestrane on the bus")
        main_window = wait_for(lambda: frame(app, "Kestrane RIP"), "the main window")
        press(wait_for(lambda: find(main_window, "push button", "Settings..."), "Settings..."))
        settings = wait_for(lambda: frame(app, "Printer Settings"), "the Printer Settings dialog")
        press(wait_for(lambda: find(settings, "page tab", "Profiles"), "the Profiles page"))
        press(wait_for(lambda: find(settings, "push button", "Print Profile"), "Print Profile"))
        wizard = wait_for(lambda: frame(app, "Profile Maker Wizard"), "the profile wizard")
        back = find(wizard, "push button", "Back")
        nxt = find(wizard, "push button", "Next")
        if enabled(back):
            fail("Back is enabled on the first page")
        go_next(wizard, nxt, "Your Details")
        type_into(wait_for(lambda: find(wizard, "text", "Business Name"), "the Business Name box"), "Acme Signs")
        type_into(find(wizard, "text", "Email"), "ops@acme.example")
        for page in ("Printer Model", "Ink/Ribbon", "Media", "Submit"):
            go_next(wizard, nxt, page)
        wait_for(lambda: not enabled(nxt), "Next to be disabled on the last page")
        summary = wait_for(lambda: find(wizard, "text", "Summary"), "the summary")
        wait_for(lambda: "Name          \tAcme Signs" in text_of(summary), "the summary to name the business")
        if "Resolution    \tCUSTOM" not in text_of(summary):
            fail("summary: " + text_of(summary))
        ok = find(wizard, "push button", "OK")
        wait_for(lambda: enabled(ok), "OK to be enabled")
        press(ok)
        wait_for(lambda: frame(app, "Profile Maker Wizard") is None, "the wizard to close")
        # The sheet is not printed: the question before the print is answered No.
        press(wait_for(lambda: any_window_with(app, "push button", "No"), "the question before the print"))
        press(wait_for(lambda: find(settings, "push button", "Cancel"), "the settings' Cancel"))
        wait_for(lambda: frame(app, "Printer Settings") is None, "the settings to close")
    finally:
        gui.terminate()
        gui.wait(10)
    try:
        remembered = open(ANSWERS, encoding="utf-8").read()
    except OSError as e:
        fail("profilewiz.ini was not written: %s" % e)
    for line in ("BusinessName=Acme Signs", "Email=ops@acme.example"):
        if line not in remembered:
            fail("profilewiz.ini lacks %r:\n%s" % (line, remembered))
    if oct(os.stat(ANSWERS).st_mode & 0o777) != "0o600":
        fail("profilewiz.ini mode %o" % (os.stat(ANSWERS).st_mode & 0o777))
    print("PASS")


main()
