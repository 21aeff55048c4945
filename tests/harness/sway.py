"""A headless sway of its own (wlroots, with the layer shell), without XWayland, run as a uid of no user:
sway refuses to run as root. What its screenshots show: where something changed, and whether an overlay
is set apart from what is behind it."""

import os
import pwd
import re
import shutil
import subprocess
import tempfile
import time

from harness.processes import default_signals
from harness.waiting import Failure, wait_until
from harness.xsession import START_TIMEOUT, TOOL_TIMEOUT

WAYLAND_OUTPUT = (1280, 800)


def free_uid():
    # sway refuses to run as root; a uid of no user can clash with nobody's processes.
    for uid in range(64000, 65000):
        try:
            pwd.getpwuid(uid)
        except KeyError:
            return uid
    raise Failure("no free uid for sway")


class Sway:
    """A headless sway of its own (wlroots, with the layer shell), without XWayland, run as a uid of no user."""

    def __init__(self):
        uid = free_uid()
        self.runtime = tempfile.mkdtemp(prefix="wexel-sway-")
        os.chown(self.runtime, uid, uid)
        config = os.path.join(self.runtime, "config")
        with open(config, "w") as f:
            f.write(f"xwayland disable\noutput HEADLESS-1 resolution {WAYLAND_OUTPUT[0]}x{WAYLAND_OUTPUT[1]}\n")
        self.log = open(os.path.join(self.runtime, "sway.log"), "wb")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.runtime, "XDG_RUNTIME_DIR": self.runtime,
               "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}
        self.proc = subprocess.Popen(["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups", "sway", "-c",
                                      config], env=env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
                                     start_new_session=True)

        def sockets():
            names = os.listdir(self.runtime)
            ipc = [n for n in names if n.startswith("sway-ipc.")]
            wayland = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
            return (wayland[0], os.path.join(self.runtime, ipc[0])) if ipc and wayland else None
        self.socket, self.ipc = wait_until("sway's sockets", sockets, START_TIMEOUT)
        # Its sockets are there before its output is: a shot fails until then.
        wait_until("sway's output", self._shot_or_none, START_TIMEOUT)

    def env(self, main):
        env = {k: v for k, v in main.env.items() if k != "DISPLAY"}
        return dict(env, WAYLAND_DISPLAY=self.socket, XDG_RUNTIME_DIR=self.runtime)

    def msg(self, *args):
        return subprocess.run(["swaymsg", "-s", self.ipc, *args], capture_output=True, timeout=TOOL_TIMEOUT,
                              check=True).stdout.decode()

    def has_window(self, pid):
        return f'"pid": {pid},' in self.msg("-t", "get_tree")

    def _shot_or_none(self):
        taken = subprocess.run(["grim", "-t", "ppm", "-"], env={"WAYLAND_DISPLAY": self.socket,
                                                                 "XDG_RUNTIME_DIR": self.runtime},
                               capture_output=True, timeout=TOOL_TIMEOUT)
        return taken.stdout if taken.returncode == 0 else None

    def shot(self):
        """The output's pixels: width, height, rows of RGB bytes."""
        data = self._shot_or_none()
        if data is None:
            raise Failure("grim took no shot of sway's output")
        magic, size, depth, pixels = data.split(b"\n", 3)
        width, height = map(int, size.split())
        return width, height, [pixels[y * width * 3:(y + 1) * width * 3] for y in range(height)]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.log.close()
        shutil.rmtree(self.runtime, ignore_errors=True)


def changed_box(shot, empty):
    """The smallest box (x, y, w, h) holding every pixel that differs between two shots, or None."""
    width, _, rows = shot
    xs, ys = [], []
    for y, (row, old) in enumerate(zip(rows, empty[2])):
        if row != old:
            ys.append(y)
            differs = [x for x in range(width) if row[x * 3:x * 3 + 3] != old[x * 3:x * 3 + 3]]
            xs += [differs[0], differs[-1]]
    return (min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1) if ys else None


# Around the overlay's panel, the room its shadow takes at most.
OVERLAY_SHADOW_ROOM = 16
# Its rounded corners show what is behind too.
OVERLAY_CORNER = 6


def inset(box, by):
    x, y, w, h = box
    return (x + by, y + by, w - 2 * by, h - 2 * by)


def pixels_in(shot, box):
    x, y, w, h = box
    return [row[x * 3:(x + w) * 3] for row in shot[2][y:y + h]]


# A line or a shadow this much darker than the overlay's own grey, over a window of that grey, sets it apart.
SET_APART_CONTRAST = 40
# From the edge of what changed, a line or shadow within this many pixels is the overlay's own.
SET_APART_REACH = OVERLAY_SHADOW_ROOM + 2


