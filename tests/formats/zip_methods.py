#!/usr/bin/env python3
"""Zip packages written by Python's zipfile, and the check of an unpacked folder against one.

  zip_methods.py build FOLDER          writes one package per compression method and place of an
                                       empty entry (first, middle, last), one name a line on stdout
  zip_methods.py compare ZIP FOLDER    exit 0 when FOLDER holds exactly the files of ZIP, byte for byte
"""
import io
import os
import sys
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
    elif len(sys.argv) == 4 and sys.argv[1] == "compare":
        sys.exit(compare(sys.argv[2], sys.argv[3]))
    else:
        sys.exit(__doc__)
