#!/usr/bin/env python3
"""Draws the progress animation (progress.avi) and the program icon (stub.ico,
PNG images at 16, 32 and 48 pixels).

The animation: sheets of paper leave a package on the left, arc across and
drop into a folder on the right. 17 frames at 100 ms; the sheets move one
spacing per cycle, so the last frame runs into the first without a jump.
Stored as an AVI with one 8-bit run-length-encoded (BI_RLE8) video stream.
The top-left pixel is background: the animation control draws that colour
as the window's own background.

Usage: make_art.py [OUTDIR] [--preview DIR]   (OUTDIR defaults to this folder)
Only the standard library is used; the output is the same on every run.
"""
import math
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 260, 40
FRAMES = 17
FRAME_US = 100000
SPACING = 51  # sheet spacing in pixels: 3 pixels per frame over 17 frames
SUBSAMPLES = 4

BACKGROUND = (240, 240, 240)

BOX_FACE = (79, 117, 163)
BOX_SIDE = (60, 94, 138)
BOX_LID = (112, 149, 192)
BOX_TAPE = (198, 214, 232)
FOLDER_BACK = (214, 170, 86)
FOLDER_FRONT = (236, 196, 112)
FOLDER_EDGE = (246, 218, 150)
SHEET = (255, 255, 255)
SHEET_EDGE = (132, 150, 174)
SHEET_LINE = (176, 196, 222)
SHEET_FOLD = (220, 228, 238)


# ---------------------------------------------------------------- shapes

class Shape:
    """A filled region with a colour, or a colour function of (x, y)."""

    def __init__(self, bbox, inside, colour):
        self.x0, self.y0, self.x1, self.y1 = bbox
        self.inside = inside
        self.colour = colour

    def colour_at(self, x, y):
        return self.colour(x, y) if callable(self.colour) else self.colour


def rect(x0, y0, x1, y1, colour, radius=0.0):
    def inside(x, y):
        if x < x0 or x >= x1 or y < y0 or y >= y1:
            return False
        if radius <= 0:
            return True
        cx = min(max(x, x0 + radius), x1 - radius)
        cy = min(max(y, y0 + radius), y1 - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius
    return Shape((x0, y0, x1, y1), inside, colour)


def polygon(points, colour):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]

    def inside(x, y):
        hit = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                hit = not hit
            j = i
        return hit
    return Shape((min(xs), min(ys), max(xs), max(ys)), inside, colour)


def render(shapes, width, height, samples, background=None):
    """Supersampled raster: a list of rows of (r, g, b, coverage 0..1)."""
    step = 1.0 / samples
    offsets = [(i + 0.5) * step for i in range(samples)]
    total = samples * samples
    rows = []
    for py in range(height):
        candidates = [s for s in shapes if s.y0 <= py + 1 and s.y1 >= py]
        row = []
        for px in range(width):
            here = [s for s in candidates if s.x0 <= px + 1 and s.x1 >= px]
            r = g = b = 0.0
            covered = 0
            for oy in offsets:
                y = py + oy
                for ox in offsets:
                    x = px + ox
                    for s in reversed(here):
                        if s.inside(x, y):
                            c = s.colour_at(x, y)
                            r += c[0]
                            g += c[1]
                            b += c[2]
                            covered += 1
                            break
                    else:
                        if background:
                            r += background[0]
                            g += background[1]
                            b += background[2]
            if background:
                row.append((r / total, g / total, b / total, covered / total))
            elif covered:
                row.append((r / covered, g / covered, b / covered, covered / total))
            else:
                row.append((0.0, 0.0, 0.0, 0.0))
        rows.append(row)
    return rows


# ---------------------------------------------------------------- animation

def package():
    return [
        rect(9, 13, 45, 36, BOX_SIDE, 2.5),
        rect(10, 13, 44, 35, BOX_FACE, 2.0),
        rect(7, 8, 47, 15, BOX_LID, 2.0),
        rect(24, 8, 30, 15, BOX_TAPE),
        rect(22, 19, 32, 23, BOX_TAPE, 1.5),
    ]


def folder_back():
    return [polygon([(212, 10), (226, 10), (230, 14), (254, 14), (254, 35), (212, 35)], FOLDER_BACK)]


def folder_front():
    return [
        polygon([(209, 19), (251, 19), (254, 35), (212, 35)], FOLDER_FRONT),
        polygon([(209, 19), (251, 19), (251.6, 21), (209.6, 21)], FOLDER_EDGE),
    ]


SHEET_W, SHEET_H = 12, 15
PATH_START, PATH_END = 30.0, 222.0


def sheet_path(t):
    """Top-left corner of a sheet at fraction t of its way."""
    x = PATH_START + (PATH_END - PATH_START) * t
    y = 12.5 + 6.0 * t - 11.0 * math.sin(math.pi * t)
    return x, y


