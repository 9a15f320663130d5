#!/usr/bin/python3
"""Prints the width in pixels of the widest run of drawn columns in a title bar: the title's
text, where the icon and the buttons beside it are narrower runs. A column is drawn where a
pixel of it differs from the colour most of its row has (the bar's own, which may change from
row to row but not along one); runs closer than GAP columns are one run, as the letters of a
word are.

    titlewidth.py BAR.ppm [GAP]
"""
import collections
import sys


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    if fields[0] != b"P6" or int(fields[3]) != 255:
        sys.exit(f"{path}: not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:]
    rows = [[pixels[3 * (y * width + x):3 * (y * width + x) + 3] for x in range(width)]
            for y in range(height)]
    return width, rows


def main():
    width, rows = read_ppm(sys.argv[1])
    gap = int(sys.argv[2]) if len(sys.argv) > 2 else 4
    drawn = [False] * width
    for row in rows:
        background = collections.Counter(row).most_common(1)[0][0]
        for x, pixel in enumerate(row):
            drawn[x] = drawn[x] or pixel != background
    widest = 0
    start = last = None
    for x in range(width):
        if drawn[x]:
            if start is None or x - last > gap:
                start = x
            last = x
            widest = max(widest, last - start + 1)
    print(widest)


main()
