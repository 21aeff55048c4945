"""Fresh Debian machines for one run: debootstrap chroots, each mounted like a
booted system, reaching the mirror only through apt's proxy, and run in a
network namespace of its own so that its displays cannot clash with others.

Everything a Machine mounts it unmounts again, in reverse order, and every
process whose root is the machine is ended first, also on failure or timeout.
"""

import os
import shlex
import shutil
import signal
import socket
import subprocess
import threading
import time
import urllib.parse

import relay

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"
# Inside each namespace apt's proxy is this port on loopback.
PROXY_PORT = 3142
PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
# How long processes left in a machine get between SIGTERM and SIGKILL.
TERM_GRACE = 3.0
UMOUNT_TRIES = 5
WAIT_STEP = 0.5
COPY_GRACE = 2.0


class Release:
    def __init__(self, name, release_file_expired=False):
        self.name = name
        self.release_file_expired = release_file_expired


def log_command(log, argv):
    log.write(f"$ {shlex.join(argv)}\n")
    log.flush()


class Bases:
    """The debootstrap base of each release, made once per run into a tarball
    in the run's own directory, and thrown away with it."""

    def __init__(self, workdir, mirror):
        self.workdir = workdir
        self.mirror = mirror
        self._locks = {}
        self._lock = threading.Lock()

    def made(self, release):
        return os.path.exists(self._path(release))

    def _path(self, release):
        return os.path.join(self.workdir, f"base-{release.name}.tar")

    def tarball(self, release, log):
        with self._lock:
            lock = self._locks.setdefault(release.name, threading.Lock())
        with lock:
            tar = self._path(release)
            if os.path.exists(tar):
                return tar
            tree = os.path.join(self.workdir, f"base-{release.name}")
            start = time.monotonic()
            argv = ["debootstrap", "--variant=minbase", release.name, tree, self.mirror]
            log_command(log, argv)
            subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, check=True)
            subprocess.run(["tar", "-C", tree, "-cf", tar + ".part", "."], check=True)
            os.rename(tar + ".part", tar)
            shutil.rmtree(tree)
            log.write(f"debootstrap {release.name}: {time.monotonic() - start:.0f} s\n")
            return tar


def _mounts_under(path):
    """Mount points at or below path, as this process sees them."""
    found = []
    with open("/proc/self/mountinfo") as f:
        for line in f:
            # Field 5 is the mount point, with spaces and the like octal-escaped.
            point = line.split()[4].encode().decode("unicode_escape")
            if point == path or point.startswith(path + "/"):
                found.append(point)
    return found


