#!/usr/bin/python3
"""End-to-end tests of the alert on a terminal: the real program runs in a
tmux pane of a private tmux server with no display; the test reads the
screen and sends keys.

    tty_test.py WEXEL CASE    runs one case
    tty_test.py --list        names the cases
"""
import fcntl
import os
import pty
import re
import select
import shlex
import shutil
import signal
import subprocess
import struct
import sys
import tempfile
import termios
import time

TIMEOUT = 10.0
POLL = 0.02
# Escape must act well before the half second and more that a terminal
# library's default delay takes.
ESCAPE_LIMIT = 0.4
ESCAPE_TRIES = 3

TMUX_CONF = """\
set -g default-terminal tmux-256color
set -g set-clipboard on
set -g status off
"""

# Runs the command of a case in the pane; the shell stays alive through
# Ctrl-C and hang-ups so that it can record what happened, and the pane
# stays open to show the screen as the command left it.
SCRIPT = """\
trap 'true' INT HUP
echo $$ > pid
ulimit -c 0
printf 'BEFORE-MARKER\\n'
stty -a > stty.before
{command}
status=$?
stty -a > stty.after 2>/dev/null
echo $status > rc.tmp
mv rc.tmp rc
exec sleep 600
"""


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def clean_env():
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "TMUX", "NO_COLOR", "ESCDELAY")}
    env["LANG"] = env["LC_ALL"] = "C.UTF-8"
    return env


def quote(arg):
    return shlex.quote(arg)


