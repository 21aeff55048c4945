"""A headless sway of its own (wlroots, with the layer shell), without XWayland, run as a uid of no user:
sway refuses to run as root."""

import os
import pwd
import shutil
import subprocess
import tempfile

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
