#!/usr/bin/python3
"""End-to-end tests of wexel's alert window.

Runs the real binary against a private X server (Xvfb) with a window manager
(openbox), a D-Bus session bus and the accessibility bus, presses keys and the
mouse through XTEST (xdotool), reads the window back through X properties and
AT-SPI, and checks what wexel prints and returns.

Debian's /usr/bin/python3 is required: pyatspi is installed for it only.

usage: window_test.py WEXEL [CASE ...]
Exit status: 0 all passed, 1 some failed, 77 the window module is not built.
"""

import ctypes
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
MODULE = "wexel-gtk.so"
# Long enough for a loaded CI machine, short enough that a broken backend fails fast.
START_TIMEOUT = 10.0
WINDOW_TIMEOUT = 8.0
EXIT_TIMEOUT = 5.0
TOOL_TIMEOUT = 5.0
POLL = 0.02
# The whole suite ends itself before ctest's TIMEOUT would kill it.
SUITE_LIMIT = 150
# After the display dies, wexel must be gone within this.
LOST_DISPLAY_LIMIT = 1.0
PR_SET_CHILD_SUBREAPER = 36
STICKY_DESKTOP = 0xFFFFFFFF
SCREEN = "1280x1024x24"


class Failure(Exception):
    pass


class Timeout(Failure):
    pass


def wait_until(what, probe, timeout):
    """Polls probe until it returns something truthy; fails after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Timeout(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(POLL)


# --- processes ---------------------------------------------------------------

def become_subreaper():
    # Daemons that fork away (a bus launched by a client, say) are reparented to
    # this process instead of init, so that they can be found and ended.
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def process_table():
    """pid -> (ppid, state, command name) of every process."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        table[int(entry)] = (int(fields[1]), fields[0], name)
    return table


def descendants(root=None):
    """{pid: name} of the living processes below root (this process by default)."""
    root = os.getpid() if root is None else root
    table = process_table()
    children = {}
    for pid, (ppid, _, _) in table.items():
        children.setdefault(ppid, []).append(pid)
    found, todo = {}, list(children.get(root, []))
    while todo:
        pid = todo.pop()
        if table[pid][1] != "Z":
            found[pid] = table[pid][2]
        todo.extend(children.get(pid, []))
    return found


def reap_orphans(tracked):
    # Zombies of processes adopted as subreaper; Popen children (tracked) reap themselves.
    for pid, (ppid, state, _) in process_table().items():
        if ppid == os.getpid() and state == "Z" and pid not in tracked:
            try:
                os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                pass


def end_everything(grace=1.0, limit=5.0):
    """Ends and reaps every process below this one; call it once no Popen is in use."""
    started = time.monotonic()
    while True:
        try:
            while os.waitpid(-1, os.WNOHANG)[0] != 0:
                pass
        except ChildProcessError:
            return  # no child left, living or dead: as subreaper, nothing below either
        waited = time.monotonic() - started
        if waited > limit:
            return
        sig = signal.SIGTERM if waited < grace else signal.SIGKILL
        for pid in descendants():
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        time.sleep(POLL)


# --- the X session -----------------------------------------------------------

