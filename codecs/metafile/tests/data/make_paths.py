#!/usr/bin/python3
"""Writes paths.emf: filled paths built from several records.

Reference device 400 x 100 pixels on 400 x 100 mm, frame the same, logical
units = device pixels (MM_TEXT).
- left: a circle of radius 40 around (50, 50), four Bezier segments spread
  over three POLYBEZIERTO16 records after a MOVETO, closed, drawn with
  STROKEANDFILLPATH (red brush, blue pen 3 wide);
- middle: a five-pointed star around (150, 50), one POLYLINETO16, FILLPATH
  with the ALTERNATE fill mode (the centre stays empty);
- then the same star around (250, 50) with WINDING (the centre is filled);
- right: an arch from (310, 90) over (350, 30) to (390, 90), a line to
  (350, 70) closing the figure, as one POLYDRAW16 record, FILLPATH (the
  notch below (350, 70) stays empty).
Run with /usr/bin/python3 in this folder.
"""
import math
import struct

records = []


def rec(kind, payload=b""):
    records.append(struct.pack("<II", kind, 8 + len(payload)) + payload)


def i32(*v):
    return struct.pack("<%di" % len(v), *v)


def points16(kind, pts):
    payload = i32(0, 0, 399, 99) + struct.pack("<I", len(pts))
    payload += b"".join(struct.pack("<hh", round(x), round(y)) for x, y in pts)
    rec(kind, payload)


EMR_MOVETOEX, EMR_POLYBEZIERTO16, EMR_POLYLINETO16 = 27, 88, 89
EMR_BEGINPATH, EMR_ENDPATH, EMR_CLOSEFIGURE = 59, 60, 61
EMR_FILLPATH, EMR_STROKEANDFILLPATH = 62, 63
EMR_CREATEPEN, EMR_CREATEBRUSHINDIRECT, EMR_SELECTOBJECT = 38, 39, 37
EMR_SETPOLYFILLMODE, EMR_DELETEOBJECT = 19, 40
EMR_POLYDRAW16 = 92
PT_CLOSEFIGURE, PT_LINETO, PT_BEZIERTO, PT_MOVETO = 1, 2, 4, 6

rec(EMR_CREATEBRUSHINDIRECT, i32(1, 0) + struct.pack("<II", 0x0000FF, 0))  # red
rec(EMR_SELECTOBJECT, i32(1))
rec(EMR_CREATEPEN, i32(2, 0, 3, 0) + struct.pack("<I", 0xFF0000))  # blue, 3 wide
rec(EMR_SELECTOBJECT, i32(2))

# Circle: four quarter arcs, k = 0.5523 * r.
cx, cy, r = 50, 50, 40
k = 0.5523 * r
quarters = [
    [(cx + r, cy + k), (cx + k, cy + r), (cx, cy + r)],
    [(cx - k, cy + r), (cx - r, cy + k), (cx - r, cy)],
    [(cx - r, cy - k), (cx - k, cy - r), (cx, cy - r)],
    [(cx + k, cy - r), (cx + r, cy - k), (cx + r, cy)],
]
rec(EMR_BEGINPATH)
rec(EMR_MOVETOEX, i32(cx + r, cy))
points16(EMR_POLYBEZIERTO16, quarters[0] + quarters[1])
points16(EMR_POLYBEZIERTO16, quarters[2])
points16(EMR_POLYBEZIERTO16, quarters[3])
rec(EMR_CLOSEFIGURE)
rec(EMR_ENDPATH)
rec(EMR_STROKEANDFILLPATH, i32(0, 0, 99, 99))


def star(cx, cy, r=45):
    pts = []
    for k in range(5):
        a = math.radians(-90 + k * 144)
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    rec(EMR_BEGINPATH)
    rec(EMR_MOVETOEX, i32(round(pts[0][0]), round(pts[0][1])))
    points16(EMR_POLYLINETO16, pts[1:])
    rec(EMR_CLOSEFIGURE)
    rec(EMR_ENDPATH)
    rec(EMR_FILLPATH, i32(0, 0, 399, 99))


rec(EMR_SETPOLYFILLMODE, i32(1))  # ALTERNATE
star(150, 50)
rec(EMR_SETPOLYFILLMODE, i32(2))  # WINDING
star(250, 50)

arch = [(310, 90), (310, 10), (390, 10), (390, 90), (350, 70)]
kinds = [PT_MOVETO, PT_BEZIERTO, PT_BEZIERTO, PT_BEZIERTO, PT_LINETO | PT_CLOSEFIGURE]
rec(EMR_BEGINPATH)
rec(EMR_POLYDRAW16, i32(0, 0, 399, 99) + struct.pack("<I", len(arch))
    + b"".join(struct.pack("<hh", x, y) for x, y in arch) + bytes(kinds) + b"\0" * (-len(arch) % 4))
rec(EMR_ENDPATH)
rec(EMR_FILLPATH, i32(0, 0, 399, 99))

eof = struct.pack("<IIIII", 14, 20, 0, 16, 20)
body = b"".join(records) + eof
header_size = 88
total = header_size + len(body)
header = struct.pack("<II", 1, header_size)
header += i32(0, 0, 399, 99)        # bounds, device pixels
header += i32(0, 0, 40000, 10000)   # frame, 0.01 mm
header += struct.pack("<IIIIHHIII", 0x464D4520, 0x10000, total, len(records) + 2, 3, 0, 0, 0, 0)
header += i32(400, 100, 400, 100)   # device pixels, device millimetres
assert len(header) == header_size
with open("paths.emf", "wb") as f:
    f.write(header + body)
