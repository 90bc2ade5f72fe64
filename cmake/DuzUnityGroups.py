#!/usr/bin/env python3
"""Puts a library's sources into unity batches: prints "<batch> <source>" a line.

Sources go in path order (neighbours share the most headers), about BATCH a
batch, the batches filled evenly. Two sources whose own file-level names
(helpers, constants, macros: kTicksPerFrame, IsBlank) are the same never
share a batch: in one unit they would clash, or worse, overload each other
quietly. A source that changes the compiler's diagnostics with a pragma, or
brings a namespace into scope, goes alone (batch "-"), so that nothing it
silences or brings in reaches a neighbour.
Usage: DuzUnityGroups.py BATCH SOURCE...   (or import it and call group())
"""
import os
import re
import sys

PRAGMA = re.compile(r"^\s*#\s*pragma\s+(GCC|clang)\s+diagnostic", re.M)
# A namespace brought into a unit's scope would reach the neighbours' calls.
USING_NAMESPACE = re.compile(r"^using\s+namespace\b", re.M)
MACRO = re.compile(r"^\s*#\s*define\s+([A-Za-z_]\w*)", re.M)
# What a line at the left margin declares, the name before its first "(",
# "=", "[", "{" or ";" (the sources do not indent the insides of their
# namespaces; members, "A::B", are left out).
HEAD = re.compile(r"([^(=\[{;]*)[(=\[{;]")
LAST_NAME = re.compile(r"([A-Za-z_]\w*)\s*$")
KEYWORDS = {"const", "char", "int", "void", "bool", "double", "float", "unsigned", "auto",
            "operator", "static_assert", "if", "for", "while", "switch", "return"}


def declared(path):
    with open(path, errors="replace") as f:
        text = f.read()
    if PRAGMA.search(text) or USING_NAMESPACE.search(text):
        return None
    names = set(MACRO.findall(text))
    for line in text.splitlines():
        if not line or line[0] in " \t#/}*" or line.startswith(("namespace", "return", "template")):
            continue
        head = HEAD.match(line)
        name = LAST_NAME.search(head.group(1)) if head else None
        if name and not head.group(1)[:name.start()].rstrip().endswith(("::", "~")):
            names.add(name.group(1))
    return names - KEYWORDS


def group(sources, size):
    """The sources (paths) that go alone, and the batches (lists of paths)."""
    size = max(1, size)
    names = {source: declared(source) for source in sorted(sources)}
    together = [source for source, own in names.items() if own is not None]
    alone = [source for source, own in names.items() if own is None]
    # As many batches as the size asks or the most repeated name needs, filled
    # evenly: each source joins the first batch with room whose names it does
    # not repeat, else the smallest one whose names it does not repeat.
    repeats = {}
    for source in together:
        for name in names[source]:
            repeats[name] = repeats.get(name, 0) + 1
    count = max([-(-len(together) // size), 1] + list(repeats.values()))
    room = -(-len(together) // count)
    batches = [([], set()) for _ in range(count)]
    for source in together:
        own = names[source]
        fits = [b for b in batches if not own & b[1]]
        if not fits:
            batches.append(([], set()))
            fits = batches[-1:]
        with_room = [b for b in fits if len(b[0]) < room]
        batch = with_room[0] if with_room else min(fits, key=lambda b: len(b[0]))
        batch[0].append(source)
        batch[1].update(own)
    return alone, [members for members, _ in batches if members]


def main():
    alone, batches = group(sys.argv[2:], int(sys.argv[1]))
    for source in alone:
        print(f"- {source}")
    for number, members in enumerate(batches):
        for source in members:
            print(f"{number} {source}")


if __name__ == "__main__":
    main()
