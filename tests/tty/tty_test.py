#!/usr/bin/python3
"""End-to-end tests of the alert on a terminal: the real program runs in a
tmux pane of a private tmux server with no display (tests/harness); the test
reads the screen and sends keys. Each case is a ctest test of its own. How
the alert ends without an answer (signals, hang-ups, no terminal at all) is
tested in tests/hostile.

    tty_test.py WEXEL CASE    runs one case
    tty_test.py --list        names the cases
"""
import fcntl
import os
import pty
import re
import select
import shlex
import signal
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import suite  # noqa: E402
from harness.locales import PrivateLocales  # noqa: E402
from harness.pane import TIMEOUT, Pane, clean_env  # noqa: E402
from harness.result import check_result  # noqa: E402
from harness.waiting import POLL, Failure, check  # noqa: E402

# Escape must act well before the half second and more that a terminal
# library's default delay takes.
ESCAPE_LIMIT = 0.4
ESCAPE_TRIES = 3


# su, run by any user but root, asks for the password of the user it becomes.
SU_NEEDS_ROOT = "su nobody asks anyone else for nobody's password"


def needs_root(reason):
    """Marks a case that runs only as root, for the reason given."""
    def mark(function):
        function.root = reason
        return function
    return mark


def uses(*tools):
    """Marks a case that runs these programs beyond tmux."""
    def mark(function):
        function.tools = tools
        return function
    return mark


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
    """The type marks have a background of their own and a foreground that stands out on it in light and
    dark palettes, with sixteen colours and with eight; with NO_COLOR, or on a terminal without colours,
    they are bold in the terminal's colours."""
    marks = [("--info", "(i)"), ("--idea", "(*)"), ("--warning", "/!\\"), ("--stop", "(X)")]
    for env in ["", "TERM=xterm", "NO_COLOR=1", "TERM=vt100"]:
        for kind, glyph in marks:
            with Pane(wexel, [kind, "Colour?", "A", "B"], env=env) as pane:
                pane.wait_for("<< B >>")
                screen = pane.tmux("capture-pane", "-e", "-p", "-t", "t")
                params = mark_attributes(screen, glyph)
                check(re.search(r"\x1b\[[0-9;]*7m<< B >>", screen), f"the focused button is not reversed:\n{screen!r}")
                pane.keys("Escape")
                pane.result()
            if env in ("NO_COLOR=1", "TERM=vt100"):
                check(params == {1}, f"{kind} with {env}: the mark is not just bold: {params}")
                continue
            for name, (normal, bright) in PALETTES.items():
                fg, bg = colour_of(params, normal, bright, 30), colour_of(params, normal, bright, 40)
                check(fg and bg, f"{kind} {env}: no colours of its own: {params}")
                ratio = contrast(fg, bg)
                check(ratio >= MARK_CONTRAST, f"{kind} {env} in the {name} palette: contrast {ratio:.2f}:1")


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


# The pause after which the alert takes a key once typing has gone on from before it showed, with room for
# a busy machine; and how soon after its press a key must have answered.
QUIET_GAP = 1.5
ANSWER_LIMIT = 0.1
# A message as long as one argument can be, in one word.
LONGEST_ARGUMENT = 128 * 1024 - 1  # and its closing NUL


def type_until(pane, keys, interval, until):
    """Sends keys over and over, one every interval seconds, until until() holds; False if the command ended."""
    while not until():
        for key in keys:
            pane.keys(key)
            time.sleep(interval)
        if pane.file("rc") is not None:
            return False
    return True


# Typed before the alert shows, or on from before it while it appears: what is typed, how often it is typed
# again until the alert has shown for a while (None: only before it), and whether on a dumb terminal.
TYPED_AHEAD = {
    "enter": (["Enter"], None, False),
    "text": (["lit:x y "], None, False),
    "typing_on": (["lit:a", "lit: ", "Enter"], 0.12, False),
    "held_key": (["Enter"], 0.03, False),  # the terminal repeats a key held down
    "line_mode_enter": (["Enter"], None, True),
    "line_mode_typing_on": (["lit:1", "Enter"], 0.12, True),
}


