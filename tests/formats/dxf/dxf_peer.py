#!/usr/bin/python3
"""The independent side of the DXF tests, on ezdxf.

  dxf_peer.py make FOLDER   writes DXF files made by ezdxf's own writer into
                            FOLDER, each with a NAME.expect file: the faces
                            ezdxf itself finds in the file, in world
                            coordinates (block references exploded by ezdxf).
  dxf_peer.py dump FILE     reads FILE with ezdxf (and audits it) and prints
                            its layers and faces.
  dxf_peer.py summary FILE  reads FILE with ezdxf and prints the audit's
                            errors and how many references and faces it
                            holds, without exploding the references.
  dxf_peer.py dime FILE     reads FILE with dime's dxf2vrml and prints the
                            faces it draws (layer "*", colour 0).
  dxf_peer.py inserts FILE  reads FILE with ezdxf and prints the audit's
                            errors and each block reference of the drawing
                            as "insert LAYER BLOCK", in the file's order.
  dxf_peer.py placed FILE   reads FILE with ezdxf and prints its faces as
                            "dump" does, each block reference placed by the
                            product of ezdxf's matrices (Insert.matrix44)
                            of it and of the references around it, rather
                            than by ezdxf's explode, which cannot place a
                            turned reference inside a stretched one.

Face lines read "face LAYER COLOUR x,y,z;x,y,z;..." with corners in the
file's order, rotated to start at the smallest corner text, each coordinate
"%.4f". COLOUR is the resolved colour number (by-layer resolved through the
layer table, made positive; an entity of a block on layer "0" takes the
layer of the reference), 0 without one. Exit code 77 when ezdxf (or, for
"dime", dxf2vrml) is missing, so that the caller can skip.
"""
import math
import os
import shutil
import subprocess
import sys
import tempfile

try:
    import ezdxf
except ImportError:
    print("ezdxf is not installed", file=sys.stderr)
    sys.exit(77)


def fmt(v):
    return "%.4f" % (0.0 if abs(v) < 5e-5 else v)


def canonical(points):
    corners = [",".join(fmt(c) for c in p) for p in points]
    start = corners.index(min(corners))
    return ";".join(corners[start:] + corners[:start])


def resolved_colour(doc, entity, outer=None):
    colour = entity.dxf.get("color", 256)
    if colour in (0, 256):
        name = outer if outer is not None and entity.dxf.layer == "0" else entity.dxf.layer
        layer = doc.layers.get(name) if doc.layers.has_entry(name) else None
        colour = abs(layer.dxf.color) if layer is not None else 0
    return colour


def same(a, b):
    return all(abs(x - y) <= 1e-6 for x, y in zip(a, b))


def faces_of(doc, entity, out, layer=None, outer=None, matrix=None):
    """Face lines of one entity; block references are exploded by ezdxf,
    a grid of them (MINSERT) as ezdxf's drawing and explode do. With a
    matrix (ezdxf's Matrix44), the entity's corners are placed by it and a
    reference's block entities by the reference's own matrix times it."""
    def placed(points):
        return points if matrix is None else [tuple(matrix.transform(p)) for p in points]

    kind = entity.dxftype()
    name = layer if layer is not None else entity.dxf.layer
    if kind == "3DFACE":
        # The distinct corners in their order: a repeated corner (in any
        # place) closes a triangle; fewer than three make no surface.
        v = []
        for i in range(4):
            corner = tuple(entity.dxf.get("vtx%d" % i))
            if not any(same(corner, w) for w in v):
                v.append(corner)
        if len(v) < 3:
            return
        out.append("face %s %d %s" % (name, resolved_colour(doc, entity, outer), canonical(placed(v))))
    elif kind == "POLYLINE" and entity.is_poly_face_mesh:
        for face in entity.faces():
            record = face[-1]
            colour = record.dxf.get("color", 256)
            if colour in (0, 256):
                colour = resolved_colour(doc, entity, outer)
            points = [tuple(v.dxf.location) for v in face[:-1]]
            out.append("face %s %d %s" % (name, colour, canonical(placed(points))))
    elif kind == "INSERT":
        inner = outer if outer is not None and entity.dxf.layer == "0" else entity.dxf.layer
        for insert in (entity.multi_insert() if entity.mcount > 1 else [entity]):
            if matrix is None:
                for virtual in insert.virtual_entities():
                    faces_of(doc, virtual, out, "*", inner)
                continue
            block = doc.blocks.get(insert.dxf.name)
            if block is None:
                continue
            # Row vectors: the reference's matrix applies first.
            placement = insert.matrix44() * matrix
            for part in block:
                faces_of(doc, part, out, "*", inner, placement)


