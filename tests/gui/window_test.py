#!/usr/bin/python3
"""End-to-end tests of wexel's alert window.

Runs the real binary against a private X server (Xvfb) with a window manager
(openbox), a D-Bus session bus and the accessibility bus, presses keys and the
mouse through XTEST (xdotool), reads the window back through X properties and
AT-SPI, and checks what wexel prints and returns. Each case is a ctest test
of its own, on an X session of its own (tests/harness). How the alert ends
without an answer (signals, a lost display, no display at all, bus and
window manager faults) is tested in tests/hostile.

Debian's /usr/bin/python3 is required: pyatspi is installed for it only.

usage: window_test.py --list | WEXEL CASE
Exit status: 0 passed, 1 failed, 77 the window module is not built.
"""

import ctypes.util
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import access, suite  # noqa: E402
from harness.cursors import VirtualPointer, cursor_images, write_theme  # noqa: E402
from harness.locales import PrivateLocales  # noqa: E402
from harness.pixels import median_brightness, window_pixels  # noqa: E402
from harness.processes import default_signals, nothing_left, reap_orphans  # noqa: E402
from harness.result import check_result, describe_status  # noqa: E402
from harness.sway import (OVERLAY_CORNER, OVERLAY_SHADOW_ROOM, WAYLAND_OUTPUT, Sway, changed_box,  # noqa: E402
                          inset, overlay_problems, pixels_in)
from harness.waiting import Failure, Timeout, wait_until  # noqa: E402
from harness.window import (EXIT_TIMEOUT, KEY_DELAY_MS, WINDOW_TIMEOUT, Expect, Run,  # noqa: E402
                            ended_soon_after, show_and_check, x_property)
from harness.xsession import START_TIMEOUT, TOOL_TIMEOUT  # noqa: E402


# --- actions -----------------------------------------------------------------
# Each takes the Run and the Shown snapshot; keys go through XTEST to the
# focused window, which is why no --window is given.

def key(*keys):
    def act(run, shown):
        run.press(*keys)
    return act


def type_text(text):
    def act(run, shown):
        run.tool("xdotool", "type", "--delay", KEY_DELAY_MS, text)
    return act


