"""Runs one terminal alert tool on a pseudo-terminal of its own and times it.

The tool gets the pty as its controlling terminal; bench/ttyspawn starts it
and reports its exec and exit times and peak RSS. Everything the tool writes
is read here as soon as it arrives and stamped with CLOCK_MONOTONIC (the
clock ttyspawn uses too); nothing else is done between reads, so that no
read waits on work of this process. Once no output has come for the settle
time the key is written to the pty. Only after the run are the reads fed,
one by one, to a terminal emulator (pyte): the first frame is complete at
the read after which the emulated screen shows every expected string (the
message and the button labels), and its time is that of the last read in
the burst of output that completed it (a burst ends after BURST_GAP_S
without output).
"""

import fcntl
import os
import select
import signal
import struct
import subprocess
import termios
import time

import pyte

BURST_GAP_S = 0.003
READ_SIZE = 1 << 16


def _fields(line):
    return dict(kv.split("=", 1) for kv in line.split())


def frame_end(reads, expect, cols, rows):
    """The time of the last read in the burst that completed the frame, or None."""
    screen = pyte.Screen(cols, rows)
    stream = pyte.ByteStream(screen)
    for i, (t_read, data) in enumerate(reads):
        stream.feed(data)
        text = "\n".join(screen.display)
        if all(s in text for s in expect):
            t_last = t_read
            for t_next, _ in reads[i + 1:]:
                if t_next - t_last >= BURST_GAP_S:
                    break
                t_last = t_next
            return t_last
    return None


def start(spawner, argv, env, slave, answer_on, stdout_path, stderr_path):
    """Starts the tool through ttyspawn on the pty slave: (ttyspawn, exec time in s, the tool's PID)."""
    helper = subprocess.Popen([spawner, str(slave), answer_on, stdout_path, stderr_path, "--"] + argv, env=env,
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, pass_fds=(slave,))
    report = helper.stdout
    if report.readline().strip() != b"ready":
        raise RuntimeError("ttyspawn did not start")
    helper.stdin.write(b"g")
    helper.stdin.flush()
    started = _fields(report.readline().decode())
    return helper, float(started["exec"]) / 1e3, int(started["pid"])


def exit_report(helper):
    """ttyspawn's last line, once the tool has exited: its exit time, status and peak RSS."""
    return _fields(helper.stdout.readline().decode())


def run(spawner, argv, env, expect, key, answer_on="stdout", settle_s=0.1, timeout_s=20.0, cols=80, rows=24,
        stdout_path="/dev/null", stderr_path="/dev/null"):
    """Returns a dict of times in ms relative to exec, the exit status and the peak RSS."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
    helper, t_exec, tool = start(spawner, argv, env, slave, answer_on, stdout_path, stderr_path)
    os.close(slave)
    report = helper.stdout
    os.set_blocking(master, False)
    os.set_blocking(report.fileno(), False)
    deadline = t_exec + timeout_s
    reads = []          # (time, bytes) of every read before the key
    t_key = None
    ended = None
    tail = b""
    master_open = True
    poller = select.poll()
    poller.register(master, select.POLLIN)
    poller.register(report.fileno(), select.POLLIN)
    try:
        while ended is None:
            now = time.monotonic()
            if now > deadline:
                try:
                    os.kill(tool, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                deadline = float("inf")
            wait = deadline - now
            if reads and t_key is None:
                wait = reads[-1][0] + settle_s - now
                if wait <= 0:
                    t_key = time.monotonic()
                    os.write(master, key)
                    continue
            events = poller.poll(max(0.0, min(wait, 3600.0)) * 1000 + 0.5)
            for fd, _ in events:
                if fd == master and master_open:
                    while True:
                        try:
                            data = os.read(master, READ_SIZE)
                        except BlockingIOError:
                            break
                        except OSError:
                            master_open = False
                            poller.unregister(master)
                            break
                        if not data:
                            break
                        if t_key is None:
                            reads.append((time.monotonic(), data))
                elif fd == report.fileno():
                    chunk = os.read(fd, 4096)
                    tail += chunk
                    if b"\n" in tail or not chunk:
                        ended = _fields(tail.decode())
                        poller.unregister(fd)
        helper.wait()
    finally:
        os.close(master)
    t_last = frame_end(reads, expect, cols, rows)
    screen = pyte.Screen(cols, rows)
    pyte.ByteStream(screen).feed(b"".join(data for _, data in reads))
    ms = lambda t: None if t is None else (t - t_exec) * 1e3
    t_exit = float(ended["exit"]) / 1e3 if "exit" in ended else None
    return {
        "frame_ms": ms(t_last),
        "key_ms": ms(t_key),
        "exit_ms": ms(t_exit),
        "key_exit_ms": None if t_key is None or t_exit is None else (t_exit - t_key) * 1e3,
        "status": int(ended["status"]) if "status" in ended else None,
        "maxrss_kib": int(ended["maxrss_kib"]) if "maxrss_kib" in ended else None,
        "screen": "\n".join(screen.display),
    }
