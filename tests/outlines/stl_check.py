#!/usr/bin/env python3
"""Checks a binary STL: positive signed volume and z range.
usage: stl_check.py FILE [--zmin Z] [--zmax Z] [--volume V]   (volume within 0.5%)"""
import struct
import sys


def main():
    path, args = sys.argv[1], sys.argv[2:]
    want = {args[i][2:]: float(args[i + 1]) for i in range(0, len(args), 2)}
    data = open(path, "rb").read()
    count = struct.unpack_from("<I", data, 80)[0]
    if len(data) != 84 + 50 * count:
        sys.exit(f"{path}: {count} facets but {len(data)} bytes")
    volume, zs = 0.0, []
    for f in range(count):
        v = struct.unpack_from("<9f", data, 84 + 50 * f + 12)
        a, b, c = v[0:3], v[3:6], v[6:9]
        volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                   a[2] * (b[0] * c[1] - b[1] * c[0])) / 6.0
        zs += [a[2], b[2], c[2]]
    if not zs:
        sys.exit(f"{path}: no facets")
    print(f"{path}: facets {count}, volume {volume:.3f}, z {min(zs):.3f}..{max(zs):.3f}")
    ok = volume > 0
    if "zmin" in want:
        ok &= abs(min(zs) - want["zmin"]) < 1e-3
    if "zmax" in want:
        ok &= abs(max(zs) - want["zmax"]) < 1e-3
    if "volume" in want:
        ok &= abs(volume - want["volume"]) <= 0.005 * want["volume"]
    sys.exit(0 if ok else 1)


main()
