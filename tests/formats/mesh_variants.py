#!/usr/bin/env python3
"""Writes random valid PLY, OBJ, 3MF and binary STL model files in the variants their formats allow, and a few
with one fault each, beside what each file means: the triangles a reader must give, in the file's
own axes, or the refusal it must make.

    mesh_variants.py FORMAT SEED COUNT FOLDER

FORMAT is ply, obj, 3mf or stl (binary layouts). For file N the folder gets N.FORMAT (for 3mf the model part's XML) and
N.expect: a first line "variant: ..." saying what was chosen, then either "read" and one triangle a
line (nine numbers), or "refuse: TEXT" (a part of the message) and "line: L" (the line the message
names, 0 when it names none). Written apart from the readers under test, from the formats' own
rules: the element, property and type grammar of PLY, the corner forms, relative numbers and line
continuation of OBJ, and the namespaces, components and row-vector transforms of the 3MF core.
"""
import random
import struct
import sys


def coord(r, integer, unsigned=False):
    if integer:
        return float(r.randint(0 if unsigned else -100, 100))
    return r.randint(-100000, 100000) / 1000.0


def text_number(v, integer):
    return str(int(v)) if integer else "%.3f" % v


# ---------------------------------------------------------------- PLY

SCALARS = {  # name: (struct code, alternative name, signed, integer)
    "char": ("b", "int8", True, True), "uchar": ("B", "uint8", False, True),
    "short": ("h", "int16", True, True), "ushort": ("H", "uint16", False, True),
    "int": ("i", "int32", True, True), "uint": ("I", "uint32", False, True),
    "float": ("f", "float32", True, False), "double": ("d", "float64", True, False),
}
INTEGER_TYPES = [t for t, v in SCALARS.items() if v[3]]
SIGNED_INTEGERS = [t for t, v in SCALARS.items() if v[3] and v[2]]


def type_name(r, t):
    return SCALARS[t][1] if r.random() < 0.3 else t


class Prop:
    def __init__(self, name, kind, count_type=None):
        self.name, self.kind, self.count_type = name, kind, count_type


def random_extra_prop(r, name):
    if r.random() < 0.3:
        return Prop(name, r.choice(list(SCALARS)), r.choice(["uchar", "ushort", "int", "uint"]))
    return Prop(name, r.choice(list(SCALARS)))


def random_value(r, prop):
    return float(r.randint(0, 100)) if SCALARS[prop.kind][3] else r.randint(0, 1000) / 8.0


