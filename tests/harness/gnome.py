"""A headless GNOME Shell on Wayland of its own: a private session bus and
system bus, a home with an extension that turns on the Shell's unsafe mode,
and through that the Shell's Eval call to read its windows and type keys.
The Shell starts Xwayland when an X client first connects to its display."""

import json
import os
import subprocess

from harness.compositor import Processes
from harness.waiting import Failure, wait_until
from harness.xsession import START_TIMEOUT, TOOL_TIMEOUT

MONITOR = (1280, 800)
# The Shell's start-up animation ends in the overview; a window shows once it is closed.
SHELL_START_TIMEOUT = 20.0
EXTENSION = "unsafe-mode@wexel.test"
SYSTEM_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:tmpdir={dir}</listen><auth>EXTERNAL</auth>
<policy context="default">
<allow send_destination="*"/><allow receive_sender="*"/><allow own="*"/><allow user="*"/>
</policy></busconfig>
"""
# GNOME 43's and 44's extensions are scripts of three functions; 45 and later want an ES module.
SCRIPT_EXTENSION = """function init() {}
function enable() { global.context.unsafe_mode = true; }
function disable() {}
"""
MODULE_EXTENSION = """import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';
export default class UnsafeMode extends Extension {
    enable() { global.context.unsafe_mode = true; }
    disable() {}
}
"""
FIRST_MODULE_VERSION = 45
# The versions this Shell was run headless with here; 49 and later also want logind on the system bus.
VERIFIED_VERSIONS = (43, 48, 51)


def version():
    """The major version of the installed GNOME Shell."""
    text = subprocess.run(["gnome-shell", "--version"], capture_output=True, text=True, timeout=TOOL_TIMEOUT).stdout
    words = text.split()
    if not words or not words[-1].split(".")[0].isdigit():
        raise Failure(f"gnome-shell --version says {text!r}")
    return int(words[-1].split(".")[0])


def unverified():
    """Why the installed Shell cannot be run here, or None."""
    major = version()
    if major not in VERIFIED_VERSIONS:
        return f"GNOME Shell {major} has not been run headless by these tests (they know {VERIFIED_VERSIONS})"
    return None
SETTINGS = f"""[org/gnome/shell]
enabled-extensions=['{EXTENSION}']
disable-user-extensions=false
welcome-dialog-last-shown-version='999'
"""
# What every Eval's script can use.
PRELUDE = "const {Clutter, GLib, Meta} = imports.gi;\n"
WINDOWS = """global.display.sort_windows_by_stacking(global.get_window_actors().map(a => a.meta_window))
  .filter(w => w.get_window_type() !== Meta.WindowType.OVERRIDE_OTHER).map(w => {
    const r = w.get_frame_rect();
    return {title: w.get_title(), pid: w.get_pid(), x: r.x, y: r.y, width: r.width, height: r.height,
            above: w.is_above(), sticky: w.is_on_all_workspaces(), focused: w.has_focus(),
            x11: w.get_client_type() === Meta.WindowClientType.X11, type: w.get_window_type()};
  })"""
# GNOME 49 and later have no Clutter.get_default_backend: the stage's context has the backend.
KEYS = """if (!global._wexelKeyboard)
  global._wexelKeyboard = (global.stage.get_context ? global.stage.get_context().get_backend()
                           : Clutter.get_default_backend())
    .get_default_seat().create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
