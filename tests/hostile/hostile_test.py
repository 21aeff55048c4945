#!/usr/bin/python3
"""Hostile inputs and faults on the real binary, in a window and in a terminal.

Each input must give an alert that appears, shows its text readably, can be
answered, and prints exactly the pressed button's line and nothing else.
Each fault must end the way a shell script can rely on: every way an alert
ends without an answer is here, in one table, each once. The window cases
run on a private X session each and the terminal cases in a private tmux
server each, with the machinery of tests/harness; each is a ctest test.

    hostile_test.py --list              names the cases, each with what it needs
    hostile_test.py WEXEL CASE          runs one

Exit status: 0 passed, 1 failed, 77 the window module is not built.
"""
import codecs
import contextlib
import os
import re
import signal
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import suite, xsession  # noqa: E402
from harness.pane import TIMEOUT, Pane, clean_env  # noqa: E402
from harness.processes import (default_signals, nothing_left, process_gone, process_table,  # noqa: E402
                               reap_orphans)
from harness.result import check_result, shorten  # noqa: E402
from harness.waiting import Failure, check, wait_until  # noqa: E402
from harness.window import (EXIT_TIMEOUT, WINDOW_TIMEOUT, Expect, Run, ended_soon_after,  # noqa: E402
                            show_and_check)

# One argument can hold at most this many bytes on Linux (MAX_ARG_STRLEN, 32
# pages, less its NUL): a 1 MiB message cannot reach any program whole, so
# the largest message is this, and 1 MiB is reached over several arguments.
LARGEST_ARGUMENT = 32 * 4096 - 1
# A D-Bus client that waits for a bus gives up after 25 s, or never; an alert
# that waits for a broken bus shows that much later than this.
NO_WAIT_LIMIT = 2.0
# How long a key waits after the alert with such inputs shows.
HEAVY_DRAW_WAIT = 1.0
# How long an alert is left up before its display is taken away.
SHOWN_PAUSE = 0.2


def per_byte_replacement(error):
    return "\ufffd" * (error.end - error.start), error.end


codecs.register_error("wexel-per-byte", per_byte_replacement)


def shown_in_window(data):
    """What the window shows of bytes: each invalid byte becomes U+FFFD."""
    return data.decode("utf-8", "wexel-per-byte")


def arg(data):
    """bytes as an argument string that subprocess and tmux pass on unchanged."""
    return data.decode("utf-8", "surrogateescape")