def summary(doc):
    """The audit's errors, the references and the faces of the drawing and
    of each block, counted without exploding anything."""
    def faces(layout):
        count = 0
        for entity in layout:
            if entity.dxftype() == "3DFACE":
                count += 1
            elif entity.dxftype() == "POLYLINE" and entity.is_poly_face_mesh:
                count += sum(1 for _ in entity.faces())
        return count

    msp = doc.modelspace()
    lines = ["audit %d" % len(doc.audit().errors),
             "inserts %d" % sum(1 for e in msp if e.dxftype() == "INSERT"),
             "faces %d" % faces(msp)]
    for block in doc.blocks:
        if not block.name.startswith("*"):
            lines.append("block %s %d" % (block.name, faces(block)))
    return lines


def inserts(doc):
    lines = ["audit %d" % len(doc.audit().errors)]
    for entity in doc.modelspace():
        if entity.dxftype() == "INSERT":
            lines.append("insert %s %s" % (entity.dxf.layer, entity.dxf.name))
    return lines


def dime(path):
    """The faces dime's dxf2vrml draws: VRML 1 separators, each with its
    points and faces (corner lists ending in -1)."""
    tool = shutil.which("dxf2vrml")
    if tool is None:
        print("dxf2vrml is not installed", file=sys.stderr)
        sys.exit(77)
    with tempfile.TemporaryDirectory() as folder:
        target = os.path.join(folder, "out.wrl")
        subprocess.run([tool, path, "-o", target], check=True, stdout=subprocess.DEVNULL)
        with open(target, encoding="latin-1") as wrl:
            text = wrl.read()
    lines = []
    for block in text.split("Coordinate3")[1:]:
        numbers = block[block.index("[") + 1:block.index("]")].replace(",", " ").split()
        points = [tuple(float(v) for v in numbers[i:i + 3]) for i in range(0, len(numbers), 3)]
        if "coordIndex" not in block:
            continue
        rest = block[block.index("coordIndex"):]
        indices = [int(v) for v in rest[rest.index("[") + 1:rest.index("]")].replace(",", " ").split()]
        face = []
        for index in indices:
            if index >= 0:
                face.append(points[index])
                continue
            if len(face) >= 3:
                lines.append("face * 0 %s" % canonical(face))
            face = []
    return sorted(lines)


def dump(doc):
    lines = ["audit %d" % len(doc.audit().errors)]
    for layer in doc.layers:
        lines.append("layer %s %d" % (layer.dxf.name, layer.dxf.color))
    faces = []
    for entity in doc.modelspace():
        faces_of(doc, entity, faces)
    return lines + sorted(faces)


def placed(doc):
    from ezdxf.math import Matrix44
    faces = []
    for entity in doc.modelspace():
        faces_of(doc, entity, faces, matrix=Matrix44())
    return sorted(faces)


def expect(doc):
    faces = []
    for entity in doc.modelspace():
        faces_of(doc, entity, faces)
    return sorted(faces)