def click_button(label):
    def act(run, shown):
        for button in shown.buttons:
            if button.name == label:
                x, y, w, h = access.extents(button)
                run.tool("xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2), "click", "1")
                return
        raise Failure(f"no button {label!r} to click")
    return act


def close_window(run, shown):
    # The window manager's close request (WM_DELETE_WINDOW), not a destroy.
    run.tool("wmctrl", "-i", "-c", run.window)


def drag_across_message(run, shown):
    x, y, w, h = access.extents(shown.message(run.expect.message))
    middle = y + h // 2
    run.tool("xdotool", "mousemove", "--sync", str(x + 1), str(middle), "mousedown", "1")
    for fraction in (0.25, 0.5, 0.75):
        run.tool("xdotool", "mousemove", "--sync", str(x + int(w * fraction)), str(middle))
    run.tool("xdotool", "mousemove", "--sync", str(x + w + 10), str(middle), "mouseup", "1")


def click_message_start(run, shown):
    x, y, w, h = access.extents(shown.message(run.expect.message))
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


# The words screen readers hear: the kinds and the default button's description, by the locale's language.
WORDS = {
    "en": ({"--info": "Information", "--idea": "Idea", "--warning": "Warning", "--stop": "Stop", "--empty": ""},
           "Default, pressed by Enter"),
    "de": ({"--info": "Information", "--warning": "Warnung", "--stop": "Stopp"},
           "Standard, mit der Eingabetaste auszulösen"),
    "ar": ({"--info": "معلومات", "--warning": "تحذير", "--stop": "توقف"}, "افتراضي، يُضغط بمفتاح الإدخال"),
}


def check_described(run, shown):
    """For screen readers, the alert's name gives the kind in words and the message, and its icon's name the
    kind (an alert without an icon has neither kind), and only the default button's description says what
    it is; in the locale's language."""
    import pyatspi
    kind_words, default_description = WORDS.get(run.env.get("LANG", "en")[:2], WORDS["en"])
    kind = next((kind_words[a] for a in run.args if a in kind_words), kind_words["--info"])
    images = [(a.getRoleName(), a.name) for a in access.walk(shown.window)
              if a.getRole() in (pyatspi.ROLE_ICON, pyatspi.ROLE_IMAGE, pyatspi.ROLE_DRAWING_AREA)]
    described = [(b.name, b.description) for b in shown.buttons]
    default = shown.buttons[0] if run.expect.mirrored else shown.buttons[-1]
    expected = [(b.name, default_description if b is default else "") for b in shown.buttons]
    problems = []
    message = run.expect.message
    name = f"{kind}: {message}" if kind else message
    if shown.name != name:
        problems.append(f"the alert's name is {shown.name!r}, not {name!r}")
    if images != ([("icon", kind)] if kind else []):
        problems.append(f"icons and drawings: {images!r}, expected {[('icon', kind)] if kind else []!r}")
    if described != expected:
        problems.append(f"buttons and their descriptions: {described!r}, expected {expected!r}")
    if problems:
        raise Failure("; ".join(problems))


# --- cases -------------------------------------------------------------------

class Case:
    """args; actions on the shown window; the stdout and exit status
    expected; setup, run before wexel starts, returns a process that lives
    for the case; mirrored when the alert reads right to left."""

    def __init__(self, name, args, actions, stdout, status, setup=None, mirrored=False):
        self.name, self.args, self.actions = name, args, actions
        self.stdout, self.status = stdout, status
        self.setup = setup
        self.mirrored = mirrored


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


def check_buttons_inside(run, shown):
    """Labels wider together than the screen are cut, so that every button stays inside the window."""
    wx, wy, ww, wh = access.extents(shown.window)
    for button in shown.buttons:
        bx, by, bw, bh = access.extents(button)
        if bx < wx or by < wy or bx + bw > wx + ww or by + bh > wy + wh:
            raise Failure(f"the button {button.name[:16]!r}... at {(bx, by, bw, bh)} outgrows the window at "
                          f"{(wx, wy, ww, wh)}")


MARKUP = "<b>x</b> & _Save"
WIDE = "A label much too long for its button " * 10
UTF8 = "héllo wörld ✓"
THREE = ["--warning", "Disk almost full", "Ignore", "Clean", "Later"]

class InLocale:
    """A setup: the case runs in a locale made for it. Ends, as the processes of other setups do, by kill()
    and wait(), which remove the locale."""

    def __init__(self, name):
        self.name = name

    def __call__(self, session, env):
        self.locales = PrivateLocales(self.name)
        env.update(LANG=self.name, LC_ALL=self.name, LOCPATH=self.locales.__enter__())
        return self

    def kill(self):
        self.locales.__exit__(None, None, None)

    def wait(self):
        pass


def check_sides(run, shown):
    """The icon on the side where the message begins, the field's text on that side of the field."""
    import pyatspi
    icon = next(a for a in access.walk(shown.window) if a.getRole() == pyatspi.ROLE_ICON)
    ix, _, iw, _ = access.extents(icon)
    mx, _, mw, _ = access.extents(shown.message(run.expect.message))
    field = shown.fields[0]
    fx, _, fw, _ = access.extents(field)
    first = field.queryText().getCharacterExtents(0, pyatspi.DESKTOP_COORDS)[0]
    right = run.expect.mirrored
    if (ix >= mx + mw) != right or (ix + iw <= mx) == right:
        raise Failure(f"the icon at x {ix}..{ix + iw} is not {'right' if right else 'left'} of the message at "
                      f"{mx}..{mx + mw}")
    if (first > fx + fw // 2) != right:
        raise Failure(f"the field's text starts at x {first}, in the field at {fx}..{fx + fw}")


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
    Case("labels wider together than the screen stay inside the window", ["Pick one", WIDE, WIDE + "two"],
         [check_buttons_inside, key("Return")], WIDE + "two\n", 1),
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
    Case("for screen readers: the kind and the default button in words",
         ["--stop", "Disk almost full", "Ignore", "Clean"], [check_described, key("Return")], "Clean\n", 1),
    Case("for screen readers: no kind without an icon", ["--empty", "Disk almost full", "Ignore", "Clean"],
         [check_described, key("Escape")], "Ignore\n", 0),
    Case("right to left: a Hebrew message mirrors the alert, its default button at the left end",
         ["--warning", "--textcontrol", "ab", "שלום עולם, האם לשמור את השינויים?", "ביטול", "אל תשמור", "שמור"],
         [check_sides, key("Return")], "שמור\tab\n", 2, setup=InLocale("he_IL.UTF-8"), mirrored=True),
    Case("right to left: in a Hebrew locale, a left-to-right message keeps its layout",
         ["--warning", "--textcontrol", "ab", "Save the changes?", "Cancel", "Save"],
         [check_sides, key("Return")], "Save\tab\n", 1, setup=InLocale("he_IL.UTF-8")),
    Case("for screen readers: the kind and the default button in German",
         ["--warning", "Festplatte fast voll", "Ignorieren", "Aufräumen"], [check_described, key("Return")],
         "Aufräumen\n", 1, setup=InLocale("de_DE.UTF-8")),
    Case("for screen readers: the kind and the default button in Arabic",
         ["--stop", "تعذّر حفظ الملف", "إلغاء", "أعد المحاولة"], [check_described, key("Return")],
         "أعد المحاولة\n", 1, setup=InLocale("ar_EG.UTF-8"), mirrored=True),
    Case("a new X server: the alert stays off OpenGL", ["No GL here"], [check_no_opengl, key("Return")], "OK\n", 0,
         setup=forget_gl_visuals),
]


def run_case(context, case):
    session = context.session
    env = dict(session.env)
    helper = case.setup(session, env) if case.setup else None
    problems = []
    with nothing_left(problems) as cleanups:
        if helper:
            cleanups.callback(helper.wait)
            cleanups.callback(helper.kill)
        run = Run(session, context.wexel, case.args, env)
        cleanups.callback(run.kill)
        shown = show_and_check(run, Expect(case.args, case.mirrored))
        for act in case.actions:
            act(run, shown)
        out, err = run.finish()
        check_result(problems, run.proc.returncode, out, err, status=case.status, stdout=case.stdout)
    reap_orphans({proc.pid for proc in session.procs})
    return problems


def wayland_trace(path):
    with open(path, errors="replace") as trace:
        return trace.read()


# An object in WAYLAND_DEBUG's trace: wl_buffer@16 before libwayland 1.23, wl_buffer#16 from it on.
ATTACHED_BUFFER = re.compile(r"\.attach\(wl_buffer[@#][0-9]+")


def toplevel_shown(trace):
    """Whether the trace shows a toplevel titled wexel that has committed a buffer once configured."""
    return 'set_title("wexel")' in trace and ATTACHED_BUFFER.search(trace.partition(".ack_configure(")[2]) is not None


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


def case_wayland(context):
    """On Wayland alone the alert shows as a toplevel titled wexel; SIGTERM ends it by that signal, and
    losing the compositor ends it with 127 at once, nothing printed."""
    main, wexel = context.session, context.wexel
    problems = []
    with nothing_left(problems) as cleanups:
        compositor = Compositor(context.workdir)
        cleanups.callback(compositor.stop)
        run = Run(main, wexel, ["Quietly on Wayland", "A", "B"], compositor.env(main))
        time.sleep(1.0)
        run.proc.send_signal(signal.SIGTERM)
        out, err = run.finish()
        check_result(problems, run.proc.returncode, out, err, signal=signal.SIGTERM)

        # The client's own protocol trace shows what it asked the compositor for.
        trace_path = os.path.join(compositor.runtime, "trace")
        with open(trace_path, "wb") as trace:
            proc = subprocess.Popen([wexel, "--textcontrol", "typed", "Going away", "A", "B"],
                                    env=dict(compositor.env(main), WAYLAND_DEBUG="client"),
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=trace,
                                    start_new_session=True, preexec_fn=default_signals)
        try:
            wait_until("a toplevel titled wexel to commit a buffer", lambda: toplevel_shown(wayland_trace(trace_path)),
                       WINDOW_TIMEOUT)
            out, _ = ended_soon_after(problems, "the compositor died", compositor.stop,
                                      lambda: proc.communicate(timeout=EXIT_TIMEOUT))
            if proc.returncode != 127 or out:
                problems.append(f"after the compositor died: exit {describe_status(proc.returncode)}, stdout {out!r};"
                                " expected 127 and nothing")
        finally:
            if proc.poll() is None:
                proc.kill()
            proc.communicate()
    return problems


SUITE = [suite.Case(case.name, suite.WINDOW, lambda context, case=case: run_case(context, case)) for case in CASES]
SUITE.append(suite.Case("Wayland: shown there; SIGTERM and a lost compositor end it", suite.WINDOW, case_wayland,
                        tools=["weston"]))


# --- the window manager's side: the user time ---------------------------------

def user_time(run):
    """_NET_WM_USER_TIME, on the window _NET_WM_USER_TIME_WINDOW names or on the alert's own; None if unset."""
    named = run.tool("xprop", "-id", run.window, "_NET_WM_USER_TIME_WINDOW", check=False).split()
    for holder in [w for w in named if w.startswith("0x")] + [run.window]:
        text = run.tool("xprop", "-id", holder, "_NET_WM_USER_TIME", check=False)
        if "=" in text:
            return int(text.split("=", 1)[1])
    return None


def check_user_time(run, shown):
    # Read before any key is pressed: GDK stamps the window with the time of every input too.
    stamp = user_time(run)
    if not stamp:
        raise Failure(f"_NET_WM_USER_TIME is {stamp!r}: the window manager learns no user time for the alert")


# --- the window manager's side: where the frame is -------------------------------

# Half a pixel from dividing by two, and a pixel from the window manager's own rounding.
FRAME_CENTRE_TOLERANCE = 2


def check_frame_centred(run, shown):
    # The content centred would put the frame half a title bar low, well outside the tolerance.
    (fx, fy, fw, fh), client, (ax, ay, aw, ah), _ = frame_and_work_area(run)
    dx, dy = fx + fw / 2 - (ax + aw / 2), fy + fh / 2 - (ay + ah / 2)
    if abs(dx) > FRAME_CENTRE_TOLERANCE or abs(dy) > FRAME_CENTRE_TOLERANCE:
        raise Failure(f"the frame {(fx, fy, fw, fh)} of the window at {client} is {dx:+.1f}, {dy:+.1f} px off the "
                      f"centre of the work area {(ax, ay, aw, ah)}")


# How long openbox stays paused once the alert's window is there: well past the alert's own short wait for the
# frame extents, so that they come only after it has placed itself without them.
LATE_ANSWER = 0.3


class LateWindowManager:
    """A setup: openbox is paused while the alert asks for its frame extents and shows, and goes on
    LATE_ANSWER after the alert's window exists, so that its answer is late, as on a loaded machine."""

    def __call__(self, session, env):
        self.blocker = window_in_the_middle(session, env)
        self.manager = session.window_manager
        self.manager.send_signal(signal.SIGSTOP)
        self.resumer = threading.Thread(target=self._resume_late, args=(session,))
        self.resumer.start()
        return self

    def _resume_late(self, session):
        try:
            wait_until("the alert's window", lambda: session.tool("xdotool", "search", "--class", "^wexel$",
                                                                 check=False).split(), WINDOW_TIMEOUT)
            time.sleep(LATE_ANSWER)
        except Timeout:
            pass
        finally:
            self.manager.send_signal(signal.SIGCONT)

    def kill(self):
        self.manager.send_signal(signal.SIGCONT)
        self.blocker.kill()

    def wait(self):
        self.resumer.join()
        self.blocker.wait()


# --- the window manager's side: iconifying --------------------------------------

# How long an alert that stays iconified is watched.
ICONIFIED_WATCH = 1.0


def window_state(run):
    """Normal, Iconic or None: the ICCCM WM_STATE the window manager keeps on the window."""
    text = run.tool("xprop", "-id", run.window, "WM_STATE", check=False)
    return text.split("window state:", 1)[1].split()[0] if "window state:" in text else None


def viewable(run):
    return "IsViewable" in run.tool("xwininfo", "-id", run.window, check=False)


def iconify_request(shows_again):
    """The request a taskbar sends (WM_CHANGE_STATE, IconicState); openbox grants it even to a window without the
    minimise function. A modal alert must be shown, focused, again; any other stays iconified."""
    def act(run, shown):
        run.tool("xdotool", "windowminimize", run.window)
        if shows_again:
            try:
                wait_until("the modal alert to be shown again", lambda: window_state(run) == "Normal" and
                           viewable(run) and run.tool("xdotool", "getactivewindow", check=False).strip() == run.window,
                           WINDOW_TIMEOUT)
            except Timeout:
                raise Failure(f"after an iconify request the modal alert is {window_state(run)}, "
                              f"{'viewable' if viewable(run) else 'not viewable'}, and not the active window")
            # With the focus back, the alert waits for the rule again before it takes a key.
            run.appeared = time.monotonic()
        else:
            wait_until("the alert to be iconified", lambda: window_state(run) == "Iconic", WINDOW_TIMEOUT)
            time.sleep(ICONIFIED_WATCH)
            if window_state(run) != "Iconic":
                raise Failure(f"an alert without --modal came back after an iconify request ({window_state(run)})")
    return act


WM_CASES = [
    Case("the window manager learns the alert's user time", ["User time?", "No", "Yes"],
         [check_user_time, key("Return")], "Yes\n", 1),
    Case("the frame, title bar and all, is centred", ["--info", "Centred?", "No", "Yes"],
         [check_frame_centred, key("Return")], "Yes\n", 1, setup=window_in_the_middle),
    Case("the frame is centred when the window manager tells its size late", ["--info", "Late?", "No", "Yes"],
         [check_frame_centred, key("Return")], "Yes\n", 1, setup=LateWindowManager()),
    Case("--modal: iconified on request, it is shown and focused again", ["--modal", "Stay?", "No", "Yes"],
         [iconify_request(shows_again=True), key("Return")], "Yes\n", 1),
    Case("without --modal an iconify request is granted", ["Go?", "No", "Yes"],
         [iconify_request(shows_again=False), close_window], "No\n", 0),
]
SUITE += [suite.Case(case.name, suite.WINDOW, lambda context, case=case: run_case(context, case)) for case in WM_CASES]


# --- the dark style -----------------------------------------------------------------

FAKE_PORTAL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_portal.py")
# Adwaita's light background is near white, its dark one near #353535; a window not yet drawn is black.
DARK_RANGE = (20, 110)
LIGHT_FLOOR = 180
GNOME_INTERFACE = "org.gnome.desktop.interface"


# Long after the alert's first frame, on a machine at rest.
LATE_ANSWER_MS = 300


def start_portal(session, answer):
    portal = session.spawn(["/usr/bin/python3", FAKE_PORTAL, *answer], stdout=subprocess.PIPE)
    line = portal.stdout.readline().decode().strip()
    if line != "ready":
        portal.kill()
        raise Failure(f"the fake portal said {line!r}, not 'ready'")
    return portal


def gnome_schema_has_color_scheme():
    from gi.repository import Gio
    source = Gio.SettingsSchemaSource.get_default()
    schema = source.lookup(GNOME_INTERFACE, True) if source else None
    return schema is not None and schema.has_key("color-scheme")


def prefer_dark_in_keyfile(env):
    """GNOME's key set to prefer-dark in GLib's keyfile settings backend, under the session's config folder."""
    folder = os.path.join(env["XDG_CONFIG_HOME"], "glib-2.0", "settings")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "keyfile"), "w") as f:
        f.write("[org/gnome/desktop/interface]\ncolor-scheme='prefer-dark'\n")
    return dict(env, GSETTINGS_BACKEND="keyfile", XDG_CURRENT_DESKTOP="GNOME")


