# Builds an old-style JPEG TIFF (compression 6) that carries only the
# quantization and Huffman tables as tags (no interchange stream): a small
# baseline JPEG is made with Pillow, split into its tables and scan data,
# and the scan data becomes the one strip. Writes the TIFF and the JPEG.
import io
import struct
import sys

from PIL import Image, ImageDraw

w, h = 40, 24
im = Image.new("RGB", (w, h))
d = ImageDraw.Draw(im)
for x in range(w):
    d.line([(x, 0), (x, h - 1)], fill=(x * 6, 255 - x * 6, 128))
d.rectangle([8, 6, 20, 17], fill=(250, 240, 30))
buf = io.BytesIO()
im.save(buf, "JPEG", quality=90, subsampling=2)  # 4:2:0
jpeg = buf.getvalue()

quant, dc, ac, comps = {}, {}, {}, []
i, scan = 2, None
while i < len(jpeg):
    marker = jpeg[i + 1]
    length = struct.unpack(">H", jpeg[i + 2:i + 4])[0]
    seg = jpeg[i + 4:i + 2 + length]
    if marker == 0xDB:
        k = 0
        while k < len(seg):
            quant[seg[k] & 15] = seg[k + 1:k + 65]
            k += 65
    elif marker == 0xC4:
        k = 0
        while k < len(seg):
            cls, tid = seg[k] >> 4, seg[k] & 15
            n = sum(seg[k + 1:k + 17])
            (ac if cls else dc)[tid] = seg[k + 1:k + 17 + n]
            k += 17 + n
    elif marker == 0xC0:
        for c in range(seg[5]):
            comps.append((seg[6 + 3 * c + 1], seg[6 + 3 * c + 2]))  # sampling, q table
    elif marker == 0xDA:
        ns = seg[0]
        tables = [seg[1 + 2 * c + 1] for c in range(ns)]
        scan = jpeg[i + 2 + length:len(jpeg) - 2]  # up to EOI
        break
    i += 2 + length

blobs = bytearray()
base = 8
def place(data):
    global blobs
    at = base + len(blobs)
    blobs += data
    if len(blobs) % 2:
        blobs += b"\0"
    return at

strip_at = place(scan)
q_at = [place(quant[comps[c][1]]) for c in range(3)]
dc_at = [place(dc[tables[c] >> 4]) for c in range(3)]
ac_at = [place(ac[tables[c] & 15]) for c in range(3)]
bps_at = place(struct.pack("<3H", 8, 8, 8))
def longs(v):
    return place(struct.pack("<%dI" % len(v), *v))
q_tag, dc_tag, ac_tag = longs(q_at), longs(dc_at), longs(ac_at)

entries = [
    (256, 3, 1, w), (257, 3, 1, h), (258, 3, 3, bps_at), (259, 3, 1, 6), (262, 3, 1, 6),
    (273, 4, 1, strip_at), (277, 3, 1, 3), (278, 3, 1, h), (279, 4, 1, len(scan)),
    (512, 3, 1, 1), (519, 4, 3, q_tag), (520, 4, 3, dc_tag), (521, 4, 3, ac_tag),
    (530, 3, 2, 2 | (2 << 16)),
]
ifd = base + len(blobs)
out = bytearray(b"II*\0" + struct.pack("<I", ifd)) + blobs
out += struct.pack("<H", len(entries))
for tag, typ, count, value in entries:
    out += struct.pack("<HHII", tag, typ, count, value)
out += struct.pack("<I", 0)
open(sys.argv[1], "wb").write(out)
open(sys.argv[2], "wb").write(jpeg)
