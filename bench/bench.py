"""Measures wexel against its peers, interleaved run by run, and writes the table.

Called by bench/run, which starts the display, the window manager and the
session bus and passes their environment in. Every case runs once per round,
in the same order each round (A B C ... A B C ...), after one warm-up round
that is not recorded.
"""

import argparse
import ctypes
import json
import os
import platform
import re
import statistics
import subprocess
import sys
import time
from dataclasses import dataclass, field

import chart
import swaywatch
import ttywatch

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests"))
from harness import processes  # noqa: E402
from harness.sway import Sway  # noqa: E402
from harness.waiting import wait_until  # noqa: E402
from harness.xsession import START_TIMEOUT, WINDOW_MANAGERS, Session  # noqa: E402

MESSAGE = "Disk almost full"
DEFAULT_TEXT = "/var/tmp"
# One argument may not exceed the kernel's MAX_ARG_STRLEN (32 pages with
# its NUL), so the largest message a command line can carry is one byte
# short of 128 KiB.
MAX_ARG_BYTES = 32 * 4096 - 1
MIXED_SCRIPTS = ("Disk almost full. Le disque est presque plein. 磁盘快满了。ディスクがほぼいっぱいです。"
                 "디스크가 거의 찼습니다. القرص ممتلئ تقريبًا. डिस्क लगभग भर गई है। 💾🧹🗑️✅")
TERM_SIZE = (80, 24)
TERM = "xterm-256color"
DESKTOP_GROUP = "X11 under a desktop's conditions: question"
WAYLAND_GROUP = "Wayland (sway): question"
SETTINGS_INI = """[Settings]
gtk-theme-name=Adwaita
gtk-icon-theme-name=Adwaita
gtk-font-name=Noto Sans 10
gtk-cursor-theme-name=Adwaita
"""
XSETTINGS = """Net/ThemeName "Adwaita"
Net/IconThemeName "Adwaita"
Gtk/FontName "Noto Sans 10"
Gtk/CursorThemeName "Adwaita"
Xft/Antialias 1
Xft/Hinting 1
Xft/HintStyle "hintslight"
Xft/RGBA "rgb"
Xft/DPI 98304
"""
# A case slower than this is measured only SLOW_CASE_RUNS times, so that one
# pathological input does not stretch the whole run; its row says how often.
SLOW_CASE_S = 5.0
SLOW_CASE_RUNS = 3
# The row of the build that --baseline names.
BASELINE_TOOL = "wexel baseline"


def big_message():
    line = "{:06d} the quick brown fox jumps over the lazy dog; the disk is almost full\n"
    parts, size, i = [], 0, 0
    while True:
        piece = line.format(i)
        if size + len(piece) > MAX_ARG_BYTES:
            break
        parts.append(piece)
        size += len(piece)
        i += 1
    return "".join(parts)


@dataclass
class Case:
    group: str          # the table the row goes in
    tool: str
    argv: list
    status: int         # the exit status that means "Clean" (or Escape's outcome)
    kind: str = "gui"   # gui | tty
    key: str = "Return"  # gui: keysym; tty: "Enter" or "Escape"
    expect: list = field(default_factory=list)  # tty: strings the frame shows
    answer_on: str = "stdout"
    timeout_ms: int = 0  # 0: the default
    samples: list = field(default_factory=list)
    failures: list = field(default_factory=list)
    slow: bool = False


