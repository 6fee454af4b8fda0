#!/usr/bin/python3
"""What a screen reader sees of the program, read over AT-SPI with pyatspi.

Usage: accessible_tree.py tree APP      prints APP's accessible tree, one object a line:
                                        <indent>role | name | states | actions | value
       accessible_tree.py busy SECONDS  prints "listening", then one line per change of a
                                        busy state ("busy 1 progress bar Progresso"), for
                                        SECONDS at most
Run with Debian's own python3, the one that imports pyatspi.
"""
import sys

import pyatspi
from gi.repository import GLib


def describe(obj, depth):
    states = sorted(pyatspi.stateToString(s) for s in obj.getState().getStates())
    try:
        action = obj.queryAction()
        actions = ",".join(action.getName(i) for i in range(action.nActions))
    except NotImplementedError:
        actions = ""
    try:
        value = obj.queryValue()
        shown = "%g..%g:%g" % (value.minimumValue, value.maximumValue, value.currentValue)
    except NotImplementedError:
        shown = "-"
    print("%s%s | %s | %s | %s | %s" % ("  " * depth, obj.getRoleName(), obj.name,
                                        ",".join(states), actions, shown))
    for child in obj:
        if child is not None:
            describe(child, depth + 1)


def tree(app_name):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == app_name:
            for window in app:
                describe(window, 0)
            return 0
    print("no application named %s" % app_name, file=sys.stderr)
    return 1


def busy(seconds):
    def changed(event):
        print("busy %d %s %s" % (event.detail1, event.source.getRoleName(), event.source.name),
              flush=True)

    pyatspi.Registry.registerEventListener(changed, "object:state-changed:busy")
    GLib.timeout_add(int(float(seconds) * 1000), pyatspi.Registry.stop)
    GLib.idle_add(lambda: print("listening", flush=True) and False)
    pyatspi.Registry.start()
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("tree", "busy"):
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(tree(sys.argv[2]) if sys.argv[1] == "tree" else busy(sys.argv[2]))