def typeahead_case(label, keys, interval, dumb):
    def case(wexel):
        """Keys typed before the alert shows, or on from before it while it appears, answer nothing;
        a key after a pause does."""
        shown = "Button 0-1 [1]:" if dumb else "<< Clean >>"
        env = "TERM=dumb" if dumb else ""
        with Pane(wexel, ["--warning", "Disk almost full", "Ignore", "Clean"],
                  command=f"sleep 1; {env} WEXEL > out 2> err") as pane:
            pane.wait_for("BEFORE-MARKER")
            pane.keys(*keys)
            if interval:
                since = []
                alive = type_until(pane, keys, interval,
                                   lambda: shown in pane.screen() and (since or since.append(time.monotonic()))
                                   and time.monotonic() - since[0] > 1.0)
            else:
                pane.wait_for(shown)
                time.sleep(0.5)
                alive = pane.file("rc") is None
            if not alive:
                raise Failure(f"answered {pane.result()} before anyone could read it")
            time.sleep(QUIET_GAP)
            pane.keys(*(["lit:0", "Enter"] if dumb else ["Tab", "Enter"]))
            expect_result(pane, 0, b"Ignore\n")
    case.__name__ = f"case_typeahead_{label}"
    return case


for _label, _row in TYPED_AHEAD.items():
    globals()[f"case_typeahead_{_label}"] = typeahead_case(_label, *_row)


def case_answers_at_once(wexel):
    """With nothing typed before, a key answers at once, as soon as the alert shows or later; a message as
    long as an argument can be, without a space in it, is answered as soon."""
    cases = [  # the message, how long after it shows the key comes
        ("Disk almost full", 0.0),
        ("Disk almost full", 0.8),
        ("x" * LONGEST_ARGUMENT, 0.0),
    ]
    for message, after, in cases:
        with Pane(wexel, ["--warning", message, "Ignore", "Clean"]) as pane:
            pane.wait_for("<< Clean >>")
            time.sleep(after)
            pressed = time.time()
            pane.keys("Enter")
            expect_result(pane, 1, b"Clean\n")
            took = os.stat(os.path.join(pane.dir, "rc")).st_mtime - pressed
            check(took < ANSWER_LIMIT, f"{len(message)} bytes, {after} s on: answered {took:.3f} s after the key")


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


@uses("screen")
def case_screen_escape(wexel):
    """Inside GNU screen one Escape answers within screen's maptimeout, not at the next key."""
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
        (10, 3, two, [], ["<<Clean>>"], 1, b"Clean\n"),
        (10, 3, three, ["Tab"], ["<Discard>", "<< Save >>"], 0, b"Discard\n"),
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


# --- the contexts a terminal is reached in: colours, line mode, no controlling terminal, turns, charsets ---

# The eight colours and their bright forms in two common defaults: xterm's (a
# white background) and the VGA palette that VTE terminals such as lxterminal
# start with (a black one).
PALETTES = {
    "xterm": (["000000", "cd0000", "00cd00", "cdcd00", "0000ee", "cd00cd", "00cdcd", "e5e5e5"],
              ["7f7f7f", "ff0000", "00ff00", "ffff00", "5c5cff", "ff00ff", "00ffff", "ffffff"]),
    "vga": (["000000", "aa0000", "00aa00", "aa5500", "0000aa", "aa00aa", "00aaaa", "aaaaaa"],
            ["555555", "ff5555", "55ff55", "ffff55", "5555ff", "ff55ff", "55ffff", "ffffff"]),
}


# A mark is a symbol beside the message: 3:1 is what symbols need to be made
# out. With eight colours the warning's black on VGA brown is 4.0:1 and the
# stop's white on red 3.3:1 where bold is not bright.
MARK_CONTRAST = 3.0


def luminance(hex_rgb):
    def channel(c):
        c /= 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (int(hex_rgb[i:i + 2], 16) for i in (0, 2, 4))
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b)