class Machine:
    """One chroot made from a release's base: create(), then use it as a
    context manager, which mounts it and, on leaving, ends what runs in it and
    unmounts it. remove() deletes it once nothing is mounted in it."""

    def __init__(self, root, release, mirror, log):
        self.root = os.path.realpath(root)
        self.release = release
        self.log = log
        url = urllib.parse.urlsplit(mirror)
        self.mirror_host = url.hostname
        self.mirror_port = url.port or 80
        self.socket = root + ".apt.sock"
        self._mounted = []
        self._listener = None
        # Set when the whole run is stopping: what runs here is ended.
        self.stop = threading.Event()

    def path(self, inside):
        return os.path.join(self.root, inside.lstrip("/"))

    def write(self, inside, text, mode=0o644):
        target = self.path(inside)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "w") as f:
            f.write(text)
        os.chmod(target, mode)

    def create(self, tarball):
        os.makedirs(self.root)
        subprocess.run(["tar", "-C", self.root, "-xf", tarball], check=True)
        # What an installed machine has that a minbase tree lacks: its name,
        # which sudo looks up, resolves without a name server.
        name = socket.gethostname()
        self.write("/etc/hostname", f"{name}\n")
        self.write("/etc/hosts", f"127.0.0.1\tlocalhost\n127.0.1.1\t{name}\n"
                   "::1\t\tlocalhost ip6-localhost ip6-loopback\n")
        # Package installs must not start daemons in the chroot.
        self.write("/usr/sbin/policy-rc.d", "#!/bin/sh\nexit 101\n", 0o755)
        self.write("/etc/apt/apt.conf.d/01fresh-proxy", f'Acquire::http::Proxy "http://127.0.0.1:{PROXY_PORT}/";\n')
        if self.release.release_file_expired:
            self.write("/etc/apt/apt.conf.d/02fresh-expired", 'Acquire::Check-Valid-Until "false";\n')

    def _mount(self, inside, *argv):
        target = self.path(inside)
        full = ["mount", *argv, target]
        log_command(self.log, full)
        subprocess.run(full, check=True)
        self._mounted.append(target)

    def __enter__(self):
        try:
            self._mount("/proc", "-t", "proc", "proc")
            self._mount("/sys", "-t", "sysfs", "sysfs")
            self._mount("/dev", "--rbind", "/dev")
            # Before anything else: unmounting it later must not reach the host's /dev.
            subprocess.run(["mount", "--make-rslave", self.path("/dev")], check=True)
            # Shared memory of its own, so that nothing here meets another machine's;
            # mounting through a link would mount over the host's.
            if os.path.islink(self.path("/dev/shm")):
                raise RuntimeError("/dev/shm is a link here: give the machine a /dev/shm of its own by hand")
            self._mount("/dev/shm", "-t", "tmpfs", "-o", "mode=1777,nosuid,nodev", "tmpfs")
            self._mount("/run", "-t", "tmpfs", "-o", "mode=755,nosuid,nodev", "tmpfs")
            self._listener = relay.serve(self.socket, self.mirror_host, self.mirror_port)
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        self.end_processes()
        if self._listener is not None:
            self._listener.close()
            self._listener = None
            os.unlink(self.socket)
        while self._mounted:
            target = self._mounted.pop()
            for attempt in range(UMOUNT_TRIES):
                if subprocess.run(["umount", "-R", target], stderr=self.log).returncode == 0:
                    break
                self.end_processes()
                time.sleep(1)
            else:
                self.log.write(f"{target} stays busy: detaching it\n")
                subprocess.run(["umount", "-R", "-l", target], stderr=self.log)
        return False

    def processes(self):
        """The processes whose root directory is this machine's."""
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                if os.readlink(f"/proc/{entry}/root") == self.root:
                    pids.append(int(entry))
            except OSError:
                pass
        return pids

    def end_processes(self):
        for sig in (signal.SIGTERM, signal.SIGKILL):
            pids = self.processes()
            if not pids:
                return
            self.log.write(f"ending {len(pids)} processes left in the machine with {sig.name}\n")
            for pid in pids:
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass
            deadline = time.monotonic() + TERM_GRACE
            while self.processes() and time.monotonic() < deadline:
                time.sleep(0.1)

    def remove(self):
        left = _mounts_under(self.root)
        if left:
            raise RuntimeError(f"not removing {self.root}: still mounted: {' '.join(left)}")
        shutil.rmtree(self.root)

    def command(self, shell, user="root", network=True):
        """argv that runs the shell command as user in a login environment
        inside the machine; with network, in a namespace of its own with
        loopback only and apt's proxy."""
        argv = ["chroot", self.root, "env", "-i", f"PATH={PATH}", "runuser", "-l", user, "-c", shell]
        if network:
            argv = ["unshare", "-n", "--", PYTHON, os.path.join(HERE, "relay.py"),
                    self.socket, str(PROXY_PORT), "--", *argv]
        return argv

    def spawn(self, shell, user="root", network=True):
        """Starts the shell command in a process group of its own, with its
        output in the log, each line after the seconds since the start, which
        show where the time goes; returns the Popen."""
        argv = self.command(shell, user, network)
        log_command(self.log, argv)
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, start_new_session=True)
        start, log = time.monotonic(), self.log

        def copy():
            try:
                for line in proc.stdout:
                    log.write(f"[{time.monotonic() - start:5.0f}s] {line.decode(errors='replace')}")
            except ValueError:
                pass  # the step is over and its log closed; what is left was left running
        proc.copier = threading.Thread(target=copy, daemon=True)
        proc.copier.start()
        return proc

    def run(self, shell, user="root", timeout=None, network=True):
        """Runs the shell command with its output in the log; returns its exit
        status, or None when it ran out of time or the run is stopping, and
        it was ended."""
        proc = self.spawn(shell, user, network)
        deadline = None if timeout is None else time.monotonic() + timeout
        while proc.poll() is None:
            if self.stop.is_set() or (deadline is not None and time.monotonic() > deadline):
                self.log.write(f"\n*** {'stopped' if self.stop.is_set() else f'out of time after {timeout} s'}: ending it\n")
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
                self.end_processes()
                return None
            time.sleep(WAIT_STEP)
        # Its last lines, unless something it started holds the output open.
        proc.copier.join(COPY_GRACE)
        return proc.returncode

    def output(self, shell, user="root"):
        """The standard output of a short command run in the machine, on this
        machine's network (it needs none)."""
        return subprocess.run(self.command(shell, user, network=False), stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, check=True).stdout

    def clone(self, repo, inside, user="root"):
        """A fresh checkout of repo's HEAD, owned by user, as the user would
        clone it."""
        target = self.path(inside)
        argv = ["git", "clone", "--quiet", "--no-hardlinks", repo, target]
        log_command(self.log, argv)
        subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT, check=True)
        if user != "root":
            ids = self.output(f"id -u {user}; id -g {user}").split()
            subprocess.run(["chown", "-R", f"{ids[0]}:{ids[1]}", target], check=True)
