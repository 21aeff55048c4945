#!/usr/bin/python3
"""Hostile inputs and faults on the real binary, in a window and in a terminal.

Each input must give an alert that appears, shows its text readably, can be
answered, and prints exactly the pressed button's line and nothing else.
Each fault must end the way a shell script can rely on. The window cases run
on a private X session and the terminal cases in a private tmux server, with
the machinery of tests/gui/window_test.py and tests/tty/tty_test.py.

    hostile_test.py --list                  names the suites, each with what it needs
    hostile_test.py WEXEL SUITE [CASE ...]  runs a suite, or some of its cases

Exit status: 0 all passed, 1 some failed, 77 the window module is not built.
"""
import codecs
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "gui"), os.path.join(HERE, "..", "tty")]
import tty_test as tty  # noqa: E402
import window_test as gui  # noqa: E402

# One argument can hold at most this many bytes on Linux (MAX_ARG_STRLEN, 32
# pages, less its NUL): a 1 MiB message cannot reach any program whole, so
# the largest message is this, and 1 MiB is reached over several arguments.
LARGEST_ARGUMENT = 32 * 4096 - 1
# A D-Bus call that waits for a bus gives up after 25 s; an alert that waits
# for a missing bus shows that much later than this.
NO_WAIT_LIMIT = 3.0
SUITE_LIMIT = 55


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
    fail there: it is then expected to fail, and reported either way."""

    def __init__(self, name, args, first=False, screen=(), window_fault=None, terminal_fault=None):
        self.name = name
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
        """What gui.check_shown reads the window against."""
        expect = gui.Expect(["x"])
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
          screen=["مرحبا", "שלום"]),
    Input("combining characters", [b"--textcontrol", "\u0301abc".encode(), COMBINING, "o\u0308k".encode()],
          screen=["e\u0301\u0302\u0303", "o\u0308k"]),
]


# --- the window --------------------------------------------------------------

# An empty message has no text for AT-SPI to show: then no other text may show.
_shown_message = gui.Shown.message


def _shown_message_or_nothing(self, text):
    if text == "" and not self.message_texts():
        return None
    return _shown_message(self, text)


gui.Shown.message = _shown_message_or_nothing

def finish_run(run, problems, status=None, stdout=b"", signal_=None, timeout=gui.EXIT_TIMEOUT):
    out, err = run.finish(timeout=timeout)
    out = out or b""  # None when stdout is not a pipe of the test
    rc = run.proc.returncode
    if signal_ is not None:
        if rc != -signal_:
            problems.append(f"exit {gui.describe_status(rc)}, expected killed by {signal_.name}")
    elif rc != status:
        problems.append(f"exit {gui.describe_status(rc)}, expected {status}")
    if out != stdout:
        problems.append(f"stdout {shorten(out)}, expected {shorten(stdout)}")
    if err:
        problems.append(f"stderr not empty: {shorten(err)}")


def shorten(data, keep=80):
    return repr(data) if len(data) <= keep else f"{data[:keep]!r}... ({len(data)} bytes)"


def window_input(session, wexel, inp):
    before = set(gui.descendants())
    run = gui.Run(session, wexel, inp.argv, dict(session.env))
    run.expect = inp.window_expect()
    problems = []
    try:
        run.find_window()
        run.wait_managed()
        shown = gui.check_shown(run, run.expect)
        gui.check_feel(run, run.expect)
        gui.key("Escape" if inp.first else "Return")(run, shown)
        finish_run(run, problems, inp.status, inp.stdout)
    except gui.Failure as failure:
        problems.append(str(failure))
    finally:
        run.kill()
    gui.check_nothing_left(problems, before)
    gui.reap_orphans({proc.pid for proc in session.procs})
    return problems


def wrapped(command, *args):
    """wexel run by sh with its stdout changed: the pid stays wexel's."""
    def runner(session, wexel, env):
        return gui.Run(session, "/bin/sh", ["-c", f'exec "$0" "$@" {command}', wexel, *args], env)
    return runner


class BrokenPipeRun(gui.Run):
    """wexel with a stdout pipe that nobody reads any more: a write raises SIGPIPE."""

    def __init__(self, session, wexel, args, env):
        self.session, self.args, self.env, self.window = session, args, env, None
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            self.proc = subprocess.Popen([wexel, *args], env=env, stdin=subprocess.DEVNULL, stdout=write_end,
                                         stderr=subprocess.PIPE, start_new_session=True,
                                         preexec_fn=gui.default_signals)
        finally:
            os.close(write_end)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.proc.stderr.close()


