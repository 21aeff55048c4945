"""A private X session: Xvfb, and for a desktop a session bus, the
accessibility bus and a window manager (openbox unless another is named),
up only once it really frames windows.

As a command it runs another command in such a session and ends everything
it left behind afterwards:

    /usr/bin/python3 tests/harness x-session [--screen WxHxD] [--no-bus]
        [--no-accessibility] [--no-window-manager] [--window-manager NAME]
        [--wm-config FILE] -- COMMAND...

COMMAND gets this process's environment with DISPLAY, the bus addresses and
a private HOME and XDG directories; its exit status is the command's.
"""

import argparse
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from harness import processes
from harness.waiting import Failure, Timeout, wait_until

# Long enough for a loaded CI machine, short enough that a broken set-up fails fast.
START_TIMEOUT = 10.0
TOOL_TIMEOUT = 5.0
SCREEN = "1280x1024x24"
# How long one probe window may take to be framed before another is mapped.
PROBE_FRAME_TIMEOUT = 0.5
SANITIZER_OPTIONS = ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS")
# The X11 window managers a session can run, by name, and how each is started.
WINDOW_MANAGERS = {
    "openbox": ["openbox", "--sm-disable"],
    "xfwm4": ["xfwm4", "--replace"],
    "mutter": ["mutter", "--x11", "--replace", "--sm-disable"],
}


def minimal_env():
    """What every case runs with: a program built with sanitizers keeps the options its run was given."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8"}
    env.update({k: v for k, v in os.environ.items() if k in SANITIZER_OPTIONS})
    return env


def read_line(fd, what, timeout=START_TIMEOUT):
    data = b""
    deadline = time.monotonic() + timeout
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise Timeout(f"timed out waiting for {what}")
        chunk = os.read(fd, 256)
        if not chunk:
            raise Failure(f"{what}: closed before a line came")
        data += chunk
    return data.decode().strip()


def print_log(path):
    try:
        with open(path, errors="replace") as log:
            print("--- X session log ---\n" + log.read()[-3000:])
    except OSError:
        pass


def unused_display():
    for number in range(900, 1000):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(f"/tmp/.X{number}-lock"):
            return f":{number}"
    raise Failure("no unused display number")


class Session:
    """A private X server with, on a desktop, a session bus, the accessibility
    bus and a window manager: openbox, or the one window_manager names (a key
    of WINDOW_MANAGERS). base_env is what the environment starts from (by
    default a minimal one); the session sets DISPLAY, the bus address and a
    private HOME and XDG directories in it. server_args go to Xvfb. As a
    context manager it closes when the block is left."""

    def __init__(self, workdir, name, desktop=True, bus=None, accessibility=None, window_manager=None,
                 screen=SCREEN, wm_args=(), base_env=None, server_args=()):
        bus = desktop if bus is None else bus
        accessibility = bus if accessibility is None else accessibility
        window_manager = desktop if window_manager is None else window_manager
        self.dir = os.path.join(workdir, name)
        os.makedirs(self.dir, mode=0o700)
        self.procs = []
        self.display = None
        self.env = dict(minimal_env() if base_env is None else base_env)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.env.update({
            "HOME": self.dir,
            "XDG_RUNTIME_DIR": self.dir,
            "XDG_CONFIG_HOME": os.path.join(self.dir, "config"),
            "XDG_CACHE_HOME": os.path.join(self.dir, "cache"),
            "XDG_DATA_HOME": os.path.join(self.dir, "data"),
        })
        self.log = open(os.path.join(self.dir, "log"), "w")
        try:
            self._start_x(screen, server_args)
            if bus:
                self.start_bus()
            if accessibility:
                self.start_accessibility()
            if window_manager:
                self.start_window_manager(wm_args, window_manager if isinstance(window_manager, str) else "openbox")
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

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _start_x(self, screen, server_args=()):
        read_end, write_end = os.pipe()
        try:
            self.xvfb = self.spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten",
                                    "tcp", "-noreset", *server_args], pass_fds=(write_end,))
            os.close(write_end)
            write_end = -1
            self.display = ":" + read_line(read_end, "Xvfb's display number")
        finally:
            os.close(read_end)
            if write_end >= 0:
                os.close(write_end)
        self.env["DISPLAY"] = self.display

    def start_bus(self):
        bus = self.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                         stdout=subprocess.PIPE)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = read_line(bus.stdout.fileno(), "the session bus address")

    def start_accessibility(self):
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

    def start_window_manager(self, wm_args=(), name="openbox"):
        """Starts the window manager and returns once it frames new windows."""
        self.window_manager = self.spawn([*WINDOW_MANAGERS[name], *wm_args])
        wait_until(name, lambda: "window id" in self.tool("xprop", "-root", "_NET_SUPPORTING_WM_CHECK",
                                                             check=False), START_TIMEOUT)
        # A window manager announces itself before it manages new windows, and a
        # window mapped in that gap stays unmapped: map probe windows until one is framed.
        deadline = time.monotonic() + START_TIMEOUT
        while not self._probe_framed():
            if time.monotonic() > deadline:
                raise Timeout(f"timed out after {START_TIMEOUT:.0f} s waiting for {name} to frame a window")

    def framed(self, window):
        return "=" in self.tool("xprop", "-id", window, "_NET_FRAME_EXTENTS", check=False)

    def _probe_framed(self, timeout=PROBE_FRAME_TIMEOUT):
        probe = self.spawn(["xmessage", "-title", "wexel-probe", "probe"])
        try:
            window = wait_until("a probe window", lambda: self.tool("xdotool", "search", "--name", "^wexel-probe$",
                                                                    check=False).split(), START_TIMEOUT)[0]
            wait_until("the window manager to frame a window", lambda: self.framed(window), timeout)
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



def main(argv):
    parser = argparse.ArgumentParser(prog="x-session", description="Runs a command in a private X session.")
    parser.add_argument("--screen", default=SCREEN)
    parser.add_argument("--no-bus", action="store_true", help="no session bus (and so no accessibility bus)")
    parser.add_argument("--no-accessibility", action="store_true", help="do not start the accessibility bus")
    parser.add_argument("--no-window-manager", action="store_true")
    parser.add_argument("--window-manager", choices=sorted(WINDOW_MANAGERS), default="openbox")
    parser.add_argument("--wm-config", help="openbox's configuration file")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args(argv)
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command")

    processes.become_subreaper()
    # A signal to this process ends the command and the session alike.
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, lambda signum, frame: sys.exit(128 + signum))
    workdir = tempfile.mkdtemp(prefix="wexel-session-")
    session = None
    try:
        session = Session(workdir, "session", bus=not args.no_bus,
                          accessibility=not (args.no_bus or args.no_accessibility),
                          window_manager=not args.no_window_manager and args.window_manager, screen=args.screen,
                          wm_args=["--config-file", args.wm_config] if args.wm_config else [],
                          base_env=os.environ)
        returncode = subprocess.run(command, env=session.env).returncode
        return 128 - returncode if returncode < 0 else returncode
    except Failure as failure:
        print(f"x-session: {failure}", file=sys.stderr)
        return 1
    finally:
        if session:
            session.close()
        processes.end_everything()
        shutil.rmtree(workdir, ignore_errors=True)
