#!/usr/bin/python3
"""What a screen reader gets from a running Vellomir over the AT-SPI bus.

Run by desktop-check.sh inside a D-Bus session, with the program started beside it under
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1. Reads the tree of the main window (roles, names, the labels
of the count fields), presses Generate twice through its action with the focus on it and checks
what the events carry, which is what a screen reader speaks, then opens About through the File
menu and reads that window.
"""
import os
import sys
import time

import pyatspi
from gi.repository import GLib

failures = []
passes = 0


def check(condition, what):
    global passes
    if condition:
        passes += 1
    else:
        failures.append(what)
        print("FAIL", what)


def find(accessible, predicate):
    if predicate(accessible):
        return accessible
    for child in accessible:
        if child is not None:
            found = find(child, predicate)
            if found is not None:
                return found
    return None


def named(role, name):
    return lambda a: a.getRoleName() == role and a.name == name


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for _ in range(200):
        for app in desktop:
            if app is not None and app.name == "Vellomir":
                return app
        time.sleep(0.05)
    sys.exit("Vellomir is not on the accessibility bus")


def frame(app, name):
    for _ in range(200):
        for window in app:
            if window is not None and window.name == name:
                return window
        time.sleep(0.05)
    return None


def labels_of(accessible):
    return [relation.getTarget(i).name
            for relation in accessible.getRelationSet()
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY
            for i in range(relation.getNTargets())]


app = application()
main = frame(app, "Vellomir")
check(main is not None and main.getRoleName() == "frame", "the main window is a frame")

ordinals = ["1st", "2nd", "3rd", "4th", "5th", "6th", "7th", "8th", "9th"]
for ordinal in ordinals:
    caption = ordinal + " Level"
    field = find(main, named("text", caption))
    check(field is not None, "a text field named " + caption)
    if field is not None:
        check(labels_of(field) == [caption], caption + " field is labelled by its caption")
for role, name in [("push button", "Generate"), ("check box", "Include Tome of Magic"),
                   ("check box", "Include Spells and Magic"), ("list", "Spellbook")]:
    check(find(main, named(role, name)) is not None, "a %s named %s" % (role, name))

# Generate with the focus on the button, as a keyboard user presses it, twice with the same
# counts: a screen reader speaks what the events carry, so each press must send its outcome.
SUMMARY = "Spellbook: 4 spells"
PRESSES = 2
events = []
presses = 0


def told(event):
    """What a screen reader speaks for the event, from what the event carries: an announcement's
    text, or the label of a notification that shows; None for any other event."""
    if event.type.startswith("object:announcement"):
        return event.any_data if isinstance(event.any_data, str) else None
    if event.type.startswith("object:state-changed:showing") and event.detail1 == 1:
        source = event.source
        if source.getRoleName() == "notification":
            return " ".join(child.name for child in source
                            if child.getRoleName() == "label"
                            and child.getState().contains(pyatspi.STATE_SHOWING))
    return None


def record(event):
    source = event.source
    events.append((event.type, source.getRoleName(), source.name, told(event),
                   source.getState().contains(pyatspi.STATE_FOCUSED)))


pyatspi.Registry.registerEventListener(record, "object:announcement",
                                       "object:state-changed:showing",
                                       "object:state-changed:focused", "focus:")
button = find(main, named("push button", "Generate"))


def press():
    find(main, named("text", "1st Level")).queryEditableText().setTextContents("3")
    find(main, named("text", "2nd Level")).queryEditableText().setTextContents("1")
    button.queryComponent().grabFocus()
    deadline = time.monotonic() + 10
    GLib.timeout_add(50, lambda: until_ready(deadline))
    return False


def until_ready(deadline):
    """Waits for the window manager to make the window active, which gives the button the focus
    it was moved to: only then is a press a keyboard user's press. Ends the check at once with
    what it found when the deadline passes."""
    main.clearCache()
    button.clearCache()
    active = main.getState().contains(pyatspi.STATE_ACTIVE)
    focused = button.getState().contains(pyatspi.STATE_FOCUSED)
    if active and focused:
        GLib.timeout_add(500, generate)
        return False
    if time.monotonic() <= deadline:
        return True
    print("FAIL the window active and the focus on Generate within 10 s (window active: %s, "
          "Generate focused: %s)" % (active, focused))
    print("%d passed, %d failed" % (passes, len(failures) + 1))
    sys.stdout.flush()
    os._exit(1)


