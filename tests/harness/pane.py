"""The real program in a tmux pane of a private tmux server with no display:
the test reads the screen and sends keys."""

import os
import shlex
import shutil
import signal
import subprocess
import tempfile
import time

from harness.waiting import POLL, Failure

TIMEOUT = 10.0

TMUX_CONF = """\
set -g default-terminal tmux-256color
set -g set-clipboard on
set -g status off
"""

# Runs the command of a case in the pane; the shell stays alive through
# Ctrl-C and hang-ups so that it can record what happened, and the pane
# stays open to show the screen as the command left it.
SCRIPT = """\
trap 'true' INT HUP
echo $$ > pid
ulimit -c 0
printf 'BEFORE-MARKER\\n'
stty -a > stty.before
{command}
status=$?
stty -a > stty.after 2>/dev/null
echo $status > rc.tmp
mv rc.tmp rc
exec sleep 600
"""


def clean_env():
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "TMUX", "NO_COLOR", "ESCDELAY")}
    env["LANG"] = env["LC_ALL"] = "C.UTF-8"
    return env


class Pane:
    """A private tmux server with one pane that runs a command once: by
    default wexel with args, stdout and stderr to the files out and err;
    command, when given, is a shell command in which WEXEL stands for that."""

    def __init__(self, wexel, args, command=None, env="", width=80, height=24):
        self.dir = tempfile.mkdtemp(prefix="wexel-tty-")
        self.socket = os.path.join(self.dir, "tmux.sock")
        conf = os.path.join(self.dir, "tmux.conf")
        with open(conf, "w") as f:
            f.write(TMUX_CONF)
        line = " ".join(shlex.quote(a) for a in [wexel] + list(args))
        if command is None:
            command = f"{env} {line} > out 2> err"
        else:
            command = command.replace("WEXEL", line)
        with open(os.path.join(self.dir, "run.sh"), "wb") as f:
            f.write(SCRIPT.format(command=command).encode("utf-8", "surrogateescape"))
        self.tmux("-f", conf, "new-session", "-d", "-x", str(width), "-y", str(height), "-s", "t",
                  "-c", self.dir, "bash --norc --noprofile run.sh")

    def tmux(self, *args, check_rc=True):
        result = subprocess.run(["tmux", "-u", "-S", self.socket] + list(args), env=clean_env(),
                                stdin=subprocess.DEVNULL, capture_output=True)
        if check_rc and result.returncode != 0:
            raise Failure(f"tmux {' '.join(args)}: {result.stderr.decode(errors='replace')}")
        return result.stdout.decode("utf-8", "replace")

    def close(self):
        self.tmux("kill-server", check_rc=False)
        # The pane's shell outlives a hangup of its terminal, which kill-server can no longer reach.
        try:
            with open(os.path.join(self.dir, "pid")) as f:
                os.kill(int(f.read()), signal.SIGKILL)
        except (OSError, ValueError):
            pass
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "t")

    def format(self, fmt):
        return self.tmux("display-message", "-p", "-t", "t", fmt).strip()

    def wait_for(self, text, gone=False):
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            if (text in self.screen()) != gone:
                return self.screen()
            time.sleep(POLL)
        raise Failure(f"the screen never {'lost' if gone else 'showed'} {text!r}:\n{self.screen()}")

    def wait_for_all(self, texts):
        deadline = time.monotonic() + TIMEOUT
        while True:
            screen = self.screen()
            missing = [t for t in texts if t not in screen]
            if not missing:
                return screen
            if time.monotonic() > deadline:
                raise Failure(f"never shown: {missing!r}; the screen:\n{screen}")
            time.sleep(POLL)

    def keys(self, *keys):
        for key in keys:
            if key.startswith("lit:"):
                self.tmux("send-keys", "-t", "t", "-l", key[4:])
            else:
                self.tmux("send-keys", "-t", "t", key)

    def file(self, name):
        path = os.path.join(self.dir, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def result(self):
        """(exit status, stdout, stderr) once the command has ended."""
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            rc = self.file("rc")
            if rc is not None:
                return int(rc), self.file("out"), self.file("err")
            time.sleep(POLL)
        raise Failure(f"the command never ended:\n{self.screen()}")

    def wexel_pid(self):
        """The command the pane's shell runs."""
        shell = self.format("#{pane_pid}")
        with open(f"/proc/{shell}/task/{shell}/children") as f:
            return int(f.read().split()[0])