def case_dark_style(context):
    """The settings portal's color-scheme 1 turns the window dark, also when it comes after the window
    shows, 2 or no portal leave it light, and a portal that never answers leaves it light; without the
    portal, GNOME's key prefer-dark turns it dark in a GNOME session."""
    main, wexel = context.session, context.wexel
    problems = []
    with nothing_left(problems):
        cases = [("dark from the portal", ["1"], None, True),
                 ("dark from the portal, answered late", ["1", str(LATE_ANSWER_MS)], None, True),
                 ("light from the portal", ["2"], None, False), ("a silent portal", ["silent"], None, False),
                 ("no portal", None, None, False)]
        if gnome_schema_has_color_scheme():
            cases.append(("GNOME's key without a portal", None, prefer_dark_in_keyfile, True))
        else:
            print(f"      GNOME's key not tried: no {GNOME_INTERFACE} schema with color-scheme"
                  " (gsettings-desktop-schemas)")
        for name, portal_answer, env_for, dark in cases:
            portal = start_portal(main, portal_answer) if portal_answer else None
            env = env_for(dict(main.env)) if env_for else dict(main.env)
            run = Run(main, wexel, ["--warning", "Dark or light?", "No", "Yes"], env)
            try:
                run.find_window()
                run.wait_managed()

                def brightness():
                    value = median_brightness(window_pixels(env["DISPLAY"], run.window))
                    drawn = DARK_RANGE[0] <= value <= DARK_RANGE[1] if dark else value >= LIGHT_FLOOR
                    return value if drawn else None
                try:
                    wait_until(f"{name}: the window drawn {'dark' if dark else 'light'}", brightness, WINDOW_TIMEOUT)
                except Timeout:
                    value = median_brightness(window_pixels(env["DISPLAY"], run.window))
                    problems.append(f"{name}: the window's median brightness is {value}, expected "
                                    f"{'%d..%d' % DARK_RANGE if dark else f'at least {LIGHT_FLOOR}'}")
                run.press("Return")
                out, err = run.finish()
                sub = []
                check_result(sub, run.proc.returncode, out, err, status=1, stdout="Yes\n")
                problems.extend(f"{name}: {p}" for p in sub)
            except Failure as failure:
                problems.append(f"{name}: {failure}")
            finally:
                run.kill()
                if portal:
                    portal.kill()
                    portal.wait()
                    portal.stdout.close()
    return problems


