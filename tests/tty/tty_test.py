#!/usr/bin/python3
"""End-to-end tests of the alert on a terminal: the real program runs in a
tmux pane of a private tmux server with no display (tests/harness); the test
reads the screen and sends keys. Each case is a ctest test of its own. How
the alert ends without an answer (signals, hang-ups, no terminal at all) is
tested in tests/hostile.

    tty_test.py WEXEL CASE    runs one case
    tty_test.py --list        names the cases
"""
import os
import re
import shutil
import subprocess
import tempfile
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import suite  # noqa: E402
from harness.pane import TIMEOUT, Pane, clean_env  # noqa: E402
from harness.result import check_result  # noqa: E402
from harness.waiting import POLL, Failure, check  # noqa: E402

# Escape must act well before the half second and more that a terminal
# library's default delay takes.
ESCAPE_LIMIT = 0.4
ESCAPE_TRIES = 3


def expect_result(pane, rc, out):
    """The command ended with status rc, printed out and nothing on stderr."""
    status, got_out, got_err = pane.result()
    problems = check_result([], status, got_out, got_err, status=rc, stdout=out)
    check(not problems, "; ".join(problems))


def lines_with(screen, text):
    return [line for line in screen.splitlines() if text in line]


# --- cases ---

def case_screen(wexel):
    """Title, icon, message, labels, the default marked, the field below the message."""
    cases = [
        (["--warning", "Disk almost full", "Ignore", "Later", "Clean"],
         ["wexel", "/!\\", "Disk almost full", "< Ignore >", "< Later >", "<< Clean >>"], None),
        (["--textcontrol", "naïve 日本", "--stop", "Name it", "Cancel", "OK"],
         ["wexel", "(X)", "Name it", "[naïve 日本", "< Cancel >", "<< OK >>"], "Name it"),
    ]
    for args, shown, above_field in cases:
        with Pane(wexel, args) as pane:
            screen = pane.wait_for(shown[-1])
            for text in shown:
                check(text in screen, f"{text!r} is not on the screen:\n{screen}")
            rows = screen.splitlines()
            title_row = next(i for i, r in enumerate(rows) if "wexel" in r)
            check("┌" in rows[title_row] or "+" in rows[title_row], f"the title is not on the box:\n{screen}")
            if above_field:
                message_row = next(i for i, r in enumerate(rows) if above_field in r)
                field_row = next(i for i, r in enumerate(rows) if "[naïve" in r)
                buttons_row = next(i for i, r in enumerate(rows) if "<< OK >>" in r)
                check(message_row < field_row < buttons_row, f"the field is not between message and buttons:\n{screen}")
            pane.keys("Escape")
            pane.result()


def case_colours(wexel):
    """The icon has a colour from the terminal's palette, none with NO_COLOR; the focused button is reversed."""
    foreground = re.compile(r"\x1b\[3[0-7]m")
    for env, coloured in [("", True), ("NO_COLOR=1", False)]:
        with Pane(wexel, ["--stop", "Colour?", "A", "B"], env=env) as pane:
            pane.wait_for("<< B >>")
            screen = pane.tmux("capture-pane", "-e", "-p", "-t", "t")
            check(("\x1b[31m(X)" in screen) == coloured, f"the stop icon is {'not ' if coloured else ''}red:\n{screen!r}")
            check(bool(foreground.search(screen)) == coloured, f"colours with {env or 'no NO_COLOR'}:\n{screen!r}")
            check(re.search(r"\x1b\[[0-9;]*7m<< B >>", screen), f"the focused button is not reversed:\n{screen!r}")
            pane.keys("Escape")
            pane.result()


def case_buttons(wexel):
    """Each of three buttons is reached with the keys and pressed."""
    cases = [
        ([], b"Clean\n", 2),
        (["Left"], b"Later\n", 1),
        (["Left", "Left"], b"Ignore\n", 0),
        (["Left", "Left", "Left", "Right"], b"Later\n", 1),
        (["Tab"], b"Ignore\n", 0),
        (["BTab"], b"Later\n", 1),
        (["Left", "lit: "], b"Later\n", 1),
    ]
    for keys, out, rc in cases:
        with Pane(wexel, ["--warning", "Disk almost full", "Ignore", "Later", "Clean"]) as pane:
            pane.wait_for("<< Clean >>")
            pane.keys(*keys)
            if not keys or keys[-1] != "lit: ":
                pane.keys("Enter")
            expect_result(pane, rc, out)


