#!/usr/bin/python3
"""Triangles of polygons by an independent ear clipper (mapbox earcut).

Reads one polygon a line, "n u0 v0 u1 v1 ...", from the file named by the
first argument; writes one line a polygon: the corner numbers of its
triangles, three a triangle. Exits non-zero when the peer cannot be loaded
or a line is malformed, so that a test relying on it fails.
"""
import sys

import mapbox_earcut
import numpy


def main():
    with open(sys.argv[1]) as source:
        lines = source.read().splitlines()
    out = []
    for line in lines:
        fields = line.split()
        n = int(fields[0])
        values = [float(x) for x in fields[1:]]
        if len(values) != 2 * n:
            raise SystemExit("malformed polygon line")
        points = numpy.array(values, dtype=numpy.float64).reshape(n, 2)
        rings = numpy.array([n], dtype=numpy.uint32)
        triangles = mapbox_earcut.triangulate_float64(points, rings)
        out.append(" ".join(str(int(i)) for i in triangles))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