def make_ply(r, n):
    notes = []
    fmt = r.choice(["ascii", "binary_little_endian", "binary_big_endian"])
    notes.append(fmt)
    nv = r.randint(4, 12)
    axis_types = [r.choice(list(SCALARS)) for _ in range(3)]
    notes.append("x y z as " + " ".join(axis_types))
    verts = [[coord(r, SCALARS[axis_types[a]][3], not SCALARS[axis_types[a]][2]) for a in range(3)]
             for _ in range(nv)]
    strips = r.random() < 0.2
    faces, expected_idx = [], []
    for _ in range(r.randint(1, 6)):
        k = r.randint(3, min(5, nv)) if strips else 3
        f = r.sample(range(nv), k)
        faces.append(f)
        if strips:
            for j in range(2, k):
                expected_idx.append((f[j - 2], f[j - 1], f[j]) if j % 2 == 0 else (f[j - 1], f[j - 2], f[j]))
        else:
            expected_idx.append(tuple(f))
    if strips:  # one element of strips parted by -1
        joined = []
        for f in faces:
            joined += ([-1] if joined else []) + f
        faces = [joined]
        notes.append("triangle strips")

    # Vertex properties: x, y, z among others, in any order.
    vprops = [Prop(a, axis_types[i]) for i, a in enumerate("xyz")]
    for name in r.sample(["nx", "ny", "red", "confidence", "u", "extra"], r.randint(0, 3)):
        vprops.append(random_extra_prop(r, name))
    r.shuffle(vprops)
    notes.append("vertex properties " + " ".join(p.name for p in vprops))
    # Face properties: the index list among others.
    list_name = r.choice(["vertex_indices", "vertex_index"])
    index_type = r.choice(SIGNED_INTEGERS if strips else INTEGER_TYPES)
    count_type = r.choice(INTEGER_TYPES)
    fprops = [Prop(list_name, index_type, count_type)]
    for name in r.sample(["flags", "quality", "texnumber"], r.randint(0, 2)):
        fprops.append(Prop(name, r.choice(list(SCALARS))))
    r.shuffle(fprops)
    notes.append("%s list %s %s among %s" % (list_name, count_type, index_type, " ".join(p.name for p in fprops)))
    elements = [("vertex", vprops, [None] * nv), ("tristrips" if strips else "face", fprops, faces)]
    for name in r.sample(["edge", "material", "camera", "junk"], r.randint(0, 2)):
        props = [random_extra_prop(r, "p%d" % i) for i in range(r.randint(0, 3))]
        elements.append((name, props, [None] * r.randint(0, 3)))
    r.shuffle(elements)
    notes.append("elements " + " ".join(e[0] for e in elements))

    fault = r.choice([None] * 6 + ["index", "extra row", "missing row", "no y"])
    if fault == "index":
        face = faces[r.randrange(len(faces))]
        at = r.randrange(len(face))
        while face[at] == -1:
            at = r.randrange(len(face))
        face[at] = nv + r.randint(0, 3) if not SCALARS[index_type][2] or r.random() < 0.5 else -2
        # The value must fit its type to be written at all.
        if face[at] > 127 and index_type == "char":
            face[at] = -2
    if fault == "no y":
        for p in vprops:
            if p.name == "y":
                p.name = "why"
    counts = {e[0]: len(e[2]) for e in elements}
    if fault == "missing row":  # the last element's: a row short anywhere else may shift the rest
        counts[elements[-1][0]] += 1
        if fmt != "ascii" and not elements[-1][1]:
            fault = None  # a binary row of no properties takes no bytes: none is missing
    if fault:
        notes.append("fault: " + fault)

    header = ["ply", "format %s 1.0" % fmt]
    if r.random() < 0.5:
        header.append("comment written by a random variant writer")
    if r.random() < 0.3:
        header.append("obj_info one more header line")
    for name, props, rows in elements:
        header.append("element %s %d" % (name, counts[name]))
        for p in props:
            if p.count_type:
                header.append("property list %s %s %s" % (type_name(r, p.count_type), type_name(r, p.kind), p.name))
            else:
                header.append("property %s %s" % (type_name(r, p.kind), p.name))
    header.append("end_header")

    # The body, with the line of each row of a text body.
    order = "<" if fmt == "binary_little_endian" else ">"
    body_text, body = [], bytearray()
    line_of = {}
    line = len(header)
    for name, props, rows in elements:
        for i, row in enumerate(rows):
            values = []
            for p in props:
                if name == "vertex" and p.name in ("x", "y", "z", "why"):
                    items = [verts[i]["xyz".index(p.name if p.name != "why" else "y")]]
                elif p.name == list_name and name in ("face", "tristrips"):
                    items = row
                elif p.count_type:
                    items = [random_value(r, p) for _ in range(r.randint(0, 3))]
                else:
                    items = [random_value(r, p)]
                integer = SCALARS[p.kind][3]
                if p.count_type:
                    values.append(str(len(items)))
                    body += struct.pack(order + SCALARS[p.count_type][0], len(items))
                for v in items:
                    values.append(str(int(v)) if integer else repr(float(v)) if not (name == "vertex") else
                                  text_number(v, False))
                    body += struct.pack(order + SCALARS[p.kind][0], int(v) if integer else v)
            line += 1
            line_of[(name, i)] = line
            body_text.append(" ".join(values))
    if fault == "extra row":
        body_text.append("1 2 3")
        body += b"\x01\x02\x03\x04"

    # Words may be parted by any run of blanks, in the header and in a text body.
    sep = r.choice([" "] * 3 + ["  ", "\t", " \t "])
    if sep != " ":
        notes.append("words parted by %r" % sep)
    header = [sep.join(h.split(" ")) for h in header]
    body_text = [sep.join(b.split(" ")) for b in body_text]
    text = "\n".join(header) + "\n"
    data = text.encode() + (("\n".join(body_text) + "\n").encode() if fmt == "ascii" else bytes(body))
    expect = ["variant: " + "; ".join(notes)]
    if fault == "index":
        row = next(i for i, f in enumerate(faces) if f is face)
        face_line = line_of[("tristrips" if strips else "face", row)] if fmt == "ascii" else 0
        expect += ["refuse: is out of range", "line: %d" % face_line]
    elif fault == "extra row":
        expect += ["refuse: element counts declare", "line: %d" % (line + 1 if fmt == "ascii" else 0)]
    elif fault == "missing row":
        expect += ["refuse: ends early", "line: 0"]
    elif fault == "no y":
        expect += ["refuse: no property \"y\"", "line: 0"]
    else:
        expect.append("read")
        for t in expected_idx:
            expect.append(" ".join("%.6f" % c for i in t for c in verts[i]))
    return data, expect


