#!/usr/bin/python3
"""What a screen reader gets from a running Vellomir over the AT-SPI bus.

Run by desktop-check.sh inside a D-Bus session, with the program started beside it under
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1. Reads the tree of the main window (roles, names, the labels
of the count fields), presses Generate twice through its action with the focus on it and checks
what the events carry, which is what a screen reader speaks, then opens About through the File
menu and reads that window.

Roles are compared by their AT-SPI values, not by their names, which differ between releases
of at-spi2-core ("push button" on Debian 12, "button" on Debian 13). A part that cannot be
found, or a step that goes wrong, ends the check at once with what the window holds.
"""
import os
import sys
import time
import traceback

import pyatspi
from gi.repository import GLib

failures = []
passes = 0

# The roles the check looks for, with the names this check gives them in its messages.
ROLES = {pyatspi.ROLE_FRAME: "frame", pyatspi.ROLE_TEXT: "text field",
         pyatspi.ROLE_PUSH_BUTTON: "push button", pyatspi.ROLE_CHECK_BOX: "check box",
         pyatspi.ROLE_LIST: "list", pyatspi.ROLE_MENU_ITEM: "menu item"}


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
    return lambda a: a.getRole() == role and a.name == name


def tree(accessible, depth=0):
    """The roles and names under an accessible, one a line, for a message."""
    lines = ["%s%s %r" % ("  " * depth, accessible.getRoleName(), accessible.name)]
    for child in accessible:
        if child is not None:
            lines += tree(child, depth + 1)
    return lines


def give_up(what, where):
    """Ends the check at once: the failures so far, this one, and what `where` holds."""
    print("FAIL", what)
    print("What the window holds:")
    print("\n".join("   " + line for line in tree(where)) if where is not None else "   nothing")
    print("%d passed, %d failed" % (passes, len(failures) + 1))
    sys.stdout.flush()
    os._exit(1)


def found(accessible, role, name, where):
    """The part of that role and name under `where`; the check ends when there is none."""
    part = find(accessible, named(role, name))
    if part is None:
        give_up("no %s named %s" % (ROLES[role], name), where)
    return part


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


def guarded(callback):
    """The callback, ending the check at once with what it found when it raises."""
    def run(*arguments):
        try:
            return callback(*arguments)
        except Exception:
            traceback.print_exc()
            give_up("%s raised" % callback.__name__, main)
    run.__name__ = callback.__name__
    return run


app = application()
main = frame(app, "Vellomir")
if main is None:
    give_up("no window named Vellomir", app)
check(main.getRole() == pyatspi.ROLE_FRAME, "the main window is a frame")

ordinals = ["1st", "2nd", "3rd", "4th", "5th", "6th", "7th", "8th", "9th"]
for ordinal in ordinals:
    caption = ordinal + " Level"
    field = find(main, named(pyatspi.ROLE_TEXT, caption))
    check(field is not None, "a text field named " + caption)
    if field is not None:
        check(labels_of(field) == [caption], caption + " field is labelled by its caption")
for role, name in [(pyatspi.ROLE_PUSH_BUTTON, "Generate"),
                   (pyatspi.ROLE_CHECK_BOX, "Include Tome of Magic"),
                   (pyatspi.ROLE_CHECK_BOX, "Include Spells and Magic"),
                   (pyatspi.ROLE_LIST, "Spellbook")]:
    check(find(main, named(role, name)) is not None, "a %s named %s" % (ROLES[role], name))

# Generate with the focus on the button, as a keyboard user presses it, twice with the same
# counts: a screen reader speaks what the events carry, so each press must send its outcome.
SUMMARY = "Spellbook: 4 spells"
PRESSES = 2
# Each press waits 10 s at most for its outcome: all of them together take far less than this.
PATIENCE_S = 60
events = []
presses = 0
button = found(main, pyatspi.ROLE_PUSH_BUTTON, "Generate", main)
first = found(main, pyatspi.ROLE_TEXT, "1st Level", main)
second = found(main, pyatspi.ROLE_TEXT, "2nd Level", main)


def told(event):
    """What a screen reader speaks for the event, from what the event carries: an announcement's
    text, or the label of a notification that shows; None for any other event."""
    if event.type.startswith("object:announcement"):
        return event.any_data if isinstance(event.any_data, str) else None
    if event.type.startswith("object:state-changed:showing") and event.detail1 == 1:
        source = event.source
        if source.getRole() == pyatspi.ROLE_NOTIFICATION:
            return " ".join(child.name for child in source
                            if child.getRole() == pyatspi.ROLE_LABEL
                            and child.getState().contains(pyatspi.STATE_SHOWING))
    return None