class Pane:
    """A private tmux server with one pane that runs a command once."""

    def __init__(self, wexel, args, command=None, env="", width=80, height=24):
        self.dir = tempfile.mkdtemp(prefix="wexel-tty-")
        self.socket = os.path.join(self.dir, "tmux.sock")
        conf = os.path.join(self.dir, "tmux.conf")
        with open(conf, "w") as f:
            f.write(TMUX_CONF)
        line = " ".join(quote(a) for a in [wexel] + list(args))
        if command is None:
            command = f"{env} {line} > out 2> err"
        else:
            command = command.replace("WEXEL", line)
        with open(os.path.join(self.dir, "run.sh"), "wb") as f:
            f.write(SCRIPT.format(command=command).encode("utf-8", "surrogateescape"))
        self.tmux("-f", conf, "new-session", "-d", "-x", str(width), "-y", str(height), "-s", "t",
                  "-c", self.dir, "bash --norc --noprofile run.sh")

    def tmux(self, *args, check_rc=True):
        result = subprocess.run(["tmux", "-u", "-S", self.socket] + list(args), env=clean_env(),
                                stdin=subprocess.DEVNULL, capture_output=True)
        if check_rc and result.returncode != 0:
            raise Failure(f"tmux {' '.join(args)}: {result.stderr.decode(errors='replace')}")
        return result.stdout.decode("utf-8", "replace")

    def close(self):
        self.tmux("kill-server", check_rc=False)
        # The pane's shell outlives a hangup of its terminal, which kill-server can no longer reach.
        try:
            with open(os.path.join(self.dir, "pid")) as f:
                os.kill(int(f.read()), signal.SIGKILL)
        except (OSError, ValueError):
            pass
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "t")

    def format(self, fmt):
        return self.tmux("display-message", "-p", "-t", "t", fmt).strip()

    def wait_for(self, text, gone=False):
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            if (text in self.screen()) != gone:
                return self.screen()
            time.sleep(POLL)
        raise Failure(f"the screen never {'lost' if gone else 'showed'} {text!r}:\n{self.screen()}")

    def keys(self, *keys):
        for key in keys:
            if key.startswith("lit:"):
                self.tmux("send-keys", "-t", "t", "-l", key[4:])
            else:
                self.tmux("send-keys", "-t", "t", key)

    def file(self, name):
        path = os.path.join(self.dir, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def result(self):
        """(exit status, stdout, stderr) once the command has ended."""
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            rc = self.file("rc")
            if rc is not None:
                return int(rc), self.file("out"), self.file("err")
            time.sleep(POLL)
        raise Failure(f"the command never ended:\n{self.screen()}")


def expect_result(pane, rc, out, err=b""):
    got = pane.result()
    check(got == (rc, out, err), f"expected exit {rc}, stdout {out!r}, stderr {err!r}; got {got}")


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


def wexel_pid(pane):
    shell = pane.format("#{pane_pid}")
    with open(f"/proc/{shell}/task/{shell}/children") as f:
        return int(f.read().split()[0])


def case_signals(wexel):
    """Ctrl-C, SIGTERM, SIGQUIT and a hang-up restore the terminal and end the program by that signal."""
    cases = [
        ("Ctrl-C", lambda pane: pane.keys("C-c"), 128 + signal.SIGINT, True),
        ("SIGTERM", lambda pane: os.kill(wexel_pid(pane), signal.SIGTERM), 128 + signal.SIGTERM, True),
        ("SIGQUIT", lambda pane: os.kill(wexel_pid(pane), signal.SIGQUIT), 128 + signal.SIGQUIT, True),
        # The pane's terminal goes away, so there is no screen left to look at.
        ("hang-up", lambda pane: pane.tmux("respawn-pane", "-k", "-t", "t", "sleep 60"), 128 + signal.SIGHUP, False),
    ]
    for name, send, rc, screen_left in cases:
        with Pane(wexel, ["Interrupt me", "A", "B"]) as pane:
            pane.wait_for("<< B >>")
            send(pane)
            got = pane.result()
            check(got == (rc, b"", b""), f"{name}: expected exit {rc} and no output, got {got}")
            if not screen_left:
                continue
            pane.wait_for("BEFORE-MARKER")
            check(pane.file("stty.before") == pane.file("stty.after"), f"{name}: stty -a changed")
            check(pane.format("#{alternate_on} #{cursor_flag} #{mouse_any_flag}") == "0 1 0",
                  f"{name}: the screen was not restored")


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


def case_no_terminal(wexel):
    """No controlling terminal and no display: 127 and nothing printed."""
    result = subprocess.run([wexel, "Anybody there?", "A", "B"], env=clean_env(), start_new_session=True,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
    check((result.returncode, result.stdout, result.stderr) == (127, b"", b""),
          f"got {result.returncode}, {result.stdout!r}, {result.stderr!r}")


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


def case_line_mode_invalid(wexel):
    """In plain lines an answer that is no button is told in one line what is accepted, then asked again."""
    with Pane(wexel, ["--warning", "Disk almost full", "Ignore", "Clean"], env="TERM=dumb") as pane:
        screen = pane.wait_for("Button 0-1 [1]:")
        check(screen.splitlines()[1:2] == ["wexel (warning)"], f"the kind is not named:\n{screen}")
        pane.keys("lit:maybe", "Enter")
        screen = pane.wait_for("Button 0-1 [1]: maybe")
        after = screen[screen.index("Button 0-1 [1]: maybe"):].rstrip().splitlines()[1:]
        check(after == ["Answer 0-1 or a button's name; an empty line chooses 1 (Clean).", "Button 0-1 [1]:"],
              f"not told what is accepted:\n{screen}")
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


def case_no_controlling_terminal(wexel):
    """Started in a session of its own with standard input on the terminal, the alert asks there."""
    with CopyForNobody(wexel) as copy:
        line = f"{quote(copy)} 'Overwrite it?' No Yes"
        setsid = f"setsid -w {line} > out 2> err"
        su = f"su nobody -s /bin/sh -c {quote(line)} > out 2> err"
        lines = f"setsid -w env TERM=dumb {line} > out 2> err"
        interrupted = (128 + signal.SIGINT, b"", b"")
        # Ctrl-C would interrupt the command that waits for the alert, not the alert.
        for command, shown, key, expected in [(setsid, "<< Yes >>", "Enter", (1, b"Yes\n", b"")),
                                              (su, "<< Yes >>", "Enter", (1, b"Yes\n", b"")),
                                              (setsid, "<< Yes >>", "C-c", interrupted),
                                              (lines, "Button 0-1 [1]:", "C-c", interrupted)]:
            with Pane(wexel, [], command=command) as pane:
                pane.wait_for(shown)
                pane.keys(key)
                got = pane.result()
                check(got == expected, f"{command}, {key}: expected {expected}, got {got}")
                pane.wait_for("BEFORE-MARKER")
                check(pane.format("#{alternate_on}") == "0", f"{command}, {key}: the screen was not restored")
                check(pane.file("stty.before") == pane.file("stty.after"), f"{command}, {key}: stty -a changed")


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
            while pane.file(f"rc{n}") is None and time.monotonic() < deadline:
                time.sleep(POLL)
            got = (pane.file(f"rc{n}"), pane.file(f"out{n}"), pane.file(f"err{n}"))
            check(got == (b"1\n", f"{n}1\n".encode(), b""), f"alert {n} answered {got}")
            left.remove(n)
            check(all(pane.file(f"rc{m}") is None for m in left), f"Enter on {n} answered another too")
        check(pane.result()[0] == 0, "the script did not end")


def case_one_at_a_time(wexel):
    """Three alerts started at once on one terminal show one after another, each answer going to its own
    command; one that waits draws nothing and still ends by a signal."""
    names = "ABC"
    # As the terminal's owner, and as another user, whose alerts cannot open the terminal anew; su starts
    # them without a controlling terminal, so they are given it as standard input, which a script's
    # background commands otherwise read from /dev/null.
    with CopyForNobody(wexel) as copy:
        for user in ["", "nobody"]:
            alert = "{wexel} 'Alert {n}' {n}0 {n}1"
            if user:
                alert = f"su {user} -s /bin/sh -c {quote(alert)} <&3"
            starts = "exec 3<&0\n" + "".join(
                f"( {alert.format(wexel=quote(copy), n=n)} > out{n} 2> err{n}; echo $? > rc{n} ) &\n" for n in names)
            answer_in_turn(wexel, names, starts)

    # The second alert waits; SIGTERM ends it there, and the first is still on the screen and answered.
    command = (f"{quote(wexel)} First A B > out1 & sleep 0.3; {quote(wexel)} Second C D > out2 & echo $! > waiting; "
               "wait %2; echo $? > rc2; wait %1")
    with Pane(wexel, [], command=command) as pane:
        pane.wait_for("First")
        deadline = time.monotonic() + TIMEOUT
        while pane.file("waiting") is None and time.monotonic() < deadline:
            time.sleep(POLL)
        time.sleep(0.3)
        os.kill(int(pane.file("waiting")), signal.SIGTERM)
        deadline = time.monotonic() + TIMEOUT
        while pane.file("rc2") is None and time.monotonic() < deadline:
            time.sleep(POLL)
        check(pane.file("rc2") == f"{128 + signal.SIGTERM}\n".encode(), f"the waiting alert ended {pane.file('rc2')}")
        check("Second" not in pane.screen() and "<< B >>" in pane.screen(), f"the screen changed:\n{pane.screen()}")
        pane.keys("Enter")
        got = pane.result()
        check(got[0] == 1 and pane.file("out1") == b"B\n" and pane.file("out2") == b"",
              f"the first alert gave {got}, {pane.file('out1')!r}")


# --- character sets, read from a raw pty ---

LATIN1 = "de_DE.ISO-8859-1"


class PrivateLocales:
    """A directory with a Latin-1 locale made for the test, for LOCPATH."""

    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="wexel-tty-locales-")
        made = subprocess.run(["localedef", "-i", "de_DE", "-f", "ISO-8859-1", os.path.join(self.dir, LATIN1)],
                              capture_output=True)
        check(os.path.isdir(os.path.join(self.dir, LATIN1)),
              f"localedef failed (install scripts/packages/terminal-tests.txt): {made.stderr.decode()}")
        return self.dir

    def __exit__(self, *exc):
        shutil.rmtree(self.dir, ignore_errors=True)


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
    with PrivateLocales() as locales:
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


CASES = {name[len("case_"):]: func for name, func in globals().items() if name.startswith("case_")}


def main():
    if sys.argv[1:] == ["--list"]:
        print("\n".join(CASES))
        return 0
    if len(sys.argv) != 3 or sys.argv[2] not in CASES:
        print(__doc__, file=sys.stderr)
        return 2
    if not shutil.which("tmux"):
        print("tmux is missing: install scripts/packages/tty-tests.txt", file=sys.stderr)
        return 1
    wexel, name = os.path.abspath(sys.argv[1]), sys.argv[2]
    try:
        CASES[name](wexel)
    except Failure as failure:
        print(f"FAIL {name}: {failure}", file=sys.stderr)
        return 1
    print(f"ok {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
