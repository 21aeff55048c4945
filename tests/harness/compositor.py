"""What the headless compositors of the desktops' tests share: the processes
they start, logged to one file, their private buses, and their end."""

import os
import subprocess

from harness.xsession import read_line

# Asked to end, a compositor takes its sockets and lock files with it.
STOP_TIMEOUT = 2.0


class Processes:
    def __init__(self, directory, env):
        self.env = env
        self.procs = []
        self.main = None
        self.log = open(os.path.join(directory, "log"), "w")

    def spawn(self, argv, **kwargs):
        proc = subprocess.Popen(argv, env=self.env, stdin=subprocess.DEVNULL, stdout=kwargs.pop("stdout", self.log),
                                stderr=self.log, start_new_session=True, **kwargs)
        self.procs.append(proc)
        return proc

    def bus(self, *args):
        """Starts a bus daemon (a session bus, unless args say otherwise) and returns its address."""
        bus = self.spawn(["dbus-daemon", "--nofork", "--nopidfile", "--print-address=1", *(args or ["--session"])],
                         stdout=subprocess.PIPE)
        return read_line(bus.stdout.fileno(), "the bus's address")

    def stop(self):
        """Asks the main process (the compositor) to end, then kills whatever is left."""
        if self.main and self.main.poll() is None:
            self.main.terminate()
            try:
                self.main.wait(timeout=STOP_TIMEOUT)
            except subprocess.TimeoutExpired:
                pass
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.kill()
            proc.wait()
        self.procs = []
        self.log.close()
