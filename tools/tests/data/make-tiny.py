#!/usr/bin/python3
"""Writes the tiny declared-size files of tiny/: each declares a picture far
larger than its bytes can hold. Run from this folder: ./make-tiny.py"""
import io
import struct
import zlib

from PIL import Image

BIG = 16384


def save(name, data):
    with open("tiny/" + name, "wb") as f:
        f.write(data)


def png(width, height, depth, colour_type, idat):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", idat) + chunk(b"IEND", b"")


def tiff(width, height, bits, spp, compression, data, photometric=2):
    entries = []
    extra = b""
    # Offsets of out-of-line values: header 8 + directory, filled below.
    count = 11
    dir_size = 2 + 12 * count + 4
    extra_at = 8 + dir_size
    bits_value = struct.pack("<" + "H" * spp, *([bits] * spp))
    if spp > 2:
        bits_field = (3, spp, extra_at)
        extra += bits_value
    else:
        bits_field = (3, spp, struct.unpack("<I", bits_value.ljust(4, b"\0"))[0])
    data_at = extra_at + len(extra)
    tags = [
        (256, 4, 1, width),
        (257, 4, 1, height),
        (258,) + bits_field,
        (259, 3, 1, compression),
        (262, 3, 1, photometric),
        (273, 4, 1, data_at),
        (277, 3, 1, spp),
        (278, 4, 1, height),
        (279, 4, 1, len(data)),
        (284, 3, 1, 1),
        (338, 3, 1, 2) if spp in (2, 4) else (339, 3, 1, 1),
    ]
    assert len(tags) == count
    out = b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", count)
    for tag, kind, n, value in sorted(tags):
        if kind == 3 and n == 1:
            out += struct.pack("<HHIHH", tag, kind, n, value, 0)
        else:
            out += struct.pack("<HHII", tag, kind, n, value)
    out += struct.pack("<I", 0)
    return out + extra + data


def jpeg(width, height, size):
    """A JPEG of |width| x |height| written by Pillow, its frame header then
    patched to declare |size|."""
    img = Image.effect_noise((width, height), 64).convert("RGB")
    buf = io.BytesIO()
    img.save(buf, "JPEG", quality=75)
    data = bytearray(buf.getvalue())
    sof = data.index(b"\xff\xc0")
    struct.pack_into(">HH", data, sof + 5, size[1], size[0])
    return bytes(data)


# PNG: RGBA 16384 x 16384 with an empty deflate stream (65 bytes).
save("png-rgba-16384.png", png(BIG, BIG, 8, 6, zlib.compress(b"")))
# JPEG: 1 KB of data with its frame header saying 16384 x 16384.
save("jpeg-patched-16384.jpg", jpeg(24, 16, (BIG, BIG)))
# JPEG: a small picture whose frame header says 100 x 8000 (allowed by its
# size), so its data end after 16 of 8000 rows: well before 1 %.
save("jpeg-ends-before-1-percent.jpg", jpeg(100, 16, (100, 8000)))
# Netpbm: raw and text forms.
save("ppm-raw-16384.ppm", b"P6\n16384 16384\n255\n" + b"\x80" * 3)
save("pgm-raw-16384.pgm", b"P5 16384 16384 255\n" + b"\x80")
save("pbm-raw-16384.pbm", b"P4 16384 16384\n" + b"\xff")
save("ppm-text-16384.ppm", b"P3 16384 16384 255\n1 2 3\n")
# Targa: 24-bit plain and run-length coded.
tga = lambda kind: struct.pack("<BBBHHBHHHHBB", 0, 0, kind, 0, 0, 0, 0, 0, BIG, BIG, 24, 0x20)
save("tga-plain-16384.tga", tga(2) + b"\x01\x02\x03")
save("tga-rle-16384.tga", tga(10) + b"\xff\x01\x02\x03")
# PCX: 24-bit, run-length coded.
pcx = struct.pack("<BBBBHHHHHH", 10, 5, 1, 8, 0, 0, BIG - 1, BIG - 1, 72, 72)
pcx += b"\0" * 48 + struct.pack("<BBHH", 0, 3, BIG, 1)
pcx = pcx.ljust(128, b"\0")
save("pcx-rle-16384.pcx", pcx + b"\xff\x80")
# TIFF: plain, Deflate, and the wide-sample forms (32-bit samples).
save("tiff-plain-16384.tif", tiff(BIG, BIG, 8, 3, 1, b"\x80" * 6))
save("tiff-deflate-16384.tif", tiff(BIG, BIG, 8, 3, 8, zlib.compress(b"\0" * 4096, 9)))
save("tiff-deflate-wide-3x50266112.tif", tiff(3, 50266112, 32, 3, 8, zlib.compress(b"\0" * 65536, 9) * 6))
save("tiff-deflate-wide-8224x8224.tif", tiff(8224, 8224, 32, 2, 8, zlib.compress(b"\0" * 16384, 9), photometric=1))