def with_broken_pipe(*args):
    def runner(session, wexel, env):
        return BrokenPipeRun(session, wexel, list(args), env)
    return runner


def answer_run(run, keys=("Return",), managed=True):
    run.find_window()
    if managed:
        run.wait_managed()
    else:
        run.tool("xdotool", "windowfocus", "--sync", run.window)
    run.tool("xdotool", "key", "--delay", "30", *keys)


def fault_stdout(runner, status, stdout=b""):
    def case(session, wexel, workdir):
        run = runner(session, wexel, dict(session.env))
        problems = []
        try:
            answer_run(run)
            finish_run(run, problems, status, stdout)
        finally:
            run.kill()
        return problems
    return case


def fault_display_killed(session, wexel, workdir):
    bare = gui.Session(workdir, "killed", desktop=False)
    bare.env.update(sanitizer_options())
    problems = []
    run = gui.Run(bare, wexel, ["--textcontrol", "typed", "Going away", "A", "B"], dict(bare.env))
    try:
        run.find_window()
        time.sleep(0.2)
        gui.ended_soon_after(problems, "the display died", bare.stop_x, lambda: finish_run(run, problems, 127))
    finally:
        run.kill()
        bare.close()
    return problems


def fault_no_window_manager(session, wexel, workdir):
    bare = gui.Session(workdir, "nowm", desktop=False)
    bare.env.update(sanitizer_options())
    problems = []
    try:
        bare._start_bus()
        bare._start_accessibility()
        run = gui.Run(bare, wexel, ["--textcontrol", "kept", "No window manager", "A", "B"], dict(bare.env))
        try:
            answer_run(run, managed=False)
            finish_run(run, problems, 1, b"B\tkept\n")
        finally:
            run.kill()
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
    gui.wait_until("the window to outlive its manager", lambda: run.tool("xdotool", "search", "--onlyvisible", "--pid",
                                                                         str(run.proc.pid), check=False).split(),
                   gui.WINDOW_TIMEOUT)
    session.spawn(["openbox", "--sm-disable"])


def activated(run):
    result = subprocess.run(["xdotool", "windowactivate", "--sync", run.window], env=run.env,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=gui.TOOL_TIMEOUT)
    return result.returncode == 0


def fault_window_manager_restarts(change):
    def case(session, wexel, workdir):
        problems = []
        run = gui.Run(session, wexel, ["--textcontrol", "kept", "The manager restarts", "A", "B"], dict(session.env))
        try:
            run.find_window()
            run.wait_managed()
            # Gone from the window, the frame's extents show when a manager frames it again.
            run.tool("xprop", "-id", run.window, "-remove", "_NET_FRAME_EXTENTS")
            change(session, run)
            if run.proc.poll() is not None:
                raise gui.Failure(f"wexel exited {run.proc.returncode} when the window manager went")
            # The manager that comes up frames the window again; it is then given the focus.
            gui.wait_until("the window to be framed again", lambda: "=" in run.tool(
                "xprop", "-id", run.window, "_NET_FRAME_EXTENTS", check=False), gui.WINDOW_TIMEOUT)
            gui.wait_until("a window manager to activate the window", lambda: activated(run), gui.WINDOW_TIMEOUT)
            run.wait_managed()
            run.tool("xdotool", "key", "--delay", "30", "Return")
            finish_run(run, problems, 1, b"B\tkept\n")
        finally:
            run.kill()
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
    def case(session, wexel, workdir):
        env = dict(session.env)
        helpers = []
        silent = None
        if kind == "dead address":
            env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(workdir, "no-bus-here")
        elif kind == "no accessibility bus":
            bus = session.spawn(["dbus-daemon", "--config-file", private_bus_config(workdir, "bare-bus"), "--nofork",
                                 "--nopidfile", "--print-address=1"], stdout=subprocess.PIPE)
            helpers.append(bus)
            env["DBUS_SESSION_BUS_ADDRESS"] = session._read_line(bus.stdout.fileno(), "the bare bus address")
        elif kind == "a bus that never answers":
            path = os.path.join(workdir, "silent-bus")
            silent = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            silent.bind(path)
            silent.listen(16)
            env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + path
        # The window's own X property says where the accessibility bus is;
        # this X server's root window names the main session's, so clear it.
        env["AT_SPI_BUS_ADDRESS"] = ""
        problems = []
        started = time.monotonic()
        run = gui.Run(session, wexel, ["--textcontrol", "kept", f"Bus: {kind}", "A", "B"], env)
        try:
            run.find_window()
            took = time.monotonic() - started
            if took > NO_WAIT_LIMIT:
                problems.append(f"the window took {took:.1f} s to show, limit {NO_WAIT_LIMIT} s")
            answer_run(run)
            finish_run(run, problems, 1, b"B\tkept\n")
        finally:
            run.kill()
            for helper in helpers:
                helper.terminate()
                helper.wait()
                session.procs.remove(helper)
            if silent:
                silent.close()
        return problems
    return case