def case_field(wexel):
    """The field edits UTF-8 text; untouched, its bytes come back exactly."""
    cases = [
        ("a\udcffb", ["Enter"], "Yes\ta\udcffb\n", 1),
        ("naïve", ["End", "BSpace", "Left", "Left", "BSpace", "Home", "lit:日本", "End", "lit:e\u0301", "Enter"],
         "Yes\t日本nïve\u0301\n", 1),
        ("abc", ["Home", "DC", "End", "lit:ü", "C-u", "lit:x", "Tab", "Enter"], "No\tx\n", 0),
        ("", ["lit:e\u0301", "BSpace", "lit:中", "Right", "Enter"], "No\t中\n", 0),
    ]
    for default, keys, out, rc in cases:
        with Pane(wexel, ["--textcontrol", default, "Your name?", "No", "Yes"]) as pane:
            pane.wait_for("<< Yes >>")
            pane.keys(*keys)
            expect_result(pane, rc, out.encode("utf-8", "surrogateescape"))


def case_paste(wexel):
    """A bracketed paste goes into the field whole, its newline included."""
    with Pane(wexel, ["--textcontrol", "x ", "Paste here", "No", "Yes"]) as pane:
        pane.wait_for("<< Yes >>")
        pane.tmux("set-buffer", "one\ntwo")
        pane.tmux("paste-buffer", "-p", "-t", "t")
        pane.wait_for("x one two")
        pane.keys("Enter")
        expect_result(pane, 1, b"Yes\tx one two\n")


def case_escape(wexel):
    """Escape chooses button 0 at once, not after a delay."""
    fastest = None
    for _ in range(ESCAPE_TRIES):
        with Pane(wexel, ["Really?", "Cancel", "Go"]) as pane:
            pane.wait_for("<< Go >>")
            start = time.monotonic()
            pane.keys("Escape")
            while pane.file("rc") is None and time.monotonic() - start < TIMEOUT:
                time.sleep(POLL / 4)
            elapsed = time.monotonic() - start
            expect_result(pane, 0, b"Cancel\n")
        fastest = elapsed if fastest is None else min(fastest, elapsed)
        if fastest < ESCAPE_LIMIT:
            return
    raise Failure(f"Escape took {fastest:.3f} s at best")


HOSTILE = ("Title\x1b]2;PWNED\x07 Icon\x1b]0;PWNED\x1b\\ Clip\x1b]52;c;UFdORUQ=\x07 "
           "Clear\x1b[2J\x1b[H Reset\x1bc Alt\x1b[?1049l C1\u009b31m Bell\x07 CR\r BS\b DEL\x7f Bad\udcff end")


def case_safety(wexel):
    """Escape sequences in a message are shown, not obeyed."""
    with Pane(wexel, [HOSTILE, "OK"]) as pane:
        screen = pane.wait_for("end")
        for shown in ["^[]2;PWNED^G", "^[[2J^[[H", "^[c", "\\u009b31m", "CR^M", "BS^H", "DEL^?", "Bad\ufffd", "<< OK >>"]:
            check(shown in screen, f"{shown!r} is not shown:\n{screen}")
        check("PWNED" not in pane.format("#{pane_title}"), "the message set the pane title")
        check(pane.format("#{alternate_on}") == "1", "the message left the alternate screen")
        pane.keys("Enter")
        expect_result(pane, 0, b"OK\n")
        screen = pane.wait_for("BEFORE-MARKER")
        check("PWNED" not in pane.format("#{pane_title}"), "the message set the pane title")
        check(pane.tmux("list-buffers") == "", "the message set the clipboard")
        check(pane.format("#{alternate_on} #{cursor_flag} #{mouse_any_flag}") == "0 1 0",
              "the terminal's modes were not restored")


