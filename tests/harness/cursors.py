"""Cursors on a wlroots compositor: cursor themes of a test's own, a virtual pointer to bring over a window,
and the cursor images a client set, read from its WAYLAND_DEBUG=client trace."""

import os
import re
import socket
import struct
import time

from harness.waiting import Failure

XCURSOR_MAGIC = 0x72756358
XCURSOR_IMAGE = 0xfffd0002
XCURSOR_HEADER = 16
XCURSOR_TOC_ENTRY = 12
XCURSOR_IMAGE_HEADER = 36


def write_xcursor(path, images):
    """An Xcursor file of images (nominal size, width, height, hot spot x, hot spot y), each of one opaque
    colour of its own."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    position = XCURSOR_HEADER + XCURSOR_TOC_ENTRY * len(images)
    toc, chunks = b"", b""
    for n, (size, width, height, hot_x, hot_y) in enumerate(images):
        toc += struct.pack("<III", XCURSOR_IMAGE, size, position)
        chunk = struct.pack("<IIIIIIIII", XCURSOR_IMAGE_HEADER, XCURSOR_IMAGE, size, 1, width, height, hot_x, hot_y,
                            0)
        chunk += struct.pack("<I", 0xff000000 | (0x40 * (n + 1)) << 8) * (width * height)
        chunks += chunk
        position += len(chunk)
    with open(path, "wb") as f:
        f.write(struct.pack("<IIII", XCURSOR_MAGIC, XCURSOR_HEADER, 1, len(images)) + toc + chunks)


def write_theme(icons, theme, cursors, inherits=None):
    """A cursor theme under icons: cursors maps a name to the images of write_xcursor."""
    for name, images in cursors.items():
        write_xcursor(os.path.join(icons, theme, "cursors", name), images)
    os.makedirs(os.path.join(icons, theme), exist_ok=True)
    if inherits:
        with open(os.path.join(icons, theme, "index.theme"), "w") as f:
            f.write(f"[Icon Theme]\nInherits={inherits}\n")


def _string(text):
    data = text.encode() + b"\0"
    return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)


# Object ids this client gives its objects, and the requests it makes, in the Wayland wire protocol.
DISPLAY, REGISTRY, SYNC, MANAGER, POINTER = 1, 2, 3, 4, 5
GET_REGISTRY, SYNC_REQUEST, BIND, CREATE_POINTER, MOTION_ABSOLUTE, FRAME = 1, 0, 0, 0, 1, 4
GLOBAL_EVENT, DONE_EVENT = 0, 0
VIRTUAL_POINTER = "zwlr_virtual_pointer_manager_v1"


class VirtualPointer:
    """A pointer in the compositor's seat, moved to absolute places on the output: a client of its own,
    speaking the wire protocol itself. The pointer goes when it is closed."""

    def __init__(self, runtime, display, timeout):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        self.sock.connect(os.path.join(runtime, display))
        self.pending = b""
        self._send(DISPLAY, GET_REGISTRY, struct.pack("<I", REGISTRY))
        self._send(DISPLAY, SYNC_REQUEST, struct.pack("<I", SYNC))
        offered = {}
        synced = False
        while not synced:
            for target, opcode, body in self._events():
                if target == REGISTRY and opcode == GLOBAL_EVENT:
                    name, length = struct.unpack_from("<II", body)
                    offered[body[8:8 + length - 1].decode()] = name
                synced = synced or (target == SYNC and opcode == DONE_EVENT)
        if VIRTUAL_POINTER not in offered:
            raise Failure(f"the compositor offers no {VIRTUAL_POINTER}")
        self._send(REGISTRY, BIND, struct.pack("<I", offered[VIRTUAL_POINTER]) + _string(VIRTUAL_POINTER) +
                   struct.pack("<II", 1, MANAGER))
        # No seat given: the compositor's default one.
        self._send(MANAGER, CREATE_POINTER, struct.pack("<II", 0, POINTER))

    def _send(self, target, opcode, body):
        self.sock.sendall(struct.pack("<II", target, (8 + len(body)) << 16 | opcode) + body)

    def _events(self):
        data = self.sock.recv(1 << 16)
        if not data:
            raise Failure("the compositor closed the virtual pointer's connection")
        self.pending += data
        events = []
        while len(self.pending) >= 8:
            target, word = struct.unpack_from("<II", self.pending)
            if len(self.pending) < word >> 16:
                break
            events.append((target, word & 0xffff, self.pending[8:word >> 16]))
            self.pending = self.pending[word >> 16:]
        return events

    def move_to(self, x, y, output):
        millis = int(time.monotonic() * 1000) & 0xffffffff
        self._send(POINTER, MOTION_ABSOLUTE, struct.pack("<IIIII", millis, x, y, *output))
        self._send(POINTER, FRAME, b"")

    def close(self):
        self.sock.close()


def cursor_images(trace):
    """The cursor images a WAYLAND_DEBUG=client trace showed, in order: (width, height, hot spot x, hot spot y)
    of each buffer attached to a surface that wl_pointer.set_cursor made the cursor."""
    buffers, hotspots, images = {}, {}, []
    for line in trace.splitlines():
        made = re.search(r"create_buffer\(new id wl_buffer[@#](\d+), -?\d+, (\d+), (\d+),", line)
        cursor = re.search(r"wl_pointer[@#]\d+\.set_cursor\(\d+, wl_surface[@#](\d+), (-?\d+), (-?\d+)\)", line)
        attached = re.search(r"wl_surface[@#](\d+)\.attach\(wl_buffer[@#](\d+),", line)
        if made:
            buffers[made.group(1)] = (int(made.group(2)), int(made.group(3)))
        elif cursor:
            hotspots[cursor.group(1)] = (int(cursor.group(2)), int(cursor.group(3)))
        elif attached and attached.group(1) in hotspots and attached.group(2) in buffers:
            images.append(buffers[attached.group(2)] + hotspots[attached.group(1)])
    return images
