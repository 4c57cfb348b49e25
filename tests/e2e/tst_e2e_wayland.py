#!/usr/bin/python3
"""The program on Wayland, with Qt's own wayland platform, under a real compositor: sway
on its headless backend. Keys come from wtype, clicks from sway's seat commands on a virtual
pointer, the clipboard from wl-clipboard, screenshots from grim and the window tree from
swaymsg.

sway refuses to run as root: as root, the compositor, the program and every tool run as the
unprivileged user nobody (setpriv).

Usage: tst_e2e_wayland.py PROGRAM. CORVALEN_EXE overrides PROGRAM. Exits 77 (reported as
skipped) only when a tool it needs is not installed; any other trouble is a failure.
"""

import ctypes
import json
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

import scenario_checks
from scenario_checks import SKIP, TIMEOUT, check, failures, wait_until

PLUGIN = "/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so"
SCREEN = (1280, 800)
SWAY_CONFIG = """
output HEADLESS-1 resolution %dx%d position 0 0
default_border normal
default_floating_border normal
focus_follows_mouse no
xwayland disable
""" % SCREEN

def missing_tools():
    missing = [tool for tool in ("sway", "swaymsg", "wtype", "wl-copy", "wl-paste", "grim",
                                 "setpriv") if not shutil.which(tool)]
    if not os.path.exists(PLUGIN):
        missing.append("qt6-wayland")
    return missing


class _Message(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("signature", ctypes.c_char_p),
                ("types", ctypes.POINTER(ctypes.c_void_p))]


class _Interface(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("version", ctypes.c_int),
                ("method_count", ctypes.c_int), ("methods", ctypes.POINTER(_Message)),
                ("event_count", ctypes.c_int), ("events", ctypes.c_void_p)]


class _Argument(ctypes.Union):
    _fields_ = [("u", ctypes.c_uint32), ("s", ctypes.c_char_p), ("o", ctypes.c_void_p)]


