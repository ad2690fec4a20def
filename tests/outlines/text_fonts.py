#!/usr/bin/env python3
"""Writes the small test fonts of the text tests into the folder given as argument.

quad.ttf   "Kvq Quad": A = P0 (100,0) on, Q (300,700) conic, P1 (500,0) on;
           B = one contour of four conic points only; .notdef is empty.
cubic.otf  "Kvq Cubic" (CFF): C = (100,0) on, (150,600) (450,600) cubic, (500,0) on.
bolditalic.ttf "Kvq Slant" Bold Italic.
"""
import sys
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.pens.t2CharStringPen import T2CharStringPen


def empty():
    return TTGlyphPen(None).glyph()


def quad_glyph():
    pen = TTGlyphPen(None)
    pen.moveTo((100, 0))
    pen.qCurveTo((300, 700), (500, 0))
    pen.closePath()
    return pen.glyph()


def conic_only_glyph():
    pen = TTGlyphPen(None)
    pen.qCurveTo((100, 100), (100, 500), (500, 500), (500, 100), None)
    pen.closePath()
    return pen.glyph()


def truetype(path, family, style, glyphs, bold_italic=False):
    fb = FontBuilder(1000, isTTF=True)
    order = [".notdef"] + sorted(glyphs)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({ord(n): n for n in glyphs})
    fb.setupGlyf({".notdef": empty(), **glyphs})
    fb.setupHorizontalMetrics({n: (600, 0 if n == ".notdef" else 100) for n in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": family, "styleName": style})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200,
                fsSelection=0x21 if bold_italic else 0x40, usWeightClass=700 if bold_italic else 400)
    if bold_italic:
        fb.font["head"].macStyle = 3
    fb.setupPost()
    fb.save(path)


def cff(path):
    fb = FontBuilder(1000, isTTF=False)
    order = [".notdef", "C"]
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({ord("C"): "C"})
    pen = T2CharStringPen(600, None)
    notdef = pen.getCharString()
    pen = T2CharStringPen(600, None)
    pen.moveTo((100, 0))
    pen.curveTo((150, 600), (450, 600), (500, 0))
    pen.closePath()
    fb.setupCFF("KvqCubic-Regular", {"FullName": "Kvq Cubic"}, {".notdef": notdef, "C": pen.getCharString()}, {})
    fb.setupHorizontalMetrics({n: (600, 0) for n in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Kvq Cubic", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    fb.save(path)


def main():
    out = sys.argv[1]
    truetype(out + "/quad.ttf", "Kvq Quad", "Regular", {"A": quad_glyph(), "B": conic_only_glyph()})
    truetype(out + "/bolditalic.ttf", "Kvq Slant", "Bold Italic", {"A": quad_glyph()}, bold_italic=True)
    cff(out + "/cubic.otf")


if __name__ == "__main__":
    main()