def case_line_mode(wexel):
    """With TERM=dumb, plain lines and prompts that read the choice and the text."""
    cases = [
        (["--warning", "Disk almost full", "Ignore", "Clean"], ["0) Ignore", "1) Clean (default)"],
         ["lit:9", "Enter", "lit:Ignore", "Enter"], b"Ignore\n", 0),
        (["--textcontrol", "def", "Name?", "A", "B"], ["Text [def]:"], ["lit:hällo 日本", "Enter", "Enter"],
         "B\thällo 日本\n".encode(), 1),
        (["--textcontrol", "def", "Name?", "A", "B"], ["Text [def]:"], ["Enter", "lit:0", "Enter"], b"A\tdef\n", 0),
    ]
    for args, shown, keys, out, rc in cases:
        with Pane(wexel, args, env="TERM=dumb") as pane:
            screen = pane.wait_for(shown[-1])
            for text in shown:
                check(text in screen, f"{text!r} is not on the screen:\n{screen}")
            check("┌" not in screen, f"a box was drawn on a dumb terminal:\n{screen}")
            pane.keys(*keys)
            expect_result(pane, rc, out)


def case_capture(wexel):
    """The answer can be captured, piped and kept apart from stderr while the alert draws."""
    cases = [
        ('answer=$(WEXEL); status=$?; printf "%s" "$answer" > out; exit $status', b"Clean"),
        ("WEXEL 2>/dev/null | tee log > out; exit ${PIPESTATUS[0]}", b"Clean\n"),
    ]
    for command, out in cases:
        with Pane(wexel, ["--warning", "Disk almost full", "Ignore", "Clean"], command=f"( {command} )") as pane:
            pane.wait_for("<< Clean >>")
            pane.keys("Enter")
            got = pane.result()
            check(got[:2] == (1, out), f"expected exit 1 and {out!r}, got {got}")
            if "tee" in command:
                check(pane.file("log") == out, "tee saw something else")


def case_resize_scroll(wexel):
    """A long message scrolls; a resized terminal gets the alert laid out again."""
    message = "\n".join(f"line {n:02}" for n in range(1, 41))
    with Pane(wexel, [message, "OK"]) as pane:
        screen = pane.wait_for("line 01")
        check("line 40" not in screen, "the whole message fits, nothing to scroll")
        pane.keys("NPage", "NPage", "NPage")
        pane.wait_for("line 40")
        pane.wait_for("line 01", gone=True)
        pane.keys("Home")
        pane.wait_for("line 01")
        pane.tmux("resize-window", "-t", "t", "-x", "40", "-y", "12")
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            rows = pane.screen().splitlines()
            if len(rows) == 12 and any("<< OK >>" in r for r in rows) and any("wexel" in r for r in rows):
                break
            time.sleep(POLL)
        else:
            raise Failure(f"not laid out again:\n{pane.screen()}")
        pane.keys("Enter")
        expect_result(pane, 0, b"OK\n")


def case_mouse(wexel):
    """A click on a button presses it."""
    with Pane(wexel, ["Click one", "Alpha", "Beta", "Gamma"]) as pane:
        screen = pane.wait_for("<< Gamma >>")
        row = next(i for i, r in enumerate(screen.splitlines()) if "< Alpha >" in r)
        column = screen.splitlines()[row].index("< Alpha >") + 2
        for button in (0, 3):  # press, release: xterm's report, coordinates from 1 and offset by 32
            pane.tmux("send-keys", "-t", "t", "-H", "1b", "5b", "4d", f"{32 + button:02x}",
                      f"{33 + column:02x}", f"{33 + row:02x}")
        expect_result(pane, 0, b"Alpha\n")


# --- keys as a terminal sends them: escape sequences, split ones, screen, small screens ---

import fcntl  # noqa: E402
import select  # noqa: E402
import struct  # noqa: E402
import termios  # noqa: E402

# Locally Escape answers within this; over a remote link only once the rest
# of a sequence has had time to come, yet well within the limit after it.
LOCAL_ESCAPE_LIMIT = 0.05
REMOTE_ESCAPE_LIMIT = 1.0
# Apart by this, the bytes of an arrow are still one key over a remote link.
SPLIT_GAP = 0.06
# GNU screen holds a lone Escape for its maptimeout, 300 ms by default.
SCREEN_MAPTIMEOUT = 0.3
SCREEN_SLACK = 0.15
# Held till the next key, an Escape would still be waiting after this.
SCREEN_WAIT = 2.0
# With no answer this long after a key, the key answered nothing.
QUIET = 0.5


