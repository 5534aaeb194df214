#!/usr/bin/env python3
"""Turns an xwd dump of a 24/32-bit TrueColor screen into a PNG, optionally
cropped: xwd-to-png.py IN.xwd OUT.png [X Y WIDTH HEIGHT [MARGIN]]. With a
margin, the crop shrinks to what differs from the area's corner colour (a
window on a plain desktop), plus that margin."""
import struct
import sys
import zlib


def main():
    data = open(sys.argv[1], "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, _, _, depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14:17]
    ncolors = fields[19]
    stride = bits_per_pixel // 8
    if stride not in (3, 4) or depth < 24:
        sys.exit("xwd-to-png: only 24/32-bit dumps")
    pixels = data[header_size + 12 * ncolors:]
    x, y, w, h = (int(v) for v in sys.argv[3:7]) if len(sys.argv) > 6 else (0, 0, width, height)
    order = "little" if byte_order == 0 else "big"

    def pixel(col, row):
        start = row * bytes_per_line + stride * col
        return int.from_bytes(pixels[start:start + stride], order)

    if len(sys.argv) > 7:
        margin = int(sys.argv[7])
        background = pixel(x, y)
        inside = [(col, row) for row in range(y, y + h) for col in range(x, x + w) if pixel(col, row) != background]
        if inside:
            left = max(min(c for c, _ in inside) - margin, x)
            top = max(min(r for _, r in inside) - margin, y)
            right = min(max(c for c, _ in inside) + 1 + margin, x + w)
            bottom = min(max(r for _, r in inside) + 1 + margin, y + h)
            x, y, w, h = left, top, right - left, bottom - top

    def channel(value, mask):
        shift = (mask & -mask).bit_length() - 1
        return (value & mask) >> shift

    rows = []
    for row in range(y, y + h):
        line = bytearray([0])
        base = row * bytes_per_line
        for col in range(x, x + w):
            start = base + stride * col
            value = int.from_bytes(pixels[start:start + stride], order)
            line += bytes((channel(value, red_mask), channel(value, green_mask), channel(value, blue_mask)))
        rows.append(bytes(line))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
    open(sys.argv[2], "wb").write(png)


main()