def words(size):
    text = b"lorem ipsum dolor sit amet, " * (size // 28 + 1)
    return text[:size - 3] + b"end"


class Input:
    """A command line; the button pressed is the default unless first is set,
    then button 0 by Escape. screen lists what the terminal must show.
    window_fault and terminal_fault name a known fault that makes the case
    fail there: it is then expected to fail, and reported either way. mirrored:
    the window reads right to left."""

    def __init__(self, name, args, first=False, screen=(), window_fault=None, terminal_fault=None, mirrored=False):
        self.name = name
        self.mirrored = mirrored
        self.args = list(args)
        self.first = first
        self.screen = list(screen)
        self.window_fault = window_fault
        self.terminal_fault = terminal_fault
        i = 0
        self.modal = False
        self.field = None
        while self.args[i].startswith(b"--"):
            if self.args[i] == b"--modal":
                self.modal = True
            elif self.args[i] == b"--textcontrol":
                i += 1
                self.field = self.args[i]
            i += 1
        self.message = self.args[i]
        self.labels = self.args[i + 1:i + 4] or [b"OK"]

    @property
    def argv(self):
        return [arg(a) for a in self.args]

    @property
    def status(self):
        return 0 if self.first else len(self.labels) - 1

    @property
    def stdout(self):
        line = self.labels[self.status]
        if self.field is not None:
            line += b"\t" + self.field
        return line + b"\n"

    def window_expect(self):
        """What the window's check reads it against."""
        expect = Expect(["x"], self.mirrored)
        expect.modal = self.modal
        expect.message = shown_in_window(self.message)
        expect.labels = [shown_in_window(label) for label in self.labels]
        # The window's entry holds a limited number of characters; an untouched
        # default text still comes back whole on stdout.
        expect.field = None if self.field is None else shown_in_window(self.field)[:WINDOW_FIELD_CHARACTERS]
        return expect


# GtkEntry shows at most this many characters of a text.
WINDOW_FIELD_CHARACTERS = 65534

ALL_BYTES = bytes(range(1, 256))
CONTROLS = bytes(range(1, 32)) + b"\x7f" + "\u0085\u009b\u009f".encode()
INVALID = b"\xff\xfe \xc3\x28 \xed\xa0\x80 \xf0\x9f\x98 \xc0\xaf \xe2\x82"
RTL = "مرحبا بالعالم — שלום עולם 123".encode()
COMBINING = ("e\u0301\u0302\u0303 Z" + "\u0336\u0317\u0353" * 30 + " \u0301start").encode()

INPUTS = [
    Input("largest message", [words(LARGEST_ARGUMENT), b"No", b"Yes"], screen=["lorem ipsum", "< No >", "<< Yes >>"]),
    Input("1 MiB over eight arguments",
          [b"--textcontrol", b"d" * LARGEST_ARGUMENT, words(LARGEST_ARGUMENT), b"a" * LARGEST_ARGUMENT,
           b"b" * LARGEST_ARGUMENT, b"c" * LARGEST_ARGUMENT] + [b"z" * LARGEST_ARGUMENT] * 3,
          first=True, screen=["lorem ipsum", "aaaa", "cccc"]),
    Input("10,000-character word", [b"W" * 10000, b"Fine"], screen=["WWWWWWWWWW", "<< Fine >>"]),
    Input("100,000 arguments", [b"--selectable"] * 50000 + [b"Many arguments", b"A", b"B", b"C"] + [b"x"] * 49996,
          screen=["Many arguments", "< A >", "< B >", "<< C >>"]),
    Input("every non-NUL byte in message, labels and default text",
          [b"--textcontrol", ALL_BYTES, ALL_BYTES, ALL_BYTES, ALL_BYTES], screen=["^A^B^C", "\ufffd"]),
    Input("invalid UTF-8 in message, labels and default text",
          [b"--textcontrol", INVALID, INVALID, b"\xff", INVALID], first=True, screen=["\ufffd\ufffd"]),
    Input("labels with tab, newline, _, & and <", [b"Labels", b"a\tb", b"line\nnext", b"_Save & <b>x</b>"],
          screen=["a^Ib", "line^Jnext", "<< _Save & <b>x</b> >>"]),
    Input("markup and format directives", [b"--textcontrol", b"%s%n", b"<b>bold</b> <i>%s%n%x%p</i> &amp; %%",
                                           b"%n%n%n", b"<span>"],
          screen=["<b>bold</b> <i>%s%n%x%p</i> &amp; %%", "%s%n", "< %n%n%n >", "<< <span> >>"]),
    Input("empty message, labels and default text", [b"--textcontrol", b"", b"", b"", b""], screen=["<<  >>"]),
    Input("only control characters", [CONTROLS, b"\x1b[2J", b"\x07\x08"],
          screen=["^A^B^C^D", "^[[2J", "^G^H"]),
    Input("right-to-left text", [b"--textcontrol", "שלום".encode(), RTL, "لا".encode(), "\u202eyes".encode()],
          screen=["مرحبا", "שלום"], mirrored=True),
    Input("combining characters", [b"--textcontrol", "\u0301abc".encode(), COMBINING, "o\u0308k".encode()],
          screen=["e\u0301\u0302\u0303", "o\u0308k"]),
]


# --- the inputs, in a window --------------------------------------------------

def finish_run(run, problems, status=None, stdout=b"", signal_=None, timeout=EXIT_TIMEOUT, stderr=None):
    out, err = run.finish(timeout=timeout)
    out = out or b""  # None when stdout is not a pipe of the test
    check_result(problems, run.proc.returncode, out, err, status=status, stdout=stdout, signal=signal_, stderr=stderr)


def window_input(context, inp):
    session = context.session
    problems = []
    with nothing_left(problems) as cleanups:
        run = Run(session, context.wexel, inp.argv, dict(session.env))
        cleanups.callback(run.kill)
        show_and_check(run, inp.window_expect())
        # Megabytes of text can keep the alert from drawing for a while after it is mapped, and it takes
        # keys only once it can have been seen.
        time.sleep(HEAVY_DRAW_WAIT)
        run.press("Escape" if inp.first else "Return")
        finish_run(run, problems, inp.status, inp.stdout)
    reap_orphans({proc.pid for proc in session.procs})
    return problems


# --- the inputs, in a terminal ------------------------------------------------

def terminal_input(context, inp):
    with Pane(context.wexel, inp.argv) as pane:
        title = pane.format("#{pane_title}")
        try:
            pane.wait_for_all(["wexel"] + inp.screen)
        except Failure:
            # A program too busy to draw may be too busy to see the hang-up as well.
            os.kill(pane.wexel_pid(), signal.SIGKILL)
            raise
        pane.keys("Escape" if inp.first else "Enter")
        got = pane.result()
        expected = (inp.status, inp.stdout, b"")
        check(got == expected, f"expected {shorten(repr(expected).encode())}, got {shorten(repr(got).encode())}")
        pane.wait_for("BEFORE-MARKER")
        check(pane.format("#{pane_title}") == title, f"the pane's title changed to {pane.format('#{pane_title}')!r}")
        check(pane.format("#{alternate_on} #{cursor_flag} #{mouse_any_flag}") == "0 1 0",
              "the terminal's modes were not restored")
    return []


# --- faults in a window --------------------------------------------------------

def wrapped(command, *args):
    """wexel run by sh with its stdout changed: the pid stays wexel's."""
    def runner(session, wexel, env):
        return Run(session, "/bin/sh", ["-c", f'exec "$0" "$@" {command}', wexel, *args], env)
    return runner


def with_broken_pipe(*args):
    """wexel with a stdout pipe that nobody reads any more: a write raises SIGPIPE."""
    def runner(session, wexel, env):
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            return Run(session, wexel, list(args), env, stdout=write_end)
        finally:
            os.close(write_end)
    return runner


def answer_run(run, keys=("Return",), managed=True):
    run.find_window()
    if managed:
        run.wait_managed()
    else:
        # No window manager on this display: give the window the focus directly.
        run.tool("xdotool", "windowfocus", "--sync", run.window)
    run.press(*keys)


# What a label that cannot be written leaves on stderr: one line that says why.
FULL_DISK = re.compile(rb"wexel: the answer's label could not be written: No space left on device\n")


def fault_stdout(runner, status, stdout=b"", stderr=None):
    def case(context):
        session = context.session
        run = runner(session, context.wexel, dict(session.env))
        problems = []
        try:
            answer_run(run)
            finish_run(run, problems, status, stdout, stderr=stderr)
        finally:
            run.kill()
        return problems
    return case


def fault_signal(sig, args):
    """The signal ends the shown alert by that signal, nothing printed, nothing left."""
    def case(context):
        session = context.session
        problems = []
        with nothing_left(problems) as cleanups:
            run = Run(session, context.wexel, args, dict(session.env))
            cleanups.callback(run.kill)
            show_and_check(run, Expect(args))
            run.proc.send_signal(sig)
            finish_run(run, problems, signal_=sig)
        return problems
    return case


def fault_display_killed(bus):
    """The X server dies while the alert waits: 127 within a second, nothing printed, nothing left; bus says
    whether wexel has the desktop's session bus (and so the accessibility bus) or none."""
    def case(context):
        env_extra = {"DBUS_SESSION_BUS_ADDRESS": context.session.env["DBUS_SESSION_BUS_ADDRESS"]} if bus else {}
        bare = xsession.Session(context.workdir, "killed", desktop=False)
        problems = []
        with nothing_left(problems) as cleanups:
            cleanups.callback(bare.close)
            run = Run(bare, context.wexel, ["--textcontrol", "typed", "Going away", "A", "B"],
                      dict(bare.env, **env_extra))
            cleanups.callback(run.kill)
            run.find_window()
            time.sleep(SHOWN_PAUSE)
            ended_soon_after(problems, "the display died", bare.stop_x, lambda: finish_run(run, problems, 127))
        return problems
    return case


def fault_no_window_manager(context):
    bare = xsession.Session(context.workdir, "nowm", window_manager=False)
    problems = []
    try:
        run = Run(bare, context.wexel, ["--textcontrol", "kept", "No window manager", "A", "B"], dict(bare.env))
        try:
            answer_run(run, managed=False)
            finish_run(run, problems, 1, b"B\tkept\n")
        finally:
            run.kill()
    finally:
        bare.close()
    return problems


def fault_no_session_bus(context):
    """With no session bus, wexel starts none (nor the accessibility services) and leaves nothing behind."""
    bare = xsession.Session(context.workdir, "nobus", desktop=False)
    problems = []
    try:
        with nothing_left(problems) as cleanups:
            run = Run(bare, context.wexel, ["--textcontrol", "kept", "No bus here", "A", "B"], bare.env)
            cleanups.callback(run.kill)
            answer_run(run, managed=False)
            finish_run(run, problems, 1, b"B\tkept\n")
        bus_dirs = [d for d in (".dbus",) if os.path.exists(os.path.join(bare.dir, d))]
        if bus_dirs:
            problems.append(f"a session bus was launched: {bus_dirs} appeared in HOME")
    finally:
        bare.close()
    return problems


def openbox_of(session):
    return next(p for p in session.procs if p.args[0] == "openbox" and p.poll() is None)


def restart_openbox(session, run):
    session.tool("openbox", "--restart")


def replace_openbox(session, run):
    old = openbox_of(session)
    old.kill()
    old.wait()
    session.procs.remove(old)
    # The window stays mapped with no manager at all for a moment.
    time.sleep(0.3)
    wait_until("the window to outlive its manager", lambda: run.tool("xdotool", "search", "--onlyvisible", "--pid",
                                                                     str(run.proc.pid), check=False).split(),
               WINDOW_TIMEOUT)
    session.spawn(["openbox", "--sm-disable"])


def activated(run):
    result = subprocess.run(["xdotool", "windowactivate", "--sync", run.window], env=run.env,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=xsession.TOOL_TIMEOUT)
    return result.returncode == 0


class ManagerWatch:
    """What the root window says, in the X server's order, while one window manager makes way for another:
    the new one announces itself on _NET_SUPPORTING_WM_CHECK, then names the window it has focused on
    _NET_ACTIVE_WINDOW. Until then the old one's properties, frame and focus are all still there to read, and
    the focus the new one gives starts the alert's answer rule again."""

    PROPERTIES = ("_NET_SUPPORTING_WM_CHECK", "_NET_ACTIVE_WINDOW")

    def __init__(self, session):
        self.lines = []
        self.proc = session.spawn(["xprop", "-spy", "-root", *self.PROPERTIES], stdout=subprocess.PIPE)
        threading.Thread(target=self._read, daemon=True).start()
        # xprop prints each property once as it is before it prints changes.
        wait_until("xprop to watch the root window", lambda: len(self.lines) >= len(self.PROPERTIES),
                   WINDOW_TIMEOUT)
        self.since = len(self.lines)

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.decode(errors="replace"))

    def focused_by_new_manager(self, window):
        changes = self.lines[self.since:]
        announced = next((i for i, line in enumerate(changes) if line.startswith(self.PROPERTIES[0])), None)
        if announced is None:
            return False
        # "_NET_ACTIVE_WINDOW(WINDOW): window id # 0x600002"; "window id # 0x0" when none has the focus.
        active = [line.partition("#")[2].split() for line in changes[announced + 1:]
                  if line.startswith(self.PROPERTIES[1])]
        return any(ids and int(ids[0], 16) == int(window) for ids in active)

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def fault_window_manager_restarts(change):
    def case(context):
        session = context.session
        problems = []
        run = Run(session, context.wexel, ["--textcontrol", "kept", "The manager restarts", "A", "B"],
                  dict(session.env))
        watch = None
        try:
            run.find_window()
            run.wait_managed()
            # Gone from the window, the frame's extents show when a manager frames it again.
            run.tool("xprop", "-id", run.window, "-remove", "_NET_FRAME_EXTENTS")
            watch = ManagerWatch(session)
            change(session, run)
            if run.proc.poll() is not None:
                raise Failure(f"wexel exited {run.proc.returncode} when the window manager went")
            # The manager that comes up frames the window again; it is then given the focus.
            wait_until("the window to be framed again", lambda: session.framed(run.window), WINDOW_TIMEOUT)
            wait_until("a window manager to activate the window", lambda: activated(run), WINDOW_TIMEOUT)
            wait_until("the new window manager to focus the window",
                       lambda: watch.focused_by_new_manager(run.window), WINDOW_TIMEOUT)
            run.wait_managed()
            run.press("Return")
            finish_run(run, problems, 1, b"B\tkept\n")
        finally:
            run.kill()
            if watch:
                watch.stop()
        return problems
    return case


