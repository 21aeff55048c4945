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
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import suite  # noqa: E402
from harness.pane import TIMEOUT, Pane  # noqa: E402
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


def terminal_case(function):
    def run(context):
        function(context.wexel)
        return []
    return suite.Case(function.__name__[len("case_"):], suite.TERMINAL, run, slug=function.__name__[len("case_"):])


SUITE = [terminal_case(function) for name, function in list(globals().items()) if name.startswith("case_")]

if __name__ == "__main__":
    sys.exit(suite.main(__doc__, SUITE))