# --- many alerts at once ----------------------------------------------------------

LOAD = 10


def listed(session, window):
    """Whether the window manager lists the window among those it manages."""
    # "_NET_CLIENT_LIST(WINDOW): window id # 0x400003, 0x600003"
    text = session.tool("xprop", "-root", "_NET_CLIENT_LIST", check=False)
    return int(window) in [int(w, 16) for w in text.partition("#")[2].replace(",", " ").split()]


def case_many_at_once(context):
    """Ten alerts started at once on one display all show; answered one after another, in an order of their
    own, each command prints its own answer and the others keep waiting."""
    main, wexel = context.session, context.wexel
    problems = []
    with nothing_left(problems) as cleanups:
        runs = []
        for n in range(LOAD):
            runs.append(Run(main, wexel, [f"Alert {n}", f"No {n}", f"Yes {n}"], dict(main.env)))
            cleanups.callback(runs[-1].kill)
        for run in runs:
            run.find_window()
            wait_until("openbox to frame the window", lambda run=run: main.framed(run.window), WINDOW_TIMEOUT)
        # Odd ones upwards by Escape (button 0), then even ones downwards by Return (the default).
        order = list(range(1, LOAD, 2)) + list(range(LOAD - 2, -1, -2))
        for n in order:
            run = runs[n]
            run.tool("xdotool", "windowactivate", "--sync", run.window)
            wait_until(f"alert {n} to be active",
                       lambda: run.tool("xdotool", "getactivewindow", check=False).strip() == run.window,
                       WINDOW_TIMEOUT)
            escape = n % 2 == 1
            run.press("Escape" if escape else "Return")
            out, err = run.finish()
            # The process can be gone before the X server has closed its connection: its window, still the
            # active one, then goes under the next activation, and openbox gives the focus to another alert.
            wait_until(f"openbox to let go of alert {n}", lambda: not listed(main, run.window), WINDOW_TIMEOUT)
            sub = []
            check_result(sub, run.proc.returncode, out, err, status=0 if escape else 1,
                         stdout=f"No {n}\n" if escape else f"Yes {n}\n")
            problems.extend(f"alert {n}: {p}" for p in sub)
            ended = [m for m in order[order.index(n) + 1:] if runs[m].proc.poll() is not None]
            if ended:
                problems.append(f"answering alert {n} also ended alerts {ended}")
                break
    return problems


