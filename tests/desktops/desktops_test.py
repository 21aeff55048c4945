#!/usr/bin/python3
"""End-to-end tests of wexel's alert window on the desktops people run:
GNOME Shell on Wayland (with its Xwayland), headless, read and typed into
through the Shell's own Eval call; kwin on Wayland, typed into through KDE's
fake-input protocol; kwin on X11 (Xvfb). Each case runs on a desktop of its
own.

usage: desktops_test.py --list | WEXEL CASE
Exit status: 0 passed, 1 failed, 77 the window module is not built, or the
desktop is not installed (scripts/packages/desktops-tests.txt lists it).
"""

import ctypes.util
import json
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import gnome, kwin, suite, sway, xsession  # noqa: E402
from harness.processes import default_signals, nothing_left  # noqa: E402
from harness.result import check_result  # noqa: E402
from harness.waiting import Failure, wait_until  # noqa: E402
from harness.window import ANSWER_RULE_WAIT, EXIT_TIMEOUT, WINDOW_TIMEOUT, Run  # noqa: E402
from harness.xsession import START_TIMEOUT, minimal_env  # noqa: E402

# Half a pixel from dividing by two, and a pixel of the compositor's own rounding.
CENTRE_TOLERANCE = 2
# How long a window that must stay on top is watched after a later one shows.
SETTLE = 0.5


def window_of(shell, run, **wanted):
    """The Shell's window of this run once it shows, with the properties wanted."""
    def shown():
        if run.proc.poll() is not None:
            raise Failure(f"wexel exited {run.proc.returncode} before showing a window")
        return next((w for w in shell.windows() if w["pid"] == run.proc.pid and
                     all(w[k] == v for k, v in wanted.items())), None)
    return wait_until(f"wexel's window {wanted or ''}", shown, WINDOW_TIMEOUT)


def centring_problem(shell, window):
    ax, ay, aw, ah = shell.work_area()
    dx = window["x"] + window["width"] / 2 - (ax + aw / 2)
    dy = window["y"] + window["height"] / 2 - (ay + ah / 2)
    if abs(dx) > CENTRE_TOLERANCE or abs(dy) > CENTRE_TOLERANCE:
        return (f"the window at {window['x']},{window['y']} ({window['width']}x{window['height']}) is "
                f"{dx:+.1f}, {dy:+.1f} px off the centre of the work area {ax},{ay} {aw}x{ah}")
    return None


def answered(run, problems, keys, shell, status, stdout):
    # The alert has just shown or taken the focus back: keys count once a person can have read it.
    time.sleep(ANSWER_RULE_WAIT)
    shell.keys(*keys)
    out, err = run.finish()
    check_result(problems, run.proc.returncode, out, err, status=status, stdout=stdout)


def end_process(proc):
    if proc.poll() is None:
        proc.kill()
    proc.communicate()


def on_gnome(case):
    """Runs case(shell, context, problems) on a Shell of its own."""
    def run(context):
        problems = []
        with nothing_left(problems) as cleanups:
            shell = gnome.Shell(context.workdir)
            cleanups.callback(shell.stop)
            case(shell, context, problems)
        return problems
    return run


GNOME_CENTRED = [
    (["--warning", "Disk almost full", "Ignore", "Clean"], ["Escape"], 0, "Ignore\n"),
    (["--textcontrol", "/tmp", "Which folder?", "Cancel", "OK"], ["Return"], 1, "OK\t/tmp\n"),
    (["--modal", "--idea", "Sure?", "No", "Yes"], ["Return"], 1, "Yes\n"),
]


@on_gnome
def case_gnome_centred(shell, context, problems):
    """Without a parent, mutter puts a Wayland toplevel at the top left, unless it asks to be modal."""
    env = shell.client_env(minimal_env())
    for args, keys, status, stdout in GNOME_CENTRED:
        run = Run(None, context.wexel, args, env)
        try:
            window = window_of(shell, run, focused=True)
            problem = centring_problem(shell, window)
            if problem:
                problems.append(f"{' '.join(args)}: {problem}")
            answered(run, problems, keys, shell, status, stdout)
        finally:
            run.kill()


@on_gnome
def case_gnome_field_selected(shell, context, problems):
    """The field opens with its text selected, so that what is typed replaces it."""
    run = Run(None, context.wexel, ["--textcontrol", "ab", "Name?", "Cancel", "OK"], shell.client_env(minimal_env()))
    try:
        window_of(shell, run, focused=True)
        answered(run, problems, ["x", "Return"], shell, 1, "OK\tx\n")
    finally:
        run.kill()


