#!/usr/bin/python3
"""Writes documents of one model shown many times, each time in its own
colour, and what pycollada reads back from them as "expected.txt".

Usage: collada_shared_peer.py OUTPUT_FOLDER [--small]

colours.dae        300 nodes, each binding its own colour to one mesh of
                   5,000 triangles (written by pycollada);
colours_big.dae    40 nodes, each binding its own colour to one mesh of
                   50,000 triangles (written by pycollada);
same_material.dae  20 nodes binding one material to one mesh, each
                   instance_material with its own sid and name;
crowd.dae          60 characters, each with its own skeleton of 20 joints
                   and its own colour, instancing one skin over a body of
                   20,000 triangles (pycollada writes no skin: the text is
                   written here and read back through pycollada).
                   With --small (the tests' size), 12 characters over a
                   body of 800 triangles: a crowd shows each character's
                   own mesh and skin as well, without dumping a million
                   triangles twice.

Records, one a line:
  node DOCUMENT NODE GEOMETRY POLYGONS MATERIAL R G B
  skin DOCUMENT NODE CONTROLLER GEOMETRY POLYGONS JOINTS INFLUENCES MATERIAL R G B
"""
import os
import sys

import numpy

import collada
from collada import geometry, material, scene, source


def grid(columns, rows):
    """Points and triangles of a grid of columns x rows quads."""
    xs, ys = numpy.meshgrid(numpy.arange(columns + 1), numpy.arange(rows + 1))
    points = numpy.stack([xs.ravel() * 0.5, ys.ravel() * 0.5, numpy.zeros(xs.size)], axis=1)
    a = (numpy.arange(rows)[:, None] * (columns + 1) + numpy.arange(columns)[None, :]).ravel()
    b, c, d = a + 1, a + columns + 2, a + columns + 1
    triangles = numpy.stack([a, b, c, a, c, d], axis=1).reshape(-1, 3)
    return points.astype(numpy.float32), triangles


def colour(i):
    return ((i * 37 % 256) / 255.0, (i * 91 % 256) / 255.0, (i * 53 % 256) / 255.0)


def coloured_mesh_document(path, columns, rows, nodes):
    doc = collada.Collada()
    points, triangles = grid(columns, rows)
    sources = [source.FloatSource("mesh-pos", points.ravel(), ("X", "Y", "Z")),
               source.FloatSource("mesh-nrm", numpy.array([0, 0, 1], dtype=numpy.float32), ("X", "Y", "Z"))]
    geom = geometry.Geometry(doc, "mesh", "mesh", sources)
    inputs = source.InputList()
    inputs.addInput(0, "VERTEX", "#mesh-pos")
    inputs.addInput(1, "NORMAL", "#mesh-nrm")
    indices = numpy.stack([triangles.ravel(), numpy.zeros(triangles.size, dtype=triangles.dtype)], axis=1)
    geom.primitives.append(geom.createTriangleSet(indices.ravel(), inputs, "paint"))
    doc.geometries.append(geom)
    top = []
    for n in range(nodes):
        fx = material.Effect("fx%d" % n, [], "phong", diffuse=colour(n))
        mat = material.Material("m%d" % n, "m%d" % n, fx)
        doc.effects.append(fx)
        doc.materials.append(mat)
        bound = [scene.MaterialNode("paint", mat, inputs=[])]
        top.append(scene.Node("n%d" % n, children=[scene.GeometryNode(geom, bound)],
                              transforms=[scene.TranslateTransform(n * 40.0, 0.0, 0.0)]))
    doc.scenes.append(scene.Scene("vs", top))
    doc.scene = doc.scenes[0]
    doc.write(path)


