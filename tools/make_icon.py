#!/usr/bin/env python3
"""Draws the application icon and writes it as a Windows .ico file.

Seven images, largest first: 256 px as a PNG (8-bit RGBA), then 128, 96, 64, 48, 32 and 16 px as
32-bit BMP images with alpha and their 1-bit masks. The picture: a rounded blue tile with a white
arrow pointing up over a bar, drawn with 4 x 4 samples per pixel.

Usage: make_icon.py OUTPUT.ico
"""
import struct
import sys
import zlib

SIZES = [256, 128, 96, 64, 48, 32, 16]
SAMPLES = 4

TOP = (0x3B, 0x8E, 0xEA)     # tile colour at the top
BOTTOM = (0x1C, 0x55, 0xB0)  # and at the bottom
WHITE = (0xFF, 0xFF, 0xFF)


def inside_tile(x, y):
    """Whether (x, y) in the unit square lies on the rounded tile."""
    m, r = 0.03, 0.20
    if x < m or x > 1 - m or y < m or y > 1 - m:
        return False
    cx = min(max(x, m + r), 1 - m - r)
    cy = min(max(y, m + r), 1 - m - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def inside_arrow(x, y):
    """Whether (x, y) lies on the white arrow or its bar."""
    if 0.405 <= x <= 0.595 and 0.40 <= y <= 0.70:  # shaft
        return True
    if 0.17 <= y <= 0.47:  # head: apex (0.5, 0.17), base from 0.22 to 0.78 at y 0.47
        half = (y - 0.17) / 0.30 * 0.28
        if abs(x - 0.5) <= half:
            return True
    return 0.25 <= x <= 0.75 and 0.76 <= y <= 0.85  # bar


def render(size):
    """RGBA rows, top row first, as a list of bytearrays."""
    rows = []
    n = SAMPLES * SAMPLES
    for py in range(size):
        row = bytearray()
        for px in range(size):
            tile = arrow = 0
            for sy in range(SAMPLES):
                y = (py + (sy + 0.5) / SAMPLES) / size
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / size
                    if inside_tile(x, y):
                        tile += 1
                        if inside_arrow(x, y):
                            arrow += 1
            if tile == 0:
                row += b"\0\0\0\0"
                continue
            t = (py + 0.5) / size
            base = [TOP[i] + (BOTTOM[i] - TOP[i]) * t for i in range(3)]
            w = arrow / tile
            rgb = [round(base[i] * (1 - w) + WHITE[i] * w) for i in range(3)]
            row += bytes(rgb + [round(255 * tile / n)])
        rows.append(row)
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + bytes(r) for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(size, rows):
    mask_stride = ((size + 31) // 32) * 4
    xor = bytearray()
    mask = bytearray()
    for r in reversed(rows):  # bottom-up
        for px in range(size):
            red, green, blue, alpha = r[4 * px:4 * px + 4]
            xor += bytes([blue, green, red, alpha])
        bits = bytearray(mask_stride)
        for px in range(size):
            if r[4 * px + 3] < 128:
                bits[px // 8] |= 0x80 >> (px % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return header + bytes(xor) + bytes(mask)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png(size, rows) if size == 256 else dib(size, rows)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size == 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