def gui_cases(wexel):
    q, e = "GUI: question", "GUI: text entry"
    cases = []
    if wexel:
        cases += [
            Case(q, "wexel", [wexel, "--warning", MESSAGE, "Ignore", "Clean"], 1),
            Case(e, "wexel", [wexel, "--warning", "--textcontrol", DEFAULT_TEXT, MESSAGE, "Ignore", "Clean"], 1),
        ]
    cases += [
        Case(q, "xmessage", ["xmessage", "-buttons", "Ignore:0,Clean:1", "-default", "Clean", MESSAGE], 1),
        Case(q, "gxmessage", ["gxmessage", "-print", "-buttons", "Ignore:0,Clean:1", "-default", "Clean", MESSAGE], 1),
        # yad focuses its first button and has no option for another default.
        Case(q, "yad", ["yad", "--text=" + MESSAGE, "--button=Clean:1", "--button=Ignore:0"], 1),
        Case(q, "zenity", ["zenity", "--question", "--text=" + MESSAGE, "--ok-label=Clean", "--cancel-label=Ignore"], 0),
        Case(q, "kdialog", ["kdialog", "--warningyesno", MESSAGE, "--yes-label", "Clean", "--no-label", "Ignore"], 0),
        Case(e, "gxmessage", ["gxmessage", "-buttons", "Ignore:0,Clean:1", "-default", "Clean",
                              "-entrytext", DEFAULT_TEXT, MESSAGE], 1),
        # Return in yad's entry answers with code 0, so Clean carries it.
        Case(e, "yad", ["yad", "--entry", "--text=" + MESSAGE, "--entry-text=" + DEFAULT_TEXT,
                        "--button=Ignore:1", "--button=Clean:0"], 0),
        Case(e, "zenity", ["zenity", "--entry", "--text=" + MESSAGE, "--entry-text=" + DEFAULT_TEXT,
                           "--ok-label=Clean", "--cancel-label=Ignore"], 0),
        Case(e, "kdialog", ["kdialog", "--inputbox", MESSAGE, DEFAULT_TEXT], 0),
    ]
    if wexel:
        c = "wexel alone: costly inputs, GUI"
        cases += [
            Case(c, "128 KiB message", [wexel, "--warning", big_message(), "Ignore", "Clean"], 1, timeout_ms=60000),
            Case(c, "mixed scripts", [wexel, "--warning", MIXED_SCRIPTS, "Ignore", "Clean"], 1),
            Case(c, LATE_TOOL, late([wexel, "--warning", MESSAGE, "Ignore", "Clean"]), 1),
        ]
    return cases


LATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "late")
LATE_TOOL = "started 50 ms late"
GTK_PEERS = ("gxmessage", "yad", "zenity")


def late(argv):
    """The same run behind a wrapper that sleeps 50 ms before the exec: each
    instrument must show it that much later, or it does not see what it claims to."""
    return [LATE] + argv


def desktop_cases(wexel, kind, group):
    """The question alert of wexel and the GTK peers, on X11 (kind "gui") or on sway ("wayland")."""
    question = [c for c in gui_cases(wexel) if c.group == "GUI: question" and
                (c.tool == "wexel" or c.tool in GTK_PEERS)]
    cases = [Case(group, c.tool, c.argv, c.status, kind=kind) for c in question]
    if wexel:
        cases.append(Case("wexel alone: " + group, LATE_TOOL, late(question[0].argv), question[0].status, kind=kind))
    return cases


def tty_cases(wexel):
    q, e = "Terminal: question", "Terminal: text entry"
    rows, cols = "8", "40"
    buttons = ["Clean", "Ignore"]
    specs = []
    if wexel:
        specs += [
            (q, "wexel", [wexel, "--warning", MESSAGE, "Ignore", "Clean"], {"Enter": 1}, "stdout",
             [MESSAGE] + buttons),
            (e, "wexel", [wexel, "--warning", "--textcontrol", DEFAULT_TEXT, MESSAGE, "Ignore", "Clean"],
             {"Enter": 1}, "stdout", [MESSAGE, DEFAULT_TEXT] + buttons),
        ]
    specs += [
        (q, "whiptail", ["whiptail", "--yes-button", "Clean", "--no-button", "Ignore", "--yesno", MESSAGE, rows, cols],
         {"Enter": 0}, "stderr", [MESSAGE] + buttons),
        (q, "dialog", ["dialog", "--yes-label", "Clean", "--no-label", "Ignore", "--yesno", MESSAGE, rows, cols],
         {"Enter": 0}, "stderr", [MESSAGE] + buttons),
        (e, "whiptail", ["whiptail", "--ok-button", "Clean", "--cancel-button", "Ignore", "--inputbox", MESSAGE,
                         rows, cols, DEFAULT_TEXT], {"Enter": 0}, "stderr", [MESSAGE, DEFAULT_TEXT] + buttons),
        (e, "dialog", ["dialog", "--ok-label", "Clean", "--cancel-label", "Ignore", "--inputbox", MESSAGE,
                       rows, cols, DEFAULT_TEXT], {"Enter": 0}, "stderr", [MESSAGE, DEFAULT_TEXT] + buttons),
    ]
    if wexel:
        c = "wexel alone: costly inputs, terminal"
        specs += [
            (c, "128 KiB message", [wexel, "--warning", big_message(), "Ignore", "Clean"],
             {"Enter": 1}, "stdout", buttons),
            (c, "mixed scripts", [wexel, "--warning", MIXED_SCRIPTS, "Ignore", "Clean"],
             {"Enter": 1}, "stdout", ["Disk almost full"] + buttons),
            (c, LATE_TOOL, late([wexel, "--warning", MESSAGE, "Ignore", "Clean"]),
             {"Enter": 1}, "stdout", [MESSAGE] + buttons),
        ]
    cases = []
    for group, tool, argv, statuses, answer_on, expect in specs:
        for key in ("Escape", "Enter"):
            if key == "Escape" and group.startswith("wexel alone"):
                continue
            cases.append(Case(group, tool, argv, statuses.get(key), kind="tty", key=key, expect=expect,
                              answer_on=answer_on))
    return cases