def luminance(pixel):
    r, g, b = pixel
    return (299 * r + 587 * g + 114 * b) // 1000


def unframed_sides(shot, box):
    """The sides of the box along whose middle no pixel near the edge is much darker than the box's commonest
    colour, the overlay's background."""
    x, y, w, h = box
    rows = pixels_in(shot, box)
    colours = {}
    for row in rows:
        for i in range(0, len(row), 3):
            colours[row[i:i + 3]] = colours.get(row[i:i + 3], 0) + 1
    background = luminance(max(colours, key=colours.get))

    def pixel(px, py):
        return luminance(rows[py][px * 3:px * 3 + 3])
    reach = range(SET_APART_REACH)
    walks = {"left": [pixel(i, h // 2) for i in reach], "right": [pixel(w - 1 - i, h // 2) for i in reach],
             "top": [pixel(w // 2, i) for i in reach], "bottom": [pixel(w // 2, h - 1 - i) for i in reach]}
    return [side for side, walk in walks.items() if background - min(walk) < SET_APART_CONTRAST]


# A frame or two more after something first draws, then what shows is settled.
SETTLE = 0.5
BEHIND = "\n".join(["A window behind the alert, wider and taller than it is"] * 8)


def input_region(trace):
    """The rectangles of the last input region a WAYLAND_DEBUG=client trace set on its layer surface, or None
    where it set none (the whole surface takes input)."""
    surface = re.search(r"get_layer_surface\(new id zwlr_layer_surface_v1[@#]\d+, (wl_surface[@#]\d+)", trace)
    if not surface:
        raise Failure("the modal alert made no layer surface")
    regions, last = {}, None
    for line in trace.splitlines():
        made = re.search(r"create_region\(new id (wl_region[@#]\d+)\)", line)
        added = re.search(r"-> (wl_region[@#]\d+)\.add\((-?\d+), (-?\d+), (\d+), (\d+)\)", line)
        taken = re.search(re.escape(surface.group(1)) + r"\.set_input_region\((\S+?)\)", line)
        if made:
            regions[made.group(1)] = []
        elif added:
            regions.setdefault(added.group(1), []).append(tuple(map(int, added.groups()[1:])))
        elif taken:
            last = regions.get(taken.group(1))
    return last


def overlay_problems(host, wexel, env, trace_path, output):
    """Shows a window larger than the alert and a modal alert over it on the compositor env names, which
    shows on host (a Sway): the problems if the overlay has no line or shadow on some side, or if the room
    of its shadow takes clicks from the window behind. output() gives the compositor's output on host's
    screen, x, y, width, height: it centres the overlay there, at the size the overlay asked for (the
    window behind changes too, as it loses the focus)."""
    behind = modal = None
    try:
        empty = host.shot()
        behind = subprocess.Popen([wexel, BEHIND, "A"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, start_new_session=True, preexec_fn=default_signals)
        wait_until("the window behind to draw", lambda: changed_box(host.shot(), empty), START_TIMEOUT)
        time.sleep(SETTLE)
        under = host.shot()
        with open(trace_path, "wb") as trace:
            modal = subprocess.Popen([wexel, "--modal", "--warning", "Disk almost full", "Ignore", "Clean"],
                                     env=dict(env, WAYLAND_DEBUG="client"), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=trace, start_new_session=True,
                                     preexec_fn=default_signals)
        wait_until("the modal alert to draw", lambda: changed_box(host.shot(), under), START_TIMEOUT)
        time.sleep(SETTLE)
        shot = host.shot()
        with open(trace_path, errors="replace") as trace:
            text = trace.read()
        sizes = re.findall(r"zwlr_layer_surface_v1[@#]\d+\.set_size\((\d+), (\d+)\)", text)
        if not sizes:
            raise Failure("the modal alert asked for no size of its layer surface")
        w, h = map(int, sizes[-1])
        x, y, width, height = output()
        box = (x + (width - w) // 2, y + (height - h) // 2, w, h)
        problems = []
        sides = unframed_sides(shot, box)
        if sides:
            problems.append(f"the overlay at {box} has no line or shadow on its {', '.join(sides)} side(s)")
        panel = [inset((0, 0, w, h), OVERLAY_SHADOW_ROOM)]
        taken = input_region(text)
        if taken != panel:
            problems.append(f"the {w}x{h} overlay takes clicks in {taken or 'the whole surface'}, not in its "
                            f"panel {panel[0]} only: its shadow catches clicks meant for the window behind")
        return problems
    finally:
        for proc in (modal, behind):
            if proc:
                proc.kill()
                proc.wait()