class VirtualPointer:
    """A pointer device on the compositor's seat, made through the wlr virtual pointer
    protocol with libwayland-client: headless sway has none, and without one no program gets
    pointer events. The clicks themselves are sway's own seat commands."""

    def __init__(self, display):
        wl = ctypes.CDLL("libwayland-client.so.0")
        self.wl = wl
        wl.wl_display_connect.restype = ctypes.c_void_p
        wl.wl_display_connect.argtypes = [ctypes.c_char_p]
        wl.wl_proxy_marshal_array_flags.restype = ctypes.c_void_p
        wl.wl_proxy_marshal_array_flags.argtypes = [
            ctypes.c_void_p, ctypes.c_uint32, ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32,
            ctypes.POINTER(_Argument)]
        wl.wl_proxy_add_listener.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
        wl.wl_display_roundtrip.argtypes = [ctypes.c_void_p]
        wl.wl_display_disconnect.argtypes = [ctypes.c_void_p]
        self.keep = []  # what the library points into lives as long as the connection

        seat_interface = ctypes.addressof(ctypes.c_void_p.in_dll(wl, "wl_seat_interface"))
        registry_interface = ctypes.addressof(
            ctypes.c_void_p.in_dll(wl, "wl_registry_interface"))
        self.pointer_interface = self._interface("zwlr_virtual_pointer_v1", [
            ("motion", "uff", [None] * 3), ("motion_absolute", "uuuuu", [None] * 5),
            ("button", "uuu", [None] * 3), ("axis", "uuf", [None] * 3), ("frame", "", []),
            ("axis_source", "u", [None]), ("axis_stop", "uu", [None] * 2),
            ("axis_discrete", "uufi", [None] * 4), ("destroy", "", [])])
        manager_interface = self._interface("zwlr_virtual_pointer_manager_v1", [
            ("create_virtual_pointer", "?on", [seat_interface, self.pointer_interface]),
            ("destroy", "", [])])

        self.display = wl.wl_display_connect(display.encode())
        if not self.display:
            raise RuntimeError("cannot connect to the Wayland display " + display)
        # wl_display.get_registry, then the globals it announces.
        registry = self._request(self.display, 1, registry_interface, [("n", 0)])
        announced = {}

        @ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint32,
                          ctypes.c_char_p, ctypes.c_uint32)
        def global_(data, proxy, name, interface, version):
            announced[interface.decode()] = name

        @ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint32)
        def global_remove(data, proxy, name):
            pass

        listener = (ctypes.c_void_p * 2)(ctypes.cast(global_, ctypes.c_void_p),
                                         ctypes.cast(global_remove, ctypes.c_void_p))
        self.keep += [global_, global_remove, listener]
        wl.wl_proxy_add_listener(registry, listener, None)
        wl.wl_display_roundtrip(self.display)
        missing = [n for n in ("wl_seat", "zwlr_virtual_pointer_manager_v1") if n not in announced]
        if missing:
            raise RuntimeError("the compositor offers no " + ", ".join(missing))

        def bind(name, interface):  # wl_registry.bind
            return self._request(registry, 0, interface, [
                ("u", announced[name]), ("s", name.encode()), ("u", 1), ("n", 0)])
        seat = bind("wl_seat", seat_interface)
        manager = bind("zwlr_virtual_pointer_manager_v1", manager_interface)
        self.pointer = self._request(manager, 0, self.pointer_interface,
                                     [("o", seat), ("n", 0)])
        wl.wl_display_roundtrip(self.display)

    def _interface(self, name, requests):
        messages = (_Message * len(requests))()
        for i, (request, signature, types) in enumerate(requests):
            array = (ctypes.c_void_p * max(1, len(types)))(*types)
            self.keep.append(array)
            messages[i] = _Message(request.encode(), signature.encode(),
                                   ctypes.cast(array, ctypes.POINTER(ctypes.c_void_p)))
        interface = _Interface(name.encode(), 1, len(requests), messages, 0, None)
        self.keep += [messages, interface]
        return ctypes.addressof(interface)

    def _request(self, proxy, opcode, new_interface, values):
        """values: (kind, value): u a number, s a string, o an object, n the new object."""
        args = (_Argument * max(1, len(values)))()
        for i, (kind, value) in enumerate(values):
            if kind == "s":
                args[i].s = value
            elif kind == "o":
                args[i].o = value
            else:
                args[i].u = value
        return self.wl.wl_proxy_marshal_array_flags(proxy, opcode, new_interface, 1, 0, args)

    def close(self):
        self._request(self.pointer, 8, None, [])  # destroy
        self.wl.wl_display_roundtrip(self.display)
        self.wl.wl_display_disconnect(self.display)


