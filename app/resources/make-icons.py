#!/usr/bin/env python3
"""Renders the Morvane icon from morvane.svg: morvane-16.png, morvane-32.png,
morvane-48.png, and morvane.ico with eight images (16, 32 and 48 pixels at
32 bits per pixel, the same three at 256 colours, 48 pixels at 16 colours
and 32 pixels in black and white).

Needs rsvg-convert (Debian: librsvg2-bin) and Python 3 alone. The generated
files are kept in the repository; run this again after changing the SVG.
"""

import pathlib
import struct
import subprocess
import sys
import zlib

HERE = pathlib.Path(__file__).resolve().parent
SIZES = (16, 32, 48)

# The 16 colours of the classic Windows palette.
VGA16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]


def palette256():
    """A 6x6x6 colour cube and 40 greys."""
    levels = (0, 51, 102, 153, 204, 255)
    colours = [(r, g, b) for r in levels for g in levels for b in levels]
    colours += [(round(i * 255 / 41),) * 3 for i in range(1, 41)]
    return colours


def render(size, path):
    subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size),
                    str(HERE / "morvane.svg"), "-o", str(path)], check=True)


def read_png_rgba(path):
    """Decodes an 8-bit RGBA, non-interlaced PNG into rows of (r, g, b, a)."""
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour == 6 and interlace == 0, "need 8-bit RGBA"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = prev[i]
            corner = prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                line[i] = (line[i] + pred) & 255
        rows.append([tuple(line[x * 4:x * 4 + 4]) for x in range(width)])
        prev = line
    return rows


def nearest(colour, palette):
    r, g, b = colour
    return min(range(len(palette)),
               key=lambda i: (palette[i][0] - r) ** 2 * 3 + (palette[i][1] - g) ** 2 * 4
               + (palette[i][2] - b) ** 2 * 2)


def over_black(pixel):
    """The colour a partly transparent pixel shows when it is drawn opaque."""
    r, g, b, a = pixel
    return (r * a // 255, g * a // 255, b * a // 255) if a else (0, 0, 0)


def padded(row_bytes):
    return row_bytes + b"\0" * (-len(row_bytes) % 4)


def pack_bits(bits, per_pixel):
    out, acc, used = bytearray(), 0, 0
    for value in bits:
        acc = (acc << per_pixel) | value
        used += per_pixel
        if used == 8:
            out.append(acc)
            acc, used = 0, 0
    if used:
        out.append(acc << (8 - used))
    return bytes(out)


def and_mask(rows, threshold):
    return b"".join(padded(pack_bits([1 if p[3] < threshold else 0 for p in row], 1))
                    for row in reversed(rows))


def dib(rows, bits):
    """One icon image: BITMAPINFOHEADER, palette, colour bits, AND mask."""
    size = len(rows)
    if bits == 32:
        palette_bytes = b""
        pixels = b"".join(b"".join(bytes((b, g, r, a)) for r, g, b, a in row)
                          for row in reversed(rows))
        mask = and_mask(rows, 1)
    else:
        if bits == 8:
            palette = palette256()
        elif bits == 4:
            palette = VGA16
        else:
            palette = [(0, 0, 0), (255, 255, 255)]
        palette_bytes = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
        palette_bytes += b"\0" * (4 * (1 << bits) - len(palette_bytes))
        lines = []
        for row in reversed(rows):
            indices = []
            for pixel in row:
                if pixel[3] < 128:
                    indices.append(0)  # transparent: black under the mask
                elif bits == 1:
                    r, g, b = over_black(pixel)
                    indices.append(1 if r * 3 + g * 6 + b > 1500 else 0)
                else:
                    indices.append(nearest(over_black(pixel), palette))
            lines.append(padded(pack_bits(indices, bits)))
        pixels = b"".join(lines)
        mask = and_mask(rows, 128)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0,
                         len(pixels) + len(mask), 0, 0, 0 if bits == 32 else 1 << bits, 0)
    return header + palette_bytes + pixels + mask


def write_ico(images, path):
    directory, blobs = b"", b""
    offset = 6 + 16 * len(images)
    for size, bits, blob in images:
        colours = 0 if bits >= 8 else 1 << bits
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, colours, 0, 1, bits,
                                 len(blob), offset)
        blobs += blob
        offset += len(blob)
    path.write_bytes(struct.pack("<HHH", 0, 1, len(images)) + directory + blobs)


def main():
    rgba = {}
    for size in SIZES:
        png = HERE / f"morvane-{size}.png"
        render(size, png)
        rgba[size] = read_png_rgba(png)
    plan = [(48, 32), (32, 32), (16, 32), (48, 8), (32, 8), (16, 8), (48, 4), (32, 1)]
    images = [(size, bits, dib(rgba[size], bits)) for size, bits in plan]
    write_ico(images, HERE / "morvane.ico")
    return 0


if __name__ == "__main__":
    sys.exit(main())
