#!/usr/bin/env python3
"""Picture helpers for the end-to-end test, standard library only.

  picture W H OUT.bmp                       writes the test pattern as a 24-bit BMP
  crop SAVED.ppm L T R B                    compares a decoded save with the pattern's crop
  view SHOT.ppm X0 Y0 PW PH ZOOM L R T B     checks the zoomed picture and its guide lines
  ruler SHOT.ppm X0 Y0 LENGTH                checks where the horizontal ruler's track lies
  tiles SHOT.ppm X0 Y0 W H N L T R B         checks the viewer's tiling of the piece
  row SHOT.ppm Y X0 X1                       prints the pixels of a screen row (for diagnosis)
Screen shots are binary PPM files; the pattern is the one `picture` writes.
"""
import math
import struct
import sys


def pattern(x, y):
    # Waves of short, different periods in the brightness: a crop off by a single
    # pixel differs by tens of levels, while JPEG keeps its error to a few. The
    # channels are offset from one another, so swapped colours show as well.
    v = 128 + int(40 * math.sin(2 * math.pi * x / 19) + 40 * math.sin(2 * math.pi * y / 15))
    # Blue carries a slow diagonal wave of its own, so that screen pixels of
    # different places rarely agree by chance.
    return v + 35, v, v - 30 + int(12 * math.sin(2 * math.pi * (x - y) / 31))