class Session:
    """sway on its headless backend, private to this test, as an unprivileged user."""

    def __init__(self, temp):
        self.temp = temp
        self.processes = []
        self.pointer = None
        self.user = None
        if os.getuid() == 0:
            nobody = pwd.getpwnam("nobody")
            self.user = (nobody.pw_uid, nobody.pw_gid)
            os.chown(temp, *self.user)
        self.runtime = os.path.join(temp, "runtime")
        self.documents = os.path.join(temp, "documents")
        for path in (self.runtime, self.documents, os.path.join(temp, "config"),
                     os.path.join(temp, "cache"), os.path.join(temp, "data")):
            os.makedirs(path, mode=0o700)
            if self.user:
                os.chown(path, *self.user)
        config = os.path.join(temp, "sway.config")
        with open(config, "w") as file:
            file.write(SWAY_CONFIG)
        self.env = {
            "PATH": "/usr/local/bin:/usr/bin:/bin",
            "HOME": temp,
            "XDG_RUNTIME_DIR": self.runtime,
            "XDG_CONFIG_HOME": os.path.join(temp, "config"),
            "XDG_CACHE_HOME": os.path.join(temp, "cache"),
            "XDG_DATA_HOME": os.path.join(temp, "data"),
            "LANG": "C.UTF-8",
        }
        # A program built with the sanitizers reads its settings from these. Qt's Wayland
        # client leaves its display's objects, and the clipboard data they hold, to the end
        # of the process: leaks are left to the other tests here, memory errors are not.
        for name in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name]
        if "ASAN_OPTIONS" in self.env:
            self.env["ASAN_OPTIONS"] += ":detect_leaks=0"
        sway_env = dict(self.env, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                        WLR_RENDERER="pixman", WLR_HEADLESS_OUTPUTS="1")
        log = open(os.path.join(temp, "sway.log"), "w")
        self.processes.append(self.spawn(["sway", "-c", config], sway_env, stdout=log,
                                         stderr=log))
        sock = wait_until("sway's socket", lambda: next(
            (os.path.join(self.runtime, n) for n in os.listdir(self.runtime)
             if n.startswith("sway-ipc")), None))
        display = wait_until("sway's Wayland display", lambda: next(
            (n for n in os.listdir(self.runtime)
             if n.startswith("wayland-") and not n.endswith(".lock")), None))
        self.env["SWAYSOCK"] = sock
        self.env["WAYLAND_DISPLAY"] = display
        wait_until("sway to answer", lambda: self.run("swaymsg", "-t", "get_version",
                                                       check=False).returncode == 0)
        # Before the program starts, so that it takes the seat's pointer from the start.
        self.pointer = VirtualPointer(os.path.join(self.runtime, display))
        wait_until("the seat to have a pointer", lambda: any(
            seat["capabilities"] & 1 for seat in
            json.loads(self.run("swaymsg", "-t", "get_seats", "-r").stdout)))

    def command(self, argv):
        if not self.user:
            return argv
        return ["setpriv", "--reuid=%d" % self.user[0], "--regid=%d" % self.user[1],
                "--clear-groups", "--"] + argv

    def spawn(self, argv, env, **kwargs):
        return subprocess.Popen(self.command(argv), env=env, cwd=self.documents,
                                start_new_session=True, **kwargs)

    def run(self, *argv, check=True, input=None):
        return subprocess.run(self.command(list(argv)), env=self.env, cwd=self.documents,
                              check=check, capture_output=True, timeout=TIMEOUT, input=input)

    # wtype makes a new virtual keyboard each time, whose first key is lost without a pause.
    def type(self, text):
        self.run("wtype", "-s", "200", text)

    def key(self, name, *modifiers):
        argv = ["wtype", "-s", "200"]
        for modifier in modifiers:
            argv += ["-M", modifier]
        argv += ["-k", name]
        for modifier in reversed(modifiers):
            argv += ["-m", modifier]
        self.run(*argv)

    def keys_arrive(self):
        self.type("1")
        self.key("a", "ctrl")
        self.key("c", "ctrl")
        deadline = time.monotonic() + 2
        while time.monotonic() < deadline:
            if "1" in (self.clipboard() or ""):
                return True
            time.sleep(0.05)
        return False

    def clipboard(self, primary=False):
        argv = ["wl-paste", "-n"] + (["-p"] if primary else [])
        result = self.run(*argv, check=False)
        return result.stdout.decode("utf-8", "replace") if result.returncode == 0 else None

    def set_clipboard(self, text, primary=False):
        # wl-copy stays in the background serving the text until someone else takes over.
        # Its output is no pipe: the server it leaves behind would hold the pipe open.
        subprocess.run(self.command(["wl-copy"] + (["-p"] if primary else [])), env=self.env, cwd=self.documents, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=TIMEOUT,
                       input=text.encode("utf-8"))

    def tree(self):
        return json.loads(self.run("swaymsg", "-t", "get_tree", "-r").stdout)

    def windows(self, pid):
        """The windows of a process: (node, floating) pairs."""
        found = []

        def walk(node, floating):
            if node.get("pid") == pid and node.get("type") in ("con", "floating_con"):
                found.append((node, floating))
            for child in node.get("nodes", []):
                walk(child, floating)
            for child in node.get("floating_nodes", []):
                walk(child, True)
        walk(self.tree(), False)
        return found

    def focused(self, pid):
        return next((n for n, _ in self.windows(pid) if n.get("focused")), None)

    def screenshot(self, name):
        artifacts = os.environ.get("CORVALEN_E2E_ARTIFACTS") or os.getcwd()
        path = os.path.join(self.temp, name)
        self.run("grim", path)
        shutil.copy(path, os.path.join(artifacts, name))

    def click(self, x, y, button):
        """A click of button (1 left, 2 middle) at (x, y) of the output."""
        self.run("swaymsg", "seat seat0 cursor set %d %d" % (x, y))
        self.run("swaymsg", "seat seat0 cursor press button%d" % button)
        self.run("swaymsg", "seat seat0 cursor release button%d" % button)

    def stop(self):
        if self.pointer:
            self.pointer.close()
            self.pointer = None
        for process in reversed(self.processes):
            if process.poll() is None:
                os.killpg(process.pid, 15)
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, 9)