@guarded
def record(event):
    source = event.source
    events.append((event.type, source.getRole(), source.name, told(event),
                   source.getState().contains(pyatspi.STATE_FOCUSED)))


pyatspi.Registry.registerEventListener(record, "object:announcement",
                                       "object:state-changed:showing",
                                       "object:state-changed:focused", "focus:")


@guarded
def press():
    first.queryEditableText().setTextContents("3")
    second.queryEditableText().setTextContents("1")
    button.queryComponent().grabFocus()
    deadline = time.monotonic() + 10
    GLib.timeout_add(50, lambda: until_ready(deadline))
    return False


@guarded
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
    give_up("the window active and the focus on Generate within 10 s (window active: %s, "
            "Generate focused: %s)" % (active, focused), main)


def spoken():
    return [text for _, _, _, text, _ in events if text is not None]


@guarded
def generate():
    """One press: the button clicks once its press animation is over."""
    global presses
    if presses == 0:
        del events[:]
    presses += 1
    button.queryAction().doAction(0)
    deadline = time.monotonic() + 10
    GLib.timeout_add(100, guarded(lambda: until_told(deadline)))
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
GLib.timeout_add_seconds(PATIENCE_S, lambda: give_up(
    "the presses did not end within %d s (told: %s)" % (PATIENCE_S, spoken()), main))
pyatspi.Registry.start()

check(spoken() == [SUMMARY] * PRESSES,
      "each press tells its outcome through the event (told: %s)" % spoken())
check(not any(kind.startswith("object:state-changed:focused")
              and role != pyatspi.ROLE_PUSH_BUTTON and focused
              for kind, role, _, _, focused in events),
      "the focus stays on Generate")
check(button.getState().contains(pyatspi.STATE_FOCUSED), "Generate keeps the focus")
spells = find(main, named(pyatspi.ROLE_LIST, "Spellbook"))
check(spells is not None and spells.childCount == 9 + 4,
      "the list holds the nine headers and four spells")
# Read when the focus comes back to them.
check(spells is not None and spells.description == SUMMARY,
      "the list describes what it holds: %s" % (spells.description if spells else None))
# The button takes the outcome as its description when the focus comes back to it, not while it
# has the focus: a changed description of the focus would be spoken on top of the announcement.
# On Qt 6.8 it takes it at once (see app/accessibility/DescriptionOnReturn.h).
qt_68 = tuple(int(part) for part in app.toolkitVersion.split(".")[:2]) >= (6, 8)
check(button.description == (SUMMARY if qt_68 else ""),
      "the button's description waits for the focus to come back: %s" % button.description)
first.queryComponent().grabFocus()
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
found(main, pyatspi.ROLE_MENU_ITEM, "About", main).queryAction().doAction(0)
about = frame(app, "About Vellomir")
deadline = time.monotonic() + 10
while "About Vellomir" not in activated and time.monotonic() < deadline:
    GLib.MainContext.default().iteration(False) or time.sleep(0.05)
check("About Vellomir" in activated, "About's activation carries its title: %s" % activated)
if about is None:
    give_up("About is no window named About Vellomir", app)
check(about.getRole() in (pyatspi.ROLE_FRAME, pyatspi.ROLE_DIALOG, pyatspi.ROLE_WINDOW),
      "About has a window role, not %s" % about.getRoleName())
texts = [child.name for child in about if child.getRole() == pyatspi.ROLE_LABEL]
check(len(texts) == 4 and texts[0] == "Vellomir v1.0", "About reads its four texts: %s" % texts)
pictures = [child.name for child in about if child.getRole() == pyatspi.ROLE_IMAGE]
check(len(pictures) == 1 and pictures[0] != "", "About's picture is named: %s" % pictures)
# Every text and the picture, in reading order.
at = 0
for part in texts + pictures:
    place = about.description.find(part, at)
    check(place >= 0, "About's description speaks %r in order: %r" % (part, about.description))
    at = place + len(part) if place >= 0 else at

print("%d passed, %d failed" % (passes, len(failures)))
sys.exit(1 if failures else 0)
