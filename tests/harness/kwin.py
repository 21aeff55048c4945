"""A headless kwin on Wayland of its own (--virtual), on a private session
bus. The installed kwin_wayland has a file capability that fails outside a
real session; a plain copy of it runs. Keys go in through KDE's fake-input
protocol (the wexel-fake-keys helper built with the tests)."""

import os
import shutil
import subprocess

from harness.compositor import Processes
from harness.waiting import Failure, wait_until
from harness.xsession import START_TIMEOUT, TOOL_TIMEOUT

OUTPUT = (1280, 800)
KEY_CODES = {"Escape": 1, "Return": 28, "Shift_L": 42}
FAKE_KEYS = "wexel-fake-keys"


class KWin:
    def __init__(self, workdir, helpers, nested_on=None):
        """nested_on: a Wayland socket's path, where kwin shows as a window (it has no renderer of its own to
        take screenshots with); otherwise it runs on a virtual output."""
        self.dir = os.path.join(workdir, "kwin")
        self.runtime = os.path.join(self.dir, "runtime")
        os.makedirs(self.runtime, mode=0o700)
        self.fake_keys = os.path.join(helpers, FAKE_KEYS)
        binary = os.path.join(self.dir, "kwin_wayland")
        shutil.copy(shutil.which("kwin_wayland"), binary)
        self.socket = f"wexel-kwin-{os.getpid()}"
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.dir, "XDG_RUNTIME_DIR": self.runtime,
                    "XDG_CONFIG_HOME": os.path.join(self.dir, "config"), "LANG": "C.UTF-8",
                    "KWIN_WAYLAND_NO_PERMISSION_CHECKS": "1"}
        self.processes = Processes(self.dir, self.env)
        try:
            self.env["DBUS_SESSION_BUS_ADDRESS"] = self.processes.bus()
            if nested_on:
                self.env["WAYLAND_DISPLAY"] = nested_on
            self.proc = self.processes.main = self.processes.spawn([
                binary, *([] if nested_on else ["--virtual"]), "--socket", self.socket, "--width", str(OUTPUT[0]),
                "--height", str(OUTPUT[1]), "--no-lockscreen", "--no-global-shortcuts"])

            def up():
                if self.proc.poll() is not None:
                    raise Failure(f"kwin_wayland exited {self.proc.returncode}")
                return os.path.exists(os.path.join(self.runtime, self.socket))
            wait_until("kwin's socket", up, START_TIMEOUT)
            # The first key of a session is dropped.
            self.keys("Shift_L")
        except BaseException:
            self.stop()
            raise

    def client_env(self, base):
        env = {k: v for k, v in base.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        return dict(env, WAYLAND_DISPLAY=self.socket, XDG_RUNTIME_DIR=self.runtime,
                    DBUS_SESSION_BUS_ADDRESS=self.env["DBUS_SESSION_BUS_ADDRESS"])

    def keys(self, *names):
        result = subprocess.run([self.fake_keys, *(str(KEY_CODES[n]) for n in names)],
                                env=self.client_env(self.env), capture_output=True, timeout=TOOL_TIMEOUT)
        if result.returncode != 0:
            raise Failure(f"{FAKE_KEYS} exited {result.returncode}: {result.stderr.decode(errors='replace')}")

    def stop(self):
        self.processes.stop()
