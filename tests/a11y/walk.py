#!/usr/bin/python3
"""Starts the real program on the accessibility bus, works it from the keyboard as a person
without a mouse would, and walks the accessible tree of every window it opens, as a screen
reader sees it.

Run inside an X server and a D-Bus session (run.sh does both). Arguments: the program, the
stand-in exchange, a scratch folder for the user's home.
"""

import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

PROGRAM, STANDIN, HOME = sys.argv[1:4]

# Roles whose objects a screen-reader user operates: each needs a name of its own.
NAMED_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM,
    pyatspi.ROLE_RADIO_MENU_ITEM, pyatspi.ROLE_MENU, pyatspi.ROLE_LIST, pyatspi.ROLE_TREE,
    pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY,
    pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_SPIN_BUTTON,
    pyatspi.ROLE_SLIDER, pyatspi.ROLE_PAGE_TAB,
}

failures = []
APP = []  # the program's accessible, once found
events = []  # (kind, role, value) of every name or description change seen


def fail(text):
    print("FAIL: " + text, flush=True)
    failures.append(text)


def check(condition, text):
    if condition:
        print("ok: " + text, flush=True)
    else:
        fail(text)
    return condition


def pump(seconds=0.0):
    end = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while True:
        while context.iteration(False):
            pass
        if time.monotonic() >= end:
            return
        time.sleep(0.02)


def wait_for(what, condition, timeout=20.0, quiet=False):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        pump()
        if APP:
            APP[0].clear_cache()
        try:
            value = condition()
        except Exception:  # an object that went away while we looked
            value = None
        if value:
            return value
        time.sleep(0.05)
    if not quiet:
        fail("timed out waiting for " + what)
    return None


def on_change(event):
    # The program sends the changed object, not the new text: read it now, past the cache.
    try:
        kind = event.type.split(":")[-1]
        source = event.source
        source.clear_cache()
        value = source.name if kind == "accessible-name" else source.description
        events.append((kind, source.getRole(), value))
    except Exception:
        pass


# Keys through the X server, as a keyboard sends them (XTest behind the registry).
KEYCODE = {"ctrl": 37, "alt": 64, "shift": 50}
KEYSYM = {"Return": 0xFF0D, "Escape": 0xFF1B, "Tab": 0xFF09, "space": 0x20, "F1": 0xFFBE,
          "F4": 0xFFC1}


def key(*combo):
    *modifiers, last = combo
    for m in modifiers:
        pyatspi.Registry.generateKeyboardEvent(KEYCODE[m], None, pyatspi.KEY_PRESS)
    pyatspi.Registry.generateKeyboardEvent(KEYSYM.get(last, ord(last[0])), None, pyatspi.KEY_SYM)
    for m in reversed(modifiers):
        pyatspi.Registry.generateKeyboardEvent(KEYCODE[m], None, pyatspi.KEY_RELEASE)
    pump(0.3)


def children(acc):
    out = []
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            out.append(child)
    return out


def walk(acc, visit, depth=0):
    visit(acc)
    if depth < 30:
        for child in children(acc):
            walk(child, visit, depth + 1)


def visible(acc):
    return acc.getState().contains(pyatspi.STATE_VISIBLE)


MENU_ROLES = {pyatspi.ROLE_MENU, pyatspi.ROLE_POPUP_MENU, pyatspi.ROLE_MENU_BAR}


def check_tree(window, title, operable=True):
    """Every operable object has a name; no two siblings of one role share one. Items of a
    closed menu count too; hidden widgets (the toolbar's overflow button) do not."""
    missing, doubled, count = [], [], 0

    def visit(acc):
        nonlocal count
        seen = {}
        for child in children(acc):
            if child.getRole() not in NAMED_ROLES:
                continue
            if not visible(child) and acc.getRole() not in MENU_ROLES:
                continue
            count += 1
            name = child.name.strip()
            if not name:
                missing.append("%s under %s '%s'" % (child.getRoleName(), acc.getRoleName(),
                                                     acc.name))
                continue
            k = (child.getRole(), name)
            if k in seen:
                doubled.append("%s '%s'" % (child.getRoleName(), name))
            seen[k] = True

    walk(window, visit)
    if operable:
        check(count > 0, "%s: operable objects found (%d)" % (title, count))
    check(not missing, "%s: every operable object is named %s" % (title, missing or ""))
    check(not doubled, "%s: no two siblings of one role share a name %s" % (title, doubled or ""))