def scenario(session, program):
    env = dict(session.env, QT_QPA_PLATFORM="wayland", LANG="ru_RU.UTF-8")
    log = open(os.path.join(session.temp, "program.log"), "w")
    app = session.spawn([program], env, stdout=log, stderr=log)
    session.processes.append(app)
    # Behind setpriv the program keeps the pid: setpriv replaces itself with it.
    pid = app.pid

    def window(title, floating):
        return next((n for n, f in session.windows(pid)
                     if n.get("name") == title and f == floating), None)

    def back_to_main(after):
        wait_until("the main window to be the only one and focused after " + after,
                   lambda: len(session.windows(pid)) == 1 and session.focused(pid)
                   and session.focused(pid)["id"] == main["id"])

    main = wait_until("the main window", lambda: window("Corvalen 1.0", False))
    # Maximized: it takes the whole output, tiled, and says so to the compositor.
    output = session.tree()["nodes"][1]["rect"]
    check(main["rect"]["width"] == output["width"] and
          main["rect"]["height"] + main["deco_rect"]["height"] == output["height"],
          "the main window covers %r of the output %r" % (main["rect"], output))
    check(len(session.windows(pid)) == 1, "more than one window at start")
    wait_until("the main window to have the focus", lambda: session.focused(pid))
    # The compositor may focus the window before the program takes keys: a key typed until
    # one arrives, seen through the clipboard, proves they arrive. Typing replaces it later.
    wait_until("keys to reach the text area", lambda: session.keys_arrive(), timeout=3 * TIMEOUT)

    # Latin and Cyrillic, then the text to the system clipboard.
    session.type("Hello, мир")
    session.key("a", "ctrl")
    session.key("c", "ctrl")
    wait_until("the typed text on the clipboard", lambda: session.clipboard() == "Hello, мир")
    # Selecting offers the selection as the primary selection, as on X11.
    wait_until("the selection as primary selection",
               lambda: session.clipboard(primary=True) == "Hello, мир")
    session.screenshot("e2e-wayland-typed.png")

    # From the clipboard into the text, and saved through the save dialog.
    session.set_clipboard("Вставка")
    session.key("a", "ctrl")
    session.key("v", "ctrl")
    saved = os.path.join(session.documents, "wayland.txt")
    session.key("s", "ctrl")
    dialog = wait_until("the save dialog", lambda: window("Save As", True))
    session.screenshot("e2e-wayland-save-dialog.png")
    check(dialog["rect"]["width"] < output["width"], "the save dialog is not a dialog")
    session.key("a", "ctrl")
    session.type(saved)
    session.key("Return")
    wait_until("the saved file", lambda: os.path.exists(saved) and os.path.getsize(saved) > 0)
    back_to_main("the save dialog")
    with open(saved, "rb") as file:
        check(file.read() == "Вставка".encode("cp1251"), "the file holds the wrong bytes")

    # The middle button pastes another program's primary selection where it is pressed: below
    # the one line, so at its end. Ctrl+S writes the file again.
    session.set_clipboard("+средняя", primary=True)
    wait_until("wl-copy's primary selection",
               lambda: session.clipboard(primary=True) == "+средняя")
    area = main["rect"]
    session.click(area["x"] + area["width"] // 2, area["y"] + area["height"] // 2, 2)
    session.key("s", "ctrl")
    wanted = "Вставка+средняя".encode("cp1251")

    def saved_bytes():
        with open(saved, "rb") as file:
            return file.read()
    try:
        wait_until("the pasted primary selection in the saved file",
                   lambda: saved_bytes() == wanted)
    except TimeoutError:
        check(False, "after a middle click the file holds %r" % saved_bytes())
    check(session.clipboard() == "Вставка", "the middle click changed the clipboard")

    # A new document, then the file opened again through the open dialog.
    session.key("n", "ctrl")
    session.key("o", "ctrl")
    wait_until("the open dialog", lambda: window("Open File", True))
    session.key("a", "ctrl")
    session.type(saved)
    session.key("Return")
    back_to_main("the open dialog")
    session.key("a", "ctrl")
    session.key("c", "ctrl")
    wait_until("the opened text on the clipboard",
               lambda: session.clipboard() == "Вставка+средняя")

    # The About box: a dialog floating over the main window, centred on it, the size of its
    # declaration; Return closes it.
    session.key("F1")
    try:
        about = wait_until("the About box", lambda: window("Corvalen 1.0", True))
    except TimeoutError:
        print("windows (name, floating, rect):",
              [(n.get("name"), f, n["rect"]) for n, f in session.windows(pid)])
        raise
    session.screenshot("e2e-wayland-about.png")
    check((about["window_rect"]["width"], about["window_rect"]["height"]) == (320, 200),
          "the About box is %r inside its frame" % about["window_rect"])
    centre = (about["rect"]["x"] + about["rect"]["width"] / 2,
              about["rect"]["y"] + about["rect"]["height"] / 2)
    check(abs(centre[0] - output["width"] / 2) <= 2 and abs(centre[1] - output["height"] / 2) <= 40,
          "the About box is centred at %r, not on the screen" % (centre,))
    wait_until("the About box to have the focus",
               lambda: session.focused(pid) and session.focused(pid)["id"] == about["id"])
    session.key("Return")
    back_to_main("the About box")

    # The error box: a file that is not there.
    session.key("o", "ctrl")
    wait_until("the open dialog", lambda: window("Open File", True))
    session.key("a", "ctrl")
    session.type(os.path.join(session.documents, "missing.txt"))
    session.key("Return")
    box = wait_until("the error box", lambda: next(
        (n for n, f in session.windows(pid) if f and n["id"] != main["id"]
         and n.get("name") not in ("Open File", "Corvalen 1.0")), None))
    wait_until("the error box to have the focus",
               lambda: session.focused(pid) and session.focused(pid)["id"] == box["id"])
    session.screenshot("e2e-wayland-error.png")
    session.key("Return")
    back_to_main("the error box")

    # Esc ends the program with 0.
    session.key("Escape")
    try:
        check(app.wait(TIMEOUT) == 0, "the program exited with %s" % app.returncode)
    except subprocess.TimeoutExpired:
        check(False, "Esc did not end the program")


def main():
    program = os.path.abspath(os.environ.get("CORVALEN_EXE") or
                              (sys.argv[1] if len(sys.argv) > 1 else ""))
    if not os.access(program, os.X_OK):
        print("no program to run at %r" % program)
        return 1
    missing = missing_tools()
    if missing:
        print("E2E-SKIP: not installed: " + ", ".join(missing))
        return SKIP
    temp = tempfile.mkdtemp(prefix="corvalen-wayland-")
    session = None
    try:
        session = Session(temp)
        scenario(session, program)
    except Exception as error:
        failures.append(repr(error))
        traceback.print_exc()
    finally:
        if session:
            session.stop()
        if failures:
            for name in ("sway.log", "program.log"):
                path = os.path.join(temp, name)
                if os.path.exists(path):
                    print("--- " + name)
                    print(open(path, errors="replace").read()[-4000:])
                    if os.environ.get("CORVALEN_E2E_KEEP_LOGS"):
                        shutil.copy(path, os.path.join(os.environ["CORVALEN_E2E_KEEP_LOGS"], name))
        shutil.rmtree(temp, ignore_errors=True)
    return scenario_checks.outcome()


if __name__ == "__main__":
    sys.exit(main())
