#!/usr/bin/env python3
"""Independent PNG reader for the writer's tests: walks the chunks, checks every
CRC with binascii, inflates the image data with zlib and undoes filter 0.

usage: png_read.py file.png out.rgb
Prints "width height blocks" and writes the RGB bytes (3 per pixel) to out.rgb;
exits 1 with a reason on anything a PNG reader would reject."""
import binascii
import struct
import sys
import zlib


def fail(why):
    print(why)
    sys.exit(1)


def main():
    data = open(sys.argv[1], "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("bad signature")
    pos, chunks = 8, []
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if binascii.crc32(kind + body) != crc:
            fail("bad crc in " + kind.decode())
        chunks.append((kind, body))
        pos += 12 + length
    if pos != len(data):
        fail("trailing bytes")
    kinds = [k for k, _ in chunks]
    if kinds != [b"IHDR", b"IDAT", b"IEND"]:
        fail("chunks " + repr(kinds))
    w, h, depth, ctype, comp, filt, lace = struct.unpack(">IIBBBBB", chunks[0][1])
    if (depth, ctype, comp, filt, lace) != (8, 2, 0, 0, 0):
        fail("header fields")
    stream = chunks[1][1]
    # Count the stored blocks by walking them (zlib checks the rest).
    blocks, p, last = 0, 2, False
    while not last:
        head = stream[p]
        if head & 6:
            fail("not a stored block")
        last = head & 1
        ln, nln = struct.unpack("<HH", stream[p + 1:p + 5])
        if ln ^ nln != 0xFFFF:
            fail("NLEN")
        p += 5 + ln
        blocks += 1
    raw = zlib.decompress(stream)
    if len(raw) != (3 * w + 1) * h:
        fail("image size")
    out = bytearray()
    for y in range(h):
        row = raw[y * (3 * w + 1):(y + 1) * (3 * w + 1)]
        if row[0] != 0:
            fail("filter byte")
        out += row[1:]
    open(sys.argv[2], "wb").write(out)
    print(w, h, blocks)


main()