# --- --modal on Wayland -------------------------------------------------------------

def ended_by_sigterm(proc):
    # Its stderr is the protocol trace.
    proc.send_signal(signal.SIGTERM)
    out, _ = proc.communicate(timeout=EXIT_TIMEOUT)
    if proc.returncode != -signal.SIGTERM or out:
        return [f"after SIGTERM: exit {describe_status(proc.returncode)}, stdout {out!r}; expected killed by SIGTERM "
                "and nothing"]
    return []


def case_modal_layer_shell(context):
    """--modal on sway, which offers the layer shell: an overlay surface, centred, with the keyboard to itself,
    that a later window does not cover and that stays when another workspace is shown; no toplevel."""
    if ctypes.util.find_library("gtk-layer-shell") is None:
        raise suite.Skip("not installed: libgtk-layer-shell0")
    main, wexel = context.session, context.wexel
    problems = []
    with nothing_left(problems) as cleanups:
        compositor = Sway()
        cleanups.callback(compositor.stop)
        empty = compositor.shot()
        trace_path = os.path.join(context.workdir, "trace")
        with open(trace_path, "wb") as trace:
            modal = subprocess.Popen([wexel, "--modal", "--stop", "Above everything", "No", "Yes"],
                                     env=dict(compositor.env(main), WAYLAND_DEBUG="client"), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=trace, start_new_session=True,
                                     preexec_fn=default_signals)
        try:
            wait_until("the modal alert to draw", lambda: changed_box(compositor.shot(), empty), WINDOW_TIMEOUT)
            # A frame or two more, then what shows is settled.
            time.sleep(0.5)
            shot = compositor.shot()
            box = changed_box(shot, empty)
            text = wayland_trace(trace_path)
            if 'get_layer_surface(' not in text or ', 3, "wexel")' not in text:
                problems.append("the modal alert asked for no overlay layer surface named wexel")
            if ".set_keyboard_interactivity(1)" not in text:
                problems.append("the modal alert did not ask for the keyboard to itself")
            if ".get_toplevel(" in text:
                problems.append("the modal alert made a toplevel too")
            # Its shadow shows what is behind through it: only the panel inside stays the same.
            box = inset(box, OVERLAY_SHADOW_ROOM + OVERLAY_CORNER)
            x, y, w, h = box
            dx, dy = x + w / 2 - WAYLAND_OUTPUT[0] / 2, y + h / 2 - WAYLAND_OUTPUT[1] / 2
            if abs(dx) > FRAME_CENTRE_TOLERANCE or abs(dy) > FRAME_CENTRE_TOLERANCE:
                problems.append(f"the overlay at {box} is {dx:+.1f}, {dy:+.1f} px off the output's centre")
            alert = pixels_in(shot, box)

            # sway centres a new floating window too: over the alert, were the alert a window.
            later = Run(main, wexel, ["A later window with a longer message", "A", "B"], compositor.env(main))
            cleanups.callback(later.kill)
            wait_until("the later window in sway's tree", lambda: compositor.has_window(later.proc.pid),
                       WINDOW_TIMEOUT)
            wait_until("the later window to draw", lambda: changed_box(compositor.shot(), shot), WINDOW_TIMEOUT)
            if pixels_in(compositor.shot(), box) != alert:
                problems.append("a later window covers the modal alert")
            compositor.msg("workspace", "2")
            wait_until("workspace 2 to show", lambda: '"name": "2"' in compositor.msg("-t", "get_workspaces"),
                       TOOL_TIMEOUT)
            time.sleep(0.5)
            if pixels_in(compositor.shot(), box) != alert:
                problems.append("the modal alert is gone when workspace 2 shows")
            problems += ended_by_sigterm(modal)
        finally:
            if modal.poll() is None:
                modal.kill()
            modal.communicate()
    return problems