@on_gnome
def case_gnome_modal_xwayland(shell, context, problems):
    """--modal where the session offers an X display: an X11 window that mutter keeps above every window,
    a later one too, and on every workspace, centred, and that keeps the keyboard; the Wayland window made
    first to measure with is gone."""
    env = shell.client_env(minimal_env(), x11=True)
    modal = Run(None, context.wexel, ["--modal", "--warning", "Disk almost full", "Ignore", "Clean"], env)
    later = None
    try:
        window = window_of(shell, modal, focused=True)
        if not window["x11"]:
            problems.append("the modal alert is a Wayland window where an X display is there")
        if not window["above"] or not window["sticky"]:
            problems.append(f"the modal alert is {'' if window['above'] else 'not '}above and "
                            f"{'' if window['sticky'] else 'not '}on every workspace")
        problem = centring_problem(shell, window)
        if problem:
            problems.append(problem)
        if len([w for w in shell.windows() if w["pid"] == modal.proc.pid]) != 1:
            problems.append(f"the modal alert has more than one window: {shell.windows()}")
        later = Run(None, context.wexel, ["A later window", "A", "B"], shell.client_env(minimal_env()))
        window_of(shell, later)
        time.sleep(SETTLE)
        stacking = [w["pid"] for w in shell.windows()]
        if stacking.index(modal.proc.pid) < stacking.index(later.proc.pid):
            problems.append("a later window covers the modal alert")
        shell.eval("const m = global.workspace_manager; if (m.n_workspaces < 2) m.append_new_workspace(false, 0); "
                   "m.get_workspace_by_index(1).activate(global.get_current_time()); true")
        wait_until("the second workspace to show", lambda: shell.eval(
            "global.workspace_manager.get_active_workspace_index() === 1"), WINDOW_TIMEOUT)
        time.sleep(SETTLE)
        showing = shell.eval("global.get_window_actors().filter(a => a.meta_window.get_pid() === %d)"
                             ".map(a => a.visible && a.meta_window.located_on_workspace("
                             "global.workspace_manager.get_active_workspace()))" % modal.proc.pid)
        if showing != [True]:
            problems.append(f"the modal alert is not shown on another workspace ({showing})")
        # mutter gave the later window the focus, and the alert took it back.
        answered(modal, problems, ["Escape"], shell, 0, "Ignore\n")
        if later.proc.poll() is not None:
            problems.append(f"the later window answered Escape: {later.proc.communicate()[0]!r}")
    finally:
        modal.kill()
        if later:
            later.kill()


def trace_text(path):
    with open(path, errors="replace") as trace:
        return trace.read()


def case_kwin_modal_keeps_keys(context):
    """--modal on kwin on Wayland: a window opened after the overlay takes its keyboard, and the overlay asks
    for it again, so that Escape answers the alert, not the later window."""
    if ctypes.util.find_library("gtk-layer-shell") is None:
        raise suite.Skip("not installed: libgtk-layer-shell0")
    fake_keys = os.path.join(os.path.dirname(context.wexel), kwin.FAKE_KEYS)
    if not os.path.exists(fake_keys):
        raise suite.Skip(f"{fake_keys} is not built (it needs wayland-client's headers)")
    problems = []
    with nothing_left(problems) as cleanups:
        compositor = kwin.KWin(context.workdir, os.path.dirname(context.wexel))
        cleanups.callback(compositor.stop)
        env = compositor.client_env(minimal_env())
        trace_path = os.path.join(context.workdir, "trace")
        with open(trace_path, "wb") as trace:
            modal = subprocess.Popen([context.wexel, "--modal", "--warning", "Disk almost full", "Ignore", "Clean"],
                                     env=dict(env, WAYLAND_DEBUG="client"), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=trace, start_new_session=True,
                                     preexec_fn=default_signals)
        cleanups.callback(end_process, modal)
        wait_until("the overlay to get the keyboard", lambda: ".enter(" in trace_text(trace_path).partition(
            "get_layer_surface(")[2] and "wl_keyboard" in trace_text(trace_path), WINDOW_TIMEOUT)
        later = Run(None, context.wexel, ["A later window", "A", "B"], env)
        cleanups.callback(later.kill)
        wait_until("kwin to give the later window the keyboard",
                   lambda: re.search(r"wl_keyboard[@#]\d+\.leave\(", trace_text(trace_path)), WINDOW_TIMEOUT)
        # The overlay takes the keyboard back meanwhile; keys then wait for the rule.
        time.sleep(SETTLE + ANSWER_RULE_WAIT)
        compositor.keys("Escape")
        try:
            out, _ = modal.communicate(timeout=EXIT_TIMEOUT)
        except subprocess.TimeoutExpired:
            problems.append("the modal alert did not answer Escape: the later window kept the keyboard")
            return problems
        if modal.returncode != 0 or out != b"Ignore\n":
            problems.append(f"after Escape the modal alert gave exit {modal.returncode}, {out!r}: expected 0, "
                            "'Ignore' (the later window took the key)")
        if later.proc.poll() is not None:
            problems.append(f"the later window answered Escape: {later.proc.communicate()[0]!r}")
    return problems


