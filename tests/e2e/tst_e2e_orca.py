#!/usr/bin/python3
"""What the screen reader Orca says of the program: Orca runs with speech off and writes what
it would speak to its debug log (its "SPEECH OUTPUT:" lines), on a private X server, session
bus and accessibility bus, while keys are typed with xdotool.

Usage: tst_e2e_orca.py PROGRAM. CORVALEN_EXE overrides PROGRAM. Exits 77 (reported as skipped)
only when a tool it needs is not installed; any other trouble, Orca hanging included, is a
failure, reported with the end of Orca's log.
"""

import os
import pty
import random
import re
import shutil
import subprocess
import sys
import tempfile
import termios
import threading
import time

import scenario_checks
from scenario_checks import TIMEOUT, check, failures
from tst_e2e_accessibility import BUS_LAUNCHER, Desktop, descendants, main_on_own_bus, \
    program_on_bus, role, showing_window, states, text_of, wait_until

BUS_MARK = "CORVALEN_ORCA_BUS"
# How long a step waits for Orca to speak.
SPEECH_TIMEOUT = 10.0
# What Orca would speak: the text between the quotes. Key echo ends with a blank and has a
# blank after its quote, as a spoken character has; a spoken text has none.
SPEECH = re.compile(r"SPEECH OUTPUT: '(.*)'(?: voice=\S+)?( ?)\{")


class OrcaLog:
    """Orca's debug log, read as it grows: the utterances since the last step."""

    def __init__(self, path, orca):
        self.path = path
        self.orca = orca
        self.read = 0
        self.heard = []  # every utterance so far, key echo left out
        self.partial = ""

    def poll(self):
        if not os.path.exists(self.path):
            return
        with open(self.path, encoding="utf-8", errors="replace") as log:
            log.seek(self.read)
            chunk = log.read()
            self.read = log.tell()
        lines = (self.partial + chunk).split("\n")
        self.partial = lines.pop()
        for line in lines:
            match = SPEECH.search(line)
            if match and not (match.group(1).endswith(" ") and match.group(2)):
                self.heard.append(match.group(1))

    def contains(self, text):
        if not os.path.exists(self.path):
            return False
        with open(self.path, encoding="utf-8", errors="replace") as log:
            return text in log.read()

    def mark(self):
        self.poll()
        return len(self.heard)

    def since(self, mark):
        self.poll()
        return self.heard[mark:]

    def tail(self, lines=40):
        if not os.path.exists(self.path):
            return "(no log)"
        with open(self.path, encoding="utf-8", errors="replace") as log:
            return "".join(log.readlines()[-lines:])

    def wait_quiet(self, quiet=0.7, timeout=SPEECH_TIMEOUT):
        """Waits until Orca has said nothing new for a while: what a focus change brings."""
        deadline = time.monotonic() + timeout
        count, since = self.mark(), time.monotonic()
        while time.monotonic() < deadline and time.monotonic() - since < quiet:
            time.sleep(0.05)
            if self.mark() != count:
                count, since = self.mark(), time.monotonic()

    def wait_for(self, what, mark, done, timeout=SPEECH_TIMEOUT):
        """Waits until the utterances since mark satisfy done; returns them."""
        deadline = time.monotonic() + timeout
        logged = self.read
        while True:
            said = self.since(mark)
            if done(said):
                return said
            if self.orca.poll() is not None:
                raise RuntimeError("Orca ended with %s waiting for %s; its log ends:\n%s"
                                   % (self.orca.returncode, what, self.tail()))
            if time.monotonic() > deadline:
                # Orca logs every key and event it handles: a log that stood still hangs.
                if self.read == logged:
                    raise RuntimeError("Orca hangs: nothing logged in %g s waiting for %s; its "
                                       "log ends:\n%s" % (timeout, what, self.tail()))
                return said
            time.sleep(0.05)


def copy_terminal(terminal, path):
    with open(path, "wb") as log:
        while True:
            try:
                chunk = os.read(terminal, 65536)
            except OSError:  # the other side closed
                break
            if not chunk:
                break
            log.write(chunk)
            log.flush()
    os.close(terminal)


def other_orcas():
    """Orca refuses to start while another Orca of the same user runs, anywhere."""
    found = subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "orca"],
                           capture_output=True, text=True)
    return found.stdout.split()