def contrast(a, b):
    high, low = sorted((luminance(a), luminance(b)), reverse=True)
    return (high + 0.05) / (low + 0.05)


def mark_attributes(screen, glyph):
    """The SGR parameters in force where the mark is drawn, from capture-pane -e."""
    line = next(ln for ln in screen.splitlines() if glyph in ln)
    before = line[:line.index(glyph)]
    params = set()
    for m in re.finditer(r"\x1b\[([0-9;]*)m", before):
        codes = m.group(1).split(";") if m.group(1) else ["0"]
        for code in codes:
            if code == "0":
                params.clear()
            else:
                params.add(int(code))
    return params


def colour_of(params, normal, bright, base):
    """The colour SGR parameters set from base (30 for the foreground, 40 for the background), or None."""
    for p in params:
        if base <= p <= base + 7:
            return (bright if base == 30 and 1 in params else normal)[p - base]
        if base + 60 <= p <= base + 67:
            return bright[p - base - 60]
    return None


def case_line_mode_invalid(wexel):
    """In plain lines an answer that is no button is told in one line what is accepted, then asked again; in
    the locale's language, where the program has it, and in English elsewhere."""
    languages = [  # locale, the kind, the default's mark, the prompt, the hint
        (None, "warning", "(default)", "Button 0-1 [1]:",
         "Answer 0-1 or a button's name; an empty line chooses 1 (Clean)."),
        ("de_DE.UTF-8", "Warnung", "(Standard)", "Knopf 0-1 [1]:",
         "Antworten Sie mit 0-1 oder dem Namen eines Knopfes; eine leere Zeile wählt 1 (Clean)."),
        ("ar_EG.UTF-8", "تحذير", "(افتراضي)", "الزر 0-1 [1]:", "أجب بـ 0-1 أو باسم زر؛ السطر الفارغ يختار 1 (Clean)."),
    ]
    with PrivateLocales(*[lang for lang, *_ in languages if lang]) as locales:
        for lang, kind, mark, prompt, hint in languages:
            env = f"LANG={lang} LC_ALL={lang} LOCPATH={shlex.quote(locales)} TERM=dumb" if lang else "TERM=dumb"
            # Wide enough for the longest hint on one line.
            with Pane(wexel, ["--warning", "Disk almost full", "Ignore", "Clean"], env=env, width=120) as pane:
                screen = pane.wait_for(prompt)
                lines = screen.splitlines()
                check(lines[1:2] == [f"wexel ({kind})"], f"{lang}: the kind is not named:\n{screen}")
                check(f"  1) Clean {mark}" in lines, f"{lang}: the default is not marked:\n{screen}")
                pane.keys("lit:maybe", "Enter")
                screen = pane.wait_for(f"{prompt} maybe")
                after = screen[screen.index(f"{prompt} maybe"):].rstrip().splitlines()[1:]
                check(after == [hint, prompt], f"{lang}: not told what is accepted:\n{screen}")
                pane.keys("lit:Ignore", "Enter")
                expect_result(pane, 0, b"Ignore\n")


class CopyForNobody:
    """The program copied where the user nobody can run it, wherever the build is."""

    def __init__(self, wexel):
        self.dir = tempfile.mkdtemp(prefix="wexel-tty-bin-")
        os.chmod(self.dir, 0o755)
        self.path = os.path.join(self.dir, "wexel")
        shutil.copy(wexel, self.path)

    def __enter__(self):
        return self.path

    def __exit__(self, *exc):
        shutil.rmtree(self.dir, ignore_errors=True)


def no_controlling_terminal(wexel, rows):
    """Runs each (command, what it shows, key, expected result) in a pane of its own; the terminal is left
    as it was found."""
    for command, shown, key, expected in rows:
        with Pane(wexel, [], command=command) as pane:
            pane.wait_for(shown)
            pane.keys(key)
            got = pane.result()
            check(got == expected, f"{command}, {key}: expected {expected}, got {got}")
            pane.wait_for("BEFORE-MARKER")
            check(pane.format("#{alternate_on}") == "0", f"{command}, {key}: the screen was not restored")
            check(pane.file("stty.before") == pane.file("stty.after"), f"{command}, {key}: stty -a changed")