def with_baseline(cases, wexel, baseline):
    """Puts a run of the baseline build right after each run of wexel's, so
    that both meet the same load, round by round."""
    out = []
    for case in cases:
        out.append(case)
        if case.tool == "wexel":
            argv = [baseline if a == wexel else a for a in case.argv]
            out.append(Case(case.group, BASELINE_TOOL, argv, case.status, kind=case.kind, key=case.key,
                            expect=case.expect, answer_on=case.answer_on, timeout_ms=case.timeout_ms))
    return out


def run_gui(case, args, env):
    out = os.path.join(args.work, "child.out")
    err = os.path.join(args.work, "child.err")
    timeout_ms = case.timeout_ms or args.timeout_ms
    cmd = [args.xwatch, "-k", case.key, "-s", str(args.settle_ms), "-t", str(timeout_ms), "-o", out, "-e", err,
           "--"] + case.argv
    proc = subprocess.run(cmd, env=env, capture_output=True, text=True)
    values = dict(kv.split("=", 1) for kv in proc.stdout.split())
    if proc.returncode != 0 or not values:
        return None, "no window painted or no exit (xwatch {}): {}".format(proc.returncode, proc.stderr.strip()[:200])
    status = int(values["status"])
    if case.status is not None and status != case.status:
        return None, "exit status {} instead of {}".format(status, case.status)
    if values.get("framed") != "1":
        return None, "the window manager did not frame the window"
    return {
        "window": float(values["paint_ms"]),
        "map": float(values["map_ms"]),
        "key_exit": float(values["key_exit_ms"]),
        "rss": int(values["maxrss_kib"]) / 1024,
        "cpu": float(values["cpu_ms"]),
    }, None


TTY_KEYS = {"Enter": b"\r", "Escape": b"\x1b"}


def run_tty(case, args, env):
    out = os.path.join(args.work, "child.out")
    err = os.path.join(args.work, "child.err")
    r = ttywatch.run(args.ttyspawn, case.argv, env, case.expect, TTY_KEYS[case.key], answer_on=case.answer_on,
                     settle_s=args.settle_ms / 1e3, timeout_s=args.timeout_ms / 1e3, cols=TERM_SIZE[0],
                     rows=TERM_SIZE[1], stdout_path=out, stderr_path=err)
    if r["frame_ms"] is None:
        return None, "the frame never showed {} (exit {})".format(case.expect, r["status"])
    if r["key_exit_ms"] is None:
        return None, "no exit seen after the key (exit {})".format(r["status"])
    if case.status is not None and r["status"] != case.status:
        return None, "exit status {} instead of {}".format(r["status"], case.status)
    return {
        "frame": r["frame_ms"],
        case.key.lower() + "_exit": r["key_exit_ms"],
        "rss": r["maxrss_kib"] / 1024,
    }, None


def run_wayland(case, args, env):
    out = os.path.join(args.work, "child.out")
    err = os.path.join(args.work, "child.err")
    r = swaywatch.run(args.ttyspawn, args.sway.ipc, case.argv, env, settle_s=args.settle_ms / 1e3,
                      timeout_s=(case.timeout_ms or args.timeout_ms) / 1e3, stdout_path=out, stderr_path=err)
    if r["frame_ms"] is None:
        return None, "sway announced no window of the tool"
    return {"frame": r["frame_ms"], "rss": r["maxrss_kib"] / 1024, "cpu": r["cpu_ms"]}, None


def run_case(case, args, envs):
    if case.kind in ("gui", "desktop"):
        return run_gui(case, args, envs[case.kind])
    if case.kind == "wayland":
        return run_wayland(case, args, envs["wayland"])
    return run_tty(case, args, envs["tty"])