def start_orca(start, temp, log_path, env):
    """Starts Orca once no other Orca of this user runs (another run of this test, say),
    waiting for that one to end."""
    deadline = time.monotonic() + 90
    while True:
        while other_orcas():
            if time.monotonic() > deadline:
                raise RuntimeError("another Orca of this user keeps running: pid %s"
                                   % " ".join(other_orcas()))
            time.sleep(0.5)
        # Orca writes its debug log line by line only to a terminal: it gets one as its
        # stderr, which a thread copies to the log file.
        terminal, orca_side = pty.openpty()
        modes = termios.tcgetattr(orca_side)
        modes[1] &= ~termios.OPOST  # lines end in LF alone
        termios.tcsetattr(orca_side, termios.TCSANOW, modes)
        orca = start(["orca", "--disable", "speech", "--disable", "braille",
                      "--debug-file=/dev/stderr", "--user-prefs", os.path.join(temp, "orca")],
                     "orca.log", stdin=subprocess.DEVNULL, stderr=orca_side, environment=env)
        os.close(orca_side)
        copier = threading.Thread(target=copy_terminal, args=(terminal, log_path), daemon=True)
        copier.start()
        # Past its check for other Orcas, it logs that it launches.
        log = OrcaLog(log_path, orca)
        wait_until("Orca to launch", lambda: orca.poll() is not None
                   or log.contains("INFO: About to launch Orca."), 30)
        if orca.poll() is None:
            return orca
        with open(os.path.join(temp, "orca.log"), errors="replace") as said:
            if "Another screen reader process is already running" not in said.read():
                return orca  # ended for a reason of its own, which its log tells
        copier.join(5)
        # Two that start at once both give way: each waits a while of its own.
        time.sleep(random.uniform(0.2, 2))


