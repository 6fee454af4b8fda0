#!/usr/bin/python3
"""What a screen reader sees of the program, read over AT-SPI with pyatspi.

Usage: accessible_tree.py tree APP      prints APP's accessible tree, one object a line:
                                        <indent>role | name | states | actions | value
       accessible_tree.py busy SECONDS  prints "listening", then one line per change of a
                                        busy state ("busy 1 progress bar Progresso"), for
                                        SECONDS at most
       accessible_tree.py gauge APP     reads APP's progress bar as a reader does, value first
                                        or actions first, then does each of its actions:
                                        "interfaces ...", "value ...", "actions ...", and
                                        "after <action> <done> value ..." a line each
       accessible_tree.py locale APP    prints APP's locale ("application pt_BR"), then
                                        "<role> | <name> | <locale>" for each object ("-" when
                                        the object reports none)
Run with Debian's own python3, the one that imports pyatspi.
"""
import sys

import pyatspi
from gi.repository import Gio, GLib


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


def application(app_name):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == app_name:
            return app
    print("no application named %s" % app_name, file=sys.stderr)
    return None


def objects(parent):
    for child in parent:
        if child is not None:
            yield child
            yield from objects(child)


def tree(app_name):
    app = application(app_name)
    if app is None:
        return 1
    for window in app:
        describe(window, 0)
    return 0


def value_of(obj):
    value = obj.queryValue()
    return "%g..%g:%g step %g" % (value.minimumValue, value.maximumValue, value.currentValue,
                                  value.minimumIncrement)


def actions_of(obj):
    action = obj.queryAction()
    return ",".join(action.getName(i) for i in range(action.nActions))


def gauge(app_name):
    app = application(app_name)
    if app is None:
        return 1
    bars = [o for o in objects(app) if o.getRole() == pyatspi.ROLE_PROGRESS_BAR]
    if len(bars) != 1:
        print("%d progress bars" % len(bars), file=sys.stderr)
        return 1
    bar = bars[0]
    print("interfaces %s" % ",".join(sorted(bar.get_interfaces())))
    # The bridge once answered the value differently right after a question for the actions.
    print("value %s" % value_of(bar))
    print("actions %s" % actions_of(bar))
    print("value %s" % value_of(bar))
    action = bar.queryAction()
    for i in range(action.nActions):
        done = action.doAction(i)
        print("after %s %s value %s" % (action.getName(i), done, value_of(bar)))
    return 0


def application_locale(app):
    """The locale the application reports through AT-SPI's Application interface."""
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                None, GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 5000,
                                None).unpack()[0]
    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
        Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    return bus.call_sync(app.app.bus_name, app.path, "org.a11y.atspi.Application", "GetLocale",
                         GLib.Variant("(u)", (0,)), GLib.VariantType("(s)"),
                         Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]


def locale(app_name):
    app = application(app_name)
    if app is None:
        return 1
    print("application %s" % application_locale(app))
    for obj in objects(app):
        try:
            reported = obj.get_object_locale()
        except GLib.Error:
            reported = None
        print("%s | %s | %s" % (obj.getRoleName(), obj.name, reported or "-"))
    return 0


def busy(seconds):
    def changed(event):
        print("busy %d %s %s" % (event.detail1, event.source.getRoleName(), event.source.name),
              flush=True)

    pyatspi.Registry.registerEventListener(changed, "object:state-changed:busy")
    GLib.timeout_add(int(float(seconds) * 1000), pyatspi.Registry.stop)
    GLib.idle_add(lambda: print("listening", flush=True) and False)
    pyatspi.Registry.start()
    return 0


COMMANDS = {"tree": tree, "busy": busy, "gauge": gauge, "locale": locale}

if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in COMMANDS:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(COMMANDS[sys.argv[1]](sys.argv[2]))