class PtyRun:
    """The program alone on a new pseudo-terminal, its controlling terminal."""

    def __init__(self, argv, env, stdout=subprocess.PIPE):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))

        def take_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.process = subprocess.Popen(argv, env=env, stdin=slave, stdout=stdout, stderr=subprocess.PIPE,
                                        preexec_fn=take_terminal)
        os.close(slave)
        self.shown = b""

    def drain(self, seconds):
        """Reads what is drawn for this long, so that drawing never blocks."""
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            if not select.select([self.master], [], [], left)[0]:
                return
            try:
                data = os.read(self.master, 65536)
            except OSError:
                data = b""
            if not data:
                time.sleep(left)
                return
            self.shown += data

    def wait_for(self, text):
        deadline = time.monotonic() + TIMEOUT
        while text not in self.shown:
            check(time.monotonic() < deadline and self.process.poll() is None, f"{text!r} never drawn: {self.shown!r}")
            self.drain(POLL)
        self.drain(POLL * 5)

    def write(self, data):
        os.write(self.master, data)

    def ended_within(self, seconds, done=None):
        """The time from now until the program (or done()) ended; None when it did not within seconds."""
        done = done or (lambda: self.process.poll() is not None)
        start = time.monotonic()
        while not done():
            if time.monotonic() - start > seconds:
                return None
            self.drain(POLL / 20)
        return time.monotonic() - start

    def result(self):
        out, err = self.process.communicate(timeout=TIMEOUT)
        return self.process.returncode, out, err

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.communicate()
        os.close(self.master)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def pty_env(**extra):
    env = {k: v for k, v in clean_env().items() if k not in ("SSH_CONNECTION", "SSH_TTY", "SSH_CLIENT", "STY")}
    env["TERM"] = "xterm-256color"
    env.update(extra)
    return env


def case_unused_keys(wexel):
    """Keys the alert does not use, unknown sequences among them, answer nothing; Enter still does."""
    keys = [
        ("Home, which xterm-256color does not define", "1b 5b 31 7e"),
        ("End, which xterm-256color does not define", "1b 5b 34 7e"),
        ("Alt+y", "1b 79"),
        ("F1", "1b 4f 50"),
        ("F5", "1b 5b 31 35 7e"),
        ("F13", "1b 5b 32 35 7e"),
        ("Ctrl-Left", "1b 5b 31 3b 35 44"),
        ("an unknown sequence", "1b 5b 31 3b 32 3b 33 7a"),
    ]
    with Pane(wexel, ["Really?", "Cancel", "Go"], env="TERM=xterm-256color") as pane:
        pane.wait_for("<< Go >>")
        for name, hex_bytes in keys:
            pane.tmux("send-keys", "-t", "t", "-H", *hex_bytes.split())
            time.sleep(QUIET / len(keys))
            if pane.file("rc") is not None:
                raise Failure(f"{name} answered the alert: {pane.result()}")
        time.sleep(QUIET)
        if pane.file("rc") is not None:
            raise Failure(f"a key answered the alert: {pane.result()}")
        pane.keys("Enter")
        expect_result(pane, 1, b"Go\n")


def case_escape_wait(wexel):
    """Escape answers quickly here; over a remote link an arrow split in two answers nothing and Escape answers later."""
    cases = [
        ("here", {}, False, LOCAL_ESCAPE_LIMIT),
        ("SSH_CONNECTION", {"SSH_CONNECTION": "127.0.0.1 40000 127.0.0.1 22"}, True, REMOTE_ESCAPE_LIMIT),
        ("SSH_TTY", {"SSH_TTY": "/dev/pts/0"}, True, REMOTE_ESCAPE_LIMIT),
    ]
    for name, extra, split_arrow, limit in cases:
        fastest = None
        for _ in range(ESCAPE_TRIES):
            with PtyRun([wexel, "Really?", "Cancel", "Go"], pty_env(**extra)) as run:
                run.wait_for(b"Go")
                if split_arrow:
                    run.write(b"\x1b")
                    run.drain(SPLIT_GAP)
                    run.write(b"[A")
                    if run.ended_within(QUIET) is not None:
                        raise Failure(f"{name}: an arrow split in two answered: {run.result()}")
                run.write(b"\x1b")
                elapsed = run.ended_within(TIMEOUT)
                check(elapsed is not None, f"{name}: Escape did not answer")
                got = run.result()
                check(got == (0, b"Cancel\n", b""), f"{name}: Escape gave {got}")
            fastest = elapsed if fastest is None else min(fastest, elapsed)
            if fastest < limit:
                break
        check(fastest < limit, f"{name}: Escape took {fastest:.3f} s at best, more than {limit} s")