def run(program):
    temp = tempfile.mkdtemp(prefix="corvalen-orca-")
    desktop = Desktop(temp)
    documents = os.path.join(temp, "documents")
    os.makedirs(documents)
    home = os.path.join(temp, "home")
    os.makedirs(home)
    env = dict(desktop.env, HOME=home, GSETTINGS_BACKEND="memory", LANG="ru_RU.UTF-8",
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb", QT_ACCESSIBILITY="1")
    env.pop("LC_CTYPE", None)
    processes = []

    def start(command, log_name, stderr=subprocess.STDOUT, environment=None, **kwargs):
        log = open(os.path.join(temp, log_name), "w")
        process = subprocess.Popen(command, env=environment or env, stdout=log, stderr=stderr,
                                   start_new_session=True, **kwargs)
        processes.append(process)
        return process

    orca_log = None
    program_process = None
    try:
        start([BUS_LAUNCHER, "--launch-immediately"], "bus.log")
        # Orca's own words in English, the program's in Russian.
        orca_env = dict(env, LANG="C.UTF-8")
        log_path = os.path.join(temp, "orca-debug.log")
        orca = start_orca(start, temp, log_path, orca_env)
        orca_log = OrcaLog(log_path, orca)
        # Orca listens once it starts its registry loop.
        try:
            wait_until("Orca to start", lambda: orca.poll() is not None
                       or orca_log.contains("ORCA: Starting ATSPI registry."), 30)
        except TimeoutError:
            raise RuntimeError("Orca did not start; its log ends:\n" + orca_log.tail())
        if orca.poll() is not None:
            raise RuntimeError("Orca ended with %d; its log ends:\n%s"
                               % (orca.returncode, orca_log.tail()))

        def step(what, keys=(), typed=None, expect=None):
            """Presses keys, then checks what Orca says: the next utterance, equal to expect (a
            string), or utterances among which each of expect's (a list); or waits for the next
            utterance (None)."""
            mark = orca_log.mark()
            if typed is not None:
                desktop.type(typed)
            if keys:
                desktop.key(*keys)
            if expect is None:
                said = orca_log.wait_for(what, mark, lambda said: said)
                ok = True
            elif isinstance(expect, str):
                said = orca_log.wait_for(what, mark, lambda said: said)
                ok = said[:1] == [expect]
            else:
                said = orca_log.wait_for(
                    what, mark, lambda said: all(part in said for part in expect))
                ok = all(part in said for part in expect)
            print("%s: Orca says %r" % (what, said), flush=True)
            check(ok, "%s: Orca says %r, not %r" % (what, said, expect))
            return said

        mark = orca_log.mark()
        program_process = start([program], "program.log", cwd=documents)
        said = orca_log.wait_for("the window", mark,
                                 lambda said: "Corvalen 1.0 frame." in said and "text." in said)
        print("the window opens: Orca says %r" % said, flush=True)
        check(said[:2] == ["Corvalen 1.0 frame.", "text."],
              "the window opens: Orca says %r, not its title and the text area" % said)

        app = program_on_bus(program_process.pid)
        frame = wait_until("the main window", lambda: showing_window(app, "frame"))
        area = [a for a in descendants(frame) if role(a) == "text"][0]

        # Lines are read whole, words as Ctrl+Right passes over them, characters one by one.
        desktop.type("Hello world")
        desktop.key("Return")
        desktop.type("Second line here")
        wait_until("the typed text", lambda: text_of(area) == "Hello world\nSecond line here")
        step("Ctrl+Home", ["ctrl+Home"], expect="Hello world")
        step("Down", ["Down"], expect="Second line here")
        step("Up", ["Up"], expect="Hello world")
        step("Ctrl+Right", ["ctrl+Right"], expect="Hello")
        step("Ctrl+Right again", ["ctrl+Right"], expect="world")
        step("Ctrl+Left", ["ctrl+Left"], expect="world")
        step("Home", ["Home"], expect="H")
        step("Right", ["Right"], expect="e")
        step("Right again", ["Right"], expect="l")
        step("Left", ["Left"], expect="e")
        step("End", ["ctrl+End"], expect="Second line here")

        # The About box: its title, its texts of three words or more (Orca leaves shorter ones
        # out of a dialog, as labels of other controls) and its button.
        step("the About box", ["F1"],
             expect=["Corvalen 1.0 dialog The Corvalen team The Corvalen project.",
                     "OK push button."])
        step("closing the About box", ["Return"], expect=["Corvalen 1.0 frame."])

        # An error box reads its message.
        missing = os.path.join(documents, "missing.txt")
        step("the open dialog", ["ctrl+o"], expect=["Open File dialog."])
        desktop.key("ctrl+a")
        step("a missing file opened", ["Return"], typed=missing,
             expect=["alert Cannot open file %s." % missing])
        step("closing the error box", ["Return"], expect=["Corvalen 1.0 frame."])

        # Save As reads its title and the name it offers, whole.
        step("the Save As dialog", ["ctrl+w"], expect=["Save As dialog.", "untitled.txt selected."])
        step("closing the Save As dialog", ["Escape"], expect=["Corvalen 1.0 frame."])

        # A paragraph wider than the window is read row by row as it is wrapped: each row
        # whole, the next one going on where it ended.
        words = ["w%04d" % i for i in range(1, 121)]
        text = " ".join(words) + "\nend"
        # Through the clipboard: xclip owns it until the X server ends.
        clip = subprocess.Popen(["xclip", "-selection", "clipboard"], env=env,
                                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        clip.communicate(text.encode(), timeout=TIMEOUT)
        desktop.key("ctrl+a")
        desktop.key("ctrl+v")
        wait_until("the paragraph in the text area", lambda: text_of(area) == text)
        orca_log.wait_quiet()
        rows = []
        for key in ("ctrl+Home", "Down", "Down"):
            said = step("%s in the paragraph" % key, [key])
            rows.append(said[0].split() if said else [])
        step("Ctrl+End after the paragraph", ["ctrl+End"], expect="end")
        read = [word for row in rows for word in row]
        check(all(rows) and read == words[:len(read)] and len(rows[0]) < len(words),
              "the wrapped paragraph is read as %r" % rows)
        print("--- all Orca said:\n" + "\n".join(orca_log.since(0)), flush=True)
    finally:
        if failures and orca_log:
            print("--- the end of Orca's log:\n" + orca_log.tail(), flush=True)
            # The whole log, to follow the events Orca got and what it made of them.
            kept = os.path.abspath("tst_e2e_orca-orca.log")
            try:
                shutil.copy(orca_log.path, kept)
                print("--- Orca's whole log: " + kept, flush=True)
            except OSError as error:
                print("--- Orca's whole log not kept: %s" % error, flush=True)
        for process in reversed(processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
        desktop.stop()
        if failures and program_process is not None:
            print(open(os.path.join(temp, "program.log")).read(), flush=True)
        shutil.rmtree(temp, ignore_errors=True)


def main():
    # The accessibility bus is started on the session bus at once (see run).
    return main_on_own_bus(run, os.path.abspath(__file__), BUS_MARK, tools=("orca",))


if __name__ == "__main__":
    sys.exit(main())
