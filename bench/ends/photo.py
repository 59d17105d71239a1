#!/usr/bin/env python3
"""A photograph-like test picture: a landscape with a smooth sky, soft clouds,
hazy far hills and a finely textured meadow. Deterministic; no downloads.
usage: photo.py OUT.png WIDTH HEIGHT SEED [DETAIL]  (DETAIL scales the fine texture, default 1)"""
import math, struct, sys, zlib

out, W, H, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
detail = float(sys.argv[5]) if len(sys.argv) > 5 else 1.0

def h(ix, iy, s):
    n = (ix * 374761393 + iy * 668265263 + s * 2147483647) & 0xFFFFFFFF
    n = ((n ^ (n >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((n ^ (n >> 16)) & 0xFFFF) / 65535.0

def vnoise(x, y, s):
    ix, iy = math.floor(x), math.floor(y)
    fx, fy = x - ix, y - iy
    fx, fy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
    a, b = h(ix, iy, s), h(ix + 1, iy, s)
    c, d = h(ix, iy + 1, s), h(ix + 1, iy + 1, s)
    return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy

def fbm(x, y, s, octaves):
    total, amp, norm = 0.0, 1.0, 0.0
    for o in range(octaves):
        total += amp * vnoise(x, y, s + 17 * o)
        norm += amp
        amp *= 0.5
        x, y = x * 2.03, y * 2.03
    return total / norm

k = 1280.0 / W  # features keep their place in the picture at any size
far = [H * (0.40 + 0.16 * (fbm(x * k / 260.0, 0.5, seed + 1, 5) - 0.5)) for x in range(W)]
near = [H * (0.58 + 0.12 * (fbm(x * k / 180.0, 3.5, seed + 2, 5) - 0.5)) for x in range(W)]
rows = []
for y in range(H):
    row = bytearray()
    for x in range(W):
        X, Y = x * k, y * k
        if y < far[x]:
            t = y / max(1.0, far[x])
            r, g, b = 40 + 150 * t, 90 + 120 * t, 170 + 70 * t
            c = fbm(X / 220.0, Y / 70.0, seed + 3, 5)
            c = max(0.0, min(1.0, (c - 0.5) * 3.0))
            r, g, b = r + (235 - r) * c, g + (235 - g) * c, b + (240 - b) * c
        elif y < near[x]:
            t = (y - far[x]) / max(1.0, near[x] - far[x])
            d = fbm(X / 6.0, Y / 6.0, seed + 4, 4) - 0.5
            s = fbm(X / 60.0, Y / 30.0, seed + 5, 4) - 0.5
            r, g, b = 95 + 40 * s + 30 * detail * d - 30 * t, 110 + 40 * s + 30 * detail * d - 20 * t, 130 + 30 * s + 20 * detail * d - 40 * t
        else:
            t = (y - near[x]) / max(1.0, H - near[x])
            fine = fbm(X / 2.2, Y / 5.0, seed + 6, 3) - 0.5      # blades
            mid = fbm(X / 25.0, Y / 12.0, seed + 7, 4) - 0.5     # tufts
            big = fbm(X / 150.0, Y / 80.0, seed + 8, 3) - 0.5    # patches
            l = 0.55 + 0.5 * t + 1.1 * detail * fine + 0.6 * mid + 0.5 * big
            r, g, b = (70 + 60 * big) * l, (105 + 40 * mid) * l, (35 + 20 * fine) * l
        row += bytes((max(0, min(255, int(r))), max(0, min(255, int(g))), max(0, min(255, int(b)))))
    rows.append(b"\0" + bytes(row))

def chunk(tag, data):
    return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

with open(out, "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))
