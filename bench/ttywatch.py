"""Runs one terminal alert tool on a pseudo-terminal of its own and times it.

The tool gets the pty as its controlling terminal. Everything it writes is
read as soon as it arrives, stamped with CLOCK_MONOTONIC, and fed to a
terminal emulator (pyte). The first frame is complete when the emulated
screen shows every expected string (the message and the button labels); its
time is that of the last read in the burst of output that completed it (a
burst ends after BURST_GAP_S without output). After a settle time the key is
written to the pty and the time to the tool's exit is measured; the peak RSS
comes from wait4.
"""

import fcntl
import os
import select
import struct
import termios
import time

import pyte

BURST_GAP_S = 0.003
READ_SIZE = 1 << 16


def _spawn(argv, env, cols, rows, stdout_path, stderr_path, answer_on):
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
    t_exec = time.monotonic()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(master)
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            answer = os.open(stdout_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            errors = os.open(stderr_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            # The answer goes where a script would capture it; the screen
            # stays on the terminal.
            os.dup2(slave, 0)
            os.dup2(answer if answer_on == "stdout" else slave, 1)
            os.dup2(answer if answer_on == "stderr" else slave, 2)
            if answer_on == "stdout":
                os.dup2(errors, 2)
            os.execvpe(argv[0], argv, env)
        finally:
            os._exit(127)
    os.close(slave)
    return pid, master, t_exec


def run(argv, env, expect, key, answer_on="stdout", settle_s=0.1, timeout_s=20.0, cols=80, rows=24,
        stdout_path="/dev/null", stderr_path="/dev/null"):
    """Returns a dict of times in ms relative to exec, the exit status and the peak RSS."""
    screen = pyte.Screen(cols, rows)
    stream = pyte.ByteStream(screen)
    pid, master, t_exec = _spawn(argv, env, cols, rows, stdout_path, stderr_path, answer_on)
    pidfd = os.pidfd_open(pid)
    os.set_blocking(master, False)
    deadline = t_exec + timeout_s
    t_complete = None   # the read that completed the frame
    t_last = None       # the last read in that burst
    t_key = None
    t_exit = None
    status = None
    usage = None
    master_open = True
    poller = select.poll()
    poller.register(master, select.POLLIN)
    poller.register(pidfd, select.POLLIN)
    try:
        while t_exit is None:
            now = time.monotonic()
            if now > deadline:
                os.kill(pid, 9)
            wait = deadline - now
            if t_complete is not None and t_key is None:
                if t_last is not None and now - t_last < BURST_GAP_S:
                    wait = BURST_GAP_S - (now - t_last)
                else:
                    frame_end = t_last
                    wait = frame_end + settle_s - now
                    if wait <= 0:
                        t_key = time.monotonic()
                        os.write(master, key)
                        continue
            events = poller.poll(max(0.0, wait) * 1000 + 0.5)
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
                        t_read = time.monotonic()
                        if t_key is None:
                            stream.feed(data)
                            if t_complete is None:
                                text = "\n".join(screen.display)
                                if all(s in text for s in expect):
                                    t_complete = t_read
                            if t_complete is not None:
                                t_last = t_read
                elif fd == pidfd:
                    _, status, usage = os.wait4(pid, 0)
                    t_exit = time.monotonic()
    finally:
        os.close(pidfd)
        os.close(master)
    ms = lambda t: None if t is None else (t - t_exec) * 1e3
    code = os.waitstatus_to_exitcode(status) if status is not None else None
    return {
        "frame_ms": ms(t_last) if t_complete is not None else None,
        "key_ms": ms(t_key),
        "exit_ms": ms(t_exit),
        "key_exit_ms": None if t_key is None else (t_exit - t_key) * 1e3,
        "status": code if code is None or code >= 0 else 128 - code,
        "maxrss_kib": usage.ru_maxrss if usage else None,
        "screen": "\n".join(screen.display),
    }