def find(root, predicate):
    found = []
    walk(root, lambda acc: found.append(acc) if predicate(acc) else None)
    return found


def by_role(root, role, name=None):
    return find(root, lambda a: a.getRole() == role and (name is None or a.name == name))


def app_of(desktop):
    for a in children(desktop):
        if a.name == "Orvan 308 VUV":
            return a
    return None


def window(app, predicate):
    for w in children(app):
        if visible(w) and predicate(w):
            return w
    return None


def titled(app, title):
    return lambda: window(app, lambda w: w.name == title)


def focused(root):
    root.clear_cache()  # focus moves without the cache hearing of it
    hits = find(root, lambda a: a.getState().contains(pyatspi.STATE_FOCUSED))
    return hits[-1] if hits else None


def focus_in(win, name):
    """The focused object is the named one or inside it (a list's current cell)."""
    acc = focused(win)
    while acc is not None and acc.getRole() not in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_FRAME):
        if acc.name == name:
            return True
        acc = acc.parent
    return False


def tab(win):
    """Tab, and the control that has the focus once it has moved."""
    before = focused(win)
    key("Tab")
    moved = wait_for("the focus to move", lambda: (lambda f: f if f and (
        f.getRole(), f.name) != (before.getRole(), before.name) else None)(focused(win)),
        3, quiet=True)
    return moved or focused(win)


def tab_cycle(win, limit=30):
    """The names Tab moves the focus through, from the focused control round to it again."""
    start = focused(win)
    order = [start.name]
    for _ in range(limit):
        now = tab(win)
        if now is None or now.name == start.name:
            break
        order.append(now.name)
    return order


def active(win):
    return win.getState().contains(pyatspi.STATE_ACTIVE)


def menu(main, title, item):
    """Opens a menu of the menu bar by its access key, then picks an item by its own."""
    key("alt", title)
    wait_for("the menu to open on Alt+" + title.upper(), lambda: [
        m for m in by_role(main, pyatspi.ROLE_POPUP_MENU)
        if m.getState().contains(pyatspi.STATE_SHOWING)], 20)
    key(item)


def listen(on):
    # Only while the download runs: with these listeners on the bus, menus opened from the
    # keyboard under XTest were seen to stay shut (Qt 6.4, at-spi2-core 2.46).
    for kind in ("accessible-name", "accessible-description"):
        event = "object:property-change:" + kind
        if on:
            pyatspi.Registry.registerEventListener(on_change, event)
        else:
            pyatspi.Registry.deregisterEventListener(on_change, event)


def rows(acc):
    return acc.queryTable().nRows