for (const name of %s) {
  const key = Clutter[`KEY_${name}`], time = GLib.get_monotonic_time();
  global._wexelKeyboard.notify_keyval(time, key, Clutter.KeyState.PRESSED);
  global._wexelKeyboard.notify_keyval(time + 1000, key, Clutter.KeyState.RELEASED);
}
true"""


class Shell:
    def __init__(self, workdir):
        self.dir = os.path.join(workdir, "gnome")
        self.runtime = os.path.join(self.dir, "runtime")
        home = os.path.join(self.dir, "home")
        extension = os.path.join(home, ".local", "share", "gnome-shell", "extensions", EXTENSION)
        settings = os.path.join(home, ".config", "glib-2.0", "settings")
        for path in (self.runtime, extension, settings):
            os.makedirs(path, mode=0o700)
        major = version()
        with open(os.path.join(extension, "metadata.json"), "w") as f:
            json.dump({"uuid": EXTENSION, "name": "unsafe mode", "description": "Eval for tests",
                       "shell-version": [str(major)]}, f)
        with open(os.path.join(extension, "extension.js"), "w") as f:
            f.write(MODULE_EXTENSION if major >= FIRST_MODULE_VERSION else SCRIPT_EXTENSION)
        with open(os.path.join(settings, "keyfile"), "w") as f:
            f.write(SETTINGS)
        system_config = os.path.join(self.dir, "system-bus.conf")
        with open(system_config, "w") as f:
            f.write(SYSTEM_BUS_CONFIG.format(dir=self.dir))
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "XDG_RUNTIME_DIR": self.runtime,
                    "XDG_CONFIG_HOME": os.path.join(home, ".config"), "GSETTINGS_BACKEND": "keyfile",
                    "LANG": "C.UTF-8", "NO_AT_BRIDGE": "1"}
        self.processes = Processes(self.dir, self.env)
        try:
            self.env["DBUS_SYSTEM_BUS_ADDRESS"] = self.processes.bus("--config-file", system_config)
            self.env["DBUS_SESSION_BUS_ADDRESS"] = self.processes.bus()
            self.socket = f"wexel-gnome-{os.getpid()}"
            self.proc = self.processes.main = self.processes.spawn([
                "gnome-shell", "--headless", "--wayland", "--virtual-monitor", f"{MONITOR[0]}x{MONITOR[1]}",
                f"--wayland-display={self.socket}"])
            self._settle()
        except BaseException:
            self.stop()
            raise

    def _settle(self):
        def ready():
            if self.proc.poll() is not None:
                raise Failure(f"gnome-shell exited {self.proc.returncode}")
            try:
                return self.eval("!Main.layoutManager._startingUp")
            except Failure:
                return False
        wait_until("GNOME Shell to start", ready, SHELL_START_TIMEOUT)
        self.eval("Main.overview.hide(); true")
        wait_until("the overview to close",
                   lambda: self.eval("!Main.overview.visible && !Main.overview.animationInProgress"), START_TIMEOUT)
        # The first key of a session is dropped.
        self.keys("Shift_L")

    def eval(self, script):
        """What the script's last expression gives, which the Shell hands back as JSON."""
        result = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.gnome.Shell",
                                 "/org/gnome/Shell", "org.gnome.Shell.Eval", "string:" + PRELUDE + script],
                                env=self.env, capture_output=True, timeout=TOOL_TIMEOUT)
        lines = result.stdout.decode(errors="replace").splitlines()
        if result.returncode != 0 or len(lines) < 3 or "boolean true" not in lines[1]:
            raise Failure(f"Eval failed: {result.stdout.decode(errors='replace')}"
                          f"{result.stderr.decode(errors='replace')}")
        # dbus-send prints the string between quotes, as it is.
        text = "\n".join(lines[2:]).strip()
        return json.loads(text[len('string "'):-1])

    def windows(self):
        """The Shell's windows, bottom to top."""
        return self.eval(WINDOWS)

    def keys(self, *names):
        """Presses and releases keys by their Clutter names (x, Return, Escape)."""
        self.eval(KEYS % json.dumps(names))

    def work_area(self):
        return self.eval("const a = Main.layoutManager.getWorkAreaForMonitor(Main.layoutManager.primaryIndex); "
                         "[a.x, a.y, a.width, a.height]")

    def x_display(self):
        """The Shell's X display for X clients: DISPLAY and XAUTHORITY."""
        return self.eval('({DISPLAY: GLib.getenv("DISPLAY"), XAUTHORITY: GLib.getenv("XAUTHORITY")})')

    def client_env(self, base, x11=False):
        env = {k: v for k, v in base.items() if k not in ("DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY")}
        env.update(WAYLAND_DISPLAY=self.socket, XDG_RUNTIME_DIR=self.runtime,
                   DBUS_SESSION_BUS_ADDRESS=self.env["DBUS_SESSION_BUS_ADDRESS"])
        if x11:
            env.update({k: v for k, v in self.x_display().items() if v})
        return env

    def stop(self):
        self.processes.stop()