def quit_screen(env):
    """Ends the sessions of a private SCREENDIR: one outlives its killed client, with the program in it."""
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        run = lambda *args: subprocess.run(["screen", *args], env=env, stdin=subprocess.DEVNULL, capture_output=True)
        if b"No Sockets found" in run("-ls").stdout:
            return
        run("-X", "quit")
        time.sleep(POLL * 5)


def case_screen_escape(wexel):
    """Inside GNU screen one Escape answers within screen's maptimeout, not at the next key."""
    check(shutil.which("screen"), "screen is missing: install scripts/packages/keys-tests.txt")
    fastest = None
    for _ in range(ESCAPE_TRIES):
        folder = tempfile.mkdtemp(prefix="wexel-screen-")
        out = os.path.join(folder, "out")
        env = pty_env(SCREENDIR=os.path.join(folder, "sockets"), OUT=out)
        try:
            with open(os.path.join(folder, "screenrc"), "w") as f:
                f.write("startup_message off\n")
            os.mkdir(env["SCREENDIR"], 0o700)
            command = ["screen", "-c", os.path.join(folder, "screenrc"), "sh", "-c",
                       '"$@" > "$OUT"; echo $? > "$OUT.rc"', "sh", wexel, "Really?", "Cancel", "Go"]
            with PtyRun(command, env, stdout=subprocess.DEVNULL) as run:
                run.wait_for(b"Go")
                run.write(b"\x1b")
                elapsed = run.ended_within(SCREEN_WAIT, lambda: os.path.exists(out + ".rc"))
                check(elapsed is not None, "one Escape did not answer inside screen")
                run.ended_within(TIMEOUT, lambda: os.path.getsize(out + ".rc") > 0)
                with open(out, "rb") as f, open(out + ".rc") as rc:
                    got = (rc.read().strip(), f.read())
                check(got == ("0", b"Cancel\n"), f"Escape inside screen gave {got}")
        finally:
            quit_screen(env)
            shutil.rmtree(folder, ignore_errors=True)
        fastest = elapsed if fastest is None else min(fastest, elapsed)
        if fastest < SCREEN_MAPTIMEOUT + SCREEN_SLACK:
            return
    raise Failure(f"Escape inside screen took {fastest:.3f} s at best")


def case_small_screens(wexel):
    """Buttons that do not fit side by side are stacked; the default and the focused one stay in view."""
    two = ["--warning", "Disk almost full", "Ignore", "Clean"]
    three = ["Save changes?", "Discard", "Cancel", "Save"]
    cases = [
        (20, 6, two, [], ["< Ignore >", "<< Clean >>"], 1, b"Clean\n"),
        (20, 6, two, ["Tab"], ["< Ignore >", "<< Clean >>"], 0, b"Ignore\n"),
        (10, 3, two, [], ["<< Cle\u2026 >>"], 1, b"Clean\n"),
        (10, 3, three, ["Tab"], ["< Disca\u2026 >", "<< Save >>"], 0, b"Discard\n"),
    ]
    for width, height, args, keys, shown, rc, out in cases:
        with Pane(wexel, args, width=width, height=height) as pane:
            pane.wait_for(shown[-1])
            pane.keys(*keys)
            time.sleep(QUIET / 5)
            screen = pane.screen()
            for text in shown:
                check(text in screen, f"{width}x{height} {keys}: {text!r} is not on the screen:\n{screen}")
            pane.keys("Enter")
            expect_result(pane, rc, out)


def terminal_case(function):
    def run(context):
        function(context.wexel)
        return []
    return suite.Case(function.__name__[len("case_"):], suite.TERMINAL, run, slug=function.__name__[len("case_"):])


SUITE = [terminal_case(function) for name, function in list(globals().items()) if name.startswith("case_")]

if __name__ == "__main__":
    sys.exit(suite.main(__doc__, SUITE))