def fault_sigterm(session, wexel, workdir):
    run = gui.Run(session, wexel, ["--textcontrol", "typed", "Terminate me", "A", "B"], dict(session.env))
    problems = []
    try:
        run.find_window()
        run.wait_managed()
        run.proc.send_signal(signal.SIGTERM)
        finish_run(run, problems, signal_=signal.SIGTERM)
    finally:
        run.kill()
    return problems


WINDOW_FAULTS = [
    ("X server killed while waiting: 127 within 1 s", fault_display_killed),
    ("no window manager", fault_no_window_manager),
    ("session bus address of nothing", fault_bus("dead address")),
    ("session bus without an accessibility bus", fault_bus("no accessibility bus")),
    ("session bus that never answers", fault_bus("a bus that never answers")),
    ("stdout closed", fault_stdout(wrapped(">&-", "Closed", "A", "B"), 1)),
    ("stdout /dev/full", fault_stdout(wrapped(">/dev/full", "Full", "A", "B"), 1)),
    ("stdout a pipe nobody reads", fault_stdout(with_broken_pipe("Broken pipe", "A", "B"), 1)),
    ("SIGTERM while waiting", fault_sigterm),
    # These two change the window manager of the session, so they come last.
    ("openbox --restart while the alert is up", fault_window_manager_restarts(restart_openbox)),
    ("openbox killed and started again while the alert is up", fault_window_manager_restarts(replace_openbox)),
]


