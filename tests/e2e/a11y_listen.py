# Listens on the accessibility bus for what a screen reader hears of the program: each focus
# change, name change and description change, one line each ("EVENT ROLE 'NAME' 'DESCRIPTION'"),
# flushed as it comes. Prints "ready" once it listens; when the file STOP appears, it prints the
# names of the program's labels and of its table ("label 'NAME'", "table 'NAME' ROWS COLUMNS")
# and ends. Run with the system's python3, which has pyatspi.
#   a11y_listen.py STOP
import os
import sys

import pyatspi
from gi.repository import GLib

stop_file = sys.argv[1]


def described(accessible):
    try:
        return "%s %r %r" % (accessible.getRoleName(), accessible.name, accessible.description)
    except Exception as error:  # an object gone meanwhile
        return "gone %r" % str(error)


def on_event(event):
    print(event.type, described(event.source), flush=True)


def dump(node, depth):
    role = node.getRoleName()
    if role == "table":
        table = node.queryTable()
        print("table %r %d %d" % (node.name, table.nRows, table.nColumns), flush=True)
        return
    if role == "label":
        print("label %r" % node.name, flush=True)
    for child in node:
        if child is not None and depth < 8:
            dump(child, depth + 1)


def poll():
    if not os.path.exists(stop_file):
        return True
    pyatspi.Registry.stop()
    return False


pyatspi.Registry.registerEventListener(
    on_event, "object:state-changed:focused", "object:property-change:accessible-name",
    "object:property-change:accessible-description")
GLib.timeout_add(100, poll)
GLib.idle_add(lambda: print("ready", flush=True) and False)
pyatspi.Registry.start()
for application in pyatspi.Registry.getDesktop(0):
    if application is not None and application.name == "zandrel":
        dump(application, 0)
