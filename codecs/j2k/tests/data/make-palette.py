#!/usr/bin/python3
"""Writes palette.jp2: a 40 x 24 picture of indices (8-bit samples) into a 16-colour
palette (a "pclr" box with its "cmap" mapping). opj_compress codes the
indices; this script wraps its code stream in the JP2 boxes. Run from this
folder: ./make-palette.py"""
import os
import struct
import subprocess
import tempfile

W, H, COLOURS = 40, 24, 16
PALETTE = [((i * 53) % 256, (i * 97 + 40) % 256, (255 - i * 16) % 256) for i in range(COLOURS)]


def box(kind, body):
    return struct.pack(">I", 8 + len(body)) + kind + body


with tempfile.TemporaryDirectory() as tmp:
    pgm = os.path.join(tmp, "idx.pgm")
    with open(pgm, "wb") as f:
        f.write(b"P5\n%d %d\n%d\n" % (W, H, COLOURS - 1))
        f.write(bytes((x // 3 + y * 5) % COLOURS for y in range(H) for x in range(W)))
    j2k = os.path.join(tmp, "idx.j2k")
    subprocess.run(["opj_compress", "-i", pgm, "-o", j2k, "-n", "3"], check=True, stdout=subprocess.DEVNULL)
    with open(j2k, "rb") as f:
        codestream = f.read()

ihdr = box(b"ihdr", struct.pack(">IIHBBBB", H, W, 1, 8 - 1, 7, 0, 0))
colr = box(b"colr", struct.pack(">BBBI", 1, 0, 0, 16))  # sRGB
pclr = box(b"pclr", struct.pack(">HB", COLOURS, 3) + bytes([7, 7, 7]) + b"".join(bytes(c) for c in PALETTE))
cmap = box(b"cmap", b"".join(struct.pack(">HBB", 0, 1, i) for i in range(3)))
jp2 = box(b"jP  ", b"\r\n\x87\n") + box(b"ftyp", b"jp2 " + struct.pack(">I", 0) + b"jp2 ")
jp2 += box(b"jp2h", ihdr + colr + pclr + cmap) + box(b"jp2c", codestream)
with open("palette.jp2", "wb") as f:
    f.write(jp2)
