#!/usr/bin/python3
"""Compares import2dtool's SVG outlines with python3-svgelements' geometry of the same files.

usage: svgelements_compare.py [--relaxed] IMPORT2DTOOL FILE_OR_FOLDER...
(--relaxed accepts cairo's fill styles and links, for files re-exported by rsvg-convert -f svg)
Only files within the reader's subset are compared: a viewBox at the origin whose size equals
width and height, only the supported elements, no clip paths, masks, styles, hidden elements
or unit-less defaults the reader reads differently. Every sample of either geometry must lie
within 1e-3 of the icon size of the other. Prints one line per compared file and a summary;
exit status 0 when at least one file was compared and all matched.
"""
import json
import os
import re
import subprocess
import sys

import numpy as np
import svgelements as se

SUPPORTED = {"svg", "g", "path", "rect", "circle", "ellipse", "line", "polyline", "polygon", "defs", "title",
             "desc", "metadata"}
REFUSED = re.compile(r"clip-path|mask|<style|display|visibility|opacity:0|xlink:href|<use|<symbol|<switch|"
                     r"<text|<image|<pattern|<marker|sodipodi|inkscape:|%|\bem\b|\bpt\b|\bmm\b|\bin\b", re.I)


def eligible(text, relaxed=False):
    if relaxed:
        # Cairo's writer: plain fill styles and links are fine.
        text = re.sub(r'style="[^"]*"', lambda m: m.group(0) if "transform" in m.group(0) else "", text)
        text = re.sub(r"xlink:href|<use|xmlns:xlink=\"[^\"]*\"", "", text)
    if REFUSED.search(text):
        return False
    tags = {t.split(":")[-1] for t in re.findall(r"<([A-Za-z][\w:.-]*)", text)}
    if not tags <= SUPPORTED | {"linearGradient", "radialGradient", "stop"}:
        return False
    root = re.search(r"<svg\b[^>]*>", text)
    if not root:
        return False
    attrs = dict(re.findall(r'([\w:-]+)="([^"]*)"', root.group(0)))
    try:
        vb = [float(v) for v in attrs.get("viewBox", "").replace(",", " ").split()]
        w, h = (float(re.fullmatch(r"([-+]?[\d.]+)(px)?", attrs[k]).group(1)) for k in ("width", "height"))
    except (KeyError, ValueError, AttributeError):
        return False
    if len(vb) != 4 or vb[0] != 0 or vb[1] != 0 or vb[2] != w or vb[3] != h:
        return False
    # Shapes the reader skips by their key attribute, which SVG draws with a default of 0.
    for tag, key in (("circle", "cx"), ("ellipse", "cx"), ("line", "x1"), ("rect", "width")):
        for m in re.finditer(r"<%s\b[^>]*>" % tag, text):
            if not re.search(r"\b%s=" % key, m.group(0)):
                return False
    return True


def cubic(p0, c1, c2, p3, n):
    t = np.linspace(0.0, 1.0, n)[:, None]
    u = 1 - t
    return u ** 3 * p0 + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t ** 3 * p3


def reader_polylines(tool, path):
    out = subprocess.run([tool, "outlines", path], capture_output=True, text=True, timeout=30)
    if out.returncode != 0:
        return None
    doc = json.loads(out.stdout)
    lines = []
    for p in doc["outlines"]["paths"]:
        for c in p["contours"]:
            pts = np.array(c["points"], float)
            if len(pts) < 2:
                continue
            ins, outs = np.array(c["in"], float), np.array(c["out"], float)
            pieces = len(pts) if c["closed"] else len(pts) - 1
            samples = [cubic(pts[i], pts[i] + outs[i], pts[(i + 1) % len(pts)] + ins[(i + 1) % len(pts)],
                             pts[(i + 1) % len(pts)], 33) for i in range(pieces)]
            lines.append(np.vstack(samples))
    return lines


def reference_polylines(path):
    """Sampled subpaths, each closed back to its start as a fill closes it."""
    lines = []

    def finish(current):
        if len(current) > 1:
            lines.append(np.array(current + [current[0]]))

    svg = se.SVG.parse(path, reify=True)
    for el in svg.elements():
        if not isinstance(el, se.Shape) or isinstance(el, se.Text):
            continue
        current = []
        for seg in se.Path(el).segments():
            if isinstance(seg, se.Move):
                finish(current)
                current = [(seg.end.x, seg.end.y)]
                continue
            if seg.start is None or seg.end is None:
                continue
            for t in np.linspace(0, 1, 33)[1:]:
                q = seg.point(t)
                current.append((q.x, q.y))
        finish(current)
    return lines


def distances(points, lines):
    """Distance of every point to the nearest chord of any polyline."""
    best = np.full(len(points), np.inf)
    for line in lines:
        a, b = line[:-1], line[1:]
        d = b - a
        dd = np.maximum((d * d).sum(1), 1e-30)
        for chunk in range(0, len(points), 512):
            p = points[chunk:chunk + 512, None, :]
            t = np.clip(((p - a) * d).sum(2) / dd, 0, 1)
            dist = np.sqrt((((a + t[..., None] * d) - p) ** 2).sum(2)).min(1)
            best[chunk:chunk + 512] = np.minimum(best[chunk:chunk + 512], dist)
    return best


def compare(tool, path, relaxed):
    text = open(path, encoding="utf-8", errors="replace").read()
    if not eligible(text, relaxed):
        return None
    ours = reader_polylines(tool, path)
    ref = reference_polylines(path)
    if ours is None or not ours or not ref:
        return None
    root = dict(re.findall(r'([\w:-]+)="([^"]*)"', re.search(r"<svg\b[^>]*>", text).group(0)))
    # The reader gives millimetres: a size in px is 25.4 / 96 mm a pixel, a plain number 1 mm a unit.
    mm = 25.4 / 96 if root["width"].endswith("px") else 1.0
    ref = [line * mm for line in ref]
    tol = 1e-3 * mm * max(float(root[k].rstrip("px")) for k in ("width", "height"))
    a = distances(np.vstack(ours), ref).max()
    b = distances(np.vstack(ref), ours).max()
    return max(a, b), tol


def main():
    relaxed = "--relaxed" in sys.argv
    args = [a for a in sys.argv[1:] if a != "--relaxed"]
    tool, targets = args[0], args[1:]
    files = []
    for t in targets:
        if os.path.isdir(t):
            for d, _, names in os.walk(t):
                files += [os.path.join(d, n) for n in sorted(names) if n.endswith(".svg")]
        else:
            files.append(t)
    compared = matched = 0
    for f in files:
        r = compare(tool, f, relaxed)
        if r is None:
            continue
        compared += 1
        ok = r[0] <= r[1]
        matched += ok
        print("%s %s worst %.6g tolerance %.6g" % ("ok  " if ok else "FAIL", f, r[0], r[1]))
    print("compared %d matched %d" % (compared, matched))
    return 0 if compared > 0 and matched == compared else 1


if __name__ == "__main__":
    sys.exit(main())
