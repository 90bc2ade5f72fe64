#!/usr/bin/python3
"""What pycollada reads of a document's frames, in one load of pycollada:
the lines of collada_writer_peer.py (among them where each bound camera and
light stands, looks and shines), then the "point NODE x y z" lines of
collada_world_peer.py (where each node's mesh corners land).

Usage: collada_frames_peer.py FILE

Exit code 77 when pycollada is not installed.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
try:
    import collada
    import collada_world_peer
    import collada_writer_peer
except ImportError:
    print("pycollada is not installed", file=sys.stderr)
    sys.exit(77)


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    collada_writer_peer.main()
    print("\n".join(collada_world_peer.points(collada.Collada(argv[1]))))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