def case_modal_set_apart(context):
    """--modal on sway over a larger window of the same grey: the overlay has a line and a shadow on every
    side, so that it does not read as part of that window; a click in the shadow goes to that window."""
    if ctypes.util.find_library("gtk-layer-shell") is None:
        raise suite.Skip("not installed: libgtk-layer-shell0")
    main = context.session
    problems = []
    with nothing_left(problems) as cleanups:
        compositor = Sway()
        cleanups.callback(compositor.stop)
        problems += overlay_problems(compositor, context.wexel, compositor.env(main),
                                     os.path.join(context.workdir, "trace"), lambda: (0, 0, *WAYLAND_OUTPUT))
    return problems


def case_modal_without_layer_shell(context):
    """--modal on weston, which offers no layer shell: the alert is today's toplevel titled wexel."""
    main, wexel = context.session, context.wexel
    problems = []
    with nothing_left(problems) as cleanups:
        compositor = Compositor(context.workdir)
        cleanups.callback(compositor.stop)
        trace_path = os.path.join(compositor.runtime, "trace")
        with open(trace_path, "wb") as trace:
            proc = subprocess.Popen([wexel, "--modal", "Nothing above here", "A", "B"],
                                    env=dict(compositor.env(main), WAYLAND_DEBUG="client"), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=trace, start_new_session=True,
                                    preexec_fn=default_signals)
        try:
            wait_until("a toplevel titled wexel to commit a buffer", lambda: toplevel_shown(wayland_trace(trace_path)),
                       WINDOW_TIMEOUT)
            if "get_layer_surface(" in wayland_trace(trace_path):
                problems.append("a layer surface was asked for where the compositor offers none")
            problems += ended_by_sigterm(proc)
        finally:
            if proc.poll() is None:
                proc.kill()
            proc.communicate()
    return problems


# --- the cursor theme on Wayland ---------------------------------------------------

