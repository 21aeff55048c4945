"""Runs one alert tool on a headless sway and times its first frame.

sway announces a window ("window" event, change "new") when the toplevel
maps, which is on the first commit that attaches a buffer to its surface:
the tool's first frame. This process subscribes to those events over sway's
IPC socket before the exec and then only waits on that socket and on
bench/ttyspawn, which starts the tool (on a pty of its own, which a window
tool leaves alone) and reports its exec and exit times and peak RSS. After a
settle time the tool is sent SIGTERM: no key reaches a window on this sway.
"""

import json
import os
import select
import signal
import socket
import struct
import time

import ttywatch

IPC_MAGIC = b"i3-ipc"
IPC_HEADER = struct.Struct("<II")
IPC_SUBSCRIBE = 2
IPC_EVENT_WINDOW = 0x80000003
# How long a tool may take to end after SIGTERM before it is killed.
TERM_GRACE_S = 5.0


def _send(sock, kind, payload):
    data = payload.encode()
    sock.sendall(IPC_MAGIC + IPC_HEADER.pack(len(data), kind) + data)


def _messages(buffer):
    """The complete messages at the start of buffer, and what is left of it."""
    out = []
    head = len(IPC_MAGIC) + IPC_HEADER.size
    while len(buffer) >= head:
        length, kind = IPC_HEADER.unpack_from(buffer, len(IPC_MAGIC))
        if len(buffer) < head + length:
            break
        out.append((kind, json.loads(buffer[head:head + length])))
        buffer = buffer[head + length:]
    return out, buffer


def run(spawner, ipc_path, argv, env, settle_s=0.1, timeout_s=20.0, stdout_path="/dev/null",
        stderr_path="/dev/null"):
    """Returns the time in ms from exec to the tool's first frame (None if none came), its peak RSS and CPU."""
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.connect(ipc_path)
    _send(sock, IPC_SUBSCRIBE, '["window"]')
    buffer = b""
    while True:
        replies, buffer = _messages(buffer + sock.recv(4096))
        if replies:
            if not replies[0][1].get("success"):
                raise RuntimeError("sway refused the subscription")
            break
    master, slave = os.openpty()
    helper, t_exec, tool = ttywatch.start(spawner, argv, env, slave, "stdout", stdout_path, stderr_path)
    os.close(slave)
    t_frame = None
    deadline = t_exec + timeout_s
    try:
        while True:
            now = time.monotonic()
            if now > deadline or (t_frame is not None and now >= t_frame + settle_s):
                break
            wait = (t_frame + settle_s if t_frame is not None else deadline) - now
            if not select.select([sock], [], [], max(0.0, wait))[0]:
                continue
            data = sock.recv(1 << 16)
            t_read = time.monotonic()
            if not data:
                break
            events, buffer = _messages(buffer + data)
            for kind, event in events:
                if (kind == IPC_EVENT_WINDOW and event.get("change") == "new" and t_frame is None
                        and event.get("container", {}).get("pid") == tool):
                    t_frame = t_read
        os.kill(tool, signal.SIGTERM)
        if not select.select([helper.stdout], [], [], TERM_GRACE_S)[0]:
            os.kill(tool, signal.SIGKILL)
        report = ttywatch.exit_report(helper)
        helper.wait()
    finally:
        sock.close()
        os.close(master)
    return {
        "frame_ms": None if t_frame is None else (t_frame - t_exec) * 1e3,
        "maxrss_kib": int(report["maxrss_kib"]) if "maxrss_kib" in report else None,
        "cpu_ms": float(report["cpu_ms"]) if "cpu_ms" in report else None,
    }
