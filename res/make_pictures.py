#!/usr/bin/env python3
"""Draws the program's pictures and icon. Run from anywhere; writes beside this script.

Everything here is drawn from code: the five 32 x 32 row pictures (24-bit BMP), the 320 x 240
test scene (8-bit BMP with a 256-colour palette), the 64 x 84 About picture (24-bit BMP) and
the program icon (16-colour PNG, 32 x 32 and 16 x 16, and true-colour for the desktop),
every size on a transparent background.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


class Canvas:
    def __init__(self, w, h, colour=(192, 192, 192)):
        self.w, self.h = w, h
        self.px = [[colour] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):  # inclusive corners
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.set(x, y0, c)
            self.set(x, y1, c)
        for y in range(y0, y1 + 1):
            self.set(x0, y, c)
            self.set(x1, y, c)

    def disc(self, cx, cy, r, c):
        for y in range(int(cy - r) - 1, int(cy + r) + 2):
            for x in range(int(cx - r) - 1, int(cx + r) + 2):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.set(x, y, c)

    def line(self, x0, y0, x1, y1, c, width=1.0):
        steps = int(max(abs(x1 - x0), abs(y1 - y0)) * 2) + 1
        for i in range(steps + 1):
            t = i / steps
            self.disc(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, width / 2, c)


def bmp24(canvas, path):
    row = (canvas.w * 3 + 3) & ~3
    data = bytearray()
    for y in range(canvas.h - 1, -1, -1):  # bottom-up
        line = bytearray()
        for r, g, b in canvas.px[y]:
            line += bytes((b, g, r))
        data += line + b"\0" * (row - len(line))
    header = struct.pack("<IiiHHIIiiII", 40, canvas.w, canvas.h, 1, 24, 0, len(data), 3780, 3780, 0, 0)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", 14 + 40 + len(data), 0, 0, 54) + header + data)


def bmp8(indices, palette, w, h, path):
    row = (w + 3) & ~3
    data = bytearray()
    for y in range(h - 1, -1, -1):
        line = bytes(indices[y])
        data += line + b"\0" * (row - len(line))
    pal = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    header = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 0, len(data), 3780, 3780, 0, 0)
    off = 14 + 40 + len(pal)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", off + len(data), 0, 0, off) + header + pal + data)


def png_indexed4(canvas, palette, path):
    """A 16-colour PNG whose background colour (the corner's) is transparent."""
    def nearest(c):
        return min(range(len(palette)), key=lambda i: sum((a - b) ** 2 for a, b in zip(c, palette[i])))

    raw = bytearray()
    for y in range(canvas.h):
        raw.append(0)
        idx = [nearest(c) for c in canvas.px[y]]
        for x in range(0, canvas.w, 2):
            raw.append((idx[x] << 4) | (idx[x + 1] if x + 1 < canvas.w else 0))
    body = b"\x89PNG\r\n\x1a\n"
    body += png_chunk(b"IHDR", struct.pack(">IIBBBBB", canvas.w, canvas.h, 4, 3, 0, 0, 0))
    body += png_chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    key = nearest(canvas.px[0][0])
    body += png_chunk(b"tRNS", bytes(0 if i == key else 255 for i in range(key + 1)))
    body += png_chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    body += png_chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(body)


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png_rgb(canvas, path):
    """A true-colour PNG whose background colour (the corner's) is transparent."""
    key = canvas.px[0][0]
    raw = bytearray()
    for y in range(canvas.h):
        raw.append(0)
        for c in canvas.px[y]:
            raw += bytes(c) + (b"\0" if c == key else b"\xff")
    body = b"\x89PNG\r\n\x1a\n"
    body += png_chunk(b"IHDR", struct.pack(">IIBBBBB", canvas.w, canvas.h, 8, 6, 0, 0, 0))
    body += png_chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    body += png_chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(body)


# The sixteen colours of the classic VGA palette.
VGA16 = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
         (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
         (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]

GREY, DARK, BLACK, WHITE = (192, 192, 192), (96, 96, 96), (0, 0, 0), (255, 255, 255)


def chip():
    c = Canvas(32, 32, GREY)
    for i in range(7):  # pins
        p = 7 + i * 3
        c.rect(p, 2, p + 1, 5, (200, 170, 60))
        c.rect(p, 26, p + 1, 29, (200, 170, 60))
        c.rect(2, p, 5, p + 1, (200, 170, 60))
        c.rect(26, p, 29, p + 1, (200, 170, 60))
    c.rect(6, 6, 25, 25, (40, 40, 48))
    c.frame(6, 6, 25, 25, BLACK)
    c.rect(10, 10, 21, 21, (90, 90, 110))
    c.line(11, 20, 20, 11, (150, 200, 255))
    c.disc(9, 9, 1, WHITE)
    return c


def calculator():
    c = Canvas(32, 32, GREY)
    c.rect(6, 2, 25, 29, (60, 60, 70))
    c.frame(6, 2, 25, 29, BLACK)
    c.rect(9, 5, 22, 10, (170, 210, 150))
    c.frame(9, 5, 22, 10, BLACK)
    c.line(17, 8, 21, 8, BLACK)
    for row in range(4):
        for col in range(4):
            x, y = 9 + col * 4, 13 + row * 4
            colour = (230, 120, 40) if col == 3 else (220, 220, 220)
            c.rect(x, y, x + 2, y + 2, colour)
    return c


def memory():
    c = Canvas(32, 32, GREY)
    c.rect(1, 10, 30, 21, (20, 110, 50))
    c.frame(1, 10, 30, 21, BLACK)
    for i in range(4):
        x = 3 + i * 7
        c.rect(x, 12, x + 4, 18, (30, 30, 30))
    for x in range(3, 30, 2):
        c.rect(x, 22, x, 24, (220, 180, 60))
    c.rect(14, 22, 15, 24, GREY)
    return c


def monitor():
    c = Canvas(32, 32, GREY)
    c.rect(2, 3, 29, 23, (210, 205, 190))
    c.frame(2, 3, 29, 23, BLACK)
    c.rect(5, 6, 26, 20, (20, 40, 120))
    for y in range(6, 21):
        for x in range(5, 27):
            if (x - 10) ** 2 + (y - 10) ** 2 < 9:
                c.set(x, y, (255, 220, 80))
            elif y > 15 - (x % 7) / 3:
                c.set(x, y, (40, 140, 60))
    c.rect(12, 24, 19, 26, (170, 165, 150))
    c.rect(8, 27, 23, 29, (210, 205, 190))
    c.frame(8, 27, 23, 29, BLACK)
    return c


def disk():
    c = Canvas(32, 32, GREY)
    c.rect(3, 8, 28, 25, (150, 150, 160))
    c.frame(3, 8, 28, 25, BLACK)
    c.disc(14, 16, 7, (200, 200, 210))
    c.disc(14, 16, 6, (120, 120, 135))
    c.disc(14, 16, 2, (230, 230, 230))
    c.line(19, 11, 25, 22, (40, 40, 40), 1.5)
    c.rect(24, 22, 26, 23, (200, 30, 30))
    return c


def scene():
    """The test picture: a valley at sunset, quantised to a 256-colour palette."""
    w, h = 320, 240
    img = [[(0, 0, 0)] * w for _ in range(h)]
    for y in range(h):
        for x in range(w):
            horizon = 120
            ridge = 105 + 18 * math.sin(x / 23.0) + 9 * math.sin(x / 7.3 + 1) + 4 * math.sin(x / 2.9)
            far = 125 + 10 * math.sin(x / 41.0 + 2) + 5 * math.sin(x / 11.0)
            if y < ridge and y < horizon + 10:
                t = y / horizon
                col = (int(40 + 215 * t), int(60 + 120 * t * t), int(160 - 60 * t))
                d = math.hypot(x - 230, y - 70)
                if d < 24:
                    col = (255, int(230 - d * 2), int(120 - d * 3))
                elif d < 60:
                    k = (60 - d) / 36
                    col = tuple(int(a + (b - a) * k * 0.5) for a, b in zip(col, (255, 200, 90)))
                # clouds
                cl = math.sin(x / 17.0 + y / 9.0) * math.sin(x / 29.0 - y / 13.0)
                if cl > 0.55 and y < 80:
                    col = tuple(min(255, int(v + 90 * (cl - 0.55) * 3)) for v in col)
            elif y < far:
                shade = (y - ridge) / 40
                col = (int(80 + 60 * shade), int(60 + 40 * shade), int(110 + 30 * shade))
            elif y < 175:
                t = (y - far) / 50
                stripe = 0.5 + 0.5 * math.sin(x / 6.0 + y / 3.0)
                col = (int(50 + 60 * stripe * t), int(110 + 90 * t), int(40 + 30 * stripe))
            else:
                # a lake reflecting the sky, with ripples
                ry = 2 * 175 - y - 60
                t = max(0.0, min(1.0, ry / 120))
                ripple = 0.5 + 0.5 * math.sin(y * 1.7 + math.sin(x / 5.0) * 2)
                col = (int((40 + 200 * t) * (0.6 + 0.3 * ripple)), int((70 + 110 * t * t) * (0.6 + 0.3 * ripple)),
                       int((170 - 40 * t) * (0.7 + 0.3 * ripple)))
            img[y][x] = tuple(max(0, min(255, v)) for v in col)
    # Palette: the 256 most common colours of the scene at 5 bits per channel, so that the
    # picture uses nearly all of it; each pixel then takes its nearest entry.
    counts = {}
    for y in range(h):
        for x in range(w):
            key = tuple(v >> 3 for v in img[y][x])
            counts[key] = counts.get(key, 0) + 1
    common = sorted(counts, key=lambda k: (-counts[k], k))[:256]
    palette = [tuple((v << 3) | 4 for v in k) for k in common]
    while len(palette) < 256:
        palette.append((0, 0, 0))
    cache = {}
    idx = []
    for y in range(h):
        row = []
        for x in range(w):
            key = tuple(v >> 3 for v in img[y][x])
            if key not in cache:
                c = tuple((v << 3) | 4 for v in key)
                cache[key] = min(range(256), key=lambda i: sum((a - b) ** 2 for a, b in zip(c, palette[i])))
            row.append(cache[key])
        idx.append(row)
    return idx, palette, w, h


def gauge(size, background, bands=True):
    c = Canvas(size, size, background)
    cx = cy = (size - 1) / 2
    r = size / 2 - 1
    c.disc(cx, cy, r, BLACK)
    c.disc(cx, cy, r - max(1, size / 16), WHITE)
    if bands:
        for i in range(9):
            a = math.pi * (1.25 - i * 0.1875)
            col = (0, 128, 0) if i < 4 else (255, 255, 0) if i < 7 else (255, 0, 0)
            c.line(cx + math.cos(a) * r * 0.62, cy - math.sin(a) * r * 0.62,
                   cx + math.cos(a) * r * 0.85, cy - math.sin(a) * r * 0.85, col, max(1, size / 14))
    a = math.pi * 0.35
    c.line(cx, cy, cx + math.cos(a) * r * 0.75, cy - math.sin(a) * r * 0.75, (255, 0, 0), max(1, size / 12))
    c.disc(cx, cy, max(1, size / 10), (0, 0, 128))
    return c


def about():
    c = Canvas(64, 84, (0, 0, 96))
    for y in range(84):
        for x in range(64):
            c.set(x, y, (int(10 + y * 1.2), int(20 + y * 0.8), int(120 + y)))
    g = gauge(48, (0, 0, 0))
    for y in range(48):
        for x in range(48):
            if (x - 23.5) ** 2 + (y - 23.5) ** 2 <= 23 * 23:
                c.set(8 + x, 8 + y, g.px[y][x])
    for i, hgt in enumerate((6, 10, 15, 21)):
        x = 10 + i * 12
        c.rect(x, 78 - hgt, x + 7, 78, (255, 80 + i * 40, 40))
        c.frame(x, 78 - hgt, x + 7, 78, BLACK)
    return c


def main():
    bmp24(chip(), os.path.join(HERE, "bitmap", "132.bmp"))
    bmp24(memory(), os.path.join(HERE, "bitmap", "134.bmp"))
    bmp24(disk(), os.path.join(HERE, "bitmap", "135.bmp"))
    bmp24(calculator(), os.path.join(HERE, "bitmap", "136.bmp"))
    bmp24(monitor(), os.path.join(HERE, "bitmap", "137.bmp"))
    bmp8(*scene(), os.path.join(HERE, "bitmap", "138.bmp"))
    bmp24(about(), os.path.join(HERE, "bitmap", "142.bmp"))
    png_indexed4(gauge(32, (192, 192, 192)), VGA16, os.path.join(HERE, "icon", "128-32.png"))
    png_indexed4(gauge(16, (192, 192, 192), bands=False), VGA16, os.path.join(HERE, "icon", "128-16.png"))
    # Larger sizes for the desktop's icon theme.
    for size in (48, 128):
        png_rgb(gauge(size, (192, 192, 192)), os.path.join(HERE, "icon", "kinetra-%d.png" % size))


if __name__ == "__main__":
    main()