def content_rect(tree, pid):
    """Where sway shows the content of the window of this process: x, y, width, height."""
    nodes = [tree]
    while nodes:
        node = nodes.pop()
        if node.get("pid") == pid:
            rect, inner = node["rect"], node["window_rect"]
            return rect["x"] + inner["x"], rect["y"] + inner["y"], inner["width"], inner["height"]
        nodes += node.get("nodes", []) + node.get("floating_nodes", [])
    return None


def case_kwin_modal_set_apart(context):
    """--modal on kwin on Wayland, over a Breeze window of the same grey: the overlay has a line and a shadow
    on every side, and a click in the shadow goes to that window. kwin runs nested on a headless sway, whose
    screenshots show it."""
    if ctypes.util.find_library("gtk-layer-shell") is None:
        raise suite.Skip("not installed: libgtk-layer-shell0")
    problems = []
    with nothing_left(problems) as cleanups:
        host = sway.Sway()
        cleanups.callback(host.stop)
        compositor = kwin.KWin(context.workdir, os.path.dirname(context.wexel),
                               nested_on=os.path.join(host.runtime, host.socket))
        cleanups.callback(compositor.stop)
        shown = wait_until("kwin's window on sway", lambda: content_rect(json.loads(host.msg("-t", "get_tree")),
                                                                          compositor.proc.pid), WINDOW_TIMEOUT)
        problems += sway.overlay_problems(
            host, context.wexel, compositor.client_env(minimal_env()), os.path.join(context.workdir, "trace"),
            lambda: content_rect(json.loads(host.msg("-t", "get_tree")), compositor.proc.pid) or shown)
    return problems


def case_kwin_x11_modal_keeps_keys(context):
    """--modal on kwin on X11: a window opened after the alert takes the focus, and the alert takes it back, so
    that Escape answers the alert, not the later window."""
    problems = []
    with nothing_left(problems) as cleanups:
        session = xsession.Session(context.workdir, "kwin", window_manager=False)
        cleanups.callback(session.close)
        session.spawn(["kwin_x11", "--replace"])
        wait_until("kwin", lambda: "window id" in session.tool("xprop", "-root", "_NET_SUPPORTING_WM_CHECK",
                                                                check=False), START_TIMEOUT)
        modal = Run(session, context.wexel, ["--modal", "--warning", "Disk almost full", "Ignore", "Clean"],
                    dict(session.env))
        cleanups.callback(modal.kill)
        modal.find_window()
        wait_until("the modal alert to be active", lambda: modal.tool("xdotool", "getactivewindow",
                                                                      check=False).strip() == modal.window,
                   WINDOW_TIMEOUT)
        later = Run(session, context.wexel, ["A later window", "A", "B"], dict(session.env))
        cleanups.callback(later.kill)
        later.find_window()
        # The alert takes the focus back meanwhile; keys then wait for the rule.
        time.sleep(SETTLE + ANSWER_RULE_WAIT)
        modal.press("Escape")
        out, err = modal.finish()
        check_result(problems, modal.proc.returncode, out, err, status=0, stdout="Ignore\n")
        if later.proc.poll() is not None:
            problems.append(f"the later window answered Escape: {later.proc.communicate()[0]!r}")
    return problems


def gnome_case(name, run):
    def checked(context):
        reason = gnome.unverified()
        if reason:
            raise suite.Skip(reason)
        return run(context)
    return suite.Case(name, suite.WINDOW, checked, tools=["gnome-shell", "Xwayland"])


SUITE = [
    gnome_case("GNOME on Wayland: plain, field and --modal alerts centred on the work area", case_gnome_centred),
    gnome_case("GNOME on Wayland: the field's default text is selected, typing replaces it",
               case_gnome_field_selected),
    gnome_case("GNOME with Xwayland: --modal is an X11 window above all, on every workspace",
               case_gnome_modal_xwayland),
    suite.Case("kwin on Wayland: --modal keeps the keyboard from a later window", suite.WINDOW,
               case_kwin_modal_keeps_keys, tools=["kwin_wayland"]),
    suite.Case("kwin on Wayland: the --modal overlay's line and shadow take no clicks", suite.WINDOW,
               case_kwin_modal_set_apart, tools=["kwin_wayland", "sway", "swaymsg", "grim", "setpriv"],
               root="sway runs as a uid of no user, which only root can become"),
    suite.Case("kwin on X11: --modal keeps the keyboard from a later window", suite.WINDOW,
               case_kwin_x11_modal_keeps_keys, tools=["kwin_x11"]),
]

if __name__ == "__main__":
    sys.exit(suite.main(__doc__, SUITE, tools={suite.WINDOW: ("dbus-daemon", "dbus-send")}))
