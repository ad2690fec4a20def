#!/usr/bin/env python3
"""Zip packages written by Python's zipfile, and the check of an unpacked folder against one.

  zip_methods.py build FOLDER          writes one package per compression method and place of an
                                       empty entry (first, middle, last), one name a line on stdout
  zip_methods.py names FOLDER          writes packages of names beyond ASCII (flagged UTF-8 in several
                                       scripts, code page 437 without the flag, a name twice) and a 3MF
                                       whose first part has such a name, one name a line on stdout
  zip_methods.py compare ZIP FOLDER    exit 0 when FOLDER holds exactly the files of ZIP, byte for byte
                                       (names as zipfile reads them; a name held twice, its last copy)
"""
import io
import os
import sys
import warnings
import zipfile

METHODS = {
    "stored": (zipfile.ZIP_STORED, {}),
    "deflate": (zipfile.ZIP_DEFLATED, {}),
    "bzip2": (zipfile.ZIP_BZIP2, {}),
    "lzma": (zipfile.ZIP_LZMA, {}),
    "zip64-deflate": (zipfile.ZIP_DEFLATED, {"force_zip64": True}),
    "zip64-lzma": (zipfile.ZIP_LZMA, {"force_zip64": True}),
}


class Unseekable(io.RawIOBase):
    """A sink zipfile cannot seek in, so it writes data descriptors (a streamed package)."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def entries(place):
    full = [("a.txt", b"first file\n" * 50), ("sub/b.bin", bytes(range(256)) * 40), ("c.txt", b"last\n")]
    empty = ("empty.txt", b"")
    at = {"first": 0, "middle": 2, "last": len(full)}[place]
    return full[:at] + [empty] + full[at:]


def write(z, place, force_zip64=False):
    for name, data in entries(place):
        with z.open(name, "w", force_zip64=force_zip64) as f:
            f.write(data)


def build(folder):
    for place in ("first", "middle", "last"):
        for method, (compression, options) in METHODS.items():
            name = f"{method}-{place}.zip"
            with zipfile.ZipFile(os.path.join(folder, name), "w", compression) as z:
                write(z, place, **options)
            print(name)
        for method, compression in (("streamed-deflate", zipfile.ZIP_DEFLATED), ("streamed-lzma", zipfile.ZIP_LZMA)):
            sink = Unseekable()
            with zipfile.ZipFile(sink, "w", compression) as z:
                write(z, place)
            name = f"{method}-{place}.zip"
            with open(os.path.join(folder, name), "wb") as f:
                f.write(sink.data)
            print(name)


# zipfile flags every name beyond ASCII as UTF-8; a name in code page 437 is written under an ASCII
# stand-in of the same length whose bytes are then replaced, in the local and the central header.
CP437_STANDIN = "caf_ na_ve.txt"
CP437_NAME = "café naïve.txt"

CUBE_3MF_MODEL = """<?xml version="1.0" encoding="UTF-8"?>
<model unit="millimeter" xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02">
 <resources><object id="1" type="model"><mesh><vertices>
  <vertex x="0" y="0" z="0"/><vertex x="10" y="0" z="0"/><vertex x="10" y="10" z="0"/><vertex x="0" y="10" z="0"/>
  <vertex x="0" y="0" z="10"/><vertex x="10" y="0" z="10"/><vertex x="10" y="10" z="10"/><vertex x="0" y="10" z="10"/>
 </vertices><triangles>
  <triangle v1="0" v2="2" v3="1"/><triangle v1="0" v2="3" v3="2"/><triangle v1="4" v2="5" v3="6"/><triangle v1="4" v2="6" v3="7"/>
  <triangle v1="0" v2="1" v3="5"/><triangle v1="0" v2="5" v3="4"/><triangle v1="1" v2="2" v3="6"/><triangle v1="1" v2="6" v3="5"/>
  <triangle v1="2" v2="3" v3="7"/><triangle v1="2" v2="7" v3="6"/><triangle v1="3" v2="0" v3="4"/><triangle v1="3" v2="4" v3="7"/>
 </triangles></mesh></object></resources>
 <build><item objectid="1"/></build>
</model>
"""


def names(folder):
    packages = {
        "utf8-scripts.zip": [("ascii.txt", b"plain\n"), ("日本語.txt", b"japanese\n"), ("Привет.txt", b"russian\n"),
                             ("שלום.txt", b"hebrew\n"), ("Ελληνικά/α β.txt", b"greek\n"), ("😀.txt", b"emoji\n"),
                             ("after.txt", b"after\n")],
        "utf8-only-latin.zip": [("café.txt", b"latin\n" * 100)],
        "cp437.zip": [(CP437_STANDIN, b"code page\n"), ("after.txt", b"after\n")],
        "twice.zip": [("same.txt", b"earlier\n"), ("other.txt", b"other\n"), ("same.txt", b"later, longer\n")],
    }
    for name, files in packages.items():
        path = os.path.join(folder, name)
        with warnings.catch_warnings(), zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            warnings.simplefilter("ignore")  # the name held twice is meant
            for entry, data in files:
                z.writestr(entry, data)
        if name == "cp437.zip":
            with open(path, "rb") as f:
                data = f.read()
            stand_in = CP437_STANDIN.encode("ascii")
            assert data.count(stand_in) == 2
            with open(path, "wb") as f:
                f.write(data.replace(stand_in, CP437_NAME.encode("cp437")))
        print(name)
    rels = ('<?xml version="1.0" encoding="UTF-8"?>\n<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/'
            'relationships"><Relationship Target="/3D/3dmodel.model" Id="r0" '
            'Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/></Relationships>\n')
    types = ('<?xml version="1.0" encoding="UTF-8"?>\n<Types xmlns="http://schemas.openxmlformats.org/package/2006/'
             'content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.'
             'relationships+xml"/><Default Extension="model" ContentType="application/vnd.ms-package.3dmanufacturing-'
             '3dmodel+xml"/><Default Extension="png" ContentType="image/png"/></Types>\n')
    with zipfile.ZipFile(os.path.join(folder, "utf8-part-first.3mf"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("Metadata/Vorschaubild_größe.png", b"\x89PNG not a picture")
        z.writestr("[Content_Types].xml", types)
        z.writestr("_rels/.rels", rels)
        z.writestr("3D/3dmodel.model", CUBE_3MF_MODEL)
    print("utf8-part-first.3mf")


def compare(package, folder):
    wanted = {}
    with zipfile.ZipFile(package) as z:
        for info in z.infolist():
            if not info.is_dir():
                wanted[info.filename] = z.read(info)
    found = {}
    for root, _, files in os.walk(folder):
        for f in files:
            path = os.path.join(root, f)
            with open(path, "rb") as h:
                found[os.path.relpath(path, folder)] = h.read()
    problems = [f"missing {n}" for n in sorted(wanted.keys() - found.keys())]
    problems += [f"extra {n}" for n in sorted(found.keys() - wanted.keys())]
    problems += [f"differs {n}" for n in sorted(wanted.keys() & found.keys()) if wanted[n] != found[n]]
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "build":
        build(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "names":
        names(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "compare":
        sys.exit(compare(sys.argv[2], sys.argv[3]))
    else:
        sys.exit(__doc__)
