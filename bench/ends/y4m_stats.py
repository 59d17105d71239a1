#!/usr/bin/env python3
"""Figures of a rendered Y4M (4:4:4) against a reference Y4M's first frame.
usage: y4m_stats.py diff CLIP.y4m REF.y4m FRAME   -> share of samples (Y, Cb, Cr; and of Y alone) differing by more than 32, 8, 2 and 0 levels
       y4m_stats.py mean CLIP.y4m F1 F2 ...        -> mean Y of the given frames"""
import sys

def frames(path):
    with open(path, "rb") as f:
        data = f.read()
    head_end = data.index(b"\n")
    fields = data[:head_end].split()
    w = int([t for t in fields if t.startswith(b"W")][0][1:])
    h = int([t for t in fields if t.startswith(b"H")][0][1:])
    assert any(t.startswith(b"C444") for t in fields), "needs 4:4:4"
    size = 3 * w * h
    out, pos = [], head_end + 1
    while pos < len(data):
        pos = data.index(b"\n", pos) + 1
        out.append(data[pos:pos + size])
        pos += size
    return w, h, out

if sys.argv[1] == "diff":
    w, h, clip = frames(sys.argv[2])
    _, _, ref = frames(sys.argv[3])
    a, b = clip[int(sys.argv[4])], ref[0]
    d = [abs(p - q) for p, q in zip(a, b)]
    parts = []
    for limit in (32, 8, 2, 0):
        over = sum(1 for x in d if x > limit)
        overY = sum(1 for x in d[:w * h] if x > limit)
        parts.append(f">{limit}: {100.0 * over / len(d):.3f} % ({100.0 * overY / (w * h):.3f} % of Y)")
    print("; ".join(parts))
else:
    w, h, clip = frames(sys.argv[2])
    print(" ".join(f"{sum(clip[int(k)][:w * h]) / (w * h):.0f}" for k in sys.argv[3:]))