def case_no_controlling_terminal(wexel):
    """Started in a session of its own with standard input on the terminal, the alert asks there."""
    line = f"{shlex.quote(wexel)} 'Overwrite it?' No Yes"
    setsid = f"setsid -w {line} > out 2> err"
    lines = f"setsid -w env TERM=dumb {line} > out 2> err"
    interrupted = (128 + signal.SIGINT, b"", b"")
    # Ctrl-C would interrupt the command that waits for the alert, not the alert.
    no_controlling_terminal(wexel, [(setsid, "<< Yes >>", "Enter", (1, b"Yes\n", b"")),
                                    (setsid, "<< Yes >>", "C-c", interrupted),
                                    (lines, "Button 0-1 [1]:", "C-c", interrupted)])


@needs_root(SU_NEEDS_ROOT)
def case_no_controlling_terminal_as_another_user(wexel):
    """Started by su as another user, in a session of its own on a terminal it does not own, the alert asks
    on standard input."""
    with CopyForNobody(wexel) as copy:
        line = f"{shlex.quote(copy)} 'Overwrite it?' No Yes"
        su = f"su nobody -s /bin/sh -c {shlex.quote(line)} > out 2> err"
        no_controlling_terminal(wexel, [(su, "<< Yes >>", "Enter", (1, b"Yes\n", b""))])


def answer_in_turn(wexel, names, starts):
    """Answers alerts started together as they show, checking that one shows at a time."""
    with Pane(wexel, [], command=starts + "wait") as pane:
        left = list(names)
        while left:
            deadline = time.monotonic() + TIMEOUT
            while time.monotonic() < deadline:
                screen = pane.screen()
                shown = [n for n in left if f"Alert {n}" in screen]
                if shown:
                    break
                time.sleep(POLL)
            check(len(shown) == 1, f"not one alert on the screen but {shown}:\n{screen}")
            n = shown[0]
            time.sleep(0.2)
            check(f"Alert {n}" in pane.screen() and not any(f"Alert {m}" in pane.screen() for m in left if m != n),
                  f"another alert drew over {n}:\n{pane.screen()}")
            pane.keys("Enter")
            deadline = time.monotonic() + TIMEOUT
            # The shell makes the file before it writes the status into it.
            while not pane.file(f"rc{n}") and time.monotonic() < deadline:
                time.sleep(POLL)
            got = (pane.file(f"rc{n}"), pane.file(f"out{n}"), pane.file(f"err{n}"))
            check(got == (b"1\n", f"{n}1\n".encode(), b""), f"alert {n} answered {got}")
            left.remove(n)
            check(all(pane.file(f"rc{m}") is None for m in left), f"Enter on {n} answered another too")
        check(pane.result()[0] == 0, "the script did not end")


def alerts_started_together(wexel, names, user=""):
    """A script that starts an alert for each name at once, as user when given, each writing out, err, rc."""
    alert = "{wexel} 'Alert {n}' {n}0 {n}1"
    if user:
        alert = f"su {user} -s /bin/sh -c {shlex.quote(alert)} <&3"
    return "exec 3<&0\n" + "".join(
        f"( {alert.format(wexel=shlex.quote(wexel), n=n)} > out{n} 2> err{n}; echo $? > rc{n} ) &\n" for n in names)


@needs_root(SU_NEEDS_ROOT)
def case_one_at_a_time_as_another_user(wexel):
    """Three alerts started at once by another user, whose alerts cannot open the terminal anew, show one
    after another; su starts them without a controlling terminal, so they are given it as standard input,
    which a script's background commands otherwise read from /dev/null."""
    names = "ABC"
    with CopyForNobody(wexel) as copy:
        answer_in_turn(wexel, names, alerts_started_together(copy, names, "nobody"))