def main():
    os.makedirs(os.path.join(HOME, "run"), mode=0o700, exist_ok=True)
    env = dict(os.environ, HOME=HOME, XDG_CONFIG_HOME=os.path.join(HOME, "config"),
               XDG_DATA_HOME=os.path.join(HOME, "data"), XDG_RUNTIME_DIR=os.path.join(HOME, "run"),
               XDG_CACHE_HOME=os.path.join(HOME, "cache"), QT_QPA_PLATFORM="xcb",
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")

    # Three calls, sent slowly enough that the progress window can be looked at.
    standin = subprocess.Popen([STANDIN, "--count", "3", "--delay-ms", "4000", "--rate", "2"],
                               stdout=subprocess.PIPE, text=True)
    device = standin.stdout.readline().strip()
    os.makedirs(env["XDG_CONFIG_HOME"], exist_ok=True)
    with open(os.path.join(env["XDG_CONFIG_HOME"], "Orvan 308 VUV.conf"), "w") as f:
        f.write("[Startup]\nCom%%20Port=2\nCom2%%20Device=%s\n" % device)

    program = subprocess.Popen([PROGRAM], env=env)
    try:
        run(program)
    finally:
        if program.poll() is None:
            program.kill()
        standin.kill()
        standin.wait()


def run(program):
    desktop = pyatspi.Registry.getDesktop(0)
    app = wait_for("the program on the accessibility bus", lambda: app_of(desktop), 30)
    if not app:
        return
    APP.append(app)
    main = wait_for("the main window", lambda: window(app, lambda w: w.name.startswith(
        "Orvan 308 VUV [Datenbank:")))
    if not main:
        return
    pump(1.0)

    # Main window.
    check_tree(main, "main window")
    buttons = [b.name for b in by_role(main, pyatspi.ROLE_PUSH_BUTTON) if visible(b)]
    for name in ("Datenbank anlegen", "Datenbank öffnen", "Drucken", "Daten von Anlage holen",
                 "Info", "Hilfe", "Programm beenden"):
        check(name in buttons, "toolbar button '%s' is named" % name)
    lists = by_role(main, pyatspi.ROLE_TREE_TABLE) + by_role(main, pyatspi.ROLE_TREE) + \
        by_role(main, pyatspi.ROLE_TABLE)
    calls = next((a for a in lists if a.name == "Alle Verbindungen"), None)
    if not check(calls is not None, "the call list is named 'Alle Verbindungen'"):
        return
    wait_for("focus in the call list", lambda: focus_in(main, "Alle Verbindungen"))
    check(calls.description == "Keine Verbindungen",
          "the empty call list says so (%r)" % calls.description)
    items = [m.name for m in by_role(main, pyatspi.ROLE_MENU_ITEM)]
    check("Verbindungsliste drucken…" in items, "printing the call list is in the menu")

    # Download: Ctrl+L, the progress window, then the review dialog.
    listen(True)
    key("ctrl", "l")
    progress = wait_for("the progress window", titled(app, "Daten holen"))
    if progress:
        check_tree(progress, "progress window", operable=False)
        names = [a.name for a in find(progress, lambda a: True)]
        check("Datenübertragung" in names, "the animation is named")
    review = wait_for("the review dialog", titled(app, "Neue Verbindungen"), 60)
    if not review:
        return
    pump(0.5)
    listen(False)
    spoken = [v for kind, role, v in events if kind == "accessible-name"]
    for status in ("Initialisieren der Verbindung", "Warten auf Antwort...",
                   "Laden der Verbindungsdaten"):
        # The window may add the count read so far: "Laden der Verbindungsdaten (3)".
        check(any(v.startswith(status) for v in spoken), "status '%s' is announced" % status)
    counts = [v for kind, role, v in events if kind == "accessible-description"]
    check("1 Verbindung gelesen" in counts and "3 Verbindungen gelesen" in counts,
          "the number of calls read is announced as it grows %s" % counts)

    check_tree(review, "review dialog")
    check(review.description == "3 neue Verbindungen geladen",
          "the review dialog says how many calls came (%r)" % review.description)
    new = find(review, lambda a: a.name == "Neue Verbindungen" and a.getRole() != review.getRole())
    check(bool(new) and rows(new[0]) == 3, "the review list is named and has 3 rows")
    wait_for("focus in the review list", lambda: focus_in(review, "Neue Verbindungen"))
    tab(review)
    order = tab_cycle(review)
    check(order[:2] == ["Verwerfen", "Übernehmen"] and len(order) == 3,
          "Tab goes from the list to the buttons, left to right %s" % order)
    while not focus_in(review, "Neue Verbindungen"):
        tab(review)
    key("Return")  # takes the calls over
    wait_for("the review dialog to close", lambda: not titled(app, "Neue Verbindungen")())
    check(wait_for("3 calls in the call list", lambda: rows(calls) == 3) is not None,
          "the taken-over calls are listed")
    check(calls.description == "3 Verbindungen", "the call list says how many (%r)"
          % calls.description)

    # Sorting without the mouse: Ctrl+1 sorts by the first column, as a header click does.
    key("ctrl", "1")
    check(wait_for("the sort order", lambda: "sortiert nach Datum" in calls.description)
          is not None, "Ctrl+1 sorts, and the sort column is exposed (%r)" % calls.description)

    # The search row: Ctrl+F shows it with the keyboard in its first box, Esc hides it.
    key("ctrl", "f")
    if wait_for("the search row", lambda: focus_in(main, "Vom:")):
        check_tree(main, "main window with the search row")
        key("Escape")
        wait_for("the search row to go", lambda: not by_role(main, pyatspi.ROLE_TEXT, "Vom:")
                 or not visible(by_role(main, pyatspi.ROLE_TEXT, "Vom:")[0]))

    # Overview period dialog: Alt+B, b; leaves with Esc.
    wait_for("the main window to take the keyboard again", lambda: active(main))
    menu(main, "b", "b")
    overview = wait_for("the overview dialog", titled(app, "Verbindungsübersicht"))
    if overview:
        check_tree(overview, "overview dialog")
        texts = sorted(a.name for a in by_role(overview, pyatspi.ROLE_TEXT))
        check(texts == ["Vom:", "bis:"], "the date boxes carry their labels %s" % texts)
        key("Escape")
        check(wait_for("the overview dialog to close",
                       lambda: not titled(app, "Verbindungsübersicht")()) is not None,
              "Esc closes the overview dialog")

    # Extension dialog: Alt+B, n; Tab to extension 1, check it, Enter runs the report.
    wait_for("the main window to take the keyboard again", lambda: active(main))
    menu(main, "b", "n")
    report = wait_for("the extension dialog", titled(app, "Liste der Verbindungen"))
    if report:
        check_tree(report, "extension dialog")
        wait_for("focus in the first date box", lambda: focused(report).name == "Vom:")
        order = tab_cycle(report)
        operable = [a.name for a in find(report, lambda a: a.getRole() in NAMED_ROLES
                                         and visible(a))]
        # The dates, the period shortcuts, the extensions, then the buttons.
        check(order[:2] == ["Vom:", "bis:"] and order[2].startswith("Zeitraum")
              and order[3:11] == ["Nebenstelle %d" % i for i in range(1, 9)]
              and order[-2:] == ["OK", "Abbruch"] and sorted(order) == sorted(operable),
              "Tab reaches every control in the dialog's order %s" % order)
        tab(report)
        tab(report)
        tab(report)  # extension 1
        key("space")
        key("Return")
        preview = wait_for("the report preview", lambda: window(app, lambda w: by_role(
            w, pyatspi.ROLE_TOOL_BAR, "Vorschau")), 30)
        if preview:
            check_tree(preview, "report preview")
            key("Escape")
            wait_for("the preview to close", lambda: not window(app, lambda w: by_role(
                w, pyatspi.ROLE_TOOL_BAR, "Vorschau")))

    # About box: Alt+H, n; Enter closes it.
    wait_for("the main window to take the keyboard again", lambda: active(main))
    menu(main, "h", "n")
    info = wait_for("the about box", titled(app, "Info über Orvan 308 VUV"))
    if info:
        check_tree(info, "about box")
        labels = [a.name for a in by_role(info, pyatspi.ROLE_LABEL)]
        check(all(n and n != "–" for n in labels), "every text of the about box says something")
        key("Return")
        check(wait_for("the about box to close",
                       lambda: not titled(app, "Info über Orvan 308 VUV")()) is not None,
              "Enter closes the about box")

    # The printed call list from the keyboard: Ctrl+P opens its preview, Esc closes it.
    wait_for("the main window to take the keyboard again", lambda: active(main))
    others = lambda: [w for w in children(app) if visible(w) and w.name != main.name]
    key("ctrl", "p")
    printed = wait_for("the call list's print preview", others)
    if check(printed is not None, "Ctrl+P shows the call list's print preview"):
        check_tree(printed[0], "call list print preview")
    key("Escape")
    wait_for("the print preview to close", lambda: not others())

    # Help: F1 opens the help window; the window manager's Alt+F4 closes it.
    wait_for("the main window to take the keyboard again", lambda: active(main))
    key("F1")
    helpwin = wait_for("the help window", titled(app, "Orvan 308 VUV - Hilfe"))
    if helpwin:
        check_tree(helpwin, "help window")
        key("alt", "F4")
        wait_for("the help window to close", lambda: not titled(app, "Orvan 308 VUV - Hilfe")())

    # Ends from the menu: Alt+P, b.
    wait_for("the main window to take the keyboard again", lambda: active(main))
    menu(main, "p", "b")
    end = time.monotonic() + 15
    while program.poll() is None and time.monotonic() < end:
        pump(0.1)
    check(program.poll() == 0, "\"Beenden\" from the keyboard ends the program")


if __name__ == "__main__":
    main()
    print("%d failed" % len(failures))
    sys.exit(1 if failures else 0)