def same_material_document(path, nodes):
    doc = collada.Collada()
    points, triangles = grid(10, 10)
    sources = [source.FloatSource("mesh-pos", points.ravel(), ("X", "Y", "Z"))]
    geom = geometry.Geometry(doc, "mesh", "mesh", sources)
    inputs = source.InputList()
    inputs.addInput(0, "VERTEX", "#mesh-pos")
    geom.primitives.append(geom.createTriangleSet(triangles.ravel(), inputs, "paint"))
    doc.geometries.append(geom)
    fx = material.Effect("fx", [], "phong", diffuse=(0.25, 0.5, 0.75))
    mat = material.Material("m", "m", fx)
    doc.effects.append(fx)
    doc.materials.append(mat)
    top = [scene.Node("n%d" % n, children=[scene.GeometryNode(geom, [scene.MaterialNode("paint", mat, inputs=[])])],
                      transforms=[scene.TranslateTransform(n * 10.0, 0.0, 0.0)]) for n in range(nodes)]
    doc.scenes.append(scene.Scene("vs", top))
    doc.scene = doc.scenes[0]
    doc.write(path)
    # Each binding gets its own sid and name, as authoring tools give them.
    with open(path) as f:
        text = f.read()
    parts = text.split('<instance_material ')
    text = parts[0] + "".join('<instance_material sid="bind%d" name="binding %d" ' % (k, k) + part
                              for k, part in enumerate(parts[1:]))
    with open(path, "w") as f:
        f.write(text)


