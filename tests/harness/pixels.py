"""What a window on an X server shows, read with Xlib's XGetImage through ctypes: no tool beyond the
libX11 that the X session has already."""

import ctypes
import ctypes.util

from harness.waiting import Failure

Z_PIXMAP = 2
LSB_FIRST = 0
ALL_PLANES = ctypes.c_ulong(~0 & 0xFFFFFFFFFFFFFFFF)


class XImage(ctypes.Structure):
    # The leading fields of Xlib's XImage, as far as the pixels' layout.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int)]
    # The rest of the structure, which is not read, with room to spare.
    _fields_ += [("rest", ctypes.c_byte * 256)]


def _xlib():
    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XGetImage.restype = ctypes.POINTER(XImage)
    xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                               ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    xlib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
    xlib.XFree.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return xlib


def window_pixels(display, window):
    """The (red, green, blue) rows of what a mapped 24-bit window shows."""
    xlib = _xlib()
    connection = xlib.XOpenDisplay(display.encode())
    if not connection:
        raise Failure(f"cannot open the X display {display!r}")
    try:
        attributes = XWindowAttributes()
        xlib.XGetWindowAttributes(connection, int(window), ctypes.byref(attributes))
        width, height = attributes.width, attributes.height
        image = xlib.XGetImage(connection, int(window), 0, 0, width, height, ALL_PLANES, Z_PIXMAP)
        if not image:
            raise Failure(f"XGetImage gave nothing for window {window}")
        try:
            img = image.contents
            if img.bits_per_pixel != 32 or img.byte_order != LSB_FIRST:
                raise Failure(f"the window has {img.bits_per_pixel} bits a pixel in byte order {img.byte_order}, "
                              "not 32 from the least significant byte")
            data = ctypes.string_at(img.data, img.bytes_per_line * img.height)
            rows = []
            for y in range(img.height):
                line = data[y * img.bytes_per_line:y * img.bytes_per_line + 4 * img.width]
                # Little-endian 0x00RRGGBB: blue, green, red, pad.
                rows.append([(line[i + 2], line[i + 1], line[i]) for i in range(0, len(line), 4)])
            return rows
        finally:
            xlib.XFree(img.data)
            xlib.XFree(image)
    finally:
        xlib.XCloseDisplay(connection)


def median_brightness(rows):
    values = sorted((r * 299 + g * 587 + b * 114) // 1000 for row in rows for r, g, b in row)
    return values[len(values) // 2]
