#!/usr/bin/python3
"""Writes the program's icon, drawn here from a few shapes so that no art is kept in the tree: a
dark blue-grey tile, the colour of the program's window, with a pale trace of uneven intervals.
Same input, same bytes. Usage: make_icon.py OUT.ico"""
import struct
import sys

SIZES = (16, 24, 32, 48, 64)
TILE = (0x3A, 0x46, 0x55)  # RGB
TRACE = (0xE8, 0xF0, 0xF8)
# The trace, in units of the tile's side: a pulse line of short and long intervals.
POINTS = [(0.12, 0.62), (0.30, 0.62), (0.38, 0.30), (0.46, 0.74), (0.56, 0.50), (0.70, 0.50), (0.78, 0.36),
          (0.88, 0.36)]


def distance_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return ((px - ax - t * dx) ** 2 + (py - ay - t * dy) ** 2) ** 0.5


def coverage(inside, n=4):
    """The share of a pixel's n by n sample points for which `inside` holds."""
    hits = sum(1 for i in range(n) for j in range(n) if inside((i + 0.5) / n, (j + 0.5) / n))
    return hits / (n * n)


def pixel(size, x, y):
    """RGBA of pixel (x, y), y down, of a `size` icon."""
    radius = 0.18 * size
    width = max(1.2, size / 14)

    def in_tile(fx, fy):
        px, py = x + fx, y + fy
        cx = min(max(px, radius), size - radius)
        cy = min(max(py, radius), size - radius)
        return (px - cx) ** 2 + (py - cy) ** 2 <= radius * radius

    def on_trace(fx, fy):
        px, py = (x + fx) / size, (y + fy) / size
        return any(distance_to_segment(px, py, *a, *b) * size <= width / 2 for a, b in zip(POINTS, POINTS[1:]))

    alpha = coverage(in_tile)
    mix = coverage(on_trace)
    rgb = [round(t * (1 - mix) + c * mix) for t, c in zip(TILE, TRACE)]
    return (*rgb, round(255 * alpha))


def image(size):
    """One icon image: a BITMAPINFOHEADER, BGRA rows bottom-up, and an all-clear AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = bytearray()
    for y in reversed(range(size)):
        for x in range(size):
            r, g, b, a = pixel(size, x, y)
            rows += bytes((b, g, r, a))
    mask_row = ((size + 31) // 32) * 4
    return header + bytes(rows) + bytes(mask_row * size)


def main():
    images = [image(size) for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(sys.argv[1], "wb") as sink:
        sink.write(out + b"".join(images))


if __name__ == "__main__":
    main()