def write_bmp(path, w, h):
    stride = (w * 3 + 3) & ~3
    data = bytearray()
    for y in range(h - 1, -1, -1):  # bottom-up rows
        row = bytearray()
        for x in range(w):
            r, g, b = pattern(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (stride - len(row))
        data += row
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def read_pnm(path):
    """Reads a binary P6 (or P5) file; returns (width, height, rgb rows)."""
    with open(path, "rb") as f:
        blob = f.read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while blob[pos:pos + 1].isspace():
            pos += 1
        if blob[pos:pos + 1] == b"#":
            pos = blob.index(b"\n", pos)
            continue
        start = pos
        while not blob[pos:pos + 1].isspace():
            pos += 1
        fields.append(blob[start:pos])
    pos += 1
    magic, w, h, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    assert maxval == 255, "8-bit samples expected"
    channels = 3 if magic == b"P6" else 1
    pixels = blob[pos:pos + w * h * channels]
    rows = []
    for y in range(h):
        line = pixels[y * w * channels:(y + 1) * w * channels]
        if channels == 3:
            rows.append([tuple(line[i:i + 3]) for i in range(0, len(line), 3)])
        else:
            rows.append([(v, v, v) for v in line])
    return w, h, rows


def rmse(saved, left, top):
    total = 0
    count = 0
    for y, line in enumerate(saved):
        for x, px in enumerate(line):
            ref = pattern(left + x, top + y)
            total += sum((a - b) ** 2 for a, b in zip(px, ref))
            count += 3
    return math.sqrt(total / count)


def cmd_crop(args):
    saved_path, left, top, right, bottom = args[0], *map(int, args[1:5])
    w, h, rows = read_pnm(saved_path)
    if (w, h) != (right - left, bottom - top):
        print(f"saved size {w} x {h}, expected {right - left} x {bottom - top}")
        return 1
    at = rmse(rows, left, top)
    # The crop must match at its own place clearly better than one pixel beside it.
    worst_neighbour = min(rmse(rows, left + dx, top + dy)
                          for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
    print(f"rmse at ({left}, {top}): {at:.2f}; nearest neighbour offset: {worst_neighbour:.2f}")
    if at > 8 or worst_neighbour < 2 * at + 4:
        return 1
    return 0


BACKGROUND = (0x9f, 0x9f, 0x9f)  # the image area's button-shadow colour


def guide_pixel(value, zoom):
    # The rulers map a value to round(value * zoom), halves to even, as Python's round().
    return round(value * zoom)


def source_range(i, zoom, size):
    """Picture columns that zoomed column i may show: enlarging repeats a column,
    reducing drops some, so any column under the zoomed pixel's span will do."""
    first = math.floor(i / zoom + 1e-9)
    last = math.ceil((i + 1) / zoom - 1e-9) - 1
    return range(max(0, first), min(size - 1, last) + 1)


def cmd_view(args):
    shot = read_pnm(args[0])[2]
    x0, y0, pw, ph = map(int, args[1:5])
    zoom = float(args[5]) / 100
    left, right, top, bottom = map(int, args[6:10])
    zw, zh = round(pw * zoom), round(ph * zoom)
    columns = {guide_pixel(left, zoom), guide_pixel(right, zoom)}
    rows = {guide_pixel(top, zoom), guide_pixel(bottom, zoom)}
    errors = []
    for r in range(zh):
        for c in range(zw):
            flips = (c in columns) + (r in rows)
            if left == right or guide_pixel(left, zoom) == guide_pixel(right, zoom):
                flips -= c in columns  # two lines on one column cancel
            if top == bottom or guide_pixel(top, zoom) == guide_pixel(bottom, zoom):
                flips -= r in rows
            # Enlarging repeats pixels and reducing drops some; allow either neighbour
            # of the exact source position.
            sources = {(sx, sy) for sx in source_range(c, zoom, pw)
                       for sy in source_range(r, zoom, ph)}
            wanted = []
            for sx, sy in sources:
                px = pattern(sx, sy)
                if flips % 2:
                    px = tuple(v ^ 0x80 for v in px)  # exclusive-or with grey 808080
                wanted.append(px)
            if shot[y0 + r][x0 + c] not in wanted:
                errors.append(f"screen ({x0 + c}, {y0 + r}) is {shot[y0 + r][x0 + c]}, "
                              f"wanted one of {wanted}")
    for r in (-1, zh):
        if shot[y0 + r][x0 + zw // 2] != BACKGROUND:
            errors.append(f"row {y0 + r} should be background beside the image")
    for c in (-1, zw):
        if shot[y0 + zh // 2][x0 + c] != BACKGROUND:
            errors.append(f"column {x0 + c} should be background beside the image")
    for e in errors[:10]:
        print(e)
    print(f"view {zw} x {zh} at ({x0}, {y0}), guides at columns {sorted(columns)} "
          f"rows {sorted(rows)}: {len(errors)} wrong pixels")
    return 1 if errors else 0


def cmd_ruler(args):
    shot = read_pnm(args[0])[2]
    x0, y, length = map(int, args[1:4])
    line = shot[y]
    white = [x for x in range(len(line)) if line[x] == (255, 255, 255) and x < x0 + length + 40]
    ok = bool(white) and white[0] == x0 and line[x0 - 1] != (255, 255, 255)
    print(f"track line of row {y} starts at x = {white[0] if white else None}, expected {x0}")
    return 0 if ok else 1


def tile_size(w, h, pw, ph, n):
    bw, bh = pw * n, ph * n
    sx, sy = w / bw, h / bh
    scale = min(sx, sy) if bw > w or bh > h else max(sx, sy)
    return int(pw * scale), int(ph * scale)


def cmd_tiles(args):
    shot = read_pnm(args[0])[2]
    x0, y0, w, h, n, left, top, right, bottom = map(int, args[1:10])
    tw, th = tile_size(w, h, right - left, bottom - top, n)
    errors = 0
    # Every tile is the same stretched copy, so the area repeats exactly with the
    # tile size as its period, and by no period one pixel off.
    for period in ((tw, 0), (0, th)):
        for dx, dy in (period, (period[0] + (period[0] > 0), period[1] + (period[1] > 0))):
            diff = sum(1 for y in range(y0, y0 + h - dy, 3) for x in range(x0, x0 + w - dx, 3)
                       if shot[y][x] != shot[y + dy][x + dx])
            exact = (dx, dy) == period
            if (diff == 0) != exact:
                print(f"shift ({dx}, {dy}): {diff} differing pixels")
                errors += 1
    # The first tile starts with the piece's own top-left pixel.
    first, want = shot[y0][x0], pattern(left, top)
    if max(abs(a - b) for a, b in zip(first, want)) > 12:
        print(f"first pixel {first}, expected about {want}")
        errors += 1
    print(f"tiles {tw} x {th} for {n} x {n}: {errors} faults")
    return 1 if errors else 0


def cmd_row(args):
    rows = read_pnm(args[0])[2]
    y, a, b = map(int, args[1:4])
    for x in range(a, b + 1):
        print(x, "%02x%02x%02x" % rows[y][x])
    return 0


def main():
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == "picture":
        write_bmp(args[2], int(args[0]), int(args[1]))
        return 0
    commands = {"crop": cmd_crop, "view": cmd_view, "ruler": cmd_ruler,
                "tiles": cmd_tiles, "row": cmd_row}
    if cmd in commands:
        return commands[cmd](args)
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