# ---------------------------------------------------------------- OBJ

def make_obj(r, n):
    notes = []
    nv = r.randint(4, 10)
    verts = [[coord(r, False) for _ in range(3)] for _ in range(nv)]
    tris = [r.sample(range(nv), 3) for _ in range(r.randint(1, 6))]
    blank = r.choice([" ", "\t", "  ", " \t"])
    lines, expect_tris = [], []
    defined = 0
    uvs = normals = 0
    if r.random() < 0.5:
        for _ in range(3):
            lines.append("vt" + blank + "0.25" + blank + "0.5")
            uvs += 1
        for _ in range(2):
            lines.append("vn" + blank + "0 0 1")
            normals += 1
    form = r.choice(["v", "v/vt", "v//vn", "v/vt/vn"]) if uvs else "v"
    notes.append("faces written " + form)
    relative = r.random() < 0.5
    notes.append("relative numbers" if relative else "absolute numbers")
    fault = r.choice([None] * 6 + ["forward", "mixed", "before first", "zero"])
    fault_line = 0

    def number(i, count, rel):
        return str(i - count) if rel else str(i + 1)  # i zero-based, count entries so far

    pending = list(range(len(tris)))
    while defined < nv or pending:
        ready = [k for k in pending if max(tris[k]) < defined]
        if defined < nv and (not ready or r.random() < 0.5):
            lines.append("v" + blank + blank.join("%.3f" % c for c in verts[defined]))
            defined += 1
            continue
        k = r.choice(ready)
        pending.remove(k)
        corners = []
        for i in tris[k]:
            v = number(i, defined, relative or r.random() < 0.2)
            t = number(r.randrange(uvs), uvs, relative) if uvs else ""
            m = number(r.randrange(normals), normals, relative) if normals else ""
            corners.append({"v": v, "v/vt": v + "/" + t, "v//vn": v + "//" + m, "v/vt/vn": v + "/" + t + "/" + m}[form])
        if fault and not fault_line:
            at = r.randrange(3)
            if fault == "forward":
                corners[at] = corners[at].replace(corners[at].split("/")[0], str(defined + 1), 1)
            elif fault == "mixed":
                corners[at] = {"v": "%s/1", "v/vt": "%s", "v//vn": "%s/1", "v/vt/vn": "%s//1"}[form] % corners[at].split("/")[0]
            elif fault == "before first":
                corners[at] = corners[at].replace(corners[at].split("/")[0], str(-(defined + 1)), 1)
            else:
                corners[at] = corners[at].replace(corners[at].split("/")[0], "0", 1)
            fault_line = -1  # marked: set once the line is placed
        lines.append("f" + blank + blank.join(corners))
        if fault_line == -1:
            fault_line = len(lines)
        expect_tris.append(tris[k])
    if fault:
        notes.append("fault: " + fault)
    # Continued lines: a backslash at the end of a line joins the next to it.
    out, physical, mapped = [], 0, {}
    for i, l in enumerate(lines, 1):
        words = l.split(blank)
        if len(words) > 2 and r.random() < 0.25:
            cut = r.randint(1, len(words) - 1)
            out.append(blank.join(words[:cut]) + r.choice([" \\", "\\", "\t\\"]))
            out.append(blank.join(words[cut:]))
            mapped[i] = len(out) - 1
            notes.append("line %d continued" % i)
        else:
            out.append(l)
            mapped[i] = len(out)
    end = r.choice(["\n", "\r\n"])
    data = (end.join(["# random variant"] + out) + end).encode()
    expect = ["variant: " + "; ".join(notes)]
    if fault:
        expect += ["refuse: corner", "line: %d" % (mapped[fault_line] + 1)]
    else:
        expect.append("read")
        for t in expect_tris:
            expect.append(" ".join("%.6f" % c for i in t for c in verts[i]))
    return data, expect