# --- the table ---

def summary(values, digits):
    if not values:
        return "–"
    fmt = "{:.%df}" % digits
    med = statistics.median(values)
    return "{} ({}–{})".format(fmt.format(med), fmt.format(min(values)), fmt.format(max(values)))


def ratio(ours, theirs):
    if not ours or not theirs:
        return "–"
    return "{:.2f}".format(statistics.median(ours) / statistics.median(theirs))


GUI_COLUMNS = [("window", "to window, ms", 1), ("key_exit", "Return→exit, ms", 1), ("rss", "peak RSS, MiB", 1),
               ("cpu", "CPU, ms", 1)]
WAYLAND_COLUMNS = [("frame", "first frame, ms", 1), ("rss", "peak RSS, MiB", 1), ("cpu", "CPU, ms", 1)]
COLUMNS = {"gui": GUI_COLUMNS, "desktop": GUI_COLUMNS, "wayland": WAYLAND_COLUMNS}
TTY_COLUMNS = [("frame", "first frame, ms", 1), ("escape_exit", "Escape→exit, ms", 1),
               ("enter_exit", "Enter→exit, ms", 1), ("rss", "peak RSS, MiB", 1)]


def tables(cases):
    groups = {}
    for case in cases:
        row = groups.setdefault(case.group, {}).setdefault(case.tool, {"samples": [], "failures": [], "kind": case.kind})
        row["samples"] += case.samples
        row["failures"] += case.failures
    lines = []
    for group, rows in groups.items():
        kind = next(iter(rows.values()))["kind"]
        columns = COLUMNS.get(kind, TTY_COLUMNS)
        alone = group.startswith("wexel alone")
        columns = [c for c in columns if any(any(c[0] in s for s in r["samples"]) for r in rows.values())] or columns
        header = ["tool"]
        for _, title, _ in columns:
            header += [title] if alone else [title, "wexel/tool"]
        header.append("runs ok")
        lines += ["", "### " + group, "", "| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
        ours = rows.get("wexel")
        for tool, row in rows.items():
            cells = [tool]
            for key, _, digits in columns:
                values = [s[key] for s in row["samples"] if key in s]
                cells.append(summary(values, digits))
                if not alone:
                    mine = [s[key] for s in ours["samples"] if key in s] if ours else []
                    cells.append("–" if tool == "wexel" else ratio(mine, values))
            total = len(row["samples"]) + len(row["failures"])
            cells.append("{}/{}".format(len(row["samples"]), total))
            lines.append("| " + " | ".join(cells) + " |")
    return "\n".join(lines)


def failures_text(cases):
    lines = []
    for case in cases:
        seen = {}
        for f in case.failures:
            seen[f] = seen.get(f, 0) + 1
        for f, n in seen.items():
            lines.append("- {} / {} / {}: {}× {}".format(case.group, case.tool, case.key, n, f))
    return "\n".join(lines)


# --- the machine ---

def package_versions(args):
    names = ["x11-utils", "gxmessage", "yad", "zenity", "kdialog", "whiptail", "dialog", "libgtk-3-0",
             "libncursesw6", "xvfb", args.window_manager]
    out = subprocess.run(["dpkg-query", "-W", "-f=${Package} ${Version}\\n"] + names, capture_output=True, text=True)
    return ", ".join(line.replace(" ", " ") for line in out.stdout.splitlines())


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def project_path(path, root):
    """path as named from the project's top directory, when it lies inside it."""
    relative = os.path.relpath(os.path.realpath(path), os.path.realpath(root))
    return path if relative.startswith(os.pardir) else relative


def commit_of(args):
    commit = subprocess.run(["git", "-C", args.root, "rev-parse", "--short", "HEAD"], capture_output=True,
                            text=True).stdout.strip()
    changes = subprocess.run(["git", "-C", args.root, "status", "--porcelain", "--", "src", "toolkit", "CMakeLists.txt"],
                             capture_output=True, text=True).stdout.strip()
    return commit + " with uncommitted changes" if changes else commit


def machine(args, load_before):
    cpu = "unknown CPU"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    with open("/etc/debian_version") as f:
        debian = f.read().strip()
    commit = commit_of(args)
    return [
        "- CPU: {}, {} cores; kernel {}; Debian {}".format(cpu, os.cpu_count(), platform.release(), debian),
        "- Peers: " + package_versions(args),
        "- wexel: commit {} ({}), Release build".format(commit or "?", project_path(args.wexel, args.root)
                                                        if args.wexel else "not built"),
        "- Load average (1, 5, 15 min) before: {}; after: {}".format(load_before, load_average()),
    ]


METHOD = """\
How it is measured: each round runs every case once, in the same order (A B C ... A B C ...), after a warm-up
round that is not recorded. GUI, on Xvfb {screen} with {wm} and a D-Bus session bus: bench/xwatch forks
and execs the tool and watches the X server without a request of its own until the first paint is over
(it reads the root window's SubstructureNotify events and a DAMAGE object on the root). "To window" is
from exec until the end of the first burst of drawing (a burst ends after 3 ms without one) into the area
of the first top-level window that the window manager frames, once its frame is mapped; only then is the
window checked to be the tool's (its client's PID, X-Resource) and framed. After a
{settle} ms pause the window is focused and a real XTEST Return is pressed and released; "Return→exit"
runs from the press until wait4 returns, which also gives the peak RSS and the CPU time (user + system,
the whole run; less swayed by other load on the machine than the wall times). Terminal: bench/ttywatch.py runs
the tool on its own pty ({cols}×{rows}, TERM={term}) with no DISPLAY/WAYLAND_DISPLAY and stamps every read
as it arrives, doing nothing else in between; the key goes once no output came for the pause. Afterwards
the reads are fed one by one to a terminal emulator (pyte): "first frame" is the last read of the output
burst in which the emulated screen first shows the message and every button label. Escape and Enter are separate runs; each column holds its runs, frames and RSS pool both.
A case that takes over {slow:.0f} s a run is measured {slow_runs} times only ("runs ok" shows it).
The "128 KiB message" is the largest single argument the kernel allows (MAX_ARG_STRLEN, 128 KiB with
its NUL): a 1 MiB message cannot be passed on a command line."""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--wexel", default="")
    parser.add_argument("--xwatch", required=True)
    parser.add_argument("--ttyspawn", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--results", required=True)
    parser.add_argument("--screen", default="1280x1024x24")
    parser.add_argument("--window-manager", default="openbox", choices=sorted(WINDOW_MANAGERS),
                        help="the X11 window manager of the X displays")
    # wexel takes no key sooner than 0.4 s after its window shows or has the focus (keys typed into another
    # window), so the key comes after that, for every tool alike: what is measured is a deliberate key.
    parser.add_argument("--settle-ms", type=int, default=500)
    parser.add_argument("--timeout-ms", type=int, default=15000)
    parser.add_argument("--only", default="", help="comma-separated tool names to run")
    parser.add_argument("--baseline", default="", help="another build of wexel, measured beside this one")
    parser.add_argument("--suites", default="plain,desktop,wayland",
                        help="plain (X11 and the terminal), desktop (X11 under a desktop's conditions), wayland")
    args = parser.parse_args()

    suites = args.suites.split(",")
    cases = []
    if "plain" in suites:
        cases += gui_cases(args.wexel) + tty_cases(args.wexel)
    if "desktop" in suites:
        cases += desktop_cases(args.wexel, "desktop", DESKTOP_GROUP)
    if "wayland" in suites:
        cases += desktop_cases(args.wexel, "wayland", WAYLAND_GROUP)
    if args.baseline:
        cases = with_baseline(cases, args.wexel, args.baseline)
    if args.only:
        wanted = set(args.only.split(","))
        cases = [c for c in cases if c.tool in wanted or
                 ("wexel" in wanted and (args.wexel in c.argv or c.tool == BASELINE_TOOL))]

    processes.become_subreaper()
    sessions = []
    try:
        envs = start_sessions(args, {c.kind for c in cases}, sessions)
        started = time.monotonic()
        load_before = load_average()
        rounds(cases, args, envs, started)
    finally:
        for session in reversed(sessions):
            session.stop() if isinstance(session, Sway) else session.close()
        processes.end_everything()
    write_results(cases, args, load_before)
    return 0


def start_sessions(args, kinds, sessions):
    """The displays the cases need, each up and ready: the environment of each kind of case."""
    envs = {}
    if "gui" in kinds:
        plain = Session(args.work, "plain", accessibility=False, window_manager=args.window_manager,
                        screen=args.screen, base_env=os.environ)
        sessions.append(plain)
        envs["gui"] = plain.env
    if kinds & {"desktop", "wayland"}:
        desktop = Session(args.work, "desktop", window_manager=args.window_manager, screen=args.screen,
                          base_env=os.environ)
        sessions.append(desktop)
        desktop_conditions(desktop)
        envs["desktop"] = desktop.env
        if "wayland" in kinds:
            sway = Sway()
            sessions.append(sway)
            args.sway = sway
            envs["wayland"] = sway.env(desktop)
    tty = {k: v for k, v in (sessions[0].env if sessions else os.environ).items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    tty["TERM"] = TERM
    envs["tty"] = tty
    return envs


def desktop_conditions(session):
    """What a desktop session has beside the buses: an XSETTINGS manager and a GTK settings file."""
    gtk = os.path.join(session.env["XDG_CONFIG_HOME"], "gtk-3.0")
    os.makedirs(gtk, exist_ok=True)
    with open(os.path.join(gtk, "settings.ini"), "w") as f:
        f.write(SETTINGS_INI)
    config = os.path.join(session.dir, "xsettingsd.conf")
    with open(config, "w") as f:
        f.write(XSETTINGS)
    session.spawn(["xsettingsd", "-c", config])
    # xsettingsd owns its selection once it has read its file.
    wait_until("xsettingsd", lambda: xsettings_owned(session.display), START_TIMEOUT)


def xsettings_owned(display):
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XGetSelectionOwner.restype = ctypes.c_ulong
    x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        return False
    try:
        return x11.XGetSelectionOwner(dpy, x11.XInternAtom(dpy, b"_XSETTINGS_S0", 0)) != 0
    finally:
        x11.XCloseDisplay(dpy)


def rounds(cases, args, envs, started):
    for round_no in range(args.runs + 1):
        for case in cases:
            if case.slow and len(case.samples) + len(case.failures) >= SLOW_CASE_RUNS:
                continue
            t0 = time.monotonic()
            sample, failure = run_case(case, args, envs)
            case.slow = case.slow or time.monotonic() - t0 > SLOW_CASE_S
            if round_no == 0:
                continue
            if sample:
                case.samples.append(sample)
            else:
                case.failures.append(failure)
        label = "warm-up" if round_no == 0 else "round {}/{}".format(round_no, args.runs)
        print("bench: {} done ({:.0f} s)".format(label, time.monotonic() - started), file=sys.stderr, flush=True)


def kept_sections(path):
    """What follows the tables in an earlier results file from its first second-level heading on: the
    measurements of single changes, written by hand, which a new run does not redo."""
    try:
        with open(path) as f:
            text = f.read()
    except FileNotFoundError:
        return ""
    at = text.find("\n## ")
    return "" if at < 0 else text[at:]


def write_results(cases, args, load_before):
    method = METHOD.format(slow=SLOW_CASE_S, slow_runs=SLOW_CASE_RUNS, screen=args.screen, wm=args.window_manager,
                           settle=args.settle_ms,
                           cols=TERM_SIZE[0], rows=TERM_SIZE[1],
                           term=TERM)
    body = "Medians over N = {} runs, (min–max); wexel/tool is the ratio of the medians.\n".format(args.runs)
    body += tables(cases) + "\n"
    fails = failures_text(cases)
    report = "# wexel against its peers\n\n" + "\n".join(machine(args, load_before)) + "\n- Date: " + \
        time.strftime("%Y-%m-%d %H:%M %Z") + "\n\n" + body
    if fails:
        report += "\nFailed runs (left out of the figures):\n\n" + fails + "\n"
    report += "\n" + method + "\n"
    kept = kept_sections(args.results)
    with open(args.results, "w") as f:
        f.write(report + kept)
    # Every sample, for a closer look than medians give.
    raw = [{"group": c.group, "tool": c.tool, "kind": c.kind, "key": c.key, "samples": c.samples,
            "failures": c.failures}
           for c in cases]
    with open(os.path.splitext(args.results)[0] + "-samples.json", "w") as f:
        json.dump(raw, f, indent=1)
    with open(os.path.splitext(args.results)[0] + ".svg", "w") as f:
        f.write(chart.svg(cases, "wexel {} against its peers: medians of {} runs, lines over the middle 80% of them".format(commit_of(args), args.runs)))
    print(body)
    if fails:
        print("Failed runs:\n" + fails)


if __name__ == "__main__":
    sys.exit(main())