# Themes of the case's own, each image of a size no other has: which one the pointer gets tells where it came
# from. Mine keeps only the text cursor and inherits the pointer from Base.
CURSOR_THEMES = {
    "Base": ({"left_ptr": [(24, 13, 19, 3, 2), (48, 26, 38, 6, 4)]}, None),
    "Mine": ({"text": [(24, 11, 23, 5, 11)]}, "Base"),
    "Other": ({"left_ptr": [(24, 15, 21, 7, 1), (48, 30, 42, 14, 2)]}, None),
}
# The theme and size the desktop sets, a theme it changes to while the alert shows (or None), and the image
# the pointer over the alert shows last.
CURSOR_CASES = [
    ("Mine", 24, None, (13, 19, 3, 2)),
    ("Mine", 48, None, (26, 38, 6, 4)),
    ("Mine", 48, "Other", (30, 42, 14, 2)),
]
# Where the pointer goes to leave the alert, then to come over it: a corner, and the middle of the output,
# where sway puts the alert.
POINTER_OUT = (0, 0)
POINTER_OVER = (WAYLAND_OUTPUT[0] // 2, WAYLAND_OUTPUT[1] // 2)
# Where the compositor offers cursor shapes (sway 1.9 and later), GTK names the cursor instead of sending an image.
SET_SHAPE = ".set_shape("


def desktop_cursor(keyfile, theme, size):
    # GLib's keyfile settings backend, which a running program watches as it would dconf.
    os.makedirs(os.path.dirname(keyfile), exist_ok=True)
    with open(keyfile + ".new", "w") as f:
        f.write(f"[org/gnome/desktop/interface]\ncursor-theme='{theme}'\ncursor-size={size}\n")
    os.replace(keyfile + ".new", keyfile)


def case_cursor_theme(context):
    """On sway, the pointer over the alert shows the desktop's cursor theme at its size, through the themes it
    inherits, and follows a change of theme while the alert shows."""
    if not os.path.exists("/usr/share/glib-2.0/schemas/org.gnome.desktop.interface.gschema.xml"):
        raise suite.Skip("not installed: gsettings-desktop-schemas (where GTK reads the cursor theme)")
    main, wexel = context.session, context.wexel
    icons = os.path.join(context.workdir, "icons")
    for theme, (cursors, inherits) in CURSOR_THEMES.items():
        write_theme(icons, theme, cursors, inherits)
    problems = []
    with nothing_left(problems) as cleanups:
        compositor = Sway()
        cleanups.callback(compositor.stop)
        pointer = VirtualPointer(compositor.runtime, compositor.socket, START_TIMEOUT)
        cleanups.callback(pointer.close)
        for n, (theme, size, change, expected) in enumerate(CURSOR_CASES):
            home = os.path.join(context.workdir, f"home{n}")
            keyfile = os.path.join(home, "config", "glib-2.0", "settings", "keyfile")
            desktop_cursor(keyfile, theme, size)
            env = dict(compositor.env(main), XCURSOR_PATH=icons, HOME=home, GSETTINGS_BACKEND="keyfile",
                       XDG_CONFIG_HOME=os.path.join(home, "config"), WAYLAND_DEBUG="client")
            trace_path = os.path.join(home, "trace")
            with open(trace_path, "wb") as trace:
                proc = subprocess.Popen([wexel, "Disk almost full", "Ignore", "Clean"], env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=trace,
                                        start_new_session=True, preexec_fn=default_signals)
            cleanups.callback(lambda ended=proc: (ended.kill(), ended.wait()))

            def over_alert(wanted):
                # The pointer shows a cursor as it comes over the alert, an image or one of the compositor's shapes.
                pointer.move_to(*POINTER_OUT, WAYLAND_OUTPUT)
                pointer.move_to(*POINTER_OVER, WAYLAND_OUTPUT)
                text = wayland_trace(trace_path)
                images = cursor_images(text)
                if wanted is None:
                    return images or SET_SHAPE in text
                return images and images[-1] == wanted
            name = f"{theme} at {size}" + (f", then {change}" if change else "")
            try:
                wait_until(f"{name}: a cursor over the alert", lambda: over_alert(None), WINDOW_TIMEOUT)
                if not cursor_images(wayland_trace(trace_path)):
                    raise suite.Skip("this sway draws the pointer itself, by the cursor's name (cursor-shape "
                                     "protocol): there is no image of the alert's to check")
                if change:
                    desktop_cursor(keyfile, change, size)
                    wait_until(f"{name}: {expected} over the alert", lambda: over_alert(expected), WINDOW_TIMEOUT)
            except Timeout:
                pass
            images = cursor_images(wayland_trace(trace_path))
            if not images or images[-1] != expected:
                problems.append(f"{name}: the pointer over the alert showed {images[-1:] or 'no cursor'}, expected "
                                f"{expected} (width, height, hot spot)")
            problems += ended_by_sigterm(proc)
    return problems


# --- input that nobody gave the alert ----------------------------------------

# After typing that went on from before the alert, a key counts once the typing has paused for a second;
# this leaves room for a busy machine.
QUIET_GAP = 1.5
# A key is answered within this of its press.
ANSWER_LIMIT = 0.1
TYPED = "the quick brown fox jumps over the lazy dog"
TYPING_DELAY_MS = "120"
ALERT = ["--warning", "Disk almost full", "Ignore", "Clean"]


def focused_xterm(session):
    """An xterm with the focus, to type into; typing there reaches a cat."""
    proc = session.spawn(["xterm", "-geometry", "80x24+0+0", "-e", "cat"])
    windows = wait_until("the xterm's window", lambda: session.tool(
        "xdotool", "search", "--onlyvisible", "--pid", str(proc.pid), check=False).split(), WINDOW_TIMEOUT)
    wait_until("openbox to frame the xterm", lambda: session.framed(windows[0]), WINDOW_TIMEOUT)
    session.tool("xdotool", "windowactivate", "--sync", windows[0])
    return proc


def answered_after_pause(run, problems):
    """The alert has answered nothing so far; keys after a pause answer it (Space presses the focused button,
    Return the default one)."""
    if run.proc.poll() is not None:
        out, _ = run.finish()
        raise Failure(f"answered {out!r}, status {run.proc.returncode}, before anyone could read it")
    time.sleep(QUIET_GAP)
    run.press("Tab", "space")
    out, err = run.finish()
    check_result(problems, run.proc.returncode, out, err, status=0, stdout=b"Ignore\n")


def case_typing_elsewhere(context):
    """An alert that appears while the person types into another window takes the focus, and the keys typed
    on into it answer nothing."""
    session = context.session
    focused_xterm(session)
    typing = session.spawn(["xdotool", "type", "--delay", TYPING_DELAY_MS, TYPED])
    time.sleep(1.0)
    run = Run(session, context.wexel, ALERT, dict(session.env))
    problems = []
    try:
        run.find_window()
        run.wait_managed()
        typing.wait(timeout=WINDOW_TIMEOUT)
        answered_after_pause(run, problems)
    except Failure as failure:
        problems.append(str(failure))
    finally:
        run.kill()
    return problems


def case_held_key(context):
    """Return held down in another window before the alert appears presses nothing there, neither by its
    repeats nor by its release."""
    session = context.session
    focused_xterm(session)
    session.tool("xdotool", "keydown", "Return")
    run = Run(session, context.wexel, ALERT, dict(session.env))
    problems = []
    try:
        run.find_window()
        run.wait_managed()
        time.sleep(1.0)
        session.tool("xdotool", "keyup", "Return")
        answered_after_pause(run, problems)
    except Failure as failure:
        problems.append(str(failure))
    finally:
        session.tool("xdotool", "keyup", "Return", check=False)
        run.kill()
    return problems


def case_answers_at_once(context):
    """With nothing typed before it, a key answers the alert at once, 0.8 s after it shows; so does one on
    50 KB of message without a space, once it shows."""
    cases = [("Disk almost full", 0.8), (os.urandom(25000).hex(), 1.0)]
    problems = []
    for message, after in cases:
        run = Run(context.session, context.wexel, [message, "Cancel", "Go"], dict(context.session.env))
        try:
            run.find_window()
            run.wait_managed()
            time.sleep(after)
            pressed = time.monotonic()
            run.press("Return")
            out, err = run.finish()
            took = time.monotonic() - pressed
            check_result(problems, run.proc.returncode, out, err, status=1, stdout=b"Go\n")
            if took > ANSWER_LIMIT:
                problems.append(f"{len(message)} bytes: answered {took:.3f} s after Return, limit {ANSWER_LIMIT} s")
        except Failure as failure:
            problems.append(f"{len(message)} bytes: {failure}")
        finally:
            run.kill()
    return problems


SUITE += [
    suite.Case("the dark style: the window follows the desktop's color-scheme prefer-dark", suite.WINDOW,
               case_dark_style),
    suite.Case("ten alerts at once, each answered in turn, each with its own answer", suite.WINDOW,
               case_many_at_once),
    suite.Case("Wayland with the layer shell (sway): --modal is an overlay above all, on every workspace",
               suite.WINDOW, case_modal_layer_shell, tools=["sway", "swaymsg", "grim", "setpriv"],
               root="sway runs as a uid of no user, which only root can become"),
    suite.Case("Wayland with the layer shell (sway): the --modal overlay's line and shadow take no clicks",
               suite.WINDOW, case_modal_set_apart, tools=["sway", "swaymsg", "grim", "setpriv"],
               root="sway runs as a uid of no user, which only root can become"),
    suite.Case("Wayland (sway): the pointer shows the desktop's cursor theme and size, and follows a change",
               suite.WINDOW, case_cursor_theme, tools=["sway", "swaymsg", "grim", "setpriv"],
               root="sway runs as a uid of no user, which only root can become"),
    suite.Case("Wayland without the layer shell (weston): --modal is a toplevel", suite.WINDOW,
               case_modal_without_layer_shell, tools=["weston"]),
    suite.Case("typing into another window while the alert appears answers nothing", suite.WINDOW,
               case_typing_elsewhere, tools=["xterm"]),
    suite.Case("a key held down from before the alert answers nothing", suite.WINDOW, case_held_key,
               tools=["xterm"]),
    suite.Case("a key answers at once, on 50 KB without a space too", suite.WINDOW, case_answers_at_once),
]

if __name__ == "__main__":
    sys.exit(suite.main(__doc__, SUITE, tools={suite.WINDOW: ("xclip", "wmctrl", "xwininfo")}))
