#!/usr/bin/env python3
"""Writes the shape files of the left tool bar's shapes pop-out (resources/shapes/*.obj).

Each shape is a flat outline in the x-y plane extruded 6 mm along z (the OBJ files' up axis), as
one closed triangle mesh with outward faces. Run from the repository root: python3 resources-src/shapes/make_shapes.py
"""
import math
import os

HEIGHT = 6.0


def star(points=5, outer=12.0, inner=5.0):
    out = []
    for i in range(points * 2):
        r = outer if i % 2 == 0 else inner
        a = math.pi / 2 + i * math.pi / points
        out.append((r * math.cos(a), r * math.sin(a)))
    return out


def heart(steps=72, size=0.75):
    out = []
    for i in range(steps):
        t = 2 * math.pi * i / steps
        x = 16 * math.sin(t) ** 3
        y = 13 * math.cos(t) - 5 * math.cos(2 * t) - 2 * math.cos(3 * t) - math.cos(4 * t)
        out.append((x * size, y * size))
    return out


def signed_area(poly):
    return 0.5 * sum(poly[i][0] * poly[(i + 1) % len(poly)][1] - poly[(i + 1) % len(poly)][0] * poly[i][1]
                     for i in range(len(poly)))


def triangulate(poly):
    """Ear clipping of a simple counter-clockwise polygon; index triples."""
    idx = list(range(len(poly)))
    tris = []

    def inside(p, a, b, c):
        def cross(o, u, v):
            return (u[0] - o[0]) * (v[1] - o[1]) - (u[1] - o[1]) * (v[0] - o[0])
        return cross(a, b, p) >= 0 and cross(b, c, p) >= 0 and cross(c, a, p) >= 0

    guard = 0
    while len(idx) > 3 and guard < 100000:
        guard += 1
        for k in range(len(idx)):
            i0, i1, i2 = idx[k - 1], idx[k], idx[(k + 1) % len(idx)]
            a, b, c = poly[i0], poly[i1], poly[i2]
            if (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]) <= 1e-9:
                continue
            if any(inside(poly[j], a, b, c) for j in idx if j not in (i0, i1, i2)):
                continue
            tris.append((i0, i1, i2))
            idx.pop(k)
            break
    tris.append(tuple(idx))
    return tris


def write_obj(path, name, poly):
    if signed_area(poly) < 0:
        poly = poly[::-1]
    n = len(poly)
    lines = ["# %s: a %g mm high extruded outline" % (name, HEIGHT), "o %s" % name]
    for z in (0.0, HEIGHT):
        for u, v in poly:
            lines.append("v %.4f %.4f %.4f" % (u, v, z))
    tris = triangulate(poly)
    for a, b, c in tris:  # bottom faces down, top faces up
        lines.append("f %d %d %d" % (a + 1, c + 1, b + 1))
        lines.append("f %d %d %d" % (a + n + 1, b + n + 1, c + n + 1))
    for i in range(n):
        j = (i + 1) % n
        lines.append("f %d %d %d" % (i + 1, j + 1, j + n + 1))
        lines.append("f %d %d %d" % (i + 1, j + n + 1, i + n + 1))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    folder = os.path.join("resources", "shapes")
    os.makedirs(folder, exist_ok=True)
    write_obj(os.path.join(folder, "star.obj"), "star", star())
    write_obj(os.path.join(folder, "heart.obj"), "heart", heart())