# ---------------------------------------------------------------- binary STL

def stl_record(r, corners):
    normal = [r.choice([0.0, 1.0, -1.0, r.random()]) for _ in range(3)]
    return struct.pack("<12fH", *(normal + [c for v in corners for c in v]), r.choice([0, 0, 0, r.randint(1, 65535)]))


def stl_trailer(r, length):
    """Bytes a writer or a transfer may leave after the records: text, zeros, or noise."""
    kind = r.choice(["text", "zeros", "noise", "records"])
    if kind == "text":
        text = b"exported-by-tool metadata block: "
        data = (text * (length // len(text) + 1))[:length]
    elif kind == "zeros":
        data = bytes(length)
    elif kind == "noise":
        data = bytes(r.randrange(256) for _ in range(length))
    else:  # more records of wild corners, cut to the length
        data = b""
        while len(data) < length:
            data += stl_record(r, [[r.choice([7e31, -1e38, 3.0e-39, 12.5]) for _ in range(3)] for _ in range(3)])
        data = data[:length]
    return kind, data


def make_stl(r, n):
    """A binary STL: a head of 80 bytes (zeros, a "solid" text, or noise), the count, records and
    what may follow them. The counted records are the triangles; bytes after them are not; a
    count of 0, a count the file is too short for, or a file too short for its count are refused."""
    notes = []
    head_kind = r.choice(["zeros", "solid text", "noise"])
    if head_kind == "zeros":
        head = bytes(80)
    elif head_kind == "solid text":
        head = b"solid part exported\n  facet normal 0 0 1\n    outer loop".ljust(80, b" ")
    else:
        head = bytes(r.randrange(256) for _ in range(80))
    notes.append("head " + head_kind)
    records = r.randint(1, 12)
    tris = [[[float(struct.unpack("<f", struct.pack("<f", coord(r, False)))[0]) for _ in range(3)] for _ in range(3)]
            for _ in range(records)]
    body = b"".join(stl_record(r, t) for t in tris)
    layout = r.choice(["exact", "trailer", "trailer", "trailer", "whole records after", "count 0", "count too big",
                       "cut inside a record", "under 84 bytes"])
    notes.append(layout)
    count, tail, expect = records, b"", None
    if layout in ("trailer", "whole records after"):
        length = r.choice([r.randint(1, 49), 50, 100, r.randint(51, 260)]) if layout == "trailer" else \
            50 * r.randint(1, 4)
        kind, tail = stl_trailer(r, length)
        notes.append("%d bytes of %s after the records" % (length, kind))
    elif layout == "count 0":
        count = 0
        if r.random() < 0.2:
            body = b""
        expect = ["refuse: count says 0"]
    elif layout == "count too big":
        count = records + r.randint(1, 5)
        if r.random() < 0.5:
            tail = bytes(r.randint(1, 49))
        expect = ["refuse: cut short"]
    elif layout == "cut inside a record":
        body = body[:len(body) - r.randint(1, 49)]
        expect = ["refuse: cut short"]
    elif layout == "under 84 bytes":  # a head of text would make an ASCII file
        head = bytes(80) if head_kind == "solid text" else head
        data = (head + struct.pack("<I", count) + body)[:r.randint(1, 83)]
        return data, ["variant: " + ", ".join(notes), "refuse: too short"]
    notes.append("count %d, %d records" % (count, records))
    data = head + struct.pack("<I", count) + body + tail
    if expect is None:
        expect = ["read"] + [" ".join(repr(c) for v in t for c in v) for t in tris]
    return data, ["variant: " + ", ".join(notes)] + expect


# ---------------------------------------------------------------- 3MF

CORE = "http://schemas.microsoft.com/3dmanufacturing/core/2015/02"


def random_transform(r):
    # An axis permutation with signs (a mirror when the signs multiply to -1), a scale, a shift.
    perm = r.sample(range(3), 3)
    m = [[0.0] * 3 for _ in range(4)]
    for row in range(3):
        m[row][perm[row]] = r.choice([1.0, -1.0]) * r.choice([1.0, 2.0, 0.5])
    m[3] = [float(r.randint(-50, 50)) for _ in range(3)]
    return m


def apply(m, p):
    return [p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c] for c in range(3)]


def det(m):
    a = m
    return (a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
            a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]))