def spoken():
    return [text for _, _, _, text, _ in events if text is not None]


def generate():
    """One press: the button clicks once its press animation is over."""
    global presses
    if presses == 0:
        del events[:]
    presses += 1
    button.queryAction().doAction(0)
    deadline = time.monotonic() + 10
    GLib.timeout_add(100, lambda: until_told(deadline))
    return False


def until_told(deadline):
    """Waits for the press to be told, or for the deadline; then presses again, or waits a
    little longer, so that a focus change or a further event would be seen too."""
    if len(spoken()) < presses and time.monotonic() <= deadline:
        return True
    if presses < PRESSES:
        GLib.idle_add(generate)
    else:
        GLib.timeout_add(300, lambda: pyatspi.Registry.stop() and False)
    return False


GLib.timeout_add(200, press)
pyatspi.Registry.start()

check(spoken() == [SUMMARY] * PRESSES,
      "each press tells its outcome through the event (told: %s)" % spoken())
check(not any(kind.startswith("object:state-changed:focused") and role != "push button"
              and focused for kind, role, _, _, focused in events),
      "the focus stays on Generate")
check(button.getState().contains(pyatspi.STATE_FOCUSED), "Generate keeps the focus")
spells = find(main, named("list", "Spellbook"))
check(spells is not None and spells.childCount == 9 + 4,
      "the list holds the nine headers and four spells")
# Read when the focus comes back to them.
check(spells is not None and spells.description == SUMMARY,
      "the list describes what it holds: %s" % (spells.description if spells else None))
# The button takes the outcome as its description when the focus comes back to it, not while it
# has the focus: a changed description of the focus would be spoken on top of the announcement.
check(button.description == "", "the button's description waits for the focus to come back: %s"
      % button.description)
find(main, named("text", "1st Level")).queryComponent().grabFocus()
button.queryComponent().grabFocus()
deadline = time.monotonic() + 10
while time.monotonic() < deadline:
    GLib.MainContext.default().iteration(False)
    button.clearCache()  # Qt 6.4's change event carries no text to refresh a cached one
    if button.description == SUMMARY:
        break
    time.sleep(0.05)
check(button.description == SUMMARY, "back on the button, it describes the outcome: %s"
      % button.description)

# File > About through the menu's actions. A screen reader speaks a window that becomes active
# by the title its activation carries and by the window's description.
activated = []
pyatspi.Registry.registerEventListener(
    lambda event: activated.append(event.any_data), "window:activate")
find(main, named("menu item", "About")).queryAction().doAction(0)
about = frame(app, "About Vellomir")
deadline = time.monotonic() + 10
while "About Vellomir" not in activated and time.monotonic() < deadline:
    GLib.MainContext.default().iteration(False) or time.sleep(0.05)
check("About Vellomir" in activated, "About's activation carries its title: %s" % activated)
check(about is not None, "About is a window named About Vellomir")
if about is not None:
    check(about.getRoleName() in ("frame", "dialog", "window"),
          "About has a window role, not %s" % about.getRoleName())
    texts = [child.name for child in about if child.getRoleName() == "label"]
    check(len(texts) == 4 and texts[0] == "Vellomir v1.0", "About reads its four texts: %s" % texts)
    pictures = [child.name for child in about if child.getRoleName() == "image"]
    check(len(pictures) == 1 and pictures[0] != "", "About's picture is named: %s" % pictures)
    # Every text and the picture, in reading order.
    at = 0
    for part in texts + pictures:
        found = about.description.find(part, at)
        check(found >= 0, "About's description speaks %r in order: %r" % (part, about.description))
        at = found + len(part) if found >= 0 else at

print("%d passed, %d failed" % (passes, len(failures)))
sys.exit(1 if failures else 0)
