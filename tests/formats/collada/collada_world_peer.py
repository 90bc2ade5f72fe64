#!/usr/bin/python3
"""Where pycollada puts the points of a document's meshes.

Usage: collada_world_peer.py FILE

Prints "point NODE x y z" for each distinct corner position of the meshes
each node of the instanced visual scene holds (instance_geometry and the
geometry of instance_controller), placed in the world by the product of the
node matrices pycollada composes (Node.matrix) from the root down; NODE is
the id of the node holding the instance. Exit code 77 when pycollada is not
installed, so that the caller can skip.
"""
import sys

try:
    import numpy
    import collada
    from collada import scene
except ImportError:
    print("pycollada is not installed", file=sys.stderr)
    sys.exit(77)


def geometry_of(child):
    if isinstance(child, scene.GeometryNode):
        return child.geometry
    if isinstance(child, scene.ControllerNode):
        return getattr(child.controller, "geometry", None)
    return None


def points(doc):
    lines = []

    def walk(node, parent):
        world = parent.dot(node.matrix)
        for child in node.children:
            if isinstance(child, scene.Node):
                walk(child, world)
            elif isinstance(child, scene.NodeNode):
                walk(child.node, world)
            geometry = geometry_of(child)
            if geometry is None:
                continue
            seen = set()
            for prim in geometry.primitives:
                for index in numpy.asarray(prim.vertex_index).flatten():
                    p = prim.vertex[index]
                    q = world.dot(numpy.array([p[0], p[1], p[2], 1.0]))
                    text = "point %s %.6f %.6f %.6f" % (node.id, q[0], q[1], q[2])
                    if text not in seen:
                        seen.add(text)
                        lines.append(text)

    for node in doc.scene.nodes:
        walk(node, numpy.identity(4))
    return sorted(lines)


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    print("\n".join(points(collada.Collada(argv[1]))))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