def sheet(x, y):
    fold = 4
    shapes = [
        polygon([(x, y), (x + SHEET_W - fold, y), (x + SHEET_W, y + fold),
                 (x + SHEET_W, y + SHEET_H), (x, y + SHEET_H)], SHEET_EDGE),
        polygon([(x + 1, y + 1), (x + SHEET_W - fold - 0.4, y + 1), (x + SHEET_W - 1, y + fold + 0.4),
                 (x + SHEET_W - 1, y + SHEET_H - 1), (x + 1, y + SHEET_H - 1)], SHEET),
        polygon([(x + SHEET_W - fold, y), (x + SHEET_W - fold, y + fold), (x + SHEET_W, y + fold)], SHEET_FOLD),
    ]
    for i, length in enumerate((6, 8, 8, 5)):
        shapes.append(rect(x + 2.5, y + 5 + 2.4 * i, x + 2.5 + length, y + 6 + 2.4 * i, SHEET_LINE))
    return shapes


def frame_shapes(f):
    shapes = folder_back()
    length = PATH_END - PATH_START
    offset = 3.0 * f
    k = 0
    while offset + SPACING * k <= length:
        t = (offset + SPACING * k) / length
        shapes += sheet(*sheet_path(t))
        k += 1
    return shapes + folder_front() + package()


def median_cut(colours, limit):
    """colours: {rgb: count}. Returns up to limit representative colours."""
    boxes = [list(colours.items())]
    while len(boxes) < limit:
        best, best_range, best_axis = None, 0, 0
        for i, box in enumerate(boxes):
            if len(box) < 2:
                continue
            for axis in range(3):
                values = [c[axis] for c, _ in box]
                spread = max(values) - min(values)
                if spread > best_range:
                    best, best_range, best_axis = i, spread, axis
        if best is None:
            break
        box = sorted(boxes.pop(best), key=lambda item: item[0][best_axis])
        half = sum(n for _, n in box) / 2
        running, cut = 0, 1
        for i, (_, n) in enumerate(box[:-1]):
            running += n
            cut = i + 1
            if running >= half:
                break
        boxes += [box[:cut], box[cut:]]
    palette = []
    for box in boxes:
        weight = sum(n for _, n in box)
        palette.append(tuple(round(sum(c[a] * n for c, n in box) / weight) for a in range(3)))
    return palette


def rle8_row(row):
    out = bytearray()
    i, n = 0, len(row)
    while i < n:
        run = 1
        while i + run < n and run < 255 and row[i + run] == row[i]:
            run += 1
        if run >= 3:
            out += bytes((run, row[i]))
            i += run
            continue
        # Literal stretch until the next run of three.
        j = i
        while j < n and j - i < 255:
            if j + 2 < n and row[j] == row[j + 1] == row[j + 2]:
                break
            j += 1
        literal = row[i:j]
        if len(literal) >= 3:
            out += bytes((0, len(literal))) + bytes(literal)
            if len(literal) % 2:
                out.append(0)
        else:
            for v in literal:
                out += bytes((1, v))
        i = j
    return out


def rle8(indices):
    """Bottom-up rows, each closed by end-of-line; end-of-bitmap at the end."""
    out = bytearray()
    for y in range(HEIGHT - 1, -1, -1):
        out += rle8_row(indices[y])
        out += b"\x00\x00" if y else b"\x00\x01"
    return bytes(out)


def decode_rle8(data, width, height):
    """Reference decoder for the self-check: rows top-down."""
    rows = [[0] * width for _ in range(height)]
    x = y = i = 0
    while i < len(data):
        count, value = data[i], data[i + 1]
        i += 2
        if count:
            for _ in range(count):
                rows[height - 1 - y][x] = value
                x += 1
        elif value == 0:
            x, y = 0, y + 1
        elif value == 1:
            break
        elif value == 2:
            x, y = x + data[i], y + data[i + 1]
            i += 2
        else:
            for k in range(value):
                rows[height - 1 - y][x] = data[i + k]
                x += 1
            i += value + (value & 1)
    return rows


def chunk(fourcc, data):
    return fourcc + struct.pack("<I", len(data)) + data + (b"\x00" if len(data) % 2 else b"")


def riff_list(kind, fourcc, data):
    return kind + struct.pack("<I", len(data) + 4) + fourcc + data


def make_animation():
    frames = [render(frame_shapes(f), WIDTH, HEIGHT, SUBSAMPLES, BACKGROUND) for f in range(FRAMES)]
    quantised = [[[tuple(int(round(c)) for c in px[:3]) for px in row] for row in frame]
                 for frame in frames]
    counts = {}
    for frame in quantised:
        for row in frame:
            for rgb in row:
                if rgb != BACKGROUND:
                    counts[rgb] = counts.get(rgb, 0) + 1
    palette = [BACKGROUND] + [c for c in median_cut(counts, 255) if c != BACKGROUND]
    lookup = {BACKGROUND: 0}

    def index_of(rgb):
        if rgb not in lookup:
            lookup[rgb] = 1 + min(range(len(palette) - 1), key=lambda i: sum(
                (a - b) ** 2 for a, b in zip(palette[i + 1], rgb)))
        return lookup[rgb]

    encoded = []
    for frame in quantised:
        indices = [[index_of(rgb) for rgb in row] for row in frame]
        data = rle8(indices)
        assert decode_rle8(data, WIDTH, HEIGHT) == indices
        encoded.append(data)
    return palette, encoded, quantised