def private_bus_config(workdir, name):
    """A session bus that can start no service at all, so no accessibility bus."""
    path = os.path.join(workdir, name + ".conf")
    with open(path, "w") as f:
        f.write(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={workdir}</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
""")
    return path


def fault_bus(kind):
    def case(context):
        session, workdir = context.session, context.workdir
        env = dict(session.env)
        helpers = []
        if kind == "dead address":
            env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(workdir, "no-bus-here")
        elif kind == "no accessibility bus":
            bus = session.spawn(["dbus-daemon", "--config-file", private_bus_config(workdir, "bare-bus"), "--nofork",
                                 "--nopidfile", "--print-address=1"], stdout=subprocess.PIPE)
            helpers.append(bus)
            env["DBUS_SESSION_BUS_ADDRESS"] = xsession.read_line(bus.stdout.fileno(), "the bare bus address")
        # The window's own X property says where the accessibility bus is;
        # this X server's root window names the main session's, so clear it.
        env["AT_SPI_BUS_ADDRESS"] = ""
        try:
            return shown_at_once(session, context.wexel, f"Bus: {kind}", env)
        finally:
            for helper in helpers:
                helper.terminate()
                helper.wait()
                session.procs.remove(helper)
    return case


def shown_at_once(session, wexel, message, env, managed=True):
    """The alert's window shows within NO_WAIT_LIMIT and answers."""
    problems = []
    started = time.monotonic()
    run = Run(session, wexel, ["--textcontrol", "kept", message, "A", "B"], env)
    try:
        run.find_window()
        took = time.monotonic() - started
        if took > NO_WAIT_LIMIT:
            problems.append(f"the window took {took:.1f} s to show, limit {NO_WAIT_LIMIT} s")
        answer_run(run, managed=managed)
        finish_run(run, problems, 1, b"B\tkept\n")
    finally:
        run.kill()
    return problems


# Connections that fill a socket's queue of length 0, and more.
SILENT_BUS_QUEUE_TRIES = 8


def silent_bus(sockets, path, accepts):
    """A Unix socket at path that accepts connections and never answers, or, its queue kept full, accepts
    none: the address of a session bus that hangs. The sockets stay open as long as the ExitStack sockets."""
    listener = sockets.enter_context(socket.socket(socket.AF_UNIX, socket.SOCK_STREAM))
    listener.bind(path)
    if accepts:
        listener.listen()
        return "unix:path=" + path
    listener.listen(0)
    for _ in range(SILENT_BUS_QUEUE_TRIES):
        waiting = sockets.enter_context(socket.socket(socket.AF_UNIX, socket.SOCK_STREAM))
        waiting.setblocking(False)
        try:
            waiting.connect(path)
        except BlockingIOError:
            return "unix:path=" + path
    raise Failure(f"{path} still accepted connections after {SILENT_BUS_QUEUE_TRIES}")


def fault_silent_bus(context):
    """A session bus that accepts the connection and never answers, or never accepts it: the window shows
    within NO_WAIT_LIMIT and answers, whether or not the root window names the accessibility bus (the main
    session's does; a bare X server's does not)."""
    desktop = context.session
    if not desktop.tool("xprop", "-root", "AT_SPI_BUS", check=False).startswith("AT_SPI_BUS(STRING) = "):
        return ["the desktop's root window names no accessibility bus"]
    bare = xsession.Session(context.workdir, "bare", desktop=False)
    variants = [(session, root, accepts)
                for session, root in ((desktop, "AT_SPI_BUS on the root window"), (bare, "no AT_SPI_BUS"))
                for accepts in (True, False)]
    problems = []
    try:
        for index, (session, root, accepts) in enumerate(variants):
            label = f"{'accepts, never answers' if accepts else 'never accepts'}, {root}"
            with contextlib.ExitStack() as sockets:
                address = silent_bus(sockets, os.path.join(context.workdir, f"silent-bus-{index}"), accepts)
                env = dict(session.env, DBUS_SESSION_BUS_ADDRESS=address)
                env.pop("AT_SPI_BUS_ADDRESS", None)
                try:
                    sub = shown_at_once(session, context.wexel, f"Bus: {label}", env, managed=session is desktop)
                except Failure as failure:
                    sub = [str(failure)]
            problems.extend(f"{label}: {p}" for p in sub)
    finally:
        bare.close()
    return problems


# --- faults in a terminal ------------------------------------------------------

def terminal_signal(send, rc, screen_left=True):
    """The signal ends the alert by that signal, nothing printed; where the pane is left, the terminal as it
    was: the same stty settings, the normal screen, the cursor shown, the mouse off."""
    def case(context):
        with Pane(context.wexel, ["Interrupt me", "A", "B"]) as pane:
            pane.wait_for("<< B >>")
            send(pane)
            got = pane.result()
            check(got == (rc, b"", b""), f"expected exit {rc} and no output, got {got}")
            if screen_left:
                pane.wait_for("BEFORE-MARKER")
                check(pane.file("stty.before") == pane.file("stty.after"), "stty -a changed")
                check(pane.format("#{alternate_on} #{cursor_flag} #{mouse_any_flag}") == "0 1 0",
                      "the screen was not restored")
        return []
    return case


def terminal_hangup(how):
    """The pane's terminal goes away: the alert ends by SIGHUP, nothing printed, nothing of it left."""
    def case(context):
        with Pane(context.wexel, ["--textcontrol", "typed", "Hang up on me", "A", "B"]) as pane:
            pane.wait_for("<< B >>")
            pid = pane.wexel_pid()
            if how == "kill-pane":
                pane.tmux("kill-pane", "-t", "t")
            else:
                pane.tmux("kill-server")
            wait_until("wexel to end", lambda: process_gone(pid), TIMEOUT)
            got = pane.result()
            check(got == (128 + signal.SIGHUP, b"", b""), f"expected exit 129 and no output, got {got}")
            strays = [p for p, (ppid, _, name) in process_table().items() if name == "wexel" and ppid == pid]
            check(not strays, f"processes left by wexel: {strays}")
        return []
    return case


def terminal_stdout(redirect, status=1, keys=("Enter",), stderr=None):
    def case(context):
        command = f"( WEXEL 2> err {redirect} )"
        with Pane(context.wexel, ["Where does it go?", "A", "B"], command=command) as pane:
            pane.wait_for("<< B >>")
            pane.keys(*keys)
            rc, _, err = pane.result()
            problems = check_result([], rc, b"", err, status=status, stderr=stderr)
            check(not problems, "; ".join(problems))
        return []
    return case


# --- neither -----------------------------------------------------------------

@contextlib.contextmanager
def refusing_display(workdir):
    """An X server that wants a cookie the client does not have: the connection is refused with a reason,
    which the X libraries themselves would print."""
    cookie = os.path.join(workdir, "server.auth")
    subprocess.run(["xauth", "-q", "-f", cookie, "add", ":0", ".", os.urandom(16).hex()], check=True,
                   stdin=subprocess.DEVNULL, capture_output=True)
    with xsession.Session(workdir, "refusing", desktop=False, server_args=("-auth", cookie)) as server:
        yield {"DISPLAY": server.display, "XAUTHORITY": os.path.join(workdir, "no-such-cookie")}


def fault_no_display_no_terminal(context):
    """No display that opens and no controlling terminal: 127 at once, nothing printed, nothing left."""
    with contextlib.ExitStack() as servers:
        variants = [
            ("no DISPLAY", {}),
            ("DISPLAY of no server", {"DISPLAY": xsession.unused_display()}),
            ("DISPLAY of a server that refuses the connection",
             servers.enter_context(refusing_display(context.workdir))),
            ("WAYLAND_DISPLAY of no compositor", {"WAYLAND_DISPLAY": "wexel-test-none"}),
        ]
        return no_display_no_terminal(context, clean_env(), variants)


def no_display_no_terminal(context, base, variants):
    problems = []
    for label, extra in variants:
        sub = []
        with nothing_left(sub):
            proc = subprocess.Popen([context.wexel, "Nobody sees this", "A", "B"], env={**base, **extra},
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    start_new_session=True, preexec_fn=default_signals)
            try:
                out, err = proc.communicate(timeout=EXIT_TIMEOUT)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.communicate()
                sub.append(f"still running after {EXIT_TIMEOUT:.0f} s")
            else:
                check_result(sub, proc.returncode, out, err, status=127)
        problems.extend(f"{label}: {p}" for p in sub)
    return problems


def send_to_wexel(sig):
    return lambda pane: os.kill(pane.wexel_pid(), sig)


W, T = suite.WINDOW, suite.TERMINAL
# Every way an alert ends without an answer: (name, what it needs, case[, the programs it runs]).
FAULTS = [
    ("no display and no terminal gives 127", None, fault_no_display_no_terminal, ("xauth", "Xvfb")),
    ("SIGTERM ends the alert by that signal", W,
     fault_signal(signal.SIGTERM, ["--textcontrol", "typed", "Terminate me", "A", "B"])),
    ("SIGINT ends the alert by that signal", W, fault_signal(signal.SIGINT, ["Waiting"])),
    ("X server killed while waiting, with the session bus: 127 within 1 s", W, fault_display_killed(True)),
    ("X server killed while waiting, with no bus: 127 within 1 s", W, fault_display_killed(False)),
    ("no window manager", W, fault_no_window_manager),
    ("no session bus: none started, nothing left behind", W, fault_no_session_bus),
    ("session bus address of nothing", W, fault_bus("dead address")),
    ("session bus without an accessibility bus", W, fault_bus("no accessibility bus")),
    ("session bus that never answers or never accepts, with and without AT_SPI_BUS on the root window", W,
     fault_silent_bus),
    ("stdout closed", W, fault_stdout(wrapped(">&-", "Closed", "A", "B"), 1)),
    ("stdout /dev/full", W, fault_stdout(wrapped(">/dev/full", "Full", "A", "B"), 1, stderr=FULL_DISK)),
    ("stdout a pipe nobody reads", W, fault_stdout(with_broken_pipe("Broken pipe", "A", "B"), 1)),
    ("openbox --restart while the alert is up", W, fault_window_manager_restarts(restart_openbox)),
    ("openbox killed and started again while the alert is up", W,
     fault_window_manager_restarts(replace_openbox)),
    ("Ctrl-C", T, terminal_signal(lambda pane: pane.keys("C-c"), 128 + signal.SIGINT)),
    ("SIGTERM", T, terminal_signal(send_to_wexel(signal.SIGTERM), 128 + signal.SIGTERM)),
    ("SIGQUIT", T, terminal_signal(send_to_wexel(signal.SIGQUIT), 128 + signal.SIGQUIT)),
    ("hangup kill-pane", T, terminal_hangup("kill-pane")),
    ("hangup kill-server", T, terminal_hangup("kill-server")),
    ("stdout closed", T, terminal_stdout(">&-")),
    ("stdout full", T, terminal_stdout(">/dev/full", stderr=FULL_DISK)),
    # The reader is gone before the answer is written.
    ("stdout broken pipe", T, terminal_stdout("| (exec 0<&-; sleep 0.2); exit ${PIPESTATUS[0]}")),
]


WHERE = {W: "window", T: "tty"}


def case(name, needs, run, known_fault=None, tools=()):
    """The case named NAME, or WHERE.NAME when it needs a window or a terminal."""
    where = WHERE.get(needs)
    return suite.Case(f"{where}: {name}" if where else name, needs, run, known_fault,
                      slug=f"{where}.{suite.make_slug(name)}" if where else None, tools=tools)


SUITE = ([case(inp.name, W, lambda context, inp=inp: window_input(context, inp), inp.window_fault)
          for inp in INPUTS] +
         [case(inp.name, T, lambda context, inp=inp: terminal_input(context, inp), inp.terminal_fault)
          for inp in INPUTS] +
         [case(name, needs, run, tools=tools[0] if tools else ()) for name, needs, run, *tools in FAULTS])

if __name__ == "__main__":
    sys.exit(suite.main(__doc__, SUITE))
