"""wexel's alert window on a Session: the process, finding its window,
waiting until the window manager has it, and what the window must show and
how it must behave for a command line."""

import subprocess
import time

from harness import access
from harness.processes import default_signals
from harness.waiting import POLL, Failure, Timeout, wait_until

WINDOW_TIMEOUT = 8.0
EXIT_TIMEOUT = 5.0
# How long after the window is active the alert may take to say on the accessibility bus what has the focus.
FOCUS_TIMEOUT = 5.0
STICKY_DESKTOP = 0xFFFFFFFF
MODULE = "wexel-gtk.so"
# After its display dies, the alert must be gone within this.
LOST_DISPLAY_LIMIT = 1.0
# xdotool's pause between keys: GTK sees each one apart.
KEY_DELAY_MS = "30"
# The alert takes keys and clicks only once a person can have read it: sooner than 0.4 s after it shows or
# has the focus again, they are taken for typing meant for another window. Input waits for that, with room
# for a busy machine.
ANSWER_RULE_WAIT = 0.6
# What xdotool does that the alert takes for the person's input, and what gives it the focus.
XDOTOOL_INPUT = {"key", "keydown", "keyup", "type", "click", "mousedown", "mouseup"}
XDOTOOL_FOCUS = {"windowfocus", "windowactivate"}