def avi_bytes(palette, encoded):
    largest = max(len(d) for d in encoded)
    bih = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, 1, largest, 0, 0, len(palette), 0)
    colours = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in palette)
    avih = struct.pack("<14I", FRAME_US, largest * 1000000 // FRAME_US, 0, 0x10, FRAMES, 0, 1,
                       largest, WIDTH, HEIGHT, 0, 0, 0, 0)
    strh = (b"vids" + b"mrle" + struct.pack("<IHHIIIIIIII", 0, 0, 0, 0, 1, 1000000 // FRAME_US, 0,
                                            FRAMES, largest, 0xFFFFFFFF, 0)
            + struct.pack("<4h", 0, 0, WIDTH, HEIGHT))
    strl = riff_list(b"LIST", b"strl", chunk(b"strh", strh) + chunk(b"strf", bih + colours))
    hdrl = riff_list(b"LIST", b"hdrl", chunk(b"avih", avih) + strl)
    movi_data = b""
    index = b""
    for data in encoded:
        index += b"00dc" + struct.pack("<III", 0x10, 4 + len(movi_data), len(data))
        movi_data += chunk(b"00dc", data)
    movi = riff_list(b"LIST", b"movi", movi_data)
    return riff_list(b"RIFF", b"AVI ", hdrl + movi + chunk(b"idx1", index))


# ---------------------------------------------------------------- icon

def icon_shapes(scale):
    s = scale / 48.0

    def tile_colour(x, y):
        t = y / scale
        top, bottom = (92, 140, 196), (50, 92, 148)
        return tuple(top[i] + (bottom[i] - top[i]) * t for i in range(3))

    shapes = [rect(2 * s, 2 * s, 46 * s, 46 * s, tile_colour, 8 * s)]
    shapes.append(rect(11 * s, 25 * s, 37 * s, 41 * s, (236, 242, 249), 2 * s))
    shapes.append(rect(11 * s, 25 * s, 37 * s, 29 * s, (200, 216, 234), 1 * s))
    shapes.append(rect(21 * s, 7 * s, 27 * s, 19 * s, (246, 196, 92)))
    shapes.append(polygon([(14 * s, 17 * s), (34 * s, 17 * s), (24 * s, 28 * s)], (246, 196, 92)))
    return shapes


def icon_image(size):
    """One ICO entry: a PNG (read by every Windows the stub supports, from
    Vista on), a fifth of the size of a 32-bit DIB with its AND mask."""
    pixels = render(icon_shapes(size), size, size, 8)
    rows = [[tuple(int(round(v)) for v in (r, g, b)) + (int(round(a * 255)),) for r, g, b, a in row]
            for row in pixels]
    return png_bytes(rows), pixels


def ico_bytes(sizes):
    images = [icon_image(size) for size in sizes]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    directory = b""
    body = b""
    for size, (data, _) in zip(sizes, images):
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        body += data
    return header + directory + body, [p for _, p in images]


# ---------------------------------------------------------------- previews

def png_bytes(rows):
    """rows of (r, g, b, a 0..255) tuples."""
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in rows)

    def part(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    ihdr = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + part(b"IHDR", ihdr) + part(b"IDAT", zlib.compress(raw, 9))
            + part(b"IEND", b""))


def write_previews(folder, frames, icons):
    os.makedirs(folder, exist_ok=True)
    zoom = 3
    sheet_rows = []
    for frame in frames[:6]:
        for row in frame:
            line = [(r, g, b, 255) for r, g, b in row for _ in range(zoom)]
            sheet_rows += [line] * zoom
        sheet_rows.append([(255, 255, 255, 255)] * (WIDTH * zoom))
    with open(os.path.join(folder, "progress-frames.png"), "wb") as f:
        f.write(png_bytes(sheet_rows))
    for pixels in icons:
        size = len(pixels)
        zoom = 96 // size
        rows = []
        for row in pixels:
            line = [(int(r), int(g), int(b), int(round(a * 255))) for r, g, b, a in row for _ in range(zoom)]
            rows += [line] * zoom
        with open(os.path.join(folder, "icon-%d.png" % size), "wb") as f:
            f.write(png_bytes(rows))


def main(argv):
    out = os.path.dirname(os.path.abspath(__file__))
    preview = None
    args = list(argv)
    while args:
        arg = args.pop(0)
        if arg == "--preview":
            preview = args.pop(0)
        else:
            out = arg
    palette, encoded, frames = make_animation()
    avi = avi_bytes(palette, encoded)
    with open(os.path.join(out, "progress.avi"), "wb") as f:
        f.write(avi)
    ico, icons = ico_bytes([16, 32, 48])
    with open(os.path.join(out, "stub.ico"), "wb") as f:
        f.write(ico)
    if preview:
        write_previews(preview, frames, icons)
    print("progress.avi: %d bytes, %d colours; stub.ico: %d bytes" % (len(avi), len(palette), len(ico)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
