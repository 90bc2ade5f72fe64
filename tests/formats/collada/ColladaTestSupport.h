// Checks shared by the Collada writer tests: the COLLADA 1.4.1 schema that
// the independent reader pycollada ships, and that reader itself.
#pragma once

#include <string>
#include <vector>

#include "sdk/base/KgeTVector.h"

namespace colladatest {

// A library of one tetrahedron ("tet") across all three axes: where its
// corners land fixes the whole transform above them.
inline const std::string kTetrahedron =
    "<library_geometries><geometry id=\"tet\"><mesh><source id=\"tet-p\"><float_array id=\"tet-pa\" "
    "count=\"12\">0 0 0 1 0 0 0 1 0 0 0 1</float_array><technique_common><accessor source=\"#tet-pa\" "
    "count=\"4\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param "
    "name=\"Z\" type=\"float\"/></accessor></technique_common></source><vertices id=\"tet-v\"><input "
    "semantic=\"POSITION\" source=\"#tet-p\"/></vertices><triangles count=\"4\"><input semantic=\"VERTEX\" "
    "source=\"#tet-v\" offset=\"0\"/><p>0 2 1 0 1 3 0 3 2 1 2 3</p></triangles></mesh></geometry>"
    "</library_geometries>";

// Empty when the document is valid against the schema; otherwise libxml2's
// messages.
std::string ValidateAgainstSchema(const std::string& path);

// Empty when the OpenCOLLADA validator reports nothing for the document;
// otherwise what it reports.
std::string ValidateWithOpenCollada(const std::string& path);

// The files the document names that the OpenCOLLADA validator cannot find
// (its "Can't resolve" findings for references to other files), one a line.
std::string UnresolvedFiles(const std::string& path);

// Both of the above, as test expectations.
void ExpectValidDocument(const std::string& path);

// The peer prints four decimals.
constexpr double kPeerWriteTolerance = 2e-4;

// The numbers after `key` on the peer's line that starts with `prefix`
// (after its indentation); empty when there is no such line.
std::vector<double> PeerNumbers(const std::string& peer, const std::string& prefix, const std::string& key);

// The peer's numbers are ours, three a point, within the tolerance.
void ExpectNear(const std::vector<double>& peer, const std::vector<duzsdk::KgeTVector>& ours, const std::string& what,
                double tolerance = kPeerWriteTolerance);

// What pycollada, loading strictly, understood of the document, one fact
// per line (see collada_writer_peer.py); a test failure, and "FAILED" with
// the reason, when it could not load it.
std::string LoadWithPeer(const std::string& path);

// The geometries and controllers pycollada read from the document, each with
// how many instances of it the scene holds (see collada_instances_peer.py);
// lighter than the above for documents of many instances.
std::string CountInstancesWithPeer(const std::string& path);

// The faults of the document's ids (an id held twice, a reference to no
// element or to one of the wrong kind) and each node's instances as
// pycollada binds them (see collada_ids_peer.py).
std::string CheckIdsWithPeer(const std::string& path);

}  // namespace colladatest