def make(folder):
    files = {}

    # Layers with colours (one switched off, one named with blanks), 3DFACEs
    # sharing an edge, a triangle, degenerate faces, a polyface mesh with a
    # face colour of its own, and entities the reader skips.
    doc = ezdxf.new("R2000")
    doc.layers.add("Red", color=1)
    off = doc.layers.add("Off", color=5)
    off.off()
    doc.layers.add("Two words", color=30)
    doc.layers.add("Mesh", color=140)
    msp = doc.modelspace()
    msp.add_3dface([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)], dxfattribs={"layer": "Red"})
    msp.add_3dface([(1, 0, 0), (2, 0, 0), (2, 1, 0.5), (1, 1, 0)], dxfattribs={"layer": "Red"})
    msp.add_3dface([(0, 0, 1), (1, 0, 1), (0, 1, 1)], dxfattribs={"layer": "Off"})
    msp.add_3dface([(0, 0, 2), (2, 0, 2), (2, 2, 2)], dxfattribs={"layer": "Two words", "color": 3})
    # Two distinct corners: no surface, read by neither side.
    msp.add_3dface([(5, 5, 5), (5, 5, 5), (6, 5, 5)], dxfattribs={"layer": "Red"})
    # The first two corners equal: a triangle of the other three.
    msp.add_3dface([(7, 0, 0), (7, 0, 0), (8, 0, 0), (8, 1, 0)], dxfattribs={"layer": "Red"})
    mesh = msp.add_polyface(dxfattribs={"layer": "Mesh"})
    mesh.append_face([(0, 0, 3), (1, 0, 3), (1, 1, 3), (0, 1, 3)])
    mesh.append_face([(1, 0, 3), (2, 0, 3.5), (1, 1, 3)], dxfattribs={"color": 5})
    mesh.append_face([(0, 0, 3), (0, 1, 3), (-1, 0.5, 3.25)])
    mesh.optimize()
    msp.add_line((0, 0, 0), (3, 3, 3), dxfattribs={"layer": "Red"})
    msp.add_lwpolyline([(0, 0), (1, 0), (1, 1)], dxfattribs={"layer": "Red"})
    msp.add_circle((0, 0), 2, dxfattribs={"layer": "Red"})
    files["layers"] = doc

    # Blocks: a base point, references with scale and rotation, a block
    # holding references to another, and a reference to a missing block.
    doc = ezdxf.new("R2000")
    doc.layers.add("Parts", color=2)
    box = doc.blocks.new("Box", base_point=(1, 0, 0))
    box.add_3dface([(1, 0, 0), (2, 0, 0), (2, 1, 0), (1, 1, 0)], dxfattribs={"layer": "Parts"})
    box.add_3dface([(1, 0, 0), (1, 1, 0), (1, 0, 1)], dxfattribs={"layer": "Parts", "color": 6})
    pair = doc.blocks.new("Pair")
    pair.add_blockref("Box", (0, 0, 0))
    pair.add_blockref("Box", (0, 3, 0), dxfattribs={"rotation": 90})
    msp = doc.modelspace()
    msp.add_blockref("Box", (10, 0, 0))
    msp.add_blockref("Box", (0, 10, 0), dxfattribs={"xscale": 2, "yscale": 3, "zscale": 4, "rotation": 30})
    msp.add_blockref("Pair", (0, 0, 5), dxfattribs={"rotation": -45})
    msp.add_3dface([(0, 0, -1), (1, 0, -1), (1, 1, -1)], dxfattribs={"layer": "Parts"})
    files["blocks"] = doc

    # Names other than ASCII, for a layer and a block: R12 files are in
    # their code page (ANSI_1252 by default, ANSI_1251 here for Cyrillic),
    # an R2010 file in UTF-8.
    for name, version, encoding, layer, block in (
        ("names1252", "R12", None, "Würfel", "Gefäß"),
        ("names1251", "R12", "cp1251", "Куб", "Шар"),
        ("namesutf8", "R2010", None, "Würfel·Куб", "球"),
    ):
        doc = ezdxf.new(version)
        if encoding is not None:
            doc.encoding = encoding
        doc.layers.add(layer, color=3)
        part = doc.blocks.new(block)
        part.add_3dface([(0, 0, 0), (1, 0, 0), (1, 1, 0)], dxfattribs={"layer": layer})
        msp = doc.modelspace()
        msp.add_3dface([(0, 0, 1), (1, 0, 1), (1, 1, 1)], dxfattribs={"layer": layer})
        msp.add_blockref(block, (5, 0, 0))
        files[name] = doc

    for name, doc in files.items():
        path = "%s/%s.dxf" % (folder, name)
        doc.saveas(path)
        # What ezdxf finds in the file it wrote, not in its memory.
        with open("%s/%s.expect" % (folder, name), "w", encoding="utf-8") as out:
            out.write("\n".join(expect(ezdxf.readfile(path))) + "\n")
    return 0


def main(argv):
    # Names are compared as UTF-8 whatever the locale.
    sys.stdout.reconfigure(encoding="utf-8")
    if len(argv) == 3 and argv[1] == "make":
        return make(argv[2])
    if len(argv) == 3 and argv[1] == "dump":
        print("\n".join(dump(ezdxf.readfile(argv[2]))))
        return 0
    if len(argv) == 3 and argv[1] == "summary":
        print("\n".join(summary(ezdxf.readfile(argv[2]))))
        return 0
    if len(argv) == 3 and argv[1] == "inserts":
        print("\n".join(inserts(ezdxf.readfile(argv[2]))))
        return 0
    if len(argv) == 3 and argv[1] == "placed":
        print("\n".join(placed(ezdxf.readfile(argv[2]))))
        return 0
    if len(argv) == 3 and argv[1] == "dime":
        print("\n".join(dime(argv[2])))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