def case_one_at_a_time(wexel):
    """Three alerts started at once on one terminal show one after another, each answer going to its own
    command; one that waits draws nothing and still ends by a signal."""
    answer_in_turn(wexel, "ABC", alerts_started_together(wexel, "ABC"))

    # The second alert waits; SIGTERM ends it there, and the first is still on the screen and answered.
    command = (f"{shlex.quote(wexel)} First A B > out1 & sleep 0.3; {shlex.quote(wexel)} Second C D > out2 & echo $! > waiting; "
               "wait %2; echo $? > rc2; wait %1")
    with Pane(wexel, [], command=command) as pane:
        pane.wait_for("First")
        deadline = time.monotonic() + TIMEOUT
        while not pane.file("waiting") and time.monotonic() < deadline:
            time.sleep(POLL)
        time.sleep(0.3)
        os.kill(int(pane.file("waiting")), signal.SIGTERM)
        deadline = time.monotonic() + TIMEOUT
        while not pane.file("rc2") and time.monotonic() < deadline:
            time.sleep(POLL)
        check(pane.file("rc2") == f"{128 + signal.SIGTERM}\n".encode(), f"the waiting alert ended {pane.file('rc2')}")
        check("Second" not in pane.screen() and "<< B >>" in pane.screen(), f"the screen changed:\n{pane.screen()}")
        pane.keys("Enter")
        got = pane.result()
        check(got[0] == 1 and pane.file("out1") == b"B\n" and pane.file("out2") == b"",
              f"the first alert gave {got}, {pane.file('out1')!r}")


LATIN1 = "de_DE.ISO-8859-1"


def case_right_to_left(wexel):
    """A right-to-left message, or one without letters in a right-to-left locale, mirrors the box: the mark
    right of the message, the lines and the field's text to the right, the default button at the left end;
    a left-to-right message keeps its layout in that locale too."""
    hebrew = "שלום עולם, האם לשמור את השינויים במסמך לפני הסגירה? שלום עולם, האם לשמור?"
    with PrivateLocales("he_IL.UTF-8") as locales:
        in_hebrew = f"LANG=he_IL.UTF-8 LC_ALL=he_IL.UTF-8 LOCPATH={shlex.quote(locales)}"
        cases = [("", hebrew, True), (in_hebrew, "1234?", True), (in_hebrew, "Disk almost full", False)]
        for env, message, mirrored in cases:
            with Pane(wexel, ["--warning", "--textcontrol", "ab", message, "Cancel", "Save"], env=env) as pane:
                screen = pane.wait_for("<< Save >>")
                rows = screen.splitlines()
                first = next(r for r in rows if "/!\\" in r)
                field = next(r for r in rows if "ab" in r and "[" in r)
                buttons = next(r for r in rows if "<< Save >>" in r)
                words = message.split()
                name = f"{message[:20]!r} {env.split()[0] if env else ''}"
                check((first.index("/!\\") > first.index(words[0])) == mirrored,
                      f"{name}: the mark is on the wrong side of the message:\n{screen}")
                check((buttons.index("<< Save >>") < buttons.index("< Cancel >")) == mirrored,
                      f"{name}: the default button is on the wrong end:\n{screen}")
                check((field.index("ab") > field.index("[") + 2) == mirrored,
                      f"{name}: the field's text is on the wrong side:\n{screen}")
                if mirrored and len(message) > 40:
                    # The wrapped lines end at the same column, beside the mark.
                    second = rows[rows.index(first) + 1]
                    ends = [len(r.rstrip(" │")) for r in (first.split("/!\\")[0], second)]
                    check(ends[0] == ends[1], f"{name}: the lines are not aligned to the right:\n{screen}")
                pane.keys("Enter")
                expect_result(pane, 1, b"Save\tab\n")