def crowd_document(path, characters, joints, columns, rows):
    points, triangles = grid(columns, rows)
    count = len(points)
    out = ['<?xml version="1.0" encoding="utf-8"?>\n'
           '<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">'
           '<asset><up_axis>Y_UP</up_axis></asset>\n<library_effects>']
    for c in range(characters):
        out.append('<effect id="fx%d"><profile_COMMON><technique sid="common"><phong><diffuse><color>'
                   '%g %g %g 1</color></diffuse></phong></technique></profile_COMMON></effect>\n' % ((c,) + colour(c)))
    out.append('</library_effects><library_materials>')
    for c in range(characters):
        out.append('<material id="m%d"><instance_effect url="#fx%d"/></material>' % (c, c))
    out.append('</library_materials>\n<library_geometries><geometry id="body"><mesh>'
               '<source id="body-pos"><float_array id="body-pos-a" count="%d">' % (3 * count))
    out.append(" ".join("%g" % v for v in points.ravel()))
    out.append('</float_array><technique_common><accessor source="#body-pos-a" count="%d" stride="3">'
               '<param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>'
               '</accessor></technique_common></source>' % count)
    out.append('<vertices id="body-vtx"><input semantic="POSITION" source="#body-pos"/></vertices>'
               '<triangles count="%d" material="skin"><input semantic="VERTEX" source="#body-vtx" offset="0"/><p>'
               % len(triangles))
    out.append(" ".join(str(int(i)) for i in triangles.ravel()))
    out.append('</p></triangles></mesh></geometry></library_geometries>\n')
    # Each point follows the joint of its row and the next one.
    names = " ".join("j%d" % j for j in range(joints))
    matrices = []
    for j in range(joints):
        matrices.append("1 0 0 0 0 1 0 %g 0 0 1 0 0 0 0 1" % (-0.5 * j))
    out.append('<library_controllers><controller id="skin"><skin source="#body">'
               '<bind_shape_matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</bind_shape_matrix>'
               '<source id="skin-joints"><Name_array id="skin-joints-a" count="%d">%s</Name_array>'
               '<technique_common><accessor source="#skin-joints-a" count="%d" stride="1">'
               '<param name="JOINT" type="name"/></accessor></technique_common></source>'
               % (joints, names, joints))
    out.append('<source id="skin-bind"><float_array id="skin-bind-a" count="%d">%s</float_array>'
               '<technique_common><accessor source="#skin-bind-a" count="%d" stride="16">'
               '<param name="TRANSFORM" type="float4x4"/></accessor></technique_common></source>'
               % (16 * joints, " ".join(matrices), joints))
    out.append('<source id="skin-weights"><float_array id="skin-weights-a" count="2">0.75 0.25</float_array>'
               '<technique_common><accessor source="#skin-weights-a" count="2" stride="1">'
               '<param name="WEIGHT" type="float"/></accessor></technique_common></source>'
               '<joints><input semantic="JOINT" source="#skin-joints"/>'
               '<input semantic="INV_BIND_MATRIX" source="#skin-bind"/></joints>'
               '<vertex_weights count="%d"><input semantic="JOINT" source="#skin-joints" offset="0"/>'
               '<input semantic="WEIGHT" source="#skin-weights" offset="1"/><vcount>' % count)
    out.append(" ".join("2" for _ in range(count)))
    out.append('</vcount><v>')
    pairs = []
    for p in range(count):
        row = p // (columns + 1)
        first = min(row * joints // (rows + 1), joints - 1)
        second = min(first + 1, joints - 1)
        pairs.append("%d 0 %d 1" % (first, second if second != first else max(first - 1, 0)))
    out.append(" ".join(pairs))
    out.append('</v></vertex_weights></skin></controller></library_controllers>\n'
               '<library_visual_scenes><visual_scene id="vs">\n')
    for c in range(characters):
        out.append('<node id="c%d" name="c%d"><translate>%g 0 0</translate>' % (c, c, 3.0 * c))
        for j in range(joints):
            out.append('<node id="c%d_j%d" sid="j%d" name="c%d_j%d" type="JOINT"><translate>0 %g 0</translate>'
                       % (c, j, j, c, j, 0.0 if j == 0 else 0.5))
        out.append('</node>' * joints)
        out.append('<node id="c%d_body" name="c%d_body"><instance_controller url="#skin"><skeleton>#c%d_j0'
                   '</skeleton><bind_material><technique_common><instance_material symbol="skin" target="#m%d"/>'
                   '</technique_common></bind_material></instance_controller></node></node>\n' % (c, c, c, c))
    out.append('</visual_scene></library_visual_scenes><scene><instance_visual_scene url="#vs"/></scene>'
               '</COLLADA>\n')
    with open(path, "w") as f:
        f.write("".join(out))


def diffuse(mat):
    value = mat.effect.diffuse
    return tuple(float(v) for v in value[:3])


def expected_records(name, path):
    dae = collada.Collada(path)
    records = []
    pending = [(node, None) for node in dae.scene.nodes]
    while pending:
        node, owner = pending.pop()
        if isinstance(node, collada.scene.GeometryNode):
            polygons = sum(len(p) for p in node.geometry.primitives)
            for mat in node.materials:
                records.append("node %s %s %s %d %s %.6f %.6f %.6f"
                               % ((name, owner.id, node.geometry.id, polygons, mat.target.id) + diffuse(mat.target)))
        elif isinstance(node, collada.scene.ControllerNode):
            skin = node.controller
            polygons = sum(len(p) for p in skin.geometry.primitives)
            influences = int(sum(skin.vcounts))
            for mat in node.materials:
                records.append("skin %s %s %s %s %d %d %d %s %.6f %.6f %.6f"
                               % ((name, owner.id, skin.id, skin.geometry.id, polygons, len(skin.joint_matrices),
                                   influences, mat.target.id) + diffuse(mat.target)))
        elif isinstance(node, collada.scene.Node):
            pending.extend((child, node) for child in node.children)
    return records


def main():
    folder = sys.argv[1]
    small = sys.argv[2:] == ["--small"]
    documents = [
        ("colours", lambda p: coloured_mesh_document(p, 50, 50, 300)),
        ("colours_big", lambda p: coloured_mesh_document(p, 250, 100, 40)),
        ("same_material", lambda p: same_material_document(p, 20)),
        ("crowd", lambda p: crowd_document(p, 12, 20, 20, 20) if small else crowd_document(p, 60, 20, 100, 100)),
    ]
    records = []
    for name, make in documents:
        path = os.path.join(folder, name + ".dae")
        make(path)
        records.extend(expected_records(name, path))
    with open(os.path.join(folder, "expected.txt"), "w") as f:
        f.write("\n".join(records) + "\n")


if __name__ == "__main__":
    main()
