#!/usr/bin/env python3
"""Writes app_icon.ico: the runner's icon at every size Windows asks for.

A rounded shield-blue disc with a white ring and a short tail (a stylised Q),
drawn with 4x4 supersampling. 256 px is stored as PNG, the others as 32-bit DIBs.
Run again after changing the drawing: python3 make_icon.py
"""
import math
import struct
import zlib
from pathlib import Path

SIZES = [16, 20, 24, 32, 40, 48, 64, 96, 128, 256]
BLUE = (0x1E, 0x6B, 0xF0)
DEEP = (0x10, 0x3C, 0xA8)
WHITE = (0xFF, 0xFF, 0xFF)
SS = 4


def coverage(size, fx, fy):
    """Colour and alpha (0..1) of one sample at fractional position fx, fy."""
    c = size / 2.0
    r = size * 0.47
    dx, dy = fx - c, fy - c
    d = math.hypot(dx, dy)
    if d > r:
        return None
    t = (fy / size)
    base = tuple(int(BLUE[i] * (1 - t) + DEEP[i] * t) for i in range(3))
    ring_outer, ring_inner = r * 0.62, r * 0.40
    if ring_inner <= d <= ring_outer:
        return WHITE
    # The tail of the Q: a short bar down and to the right.
    ux, uy = math.cos(math.radians(45)), math.sin(math.radians(45))
    along = dx * ux + dy * uy
    across = abs(-dx * uy + dy * ux)
    if r * 0.40 <= along <= r * 0.86 and across <= r * 0.11:
        return WHITE
    return base


def render(size):
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(SS):
                for sx in range(SS):
                    col = coverage(size, x + (sx + 0.5) / SS, y + (sy + 0.5) / SS)
                    if col is not None:
                        acc[0] += col[0]
                        acc[1] += col[1]
                        acc[2] += col[2]
                        acc[3] += 1
            n = acc[3]
            if n == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((acc[0] // n, acc[1] // n, acc[2] // n, n * 255 // (SS * SS)))
        pixels.append(row)
    return pixels


def dib(size, pixels):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = bytearray()
    for row in reversed(pixels):
        for r, g, b, a in row:
            xor += bytes((b, g, r, a))
    mask_row = ((size + 31) // 32) * 4
    and_mask = bytes(mask_row * size)
    return header + bytes(xor) + and_mask


def png(size, pixels):
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")


def main():
    images = []
    for size in SIZES:
        pixels = render(size)
        images.append((size, png(size, pixels) if size == 256 else dib(size, pixels)))
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size == 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    Path(__file__).with_name("app_icon.ico").write_bytes(bytes(out))


if __name__ == "__main__":
    main()
