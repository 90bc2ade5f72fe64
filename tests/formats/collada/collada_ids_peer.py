#!/usr/bin/python3
# Checks the ids of a Collada document with Python's own XML parser and
# prints one line per fault: "duplicate ID" for an id that two elements
# hold, "unresolved ELEMENT REF" for a reference that names no element and
# "wrong ELEMENT REF KIND" for one that names an element of another kind
# than its place calls for. Then loads the document strictly with pycollada
# and prints, for each node, what pycollada binds its instances to:
# "node ID geometry ID binds SYMBOL->MATERIAL ...", "node ID controller ID",
# "node ID camera ID", "node ID light ID".
import sys
import xml.etree.ElementTree as ElementTree

import collada

# The element a reference in each place names, by the referring element
# and attribute (None: the element's text, blank-separated).
EXPECTED = {
    ("instance_geometry", "url"): {"geometry"},
    ("instance_controller", "url"): {"controller"},
    ("instance_camera", "url"): {"camera"},
    ("instance_light", "url"): {"light"},
    ("instance_visual_scene", "url"): {"visual_scene"},
    ("instance_effect", "url"): {"effect"},
    ("instance_material", "target"): {"material"},
    ("skin", "source"): {"geometry"},
    ("morph", "source"): {"geometry", "controller"},
    ("accessor", "source"): {"float_array", "Name_array", "IDREF_array", "int_array", "bool_array"},
    ("channel", "source"): {"sampler"},
    ("skeleton", None): {"node"},
    ("IDREF_array", None): {"geometry"},
}


def local(tag):
    return tag.rsplit("}", 1)[-1]


def main():
    root = ElementTree.parse(sys.argv[1]).getroot()
    kinds = {}
    out = []
    for element in root.iter():
        identifier = element.get("id")
        if identifier is None:
            continue
        if identifier in kinds:
            out.append("duplicate %s" % identifier)
        kinds[identifier] = local(element.tag)

    def check(where, reference, allowed):
        name = reference[1:] if reference.startswith("#") else reference
        if name not in kinds:
            out.append("unresolved %s %s" % (where, reference))
        elif allowed is not None and kinds[name] not in allowed:
            out.append("wrong %s %s %s" % (where, reference, kinds[name]))

    parents = {child: parent for parent in root.iter() for child in parent}
    for element in root.iter():
        tag = local(element.tag)
        for (place, attribute), allowed in EXPECTED.items():
            if tag != place:
                continue
            if attribute is None:
                for reference in (element.text or "").split():
                    check(tag, reference, allowed)
            elif element.get(attribute) is not None:
                check(tag, element.get(attribute), allowed)
        if tag == "input" and element.get("source") is not None:
            vertex = element.get("semantic") == "VERTEX"
            check("input", element.get("source"), {"vertices"} if vertex else {"source"})
        if tag == "channel" and element.get("target") is not None:
            target = element.get("target")
            first = target.split("/", 1)[0].split("(", 1)[0].split(".", 1)[0]
            check("channel", first, {"node", "camera", "light", "source"})
        if tag == "init_from" and local(parents[element].tag) == "surface":
            check("surface", (element.text or "").strip(), {"image"})

    dae = collada.Collada(sys.argv[1])
    pending = [(node, None) for node in dae.scene.nodes] if dae.scene is not None else []
    while pending:
        node, owner = pending.pop(0)
        if isinstance(node, collada.scene.Node):
            pending.extend((child, node.id) for child in node.children)
        elif isinstance(node, collada.scene.GeometryNode):
            binds = sorted(m.symbol + "->" + m.target.id for m in node.materials)
            out.append("node %s geometry %s binds %s" % (owner, node.geometry.id, " ".join(binds)))
        elif isinstance(node, collada.scene.ControllerNode):
            out.append("node %s controller %s" % (owner, node.controller.id))
        elif isinstance(node, collada.scene.CameraNode):
            out.append("node %s camera %s" % (owner, node.camera.id))
        elif isinstance(node, collada.scene.LightNode):
            out.append("node %s light %s" % (owner, node.light.id))
    print("\n".join(out))


if __name__ == "__main__":
    main()