def on_pty(argv, env, keys, until, rows=24, columns=80):
    """Runs argv with a new pty as its controlling terminal, stdout a pipe; sends keys once the pty has
    shown until. Returns (exit status, stdout, every byte written to the pty)."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    read_out, write_out = os.pipe()

    def controlling():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    proc = subprocess.Popen(argv, env=env, stdin=slave, stdout=write_out, stderr=subprocess.DEVNULL,
                            preexec_fn=controlling)
    os.close(slave)
    os.close(write_out)
    shown, out = b"", b""
    sent = False
    open_fds = [master, read_out]
    deadline = time.monotonic() + TIMEOUT
    try:
        while open_fds and time.monotonic() < deadline:
            ready, _, _ = select.select(open_fds, [], [], POLL)
            for fd in ready:
                try:
                    data = os.read(fd, 65536)
                except OSError:  # the pty once the program has closed it
                    data = b""
                if not data:
                    open_fds.remove(fd)
                elif fd == master:
                    shown += data
                else:
                    out += data
            if not sent and until in shown:
                time.sleep(0.1)
                os.write(master, keys)
                sent = True
        if open_fds:
            proc.kill()
        return proc.wait(), out, shown
    finally:
        os.close(master)
        os.close(read_out)


def case_charsets(wexel):
    """What reaches the terminal is in the locale's character set, lines drawn with the terminal's own;
    C and POSIX keep UTF-8; the answer on stdout is the label's bytes as given, in every locale."""
    with PrivateLocales(LATIN1) as locales:
        message, label = "Überschreiben?", "Übernehmen"
        cases = [  # locale, the text's encoding, the terminal's
            ("C", "utf-8", "utf-8"),
            ("POSIX", "utf-8", "utf-8"),
            ("C.UTF-8", "utf-8", "utf-8"),
            (LATIN1, "latin-1", "latin-1"),
            (LATIN1, "utf-8", "latin-1"),
        ]
        for lang, given, terminal in cases:
            env = dict(clean_env(), LANG=lang, LC_ALL=lang, LOCPATH=locales, TERM="xterm-256color")
            argv = [wexel.encode(), b"--warning", message.encode(given), b"Nein", label.encode(given)]
            rc, out, shown = on_pty(argv, env, b"\r", "berschreiben?".encode())
            name = f"{lang} with {given} text"
            check(message.encode(terminal) in shown, f"{name}: the message is not shown in {terminal}: {shown!r}")
            check(b"?berschreiben" not in shown, f"{name}: a character became '?'")
            check(b"\x1b(0" in shown or terminal == "utf-8", f"{name}: the box is not drawn with the terminal's lines")
            check(b"\xe2\x94" not in shown or terminal == "utf-8", f"{name}: UTF-8 lines on a {terminal} terminal")
            check((rc, out) == (1, label.encode(given) + b"\n"), f"{name}: got {rc}, {out!r}")

        env = dict(clean_env(), LANG=LATIN1, LC_ALL=LATIN1, LOCPATH=locales, TERM="xterm-256color")
        # Typed in Latin-1, given back in it.
        rc, out, shown = on_pty([wexel, "--textcontrol", "", "Name?", "Nein", "Ja"], env, b"M\xfcller\r", b"Ja")
        check((rc, out) == (1, b"Ja\tM\xfcller\n"), f"the field gave {rc}, {out!r}")
        # A label cut to fit ends in what the set has for an ellipsis.
        rc, out, shown = on_pty([wexel, "Lang", "Ein sehr langer Knopf mit viel Text"], env, b"\r", b"wexel",
                                columns=24)
        check((rc, out) == (0, b"Ein sehr langer Knopf mit viel Text\n"), f"the cut button gave {rc}, {out!r}")
        check(b". >>" in shown and b"? >>" not in shown and b"\xe2\x80\xa6" not in shown,
              f"the cut label does not end in '.': {shown!r}")


def terminal_case(function):
    def run(context):
        function(context.wexel)
        return []
    name = function.__name__[len("case_"):]
    return suite.Case(name, suite.TERMINAL, run, slug=name, tools=getattr(function, "tools", ()),
                      root=getattr(function, "root", None))


SUITE = [terminal_case(function) for name, function in list(globals().items()) if name.startswith("case_")]

if __name__ == "__main__":
    sys.exit(suite.main(__doc__, SUITE))
