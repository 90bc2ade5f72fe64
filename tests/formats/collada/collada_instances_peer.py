#!/usr/bin/python3
# Loads a Collada document strictly with pycollada and prints, for each
# geometry, its polygons, and how many instances of it the scene holds:
# "geometry ID polygons N instances M"; then, for each controller, its kind
# and its instances: "controller ID KIND instances M". Lighter than
# collada_writer_peer.py for documents of many instances (it binds no
# instance).
import sys

import collada


def main():
    dae = collada.Collada(sys.argv[1])
    instances = {}
    controllers = {}
    pending = list(dae.scene.nodes) if dae.scene is not None else []
    while pending:
        node = pending.pop()
        if isinstance(node, collada.scene.GeometryNode):
            instances[node.geometry.id] = instances.get(node.geometry.id, 0) + 1
        elif isinstance(node, collada.scene.ControllerNode):
            controllers[node.controller.id] = controllers.get(node.controller.id, 0) + 1
        elif isinstance(node, collada.scene.Node):
            pending.extend(node.children)
    for geometry in dae.geometries:
        polygons = sum(len(primitive) for primitive in geometry.primitives)
        print("geometry %s polygons %d instances %d" % (geometry.id, polygons, instances.get(geometry.id, 0)))
    for controller in dae.controllers:
        print("controller %s %s instances %d" % (controller.id, type(controller).__name__,
                                                 controllers.get(controller.id, 0)))


if __name__ == "__main__":
    main()
