"""What the end-to-end window tests share: finding the program and its windows
and controls on the accessibility bus, waiting for them, and acting on them."""
import sys
import time

import pyatspi


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


def wait_for(fn, what, timeout=20.0):
    end = time.time() + timeout
    while time.time() < end:
        try:
            v = fn()
            if v:
                return v
        except Exception:
            pass
        time.sleep(0.1)
    fail("timed out waiting for " + what)


def application():
    d = pyatspi.Registry.getDesktop(0)
    for i in range(d.childCount):
        a = d.getChildAtIndex(i)
        if a is not None and a.name == "kestrane":
            return a
    return None


def find(root, role, name):
    def match(o):
        return o is not None and (role is None or o.getRoleName() == role) and o.name == name
    return pyatspi.findDescendant(root, match, True)


def frame(app, title):
    for i in range(app.childCount):
        w = app.getChildAtIndex(i)
        if w is not None and w.name == title:
            return w
    return None


def press(o):
    action = o.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click"):
            action.doAction(i)
            return
    action.doAction(0)


def any_window_with(app, role, name):
    for i in range(app.childCount):
        w = app.getChildAtIndex(i)
        if w is None:
            continue
        o = find(w, role, name)
        if o is not None:
            return o
    return None


def enabled(o):
    return o.getState().contains(pyatspi.STATE_ENABLED)