class Session:
    """A private X server, optionally with openbox, a session bus and AT-SPI."""

    def __init__(self, workdir, name, desktop=True):
        self.dir = os.path.join(workdir, name)
        os.makedirs(self.dir, mode=0o700)
        self.procs = []
        self.display = None
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.dir,
            "XDG_RUNTIME_DIR": self.dir,
            "XDG_CONFIG_HOME": os.path.join(self.dir, "config"),
            "XDG_CACHE_HOME": os.path.join(self.dir, "cache"),
            "XDG_DATA_HOME": os.path.join(self.dir, "data"),
            "LANG": "C.UTF-8",
        }
        self.log = open(os.path.join(self.dir, "log"), "w")
        try:
            self._start_x()
            if desktop:
                self._start_bus()
                self._start_accessibility()
                self._start_window_manager()
        except BaseException:
            self.close()
            raise

    def spawn(self, argv, **kwargs):
        kwargs.setdefault("stdout", self.log)
        kwargs.setdefault("stderr", self.log)
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        proc = subprocess.Popen(argv, env=self.env, **kwargs)
        self.procs.append(proc)
        return proc

    def tool(self, *argv, check=True, env=None):
        result = subprocess.run(argv, env=env or self.env, stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=TOOL_TIMEOUT)
        if check and result.returncode != 0:
            raise Failure(f"{' '.join(argv)} exited {result.returncode}: {result.stderr.decode(errors='replace')}")
        return result.stdout.decode("utf-8", errors="replace")

    def _read_line(self, fd, what):
        data = b""
        deadline = time.monotonic() + START_TIMEOUT
        while not data.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise Timeout(f"timed out waiting for {what}")
            chunk = os.read(fd, 256)
            if not chunk:
                raise Failure(f"{what}: closed before a line came")
            data += chunk
        return data.decode().strip()

    def _start_x(self):
        read_end, write_end = os.pipe()
        try:
            self.xvfb = self.spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", SCREEN, "-nolisten",
                                    "tcp", "-noreset"], pass_fds=(write_end,))
            os.close(write_end)
            write_end = -1
            self.display = ":" + self._read_line(read_end, "Xvfb's display number")
        finally:
            os.close(read_end)
            if write_end >= 0:
                os.close(write_end)
        self.env["DISPLAY"] = self.display

    def _start_bus(self):
        bus = self.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                         stdout=subprocess.PIPE)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self._read_line(bus.stdout.fileno(), "the session bus address")

    def _start_accessibility(self):
        # Asking for the address starts the accessibility bus through the
        # session bus; it also marks the X root window with the address.
        self.tool("dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                  "org.a11y.Bus.GetAddress")
        # The registry starts on the first question put to it; ask now, so
        # that it is there before the first case and not taken for a leftover.
        self.tool("dbus-send", "--bus=" + self._a11y_address(), "--print-reply", "--dest=org.a11y.atspi.Registry",
                  "/org/a11y/atspi/accessible/root", "org.freedesktop.DBus.Properties.Get",
                  "string:org.a11y.atspi.Accessible", "string:ChildCount")

    def _a11y_address(self):
        reply = self.tool("dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                          "/org/a11y/bus", "org.a11y.Bus.GetAddress")
        return reply.strip()

    def _start_window_manager(self):
        self.spawn(["openbox", "--sm-disable"])
        wait_until("openbox", lambda: "window id" in self.tool("xprop", "-root", "_NET_SUPPORTING_WM_CHECK",
                                                                  check=False), START_TIMEOUT)
        # openbox announces itself before it manages new windows, and a window
        # mapped in that gap stays unmapped: map probe windows until one is framed.
        deadline = time.monotonic() + START_TIMEOUT
        while not self._probe_framed():
            if time.monotonic() > deadline:
                raise Timeout(f"timed out after {START_TIMEOUT:.0f} s waiting for openbox to frame a window")

    def _probe_framed(self, timeout=0.5):
        probe = self.spawn(["xmessage", "-title", "wexel-probe", "probe"])
        try:
            window = wait_until("a probe window", lambda: self.tool("xdotool", "search", "--name", "^wexel-probe$",
                                                                    check=False).split(), START_TIMEOUT)[0]
            wait_until("openbox to frame a window",
                       lambda: "=" in self.tool("xprop", "-id", window, "_NET_FRAME_EXTENTS", check=False), timeout)
            return True
        except Timeout:
            return False
        finally:
            probe.kill()
            probe.wait()
            self.procs.remove(probe)

    def stop_x(self):
        self.xvfb.kill()
        self.xvfb.wait()

    def close(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
        for proc in reversed(self.procs):
            try:
                proc.wait(timeout=2)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
            if proc.stdout:
                proc.stdout.close()
        self.log.close()


# --- running wexel -----------------------------------------------------------

def default_signals():
    # A shell starts background jobs with SIGINT ignored, and a program keeps
    # what it inherits; wexel is to be tested as a foreground command.
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, signal.SIG_DFL)


class Run:
    """One wexel process and what the tests learn about its window."""

    def __init__(self, session, wexel, args, env):
        self.session = session
        self.args = args
        self.env = env
        self.window = None
        # A session of its own: no controlling terminal to fall back on.
        self.proc = subprocess.Popen([wexel, *args], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, start_new_session=True, preexec_fn=default_signals)

    def tool(self, *argv, check=True):
        return self.session.tool(*argv, check=check, env=self.env)

    def find_window(self):
        def visible():
            if self.proc.poll() is not None:
                raise Failure(f"wexel exited {self.proc.returncode} before showing a window")
            return self.tool("xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid), check=False).split()
        windows = wait_until("wexel's window", visible, WINDOW_TIMEOUT)
        if len(windows) != 1:
            raise Failure(f"expected one visible window, found {len(windows)}")
        self.window = windows[0]
        return self.window

    def wait_managed(self):
        """Waits until openbox frames the window and it has the focus."""
        wait_until("openbox to frame the window",
                   lambda: "=" in self.tool("xprop", "-id", self.window, "_NET_FRAME_EXTENTS", check=False),
                   WINDOW_TIMEOUT)
        wait_until("the window to be active (focused when shown)",
                   lambda: self.tool("xdotool", "getactivewindow", check=False).strip() == self.window,
                   WINDOW_TIMEOUT)
        wait_until("the window to be on top (raised when shown)", self.on_top, WINDOW_TIMEOUT)

    def on_top(self):
        # "_NET_CLIENT_LIST_STACKING(WINDOW): window id # 0x400003, 0x600003", bottom to top
        text = self.tool("xprop", "-root", "_NET_CLIENT_LIST_STACKING", check=False)
        return "#" in text and int(text.split(",")[-1].split()[-1], 16) == int(self.window)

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
            pipe.close()


# --- reading the window ------------------------------------------------------

def x_property(run, name):
    """The values of a window property as a list of strings (empty when unset)."""
    text = run.tool("xprop", "-id", run.window, name, check=False)
    if "=" not in text:
        return []
    return [v.strip() for v in text.split("=", 1)[1].split(",")]


# pyatspi is imported where it is used, after main has pointed DISPLAY and the
# session bus of this process at the private session: it finds the
# accessibility bus through them.

def accessible_app(pid, timeout=WINDOW_TIMEOUT):
    import pyatspi

    def find():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid and app.childCount > 0:
                    return app
            except Exception:
                continue
        return None
    return wait_until("wexel on the accessibility bus", find, timeout)


def walk(accessible):
    yield accessible
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def text_of(accessible):
    try:
        text = accessible.queryText()
    except NotImplementedError:
        return None
    return text.getText(0, -1)


def extents(accessible):
    import pyatspi
    box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


class Shown:
    """What the window shows, read through AT-SPI."""

    def __init__(self, pid):
        import pyatspi
        app = accessible_app(pid)
        toplevels = [app.getChildAtIndex(i) for i in range(app.childCount)]
        toplevels = [t for t in toplevels if t is not None and t.getState().contains(pyatspi.STATE_SHOWING)]
        if len(toplevels) != 1:
            raise Failure(f"expected one showing toplevel through AT-SPI, found {len(toplevels)}")
        self.window = toplevels[0]
        self.role = self.window.getRoleName()
        self.title = self.window.name
        self.buttons, self.texts, self.fields = [], [], []
        for acc in walk(self.window):
            if not acc.getState().contains(pyatspi.STATE_SHOWING):
                continue
            role = acc.getRole()
            if role == pyatspi.ROLE_PUSH_BUTTON:
                self.buttons.append(acc)
            elif acc.getState().contains(pyatspi.STATE_EDITABLE):
                self.fields.append(acc)
            elif acc is not self.window:
                text = text_of(acc)
                if text:
                    self.texts.append(acc)
        # Left to right, as a person reads them.
        self.buttons.sort(key=lambda b: extents(b)[0])

    def labels(self):
        return [b.name for b in self.buttons]

    def message_texts(self):
        return [text_of(t) for t in self.texts]

    def message(self, text):
        for acc in self.texts:
            if text_of(acc) == text:
                return acc
        raise Failure(f"no accessible shows the message {text!r}; texts shown: {self.message_texts()!r}")

    def with_state(self, accessibles, state):
        return [a for a in accessibles if a.getState().contains(state)]


# --- expectations derived from the command line ------------------------------

class Expect:
    """What a well-formed command line asks the window to show."""

    def __init__(self, args):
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


def check_shown(run, expect):
    import pyatspi
    shown = Shown(run.proc.pid)
    problems = []
    if shown.role != "alert":
        problems.append(f"role is {shown.role!r}, not 'alert'")
    if shown.title != "wexel":
        problems.append(f"title is {shown.title!r}, not 'wexel'")
    shown.message(expect.message)
    if shown.labels() != expect.labels:
        problems.append(f"buttons left to right are {shown.labels()!r}, not {expect.labels!r}")
    defaults = [b.name for b in shown.with_state(shown.buttons, pyatspi.STATE_IS_DEFAULT)]
    if defaults != expect.labels[-1:]:
        problems.append(f"default buttons are {defaults!r}, not the last one {expect.labels[-1]!r}")
    wx, wy, ww, wh = extents(shown.window)
    for button in shown.buttons:
        x, y, w, h = extents(button)
        if x < wx or y < wy or x + w > wx + ww or y + h > wy + wh:
            problems.append(f"button {button.name[:20]!r} at {(x, y, w, h)} is not inside the window at "
                            f"{(wx, wy, ww, wh)}")
    if expect.field is None:
        if shown.fields:
            problems.append(f"{len(shown.fields)} editable field(s) shown without --textcontrol")
        focus_expected = shown.buttons[-1:]
    else:
        if len(shown.fields) != 1:
            raise Failure(f"expected one editable field, found {len(shown.fields)}")
        field = shown.fields[0]
        if text_of(field) != expect.field:
            problems.append(f"field shows {text_of(field)!r}, not {expect.field!r}")
        if not field.getState().contains(pyatspi.STATE_SINGLE_LINE):
            problems.append("field is not single-line")
        focus_expected = shown.fields
    def described(accessibles):
        return [(a.getRoleName(), a.name) for a in accessibles]
    focused = [a for a in walk(shown.window) if a.getState().contains(pyatspi.STATE_FOCUSED)]
    if described(focused) != described(focus_expected):
        problems.append(f"focused: {described(focused)!r}, expected {described(focus_expected)!r}")
    if problems:
        raise Failure("; ".join(problems))
    return shown


MODAL_STATES = ("_NET_WM_STATE_ABOVE", "_NET_WM_STATE_MODAL")


def check_feel(run, expect):
    def states():
        state = x_property(run, "_NET_WM_STATE")
        desktop = x_property(run, "_NET_WM_DESKTOP")
        sticky = "_NET_WM_STATE_STICKY" in state or desktop == [str(STICKY_DESKTOP)]
        return state, desktop, sticky

    if expect.modal:
        try:
            wait_until("above, modal and sticky", lambda: all(s in states()[0] for s in MODAL_STATES) and
                       states()[2], 2.0)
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


# --- actions -----------------------------------------------------------------
# Each takes the Run and the Shown snapshot; keys go through XTEST to the
# focused window, which is why no --window is given.

def key(*keys):
    def act(run, shown):
        run.tool("xdotool", "key", "--delay", "30", *keys)
    return act


def type_text(text):
    def act(run, shown):
        run.tool("xdotool", "type", "--delay", "30", text)
    return act


def click_button(label):
    def act(run, shown):
        for button in shown.buttons:
            if button.name == label:
                x, y, w, h = extents(button)
                run.tool("xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2), "click", "1")
                return
        raise Failure(f"no button {label!r} to click")
    return act


def close_window(run, shown):
    # The window manager's close request (WM_DELETE_WINDOW), not a destroy.
    run.tool("wmctrl", "-i", "-c", run.window)


def drag_across_message(run, shown):
    x, y, w, h = extents(shown.message(run.expect.message))
    middle = y + h // 2
    run.tool("xdotool", "mousemove", "--sync", str(x + 1), str(middle), "mousedown", "1")
    for fraction in (0.25, 0.5, 0.75):
        run.tool("xdotool", "mousemove", "--sync", str(x + int(w * fraction)), str(middle))
    run.tool("xdotool", "mousemove", "--sync", str(x + w + 10), str(middle), "mouseup", "1")


def click_message_start(run, shown):
    x, y, w, h = extents(shown.message(run.expect.message))
    run.tool("xdotool", "mousemove", "--sync", str(x + 1), str(y + h // 2), "click", "1")


def primary(env, selection="primary"):
    """The text of a selection, or None when nobody owns it."""
    result = subprocess.run(["xclip", "-o", "-selection", selection], env=env, stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=TOOL_TIMEOUT)
    return result.stdout.decode("utf-8", errors="replace") if result.returncode == 0 else None


def check_copied(run, shown):
    try:
        wait_until("the copied text in CLIPBOARD", lambda: primary(run.env, "clipboard") == run.expect.message, 2.0)
    except Timeout:
        raise Failure(f"CLIPBOARD after Ctrl+C is {primary(run.env, 'clipboard')!r}, not the message")


def check_selected(run, shown):
    message = run.expect.message
    try:
        wait_until("the dragged text in PRIMARY", lambda: primary(run.env) not in (None, SENTINEL), 2.0)
    except Timeout:
        raise Failure(f"PRIMARY after the drag is {primary(run.env)!r}, not the message")
    # The drag runs from the first character to past the last one.
    selection = primary(run.env)
    if selection != message:
        raise Failure(f"PRIMARY after the drag is {selection!r}, not the message {message!r}")


def check_not_selected(run, shown):
    time.sleep(0.3)
    selection = primary(run.env)
    if selection != SENTINEL:
        raise Failure(f"PRIMARY changed to {selection!r} although the message is not selectable")


SENTINEL = "sentinel from the test"


def check_nothing_selected_at_start(run, shown):
    selection = primary(run.env)
    if selection != SENTINEL:
        raise Failure(f"the alert took PRIMARY when it opened: {selection!r}")
    text = shown.message(run.expect.message).queryText()
    if text.getNSelections() != 0:
        raise Failure(f"the message opened with a selection: {text.getSelection(0)}")


# --- cases -------------------------------------------------------------------

class Case:
    """args; actions on the shown window; the stdout and exit status (or the
    signal) expected; setup, run before wexel starts, returns a process that
    lives for the case."""

    def __init__(self, name, args, actions, stdout=None, status=None, signal=None, setup=None):
        self.name, self.args, self.actions = name, args, actions
        self.stdout, self.status, self.signal = stdout, status, signal
        self.setup = setup


def someone_owns_primary(session, env):
    # When another client owns PRIMARY, taking it away shows.
    owner = session.spawn(["xclip", "-quiet", "-i", "-selection", "primary"], stdin=subprocess.PIPE)
    owner.stdin.write(SENTINEL.encode())
    owner.stdin.close()
    wait_until("the sentinel in PRIMARY", lambda: primary(env) == SENTINEL, TOOL_TIMEOUT)
    return owner


def window_in_the_middle(session, env):
    # openbox places a window that asks for no position away from other
    # windows, so only one that asks for the centre ends up there.
    blocker = session.spawn(["xmessage", "-title", "wexel-blocker", "-geometry", "300x200+490+412", "blocker"])
    window = wait_until("the blocking window", lambda: session.tool("xdotool", "search", "--onlyvisible", "--name",
                                                                     "^wexel-blocker$", check=False).split(),
                        TOOL_TIMEOUT)[0]
    wait_until("openbox to frame the blocking window",
               lambda: "=" in session.tool("xprop", "-id", window, "_NET_FRAME_EXTENTS", check=False), TOOL_TIMEOUT)
    return blocker


def frame_and_work_area(run):
    # xwininfo, not xdotool getwindowgeometry, which counts the frame's offset twice.
    info = dict(line.strip().split(":", 1) for line in run.tool("xwininfo", "-id", run.window).splitlines()
                if ":" in line)
    x, y, w, h = (int(info[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))
    left, right, top, bottom = (int(v) for v in x_property(run, "_NET_FRAME_EXTENTS"))
    area = [int(v) for v in run.tool("xprop", "-root", "_NET_WORKAREA").split("=", 1)[1].split(",")[:4]]
    return (x - left, y - top, w + left + right, h + top + bottom), (x, y, w, h), area, max(left, right, top, bottom)


def check_centred(run, shown):
    framed, client, (ax, ay, aw, ah), frame = frame_and_work_area(run)
    # Either the client or its frame may be what is centred; the frame decides the tolerance.
    tolerance = frame + 2
    for fx, fy, fw, fh in (framed, client):
        if abs(fx + fw / 2 - (ax + aw / 2)) <= tolerance and abs(fy + fh / 2 - (ay + ah / 2)) <= tolerance:
            return
    raise Failure(f"window at {client} (framed {framed}) is not centred in the work area {(ax, ay, aw, ah)}")


def check_inside_work_area(run, shown):
    (fx, fy, fw, fh), _, (ax, ay, aw, ah), _ = frame_and_work_area(run)
    if fx < ax or fy < ay or fx + fw > ax + aw or fy + fh > ay + ah:
        raise Failure(f"framed window {(fx, fy, fw, fh)} is not inside the work area {(ax, ay, aw, ah)}")


def send_signal(sig):
    def act(run, shown):
        run.proc.send_signal(sig)
    return act


MARKUP = "<b>x</b> & _Save"
UTF8 = "héllo wörld ✓"
THREE = ["--warning", "Disk almost full", "Ignore", "Clean", "Later"]

def forget_gl_visuals(session, env):
    """GTK probes OpenGL once per X server and keeps what it found on the root window."""
    session.tool("xprop", "-root", "-remove", "GDK_VISUALS")


def check_no_opengl(run, shown):
    with open(f"/proc/{run.proc.pid}/maps") as maps:
        loaded = sorted({line.split()[-1] for line in maps if "/libGL" in line})
    if loaded:
        raise Failure(f"the alert loaded OpenGL: {loaded}")


CASES = [
    Case("typical run: Return presses the default", ["--warning", "Disk almost full", "Ignore", "Clean"],
         [key("Return")], "Clean\n", 1),
    Case("one button by default: OK", ["Done."], [key("Return")], "OK\n", 0),
    Case("button 0 clicked", THREE, [click_button("Ignore")], "Ignore\n", 0),
    Case("button 1 by Shift+Tab and Space", THREE, [key("shift+Tab", "space")], "Clean\n", 1),
    Case("button 2 is the default", THREE, [key("Return")], "Later\n", 2),
    Case("Tab moves the focus forward", THREE, [key("shift+Tab", "shift+Tab", "Tab", "space")], "Clean\n", 1),
    Case("Escape is button 0", THREE, [key("Escape")], "Ignore\n", 0),
    Case("closing the window is button 0", THREE, [close_window], "Ignore\n", 0),
    Case("UTF-8 typed into the field, Return in it presses the default",
         ["--textcontrol", "", "Name?", "Cancel", "OK"], [type_text(UTF8), key("Return")],
         f"OK\t{UTF8}\n", 1),
    Case("field left untouched keeps its text", ["--stop", "--textcontrol", "draft ✓", "Save?", "No", "Yes"],
         [key("Tab", "space")], "No\tdraft ✓\n", 0),
    Case("Escape with a field", ["--textcontrol", "x y", "Name?", "Cancel", "OK"], [key("End", "BackSpace",
                                                                                        "Escape")],
         "Cancel\tx \n", 0),
    Case("markup and mnemonics shown literally", ["--empty", "--textcontrol", MARKUP, MARKUP, MARKUP, "OK"],
         [click_button(MARKUP)], f"{MARKUP}\t{MARKUP}\n", 0),
    Case("centred in the work area", ["--info", "Centred?", "No", "Yes"], [check_centred, key("Return")],
         "Yes\n", 1, setup=window_in_the_middle),
    Case("a long message stays inside the work area", ["\n".join(f"line {n}" for n in range(300)) + " end"],
         [check_inside_work_area, key("Return")], "OK\n", 0),
    Case("--modal: above, modal and sticky", ["--modal", "--idea", "Sure?", "No", "Yes"], [key("Return")],
         "Yes\n", 1),
    Case("--selectable: the text is dragged into PRIMARY", ["--selectable", "Copy me if you can"],
         [check_nothing_selected_at_start, drag_across_message, check_selected, key("ctrl+c"), check_copied,
          key("Return")], "OK\n", 0,
         setup=someone_owns_primary),
    Case("--selectable: the text is selected with the keyboard and copied", ["--selectable", "Copy me too", "A", "B"],
         [check_nothing_selected_at_start, click_message_start, key("shift+End"), check_selected, key("ctrl+c"),
          check_copied, key("Escape")], "A\n", 0, setup=someone_owns_primary),
    Case("without --selectable dragging selects nothing", ["--textcontrol", "", "Copy me if you can"],
         [check_nothing_selected_at_start, drag_across_message, check_not_selected, key("Return")], "OK\t\n", 0,
         setup=someone_owns_primary),
    Case("a new X server: the alert stays off OpenGL", ["No GL here"], [check_no_opengl, key("Return")], "OK\n", 0,
         setup=forget_gl_visuals),
    Case("SIGTERM ends the alert by that signal", ["Waiting"], [send_signal(signal.SIGTERM)], "", signal=signal.SIGTERM),
    Case("SIGINT ends the alert by that signal", ["Waiting"], [send_signal(signal.SIGINT)], "", signal=signal.SIGINT),
]


def run_case(session, wexel, case):
    env = dict(session.env)
    helper = case.setup(session, env) if case.setup else None
    before = set(descendants())
    run = Run(session, wexel, case.args, env)
    run.expect = Expect(case.args)
    problems = []
    try:
        run.find_window()
        run.wait_managed()
        shown = check_shown(run, run.expect)
        check_feel(run, run.expect)
        for act in case.actions:
            act(run, shown)
        out, err = run.finish()
        check_result(problems, case, run.proc.returncode, out, err)
    except Failure as failure:
        problems.append(str(failure))
    finally:
        run.kill()
        if helper:
            helper.kill()
            helper.wait()
    check_nothing_left(problems, before)
    reap_orphans({proc.pid for proc in session.procs})
    return problems


def check_result(problems, case, returncode, out, err):
    expected_out = case.stdout
    if case.signal is not None:
        if returncode != -case.signal:
            problems.append(f"exit {describe_status(returncode)}, expected killed by {case.signal.name}")
    elif returncode != case.status:
        problems.append(f"exit {describe_status(returncode)}, expected {case.status}")
    if out != expected_out.encode():
        problems.append(f"stdout {out!r}, expected {expected_out.encode()!r}")
    if err:
        problems.append(f"stderr not empty: {err.decode(errors='replace')!r}")


def describe_status(returncode):
    if returncode < 0:
        return f"by signal {signal.Signals(-returncode).name}"
    return str(returncode)


def ended_soon_after(problems, what, stop, finish):
    """Runs stop, then finish; the alert must be gone within LOST_DISPLAY_LIMIT of stop. Returns what finish does."""
    stop()
    stopped = time.monotonic()
    result = finish()
    took = time.monotonic() - stopped
    if took > LOST_DISPLAY_LIMIT:
        problems.append(f"exited {took:.2f} s after {what}, limit {LOST_DISPLAY_LIMIT} s")
    return result


def check_nothing_left(problems, before):
    left = leftovers(before)
    if left:
        problems.append(f"processes left behind: {left}")


def leftovers(before, wait=1.0):
    """The processes below this one that were not there before, after giving them a moment to go."""
    deadline = time.monotonic() + wait
    while True:
        new = {pid: name for pid, name in descendants().items() if pid not in before}
        if not new or time.monotonic() > deadline:
            return new
        time.sleep(POLL)


# --- cases that need a display of their own, or none -------------------------

def unused_display():
    for number in range(900, 1000):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(f"/tmp/.X{number}-lock"):
            return f":{number}"
    raise Failure("no unused display number")


def case_no_display(workdir, wexel, main):
    """No display and no terminal: 127 and nothing printed."""
    problems = []
    base = {k: v for k, v in main.env.items() if k not in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
    variants = [
        ("no DISPLAY", {}),
        ("DISPLAY of no server", {"DISPLAY": unused_display()}),
        ("WAYLAND_DISPLAY of no compositor", {"WAYLAND_DISPLAY": "wexel-test-none"}),
    ]
    for label, extra in variants:
        before = set(descendants())
        proc = subprocess.Popen([wexel, "Nobody sees this", "A", "B"], env={**base, **extra},
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True)
        try:
            out, err = proc.communicate(timeout=EXIT_TIMEOUT)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
            problems.append(f"{label}: still running after {EXIT_TIMEOUT:.0f} s")
            continue
        sub = []
        check_result(sub, Case(label, [], [], "", 127), proc.returncode, out, err)
        check_nothing_left(sub, before)
        problems.extend(f"{label}: {p}" for p in sub)
    return problems


def case_display_lost(workdir, wexel, main):
    """The X server dies while the alert waits: 127 within a second, nothing on stdout."""
    bare = Session(workdir, "lost", desktop=False)
    env = dict(bare.env, DBUS_SESSION_BUS_ADDRESS=main.env["DBUS_SESSION_BUS_ADDRESS"])
    before = set(descendants())
    run = Run(bare, wexel, ["--textcontrol", "typed", "Going away", "A", "B"], env)
    problems = []
    try:
        run.find_window()
        time.sleep(0.2)
        out, err = ended_soon_after(problems, "the display died", bare.stop_x, run.finish)
        check_result(problems, Case("", [], [], "", 127), run.proc.returncode, out, err)
    except Failure as failure:
        problems.append(str(failure))
    finally:
        run.kill()
        bare.close()
    check_nothing_left(problems, before)
    return problems


def case_no_session_bus(workdir, wexel, main):
    """With no session bus, wexel starts none (nor the accessibility services) and leaves nothing behind."""
    bare = Session(workdir, "nobus", desktop=False)
    problems = []
    try:
        before = set(descendants())
        run = Run(bare, wexel, ["--textcontrol", "kept", "No bus here", "A", "B"], bare.env)
        try:
            run.find_window()
            # No window manager on this display: give the window the focus directly.
            run.tool("xdotool", "windowfocus", "--sync", run.window)
            run.tool("xdotool", "key", "--delay", "30", "Return")
            out, err = run.finish()
            check_result(problems, Case("", [], [], "B\tkept\n", 1), run.proc.returncode, out, err)
        except Failure as failure:
            problems.append(str(failure))
        finally:
            run.kill()
        check_nothing_left(problems, before)
        bus_dirs = [d for d in (".dbus",) if os.path.exists(os.path.join(bare.dir, d))]
        if bus_dirs:
            problems.append(f"a session bus was launched: {bus_dirs} appeared in HOME")
    finally:
        bare.close()
    return problems


class Compositor:
    """A headless weston of its own, with nothing else on its display."""

    SOCKET = "wexel-test-wayland"

    def __init__(self, workdir):
        self.runtime = tempfile.mkdtemp(dir=workdir, prefix="wayland-")
        self.log = open(os.path.join(self.runtime, "weston.log"), "wb")
        self.proc = subprocess.Popen(["weston", "--backend=headless-backend.so", "--use-pixman", "--idle-time=0",
                                      f"--socket={self.SOCKET}"], env={**os.environ, "XDG_RUNTIME_DIR": self.runtime},
                                     stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
                                     start_new_session=True)
        wait_until("weston's socket", lambda: os.path.exists(os.path.join(self.runtime, self.SOCKET)), START_TIMEOUT)

    def env(self, main):
        env = {k: v for k, v in main.env.items() if k != "DISPLAY"}
        return dict(env, WAYLAND_DISPLAY=self.SOCKET, XDG_RUNTIME_DIR=self.runtime)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.log.close()


def case_wayland(workdir, wexel, main):
    """On Wayland alone the alert shows as a toplevel titled wexel; SIGTERM ends it by that signal, and
    losing the compositor ends it with 127 at once, nothing printed."""
    problems = []
    before = set(descendants())
    compositor = Compositor(workdir)
    try:
        run = Run(main, wexel, ["Quietly on Wayland", "A", "B"], compositor.env(main))
        time.sleep(1.0)
        run.proc.send_signal(signal.SIGTERM)
        out, err = run.finish()
        check_result(problems, Case("", [], [], "", signal=signal.SIGTERM), run.proc.returncode, out, err)

        # The client's own protocol trace shows what it asked the compositor for.
        trace_path = os.path.join(compositor.runtime, "trace")
        with open(trace_path, "wb") as trace:
            proc = subprocess.Popen([wexel, "--textcontrol", "typed", "Going away", "A", "B"],
                                    env=dict(compositor.env(main), WAYLAND_DEBUG="client"),
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=trace,
                                    start_new_session=True, preexec_fn=default_signals)
        try:
            def shown():
                with open(trace_path, errors="replace") as trace:
                    text = trace.read()
                titled = 'set_title("wexel")' in text
                after_configure = text.partition(".ack_configure(")[2]
                return titled and ".attach(wl_buffer@" in after_configure
            wait_until("a toplevel titled wexel to commit a buffer", shown, WINDOW_TIMEOUT)
            out, _ = ended_soon_after(problems, "the compositor died", compositor.stop,
                                      lambda: proc.communicate(timeout=EXIT_TIMEOUT))
            if proc.returncode != 127 or out:
                problems.append(f"after the compositor died: exit {describe_status(proc.returncode)}, stdout {out!r};"
                                " expected 127 and nothing")
        finally:
            if proc.poll() is None:
                proc.kill()
            proc.communicate()
    except Failure as failure:
        problems.append(str(failure))
    finally:
        compositor.stop()
    check_nothing_left(problems, before)
    return problems


SPECIAL = [
    ("no display and no terminal gives 127", case_no_display),
    ("display killed mid-alert gives 127 at once", case_display_lost),
    ("no session bus: none started, nothing left behind", case_no_session_bus),
    ("Wayland: shown there; SIGTERM and a lost compositor end it", case_wayland),
]


def print_log(path):
    try:
        with open(path, errors="replace") as log:
            print("--- X session log ---\n" + log.read()[-3000:])
    except OSError:
        pass


class SuiteTimeout(BaseException):
    pass


def stop_on_signal(signum, frame):
    # Unwinds through the clean-up of main, so that nothing is left running.
    if signum == signal.SIGALRM:
        raise SuiteTimeout(f"not done after {SUITE_LIMIT} s")
    raise SuiteTimeout(f"stopped by {signal.Signals(signum).name}")


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    wexel = os.path.abspath(sys.argv[1])
    only = sys.argv[2:]
    module = os.path.join(os.path.dirname(wexel), MODULE)
    if not os.path.exists(module):
        print(f"SKIP: {module} is not built")
        return SKIP
    missing = [t for t in ("Xvfb", "openbox", "xdotool", "xprop", "xmessage", "xclip", "wmctrl", "dbus-daemon",
                           "dbus-send", "weston") if not shutil.which(t)]
    if missing:
        print(f"missing tools: {' '.join(missing)} (scripts/packages/gui-tests.txt lists their packages)")
        return 1

    become_subreaper()
    signal.signal(signal.SIGTERM, stop_on_signal)
    signal.signal(signal.SIGALRM, stop_on_signal)
    signal.alarm(SUITE_LIMIT)
    workdir = tempfile.mkdtemp(prefix="wexel-gui-")
    passed = failed = 0
    session = None
    started = time.monotonic()
    try:
        session = Session(workdir, "main")
        # The accessibility client of this process talks to the private session.
        os.environ.update({k: session.env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR")})
        work = [(c.name, lambda c=c: run_case(session, wexel, c)) for c in CASES]
        work += [(name, lambda f=f: f(workdir, wexel, session)) for name, f in SPECIAL]
        for name, job in work:
            if only and not any(o in name for o in only):
                continue
            t0 = time.monotonic()
            try:
                problems = job()
            except Failure as failure:
                problems = [str(failure)]
            except Exception as error:
                problems = [f"the test itself failed: {error!r}"]
            took = time.monotonic() - t0
            if problems:
                failed += 1
                print(f"FAIL  {name} ({took:.1f} s)")
                for p in problems:
                    print(f"      {p}")
            else:
                passed += 1
                print(f"ok    {name} ({took:.1f} s)")
            sys.stdout.flush()
    except SuiteTimeout as stop:
        print(f"FAIL  the suite was {stop}")
        failed += 1
    except Failure as failure:
        print(f"FAIL  setting up the X session: {failure}")
        failed += 1
        if session is None:
            print_log(os.path.join(workdir, "main", "log"))
    finally:
        if session:
            session.close()
        end_everything()
        shutil.rmtree(workdir, ignore_errors=True)
    print(f"took {time.monotonic() - started:.1f} s")
    print(f"gui: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
