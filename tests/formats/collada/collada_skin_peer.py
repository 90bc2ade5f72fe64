#!/usr/bin/python3
"""Where the skin formula of Collada puts a skin's points, with what
pycollada reads of the document.

Usage: collada_skin_peer.py FILE

For each instance_controller of a skin in the instanced visual scene,
prints "point NODE x y z" for each point of the skin's geometry, in the
order of its position source: the sum over the point's influences of
weight x (joint's world matrix x inverse bind matrix x bind shape matrix)
applied to the point, the joints' world matrices being the products of the
node matrices pycollada composes from the root down. NODE is the id of the
node that holds the instance. Exit code 77 when pycollada is not installed.
"""
import sys

try:
    import numpy
    import collada
    from collada import controller, scene
except ImportError:
    print("pycollada is not installed", file=sys.stderr)
    sys.exit(77)


def worlds(doc):
    """Every node's world matrix, by id and by sid."""
    found = {}

    def walk(node, parent):
        world = parent.dot(node.matrix)
        for key in (node.id, node.xmlnode.get("sid")):
            if key:
                found.setdefault(key, world)
        for child in node.children:
            if isinstance(child, scene.Node):
                walk(child, world)
            elif isinstance(child, scene.NodeNode):
                walk(child.node, world)

    for node in doc.scene.nodes:
        walk(node, numpy.identity(4))
    return found


def skinned(doc):
    joint_worlds = worlds(doc)
    lines = []

    def walk(node):
        for child in node.children:
            if isinstance(child, scene.Node):
                walk(child)
            elif isinstance(child, scene.ControllerNode) and isinstance(child.controller, controller.Skin):
                skin = child.controller
                names = list(skin.weight_joints)
                positions = skin.geometry.primitives[0].vertex
                for k, (joints, weights) in enumerate(zip(skin.joint_index, skin.weight_index)):
                    p = numpy.array([positions[k][0], positions[k][1], positions[k][2], 1.0])
                    total = numpy.zeros(4)
                    for j, w in zip(joints, weights):
                        name = names[int(j)]
                        matrix = joint_worlds[name].dot(skin.joint_matrices[name]).dot(skin.bind_shape_matrix)
                        total += float(skin.weights[int(w)][0]) * matrix.dot(p)
                    lines.append("point %s %.6f %.6f %.6f" % (node.id, total[0], total[1], total[2]))

    for node in doc.scene.nodes:
        walk(node)
    return lines


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    print("\n".join(skinned(collada.Collada(argv[1]))))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
