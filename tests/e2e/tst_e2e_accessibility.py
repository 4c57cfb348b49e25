#!/usr/bin/python3
"""The program as a screen reader meets it: started on a private X server with the
accessibility bus, its windows are walked through AT-SPI (pyatspi), as Orca walks them,
while keys are typed with xdotool.

Usage: tst_e2e_accessibility.py PROGRAM. CORVALEN_EXE overrides PROGRAM. Exits 77 (reported
as skipped) only when a tool it needs is not installed; any other trouble is a failure.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import scenario_checks
from scenario_checks import SKIP, TIMEOUT, check, failures

BUS_MARK = "CORVALEN_A11Y_BUS"
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

# The toolbar's buttons left to right, read as name and description; ToolButton5, the
# separator between Save and Cut, is no button.
TOOL_BUTTONS = ["Выход", "Новый", "Открыть", "Сохранить", "Вырезать", "Копировать", "Вставить",
                "Удалить", "Выделить всё"]
# Menu items and the key binding each one reads.
MENU_ITEMS = [("Новый", "Ctrl+N"), ("Открыть", "Ctrl+O"), ("Сохранить", "Ctrl+S"),
              ("Сохранить как...", "Ctrl+W"), ("Выход", "Esc"), ("Вырезать", "Ctrl+X"),
              ("Копировать", "Ctrl+C"), ("Вставить", "Ctrl+V"), ("Удалить", "Del"),
              ("Выделить всё", "Ctrl+A"), ("О...", "F1")]
MENU_TITLES = ["Печать", "Правка", "Помощь"]
ABOUT_LABELS = ["Corvalen", "Версия 1.0", "Автор", "Издатель", "Сайт", "E-mail",
                "The Corvalen team", "The Corvalen project", "corvalen.example.org",
                "team@corvalen.example.org"]

def missing_tools():
    missing = [tool for tool in ("Xvfb", "openbox", "xdotool", "setxkbmap", "dbus-run-session")
               if not shutil.which(tool)]
    if not os.access(BUS_LAUNCHER, os.X_OK):
        missing.append("at-spi2-core")
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        missing.append("python3-pyatspi")
    return missing


def wait_until(what, done, timeout=TIMEOUT):
    return scenario_checks.wait_until(what, done, timeout, pause=lambda: pump(0.05))


def pump(seconds):
    """Lets AT-SPI deliver its events while we wait."""
    from gi.repository import GLib
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        time.sleep(0.01)


class Desktop:
    """Xvfb with openbox and a US + Russian keyboard, private to this test."""

    def __init__(self, temp):
        self.temp = temp
        self.processes = []
        read, write = os.pipe()
        server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
             "-noreset"], pass_fds=(write,), stderr=open(os.path.join(temp, "xvfb.log"), "w"),
            start_new_session=True)
        os.close(write)
        self.processes.append(server)
        number = b""
        with os.fdopen(read, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb reported no display")
                number += chunk
        self.env = dict(os.environ)
        for name in ("WAYLAND_DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE",
                     "QT_SCALE_FACTOR", "LC_ALL", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE"):
            self.env.pop(name, None)
        self.env["DISPLAY"] = ":" + number.decode().strip()
        for name in ("config", "cache", "data", "runtime"):
            os.makedirs(os.path.join(temp, name), mode=0o700, exist_ok=True)
        self.env["XDG_CONFIG_HOME"] = os.path.join(temp, "config")
        self.env["XDG_CACHE_HOME"] = os.path.join(temp, "cache")
        self.env["XDG_DATA_HOME"] = os.path.join(temp, "data")
        self.env["XDG_RUNTIME_DIR"] = os.path.join(temp, "runtime")
        os.environ["DISPLAY"] = self.env["DISPLAY"]
        self.run("setxkbmap", "-layout", "us,ru")
        self.processes.append(subprocess.Popen(
            ["openbox", "--sm-disable"], env=self.env, start_new_session=True,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_until("openbox to manage the display", lambda: b"_NET_SUPPORTING_WM_CHECK(WINDOW)"
                   in self.run("xprop", "-root", check=False).stdout)

    def run(self, *command, check=True):
        return subprocess.run(command, env=self.env, check=check, capture_output=True,
                              timeout=TIMEOUT)

    def key(self, *keys):
        self.run("xdotool", "key", "--delay", "60", *keys)

    def type(self, text):
        self.run("xdotool", "type", "--delay", "60", text)

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()


def program_on_bus(pid):
    """The accessible application of the process pid, once it is on the accessibility bus."""
    import pyatspi
    registry = pyatspi.Registry.getDesktop(0)

    def application():
        for i in range(registry.childCount):
            app = registry.getChildAtIndex(i)
            if app and app.get_process_id() == pid:
                return app
        return None
    return wait_until("the program on the accessibility bus", application)


def states(acc):
    import pyatspi
    return set(acc.getState().getStates()) if acc else set()


def descendants(acc):
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is None:
            continue
        yield child
        yield from descendants(child)


def children(acc):
    return [acc.getChildAtIndex(i) for i in range(acc.childCount)]


def role(acc):
    return acc.getRoleName()


def find(acc, role_name, name=None):
    return [a for a in descendants(acc) if role(a) == role_name and (name is None or a.name == name)]


def text_of(acc):
    text = acc.queryText()
    return text.getText(0, text.characterCount)


def key_binding(acc):
    action = acc.queryAction()
    return action.getKeyBinding(0) if action.nActions else ""


def windows(app):
    return [app.getChildAtIndex(i) for i in range(app.childCount) if app.getChildAtIndex(i)]


def showing_window(app, role_name, exclude=()):
    import pyatspi
    for window in windows(app):
        if role(window) == role_name and pyatspi.STATE_SHOWING in states(window) \
                and window not in exclude:
            return window
    return None


def show(title, window):
    """Prints what a reader finds showing in window: role, name, description, key binding."""
    import pyatspi
    print("--- %s" % title)

    def walk(acc, depth):
        if acc is None or pyatspi.STATE_SHOWING not in states(acc):
            return
        line = "%s%s %r" % ("  " * depth, role(acc), acc.name)
        if acc.description:
            line += " description %r" % acc.description
        try:
            binding = key_binding(acc)
        except Exception:  # no action interface
            binding = ""
        if binding:
            line += " keys %r" % binding
        print(line, flush=True)
        for child in children(acc):
            walk(child, depth + 1)
    walk(window, 0)


def main_window_checks(frame):
    import pyatspi
    check(role(frame) == "frame", "the main window is read as %r, not as a frame" % role(frame))
    check(frame.name == "Corvalen 1.0", "the main window is called %r" % frame.name)

    # The toolbar: the one container holding push buttons.
    buttons = find(frame, "push button")
    check([b.name for b in buttons] == TOOL_BUTTONS,
          "the toolbar buttons read %r" % [b.name for b in buttons])
    check([b.description for b in buttons] == TOOL_BUTTONS,
          "the toolbar buttons' descriptions read %r" % [b.description for b in buttons])
    toolbar = buttons[0].parent if buttons else None
    if toolbar:
        check(toolbar.parent is not None and role(toolbar.parent) == "tool bar",
              "the buttons are not in a tool bar")
        items = children(toolbar)
        roles = [role(item) for item in items]
        check(roles == ["push button"] * 4 + ["separator"] + ["push button"] * 5 + ["label"],
              "the toolbar's items read as %r" % roles)
        clock = items[-1]
        # It is written at the first tick, half a second after start.
        try:
            wait_until("the clock panel to read the date and time", lambda: re.fullmatch(
                r"\d\d\.\d\d\.\d{4} \d{1,2}:\d\d:\d\d", clock.name or ""))
        except TimeoutError:
            check(False, "the clock panel reads %r, not the date and time" % clock.name)

    bars = find(frame, "status bar")
    if check(len(bars) == 1, "%d status bars" % len(bars)):
        panels = find(bars[0], "label")
        check([p.name for p in panels] == ["untitled.txt"],
              "the status bar reads %r" % [p.name for p in panels])

    bar = find(frame, "menu bar")
    titles = [a.name for a in children(bar[0]) if role(a) == "menu item"] if bar else []
    check(titles == MENU_TITLES, "the menu titles read %r" % titles)
    items = [a for a in find(frame, "menu item") if a.name not in MENU_TITLES]
    read = [(a.name, key_binding(a)) for a in items]
    print("--- the menu items, closed menus: name, key binding")
    for name, binding in read:
        print("menu item %r keys %r" % (name, binding))
    check(read == MENU_ITEMS, "the menu items read %r" % read)
    check(not any("\t" in a.name for a in descendants(frame)), "a name holds a tab")

    texts = find(frame, "text")
    if check(len(texts) == 1, "%d text areas" % len(texts)):
        area = texts[0]
        check(pyatspi.STATE_EDITABLE in states(area), "the text area is not editable")
        check(pyatspi.STATE_FOCUSED in states(area), "the text area does not have the focus")
        return area, bars[0] if bars else None
    return None, None


def run(program):
    import pyatspi
    temp = tempfile.mkdtemp(prefix="corvalen-a11y-")
    desktop = Desktop(temp)
    documents = os.path.join(temp, "documents")
    os.makedirs(documents)
    env = dict(desktop.env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
               QT_ACCESSIBILITY="1", LANG="ru_RU.UTF-8")
    env.pop("LC_CTYPE", None)
    log = open(os.path.join(temp, "program.log"), "w")
    process = subprocess.Popen([program], env=env, cwd=documents, stdout=log, stderr=log,
                               start_new_session=True)
    names_heard = []

    def heard(event):
        names_heard.append((event.source, event.source.name if event.source else None))

    pyatspi.Registry.registerEventListener(heard, "object:property-change:accessible-name")
    try:
        app = program_on_bus(process.pid)
        frame = wait_until("the main window", lambda: showing_window(app, "frame"))
        wait_until("the text area to have the focus", lambda: _focused_area(frame))
        area, bar = main_window_checks(frame)
        show("the main window", frame)
        if area is None:
            return

        # Typing reaches the text as a screen reader reads it.
        desktop.type("Hello, мир")
        wait_until("the typed text in the text area",
                   lambda: text_of(area) == "Hello, мир")
        check(area.queryText().caretOffset == len("Hello, мир"),
              "the caret is read at %d" % area.queryText().caretOffset)

        # The clock announces each new time.
        clock = [a for a in descendants(frame) if role(a) == "label" and a.parent
                 and role(a.parent) != "status bar"][0]
        shown = clock.name
        names_heard.clear()
        # A later time than the one read, in the clock's format: the panel may have moved on
        # again by the time a slow bus has brought the event, so not its name now.
        wait_until("a name change of the clock panel",
                   lambda: any(source == clock and name != shown
                               and re.fullmatch(r"\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d", name)
                               for source, name in names_heard))

        # Save As: the status bar panel announces the new name and reads it.
        saved = os.path.join(documents, "letter.txt")
        names_heard.clear()
        desktop.key("ctrl+s")
        dialog = wait_until("the save dialog", lambda: showing_window(app, "dialog"))
        check(dialog.name == "Save As", "the save dialog is called %r" % dialog.name)
        desktop.key("ctrl+a")
        desktop.type(saved)
        desktop.key("Return")
        panel = find(bar, "label")[0]
        wait_until("the status bar to announce " + saved,
                   lambda: any(name == saved for _, name in names_heard))
        check(panel.name == saved, "the status bar reads %r after Save As" % panel.name)
        wait_until("the file to be written", lambda: os.path.exists(saved))

        # The About box: a dialog whose labels read, with the focus on OK.
        wait_until("the text area to have the focus again",
                   lambda: pyatspi.STATE_FOCUSED in states(area))
        desktop.key("F1")
        about = wait_until("the About box", lambda: showing_window(app, "dialog"))
        check(about.name == "Corvalen 1.0", "the About box is called %r" % about.name)
        show("the About box", about)
        labels = [a.name for a in find(about, "label")]
        # A blank after a caption is not heard.
        check([name.strip() for name in labels] == ABOUT_LABELS,
              "the About box reads %r" % labels)
        ok = find(about, "push button")
        check([b.name for b in ok] == ["OK"], "the About box's buttons read %r" %
              [b.name for b in ok])
        if ok:
            wait_until("OK to have the focus", lambda: pyatspi.STATE_FOCUSED in states(ok[0]))
        desktop.key("Return")
        wait_until("the About box to close", lambda: not showing_window(app, "dialog"))

        # The error box reads its message.
        missing = os.path.join(documents, "missing.txt")
        wait_until("the text area to have the focus again",
                   lambda: pyatspi.STATE_FOCUSED in states(area))
        desktop.key("ctrl+o")
        dialog = wait_until("the open dialog", lambda: showing_window(app, "dialog"))
        desktop.key("ctrl+a")
        desktop.type(missing)
        desktop.key("Return")

        def error_box():
            for window in windows(app):
                if pyatspi.STATE_SHOWING in states(window) and window != frame and \
                        any("Cannot open file" in (a.name or "") for a in descendants(window)):
                    return window
            return None
        box = wait_until("the error box", error_box)
        check(role(box) in ("alert", "dialog"), "the error box is read as %r" % role(box))
        show("the error box", box)
        # A reader reads what is showing; the box's own label, replaced by ours, is hidden.
        message = [(role(a), a.name) for a in descendants(box)
                   if pyatspi.STATE_SHOWING in states(a) and "Cannot open file" in (a.name or "")]
        check(message == [("label", "Cannot open file %s." % missing)],
              "the error box reads %r" % message)
        check([b.name for b in find(box, "push button")] == ["OK"],
              "the error box's buttons read %r" % [b.name for b in find(box, "push button")])
        desktop.key("Return")
        wait_until("the error box to close", lambda: not error_box())

        # Esc ends the program, with 0.
        wait_until("the text area to have the focus again",
                   lambda: pyatspi.STATE_FOCUSED in states(area))
        desktop.key("Escape")
        try:
            code = process.wait(TIMEOUT)
            check(code == 0, "the program exited with %d" % code)
        except subprocess.TimeoutExpired:
            check(False, "Esc did not end the program")
    finally:
        if process.poll() is None:
            process.kill()
        desktop.stop()
        if failures:
            log.flush()
            print(open(os.path.join(temp, "program.log")).read(), flush=True)
        shutil.rmtree(temp, ignore_errors=True)


def _focused_area(frame):
    import pyatspi
    for area in descendants(frame):
        if role(area) == "text" and pyatspi.STATE_FOCUSED in states(area):
            bars = find(frame, "status bar")
            return (area, bars[0] if bars else None)
    return None


def main_on_own_bus(run, script, bus_mark, tools=()):
    """Runs a scenario against the program named by CORVALEN_EXE or the first argument, in a
    session bus of its own: the script starts itself again under dbus-run-session, marked by
    bus_mark in the environment. Skips when a tool it needs is missing."""
    program = os.path.abspath(os.environ.get("CORVALEN_EXE") or (sys.argv[1] if len(sys.argv) > 1 else ""))
    if not program or not os.access(program, os.X_OK):
        print("no program to run at %r" % program)
        return 1
    if os.environ.get(bus_mark) != "1":
        missing = missing_tools() + [tool for tool in tools if not shutil.which(tool)]
        if missing:
            print("E2E-SKIP: not installed: " + ", ".join(missing))
            return SKIP
        env = dict(os.environ, **{bus_mark: "1"})
        env.pop("AT_SPI_BUS_ADDRESS", None)
        return subprocess.run(["dbus-run-session", "--", sys.executable, script, program],
                              env=env).returncode
    scenario_checks.run_steps(run, program)
    return scenario_checks.outcome()


def main():
    # The accessibility bus is started on the session bus on demand.
    return main_on_own_bus(run, os.path.abspath(__file__), BUS_MARK)


if __name__ == "__main__":
    sys.exit(main())