def sanitizer_options():
    # A program built with sanitizers is run with the options its run was given.
    return {k: v for k, v in os.environ.items() if k in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS")}


def window_suite(wexel, only, faults):
    module = os.path.join(os.path.dirname(wexel), gui.MODULE)
    if not os.path.exists(module):
        print(f"SKIP: {module} is not built")
        return gui.SKIP
    gui.become_subreaper()
    gui.SUITE_LIMIT = SUITE_LIMIT
    signal.signal(signal.SIGTERM, gui.stop_on_signal)
    signal.signal(signal.SIGALRM, gui.stop_on_signal)
    signal.alarm(SUITE_LIMIT)
    workdir = tempfile.mkdtemp(prefix="wexel-hostile-")
    session = None
    results = []
    try:
        session = gui.Session(workdir, "main")
        session.env.update(sanitizer_options())
        os.environ.update({k: session.env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR")})
        if faults:
            work = [(name, lambda f=f: f(session, wexel, workdir), None) for name, f in WINDOW_FAULTS]
        else:
            work = [(inp.name, lambda inp=inp: window_input(session, wexel, inp), inp.window_fault) for inp in INPUTS]
        for name, job, fault in work:
            if only and not any(o in name for o in only):
                continue
            results.append(run_job(name, job, fault))
    except gui.SuiteTimeout as stop:
        results.append(report("the suite", 0, [str(stop)]))
    except gui.Failure as failure:
        results.append(report("setting up the X session", 0, [str(failure)]))
    finally:
        if session:
            session.close()
        gui.end_everything()
        subprocess.run(["rm", "-rf", workdir])
    return 0 if all(results) else 1


def run_job(name, job, fault=None):
    started = time.monotonic()
    try:
        problems = job()
    except (gui.Failure, tty.Failure) as failure:
        problems = [str(failure)]
    except Exception as error:
        problems = [f"the test itself failed: {error!r}"]
    took = time.monotonic() - started
    if fault:
        # Passes either way; the line says whether the fault still shows.
        print(f"{'xfail' if problems else 'XPASS'} {name} ({took:.1f} s): known fault: {fault}")
        for problem in problems:
            print(f"      {problem}")
        if not problems:
            print("      the fault no longer shows: remove its mark")
        sys.stdout.flush()
        return True
    return report(name, took, problems)


def report(name, took, problems):
    print(f"{'FAIL' if problems else 'ok  '}  {name} ({took:.1f} s)")
    for problem in problems:
        print(f"      {problem}")
    sys.stdout.flush()
    return not problems


# --- the terminal ------------------------------------------------------------

def wait_for_all(pane, texts):
    deadline = time.monotonic() + tty.TIMEOUT
    while True:
        screen = pane.screen()
        missing = [t for t in texts if t not in screen]
        if not missing:
            return screen
        if time.monotonic() > deadline:
            raise tty.Failure(f"never shown: {missing!r}; the screen:\n{screen}")
        time.sleep(tty.POLL)


def terminal_input(wexel, inp):
    with tty.Pane(wexel, inp.argv) as pane:
        title = pane.format("#{pane_title}")
        try:
            wait_for_all(pane, ["wexel"] + inp.screen)
        except tty.Failure:
            # A program too busy to draw may be too busy to see the hang-up as well.
            os.kill(tty.wexel_pid(pane), signal.SIGKILL)
            raise
        pane.keys("Escape" if inp.first else "Enter")
        got = pane.result()
        expected = (inp.status, inp.stdout, b"")
        tty.check(got == expected, f"expected {shorten(repr(expected).encode())}, got {shorten(repr(got).encode())}")
        pane.wait_for("BEFORE-MARKER")
        tty.check(pane.format("#{pane_title}") == title, f"the pane's title changed to {pane.format('#{pane_title}')!r}")
        tty.check(pane.format("#{alternate_on} #{cursor_flag} #{mouse_any_flag}") == "0 1 0",
                  "the terminal's modes were not restored")
    return []


def process_gone(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(")")[-1].split()[0] == "Z"
    except FileNotFoundError:
        return True


def terminal_hangup(how):
    def case(wexel):
        with tty.Pane(wexel, ["--textcontrol", "typed", "Hang up on me", "A", "B"]) as pane:
            pane.wait_for("<< B >>")
            pid = tty.wexel_pid(pane)
            if how == "kill-pane":
                pane.tmux("kill-pane", "-t", "t")
            else:
                pane.tmux("kill-server")
            gui.wait_until("wexel to end", lambda: process_gone(pid), tty.TIMEOUT)
            got = pane.result()
            tty.check(got == (128 + signal.SIGHUP, b"", b""), f"expected exit 129 and no output, got {got}")
            strays = [p for p, (ppid, _, name) in gui.process_table().items() if name == "wexel" and ppid == pid]
            tty.check(not strays, f"processes left by wexel: {strays}")
        return []
    return case


def terminal_stdout(redirect, status=1, keys=("Enter",)):
    def case(wexel):
        command = f"( WEXEL 2> err {redirect} )"
        with tty.Pane(wexel, ["Where does it go?", "A", "B"], command=command) as pane:
            pane.wait_for("<< B >>")
            pane.keys(*keys)
            rc, _, err = pane.result()
            tty.check((rc, err) == (status, b""), f"expected exit {status} and nothing on stderr, got {rc}, {err!r}")
        return []
    return case


# name: (case, known fault or None)
TERMINAL_FAULTS = {
    "hangup-kill-pane": (terminal_hangup("kill-pane"), None),
    "hangup-kill-server": (terminal_hangup("kill-server"), None),
    "stdout-closed": (terminal_stdout(">&-"), None),
    "stdout-full": (terminal_stdout(">/dev/full"), None),
    # The reader is gone before the answer is written.
    "stdout-broken-pipe": (terminal_stdout("| (exec 0<&-; sleep 0.2); exit ${PIPESTATUS[0]}"), None),
}


def slug(name):
    return "".join(c if c.isalnum() else "-" for c in name.lower()).strip("-").replace("--", "-")


TERMINAL_CASES = {**{slug(inp.name): (lambda wexel, inp=inp: terminal_input(wexel, inp), inp.terminal_fault)
                     for inp in INPUTS},
                  **TERMINAL_FAULTS}


def main():
    if sys.argv[1:] == ["--list"]:
        # Each name with what it needs, for the test's labels.
        print("\n".join(["window-inputs window", "window-faults window"] +
                        [f"tty.{name} terminal" for name in TERMINAL_CASES]))
        return 0
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    wexel, suite, only = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3:]
    if suite in ("window-inputs", "window-faults"):
        return window_suite(wexel, only, suite == "window-faults")
    name = suite[len("tty."):]
    if not suite.startswith("tty.") or name not in TERMINAL_CASES:
        print(__doc__, file=sys.stderr)
        return 2
    case, fault = TERMINAL_CASES[name]
    return 0 if run_job(name, lambda: case(wexel), fault) else 1


if __name__ == "__main__":
    sys.exit(main())