def then(a, b):  # a first, then b (row vectors: a times b)
    out = [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]
    out.append([sum(a[3][k] * b[k][j] for k in range(3)) + b[3][j] for j in range(3)])
    return out


IDENTITY = [[1.0, 0, 0], [0, 1.0, 0], [0, 0, 1.0], [0, 0, 0]]


def make_3mf(r, n):
    notes = []
    style = r.choice(["default", "prefix", "prefix on model only"])
    prefix = r.choice(["m", "core", "p3"]) + ":" if style != "default" else ""
    notes.append("namespace " + style + (" " + prefix if prefix else ""))
    ext = 'xmlns:e="http://example.com/extension/2024"'
    # Extensions a model may require and still be read: materials (colours) and production.
    required = r.choice(["", "mat", "p", "mat p"])
    ext += ' xmlns:mat="http://schemas.microsoft.com/3dmanufacturing/material/2015/02"'
    ext += ' xmlns:p="http://schemas.microsoft.com/3dmanufacturing/production/2015/06"'
    ext += ' xmlns:b="http://schemas.microsoft.com/3dmanufacturing/beamlattice/2017/02"'
    if required:
        notes.append("requires " + required)

    def tag(name):
        return prefix + name

    objects = {}  # id: ("mesh", verts, tris) or ("components", [(id, m)])
    xml_objects = []
    next_id = r.randint(1, 5)
    for _ in range(r.randint(1, 3)):
        nv = r.randint(3, 6)
        verts = [[coord(r, False) for _ in range(3)] for _ in range(nv)]
        tris = [r.sample(range(nv), 3) for _ in range(r.randint(1, 4))]
        oid = str(next_id)
        next_id += r.randint(1, 3)
        objects[oid] = ("mesh", verts, tris)
        vx = []
        for v in verts:
            if r.random() < 0.15:
                vx.append('<e:vertex x="1" y="2" z="3"/>')  # an extension's element: no vertex
            vx.append('<%s x="%.3f" y="%.3f" z="%.3f"/>' % (tag("vertex"), v[0], v[1], v[2]))
        tx = ['<%s v1="%d" v2="%d" v3="%d"%s/>' % (tag("triangle"), t[0], t[1], t[2],
                                                     ' e:colour="7"' if r.random() < 0.2 else "") for t in tris]
        xml_objects.append('<%s id="%s" type="model"><%s><%s>%s</%s><%s>%s</%s></%s></%s>' % (
            tag("object"), oid, tag("mesh"), tag("vertices"), "".join(vx), tag("vertices"), tag("triangles"),
            "".join(tx), tag("triangles"), tag("mesh"), tag("object")))
    for _ in range(r.randint(0, 2)):
        comps = []
        for _ in range(r.randint(1, 3)):
            target = r.choice(list(objects))
            m = random_transform(r) if r.random() < 0.7 else None
            comps.append((target, m))
        oid = str(next_id)
        next_id += 1
        objects[oid] = ("components", comps)
        cx = "".join('<%s objectid="%s"%s/>' % (tag("component"), t, ' transform="%s"' % " ".join(
            "%g" % v for row in m for v in row) if m else "") for t, m in comps)
        xml_objects.append('<%s id="%s" type="model"><%s>%s</%s></%s>' % (
            tag("object"), oid, tag("components"), cx, tag("components"), tag("object")))
    items = []
    for _ in range(r.randint(1, 3)):
        items.append((r.choice(list(objects)), random_transform(r) if r.random() < 0.6 else None))

    fault = r.choice([None] * 6 + ["eleven numbers", "same id", "missing object", "unknown element", "other part",
                                   "required beams"])
    if fault:
        notes.append("fault: " + fault)
    item_xml = []
    for i, (oid, m) in enumerate(items):
        numbers = ["%g" % v for row in m for v in row] if m else None
        if fault == "eleven numbers" and i == 0:
            numbers = ["%g" % v for row in (m or IDENTITY) for v in row][:11]
        target = "999" if fault == "missing object" and i == 0 else oid
        # The production extension's reference to an object of another part (a valid one only
        # when that part exists; this model's object of the same id is another object).
        path = ' p:path="/3D/other.model"' if fault == "other part" and i == 0 else ""
        item_xml.append('<%s objectid="%s"%s%s/>' % (tag("item"), target, path,
                                                     ' transform="%s"' % " ".join(numbers) if numbers else ""))
    if fault == "required beams":
        required = (required + " b").strip()
    if required:
        ext += ' requiredextensions="%s"' % required
    if fault == "same id":
        xml_objects.append(xml_objects[0])
    if fault == "unknown element":
        xml_objects[0] = xml_objects[0].replace("<%s " % tag("vertex"), "<%s " % tag("vertx"), 1)
    if style == "default":
        root = '<model unit="millimeter" xml:lang="en-US" xmlns="%s" %s>' % (CORE, ext)
        close = "</model>"
    elif style == "prefix":
        root = '<%smodel unit="millimeter" xmlns:%s="%s" %s>' % (prefix, prefix[:-1], CORE, ext)
        close = "</%smodel>" % prefix
    else:  # the prefix declared on the model and the default namespace something else
        root = '<%smodel unit="millimeter" xmlns:%s="%s" xmlns="http://example.com/other" %s>' % (
            prefix, prefix[:-1], CORE, ext)
        close = "</%smodel>" % prefix
    meta = '<%s name="Title">random</%s>' % (tag("metadata"), tag("metadata")) if r.random() < 0.5 else ""
    extension = '<e:note text="ignored"><e:vertex x="0" y="0" z="0"/></e:note>' if r.random() < 0.5 else ""
    text = '<?xml version="1.0" encoding="UTF-8"?>\n%s%s<%s>%s%s</%s><%s>%s</%s>%s\n' % (
        root, meta, tag("resources"), "".join(xml_objects), extension, tag("resources"), tag("build"),
        "".join(item_xml), tag("build"), close)
    expect = ["variant: " + "; ".join(notes)]
    if fault:
        expect += ["refuse: " + {"eleven numbers": "twelve", "same id": "two objects", "missing object": "missing object",
                                 "unknown element": "vertx",
                                 "other part": "another part", "required beams": "requires the extension"}[fault],
                   "line: 0"]
        return text.encode(), expect
    expect.append("read")

    def place(oid, m):
        kind = objects[oid]
        if kind[0] == "mesh":
            mirror = det(m) < 0
            for t in kind[2]:
                corners = [apply(m, kind[1][i]) for i in t]
                if mirror:
                    corners = [corners[0], corners[2], corners[1]]
                expect.append(" ".join("%.6f" % c for p in corners for c in p))
        else:
            for target, cm in kind[1]:
                place(target, then(cm or IDENTITY, m))

    for oid, m in items:
        place(oid, m or IDENTITY)
    return text.encode(), expect


def main():
    fmt, seed, count, folder = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    r = random.Random(seed)
    make = {"ply": make_ply, "obj": make_obj, "3mf": make_3mf, "stl": make_stl}[fmt]
    for n in range(count):
        data, expect = make(r, n)
        with open("%s/%d.%s" % (folder, n, fmt), "wb") as f:
            f.write(data)
        with open("%s/%d.expect" % (folder, n), "w") as f:
            f.write("\n".join(expect) + "\n")


if __name__ == "__main__":
    main()