class Run:
    """One wexel process and what the tests learn about its window."""

    def __init__(self, session, wexel, args, env, stdout=subprocess.PIPE):
        self.session = session
        self.args = args
        self.env = env
        self.window = None
        # When the window last had the focus given, as far as the test knows.
        self.appeared = None
        # A session of its own: no controlling terminal to fall back on.
        self.proc = subprocess.Popen([wexel, *args], env=env, stdin=subprocess.DEVNULL, stdout=stdout,
                                     stderr=subprocess.PIPE, start_new_session=True, preexec_fn=default_signals)

    def tool(self, *argv, check=True):
        if argv[0] == "xdotool" and XDOTOOL_INPUT & set(argv):
            self.wait_for_answer_rule()
        result = self.session.tool(*argv, check=check, env=self.env)
        if argv[0] == "xdotool" and XDOTOOL_FOCUS & set(argv):
            self.appeared = time.monotonic()
        return result

    def wait_for_answer_rule(self):
        if self.appeared is not None:
            time.sleep(max(0.0, self.appeared + ANSWER_RULE_WAIT - time.monotonic()))

    def press(self, *keys):
        # Real XTEST keys to the focused window: GTK ignores the synthetic
        # events of xdotool key --window.
        self.tool("xdotool", "key", "--delay", KEY_DELAY_MS, *keys)

    def find_window(self):
        def visible():
            if self.proc.poll() is not None:
                raise Failure(f"wexel exited {self.proc.returncode} before showing a window")
            return self.tool("xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid), check=False).split()
        windows = wait_until("wexel's window", visible, WINDOW_TIMEOUT)
        if len(windows) != 1:
            raise Failure(f"expected one visible window, found {len(windows)}")
        self.window = windows[0]
        self.appeared = time.monotonic()
        return self.window

    def wait_managed(self):
        """Waits until openbox frames the window and it has the focus."""
        wait_until("openbox to frame the window", lambda: self.session.framed(self.window), WINDOW_TIMEOUT)
        wait_until("the window to be active (focused when shown)",
                   lambda: self.tool("xdotool", "getactivewindow", check=False).strip() == self.window,
                   WINDOW_TIMEOUT)
        wait_until("the window to be on top (raised when shown)", self.on_top, WINDOW_TIMEOUT)
        self.appeared = time.monotonic()

    def on_top(self):
        # "_NET_CLIENT_LIST_STACKING(WINDOW): window id # 0x400003, 0x600003", bottom to top
        # While a window manager restarts, the list is there but empty: "window id # ".
        text = self.tool("xprop", "-root", "_NET_CLIENT_LIST_STACKING", check=False)
        windows = text.partition("#")[2].replace(",", " ").split()
        return bool(windows) and int(windows[-1], 16) == int(self.window)

    def finish(self, timeout=EXIT_TIMEOUT):
        try:
            out, err = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            if self.proc.poll() is not None:
                raise Failure("wexel exited, but something it started still holds its stdout or stderr open")
            self.kill()
            raise Timeout(f"wexel still running {timeout:.0f} s after the last action")
        return out, err

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        for pipe in (self.proc.stdout, self.proc.stderr):
            if pipe:
                pipe.close()


def x_property(run, name):
    """The values of a window property as a list of strings (empty when unset)."""
    text = run.tool("xprop", "-id", run.window, name, check=False)
    if "=" not in text:
        return []
    return [v.strip() for v in text.split("=", 1)[1].split(",")]


class Expect:
    """What a well-formed command line asks the window to show."""

    def __init__(self, args, mirrored=False):
        # A right-to-left alert shows its buttons from right to left.
        self.mirrored = mirrored
        i = 0
        self.modal = False
        self.field = None
        while i < len(args) and args[i].startswith("--"):
            if args[i] == "--modal":
                self.modal = True
            elif args[i] == "--textcontrol":
                i += 1
                self.field = args[i]
            i += 1
        self.message = args[i]
        self.labels = args[i + 1:] or ["OK"]


def shown_with_message(run, message):
    """The window through AT-SPI once it shows the message: on a busy machine a long message's text view
    reaches the accessibility bus a little after the window. Fails as Shown.message() does when it never does."""
    deadline = time.monotonic() + WINDOW_TIMEOUT
    while True:
        shown = access.Shown(run.proc.pid, WINDOW_TIMEOUT)
        try:
            shown.message(message)
            return shown
        except Failure:
            if time.monotonic() > deadline:
                raise
        time.sleep(POLL)


def check_shown(run, expect):
    """The window as AT-SPI reads it: an alert titled wexel with the message, the buttons in order, the last
    one the default, all inside the window, the field when asked for, and the focus where it belongs."""
    import pyatspi
    shown = shown_with_message(run, expect.message)
    problems = []
    if shown.role != "alert":
        problems.append(f"role is {shown.role!r}, not 'alert'")
    title = x_property(run, "_NET_WM_NAME")
    if title != ['"wexel"']:
        problems.append(f"title is {title!r}, not 'wexel'")
    shown.message(expect.message)
    in_order = expect.labels[::-1] if expect.mirrored else expect.labels
    if shown.labels() != in_order:
        problems.append(f"buttons left to right are {shown.labels()!r}, not {in_order!r}")
    defaults = [b.name for b in shown.with_state(shown.buttons, pyatspi.STATE_IS_DEFAULT)]
    if defaults != expect.labels[-1:]:
        problems.append(f"default buttons are {defaults!r}, not the last one {expect.labels[-1]!r}")
    wx, wy, ww, wh = access.extents(shown.window)
    for button in shown.buttons:
        x, y, w, h = access.extents(button)
        if x < wx or y < wy or x + w > wx + ww or y + h > wy + wh:
            problems.append(f"button {button.name[:20]!r} at {(x, y, w, h)} is not inside the window at "
                            f"{(wx, wy, ww, wh)}")
    if expect.field is None:
        if shown.fields:
            problems.append(f"{len(shown.fields)} editable field(s) shown without --textcontrol")
        # The default button, at the right end, or the left one when mirrored.
        focus_expected = shown.buttons[:1] if expect.mirrored else shown.buttons[-1:]
    else:
        if len(shown.fields) != 1:
            raise Failure(f"expected one editable field, found {len(shown.fields)}")
        field = shown.fields[0]
        if access.text_of(field) != expect.field:
            problems.append(f"field shows {access.text_of(field)!r}, not {expect.field!r}")
        if not field.getState().contains(pyatspi.STATE_SINGLE_LINE):
            problems.append("field is not single-line")
        focus_expected = shown.fields

    def described(accessibles):
        return [(a.getRoleName(), a.name) for a in accessibles]

    def focused():
        return described(a for a in access.walk(shown.window) if a.getState().contains(pyatspi.STATE_FOCUSED))
    # The window manager makes the window active before the alert has taken the focus-in from the X server,
    # and a busy alert (megabytes of message to lay out) tells the accessibility bus a while later still.
    # Its answer rule counts from that focus-in, so keys wait from when the focus shows, if it showed late.
    if focused() != described(focus_expected):
        try:
            wait_until("the focus where it belongs", lambda: focused() == described(focus_expected), FOCUS_TIMEOUT)
            run.appeared = time.monotonic()
        except Timeout:
            problems.append(f"focused: {focused()!r}, expected {described(focus_expected)!r}")
    if problems:
        raise Failure("; ".join(problems))
    return shown


MODAL_STATES = ("_NET_WM_STATE_ABOVE", "_NET_WM_STATE_MODAL")
# How long the window manager may take to apply the states of a modal alert.
MODAL_STATE_TIMEOUT = 2.0


def check_feel(run, expect):
    """With --modal the window is above, modal and sticky; without, none of them."""
    def states():
        state = x_property(run, "_NET_WM_STATE")
        desktop = x_property(run, "_NET_WM_DESKTOP")
        sticky = "_NET_WM_STATE_STICKY" in state or desktop == [str(STICKY_DESKTOP)]
        return state, desktop, sticky

    if expect.modal:
        try:
            wait_until("above, modal and sticky", lambda: all(s in states()[0] for s in MODAL_STATES) and
                       states()[2], MODAL_STATE_TIMEOUT)
        except Timeout:
            state, desktop, _ = states()
            raise Failure(f"--modal: _NET_WM_STATE = {state}, _NET_WM_DESKTOP = {desktop}; expected "
                          f"{', '.join(MODAL_STATES)} and sticky")
    else:
        state, desktop, sticky = states()
        wrong = [s for s in MODAL_STATES if s in state] + (["sticky"] if sticky else [])
        if wrong:
            raise Failure(f"without --modal the window is {', '.join(wrong)} "
                          f"(_NET_WM_STATE = {state}, _NET_WM_DESKTOP = {desktop})")


def show_and_check(run, expect):
    """Waits for the window, managed and focused, and checks it against expect; returns what it shows."""
    run.expect = expect
    run.find_window()
    run.wait_managed()
    shown = check_shown(run, expect)
    check_feel(run, expect)
    return shown


def ended_soon_after(problems, what, stop, finish):
    """Runs stop, then finish; the alert must be gone within LOST_DISPLAY_LIMIT of stop. Returns what finish does."""
    stop()
    stopped = time.monotonic()
    result = finish()
    took = time.monotonic() - stopped
    if took > LOST_DISPLAY_LIMIT:
        problems.append(f"exited {took:.2f} s after {what}, limit {LOST_DISPLAY_LIMIT} s")
    return result
