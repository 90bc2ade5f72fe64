// Where the corners of a scene's meshes land in the world, by node name,
// as our evaluation puts them (the node's global transform after its
// geometric one), and the same read from a peer's "point NAME x y z" lines;
// the comparison of the two within a tolerance.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/base/KgeMatrix.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/scene/KDuzNode.h"
#include "support/PythonPeer.h"
#include "support/TestData.h"

namespace worldpoints {

using Point = std::array<double, 3>;
using Points = std::map<std::string, std::vector<Point>>;

// The distinct corner positions of each node's mesh below root.
inline Points Ours(duzsdk::KDuzNode* root) {
    using namespace duzsdk;
    Points out;
    std::vector<KDuzNode*> pending{root};
    while (!pending.empty()) {
        KDuzNode* node = pending.back();
        pending.pop_back();
        for (int i = 0; i < node->GetChildCount(); ++i) pending.push_back(node->GetChild(i));
        auto* mesh = dynamic_cast<KDuzMesh*>(node->GetNodeAttribute());
        if (mesh == nullptr || node == root) continue;
        KgeMatrix geometric;
        geometric.SetTRS(node->GetGeometricTranslation(0), node->GetGeometricRotation(0),
                         node->GetGeometricScaling(0));
        const KgeMatrix world = node->GetGlobalTransform().MultiplyAffine(geometric);
        std::vector<Point>& points = out[node->GetName()];
        std::vector<bool> seen(static_cast<size_t>(mesh->GetControlPointsCount()), false);
        for (int k = 0; k < mesh->GetPolygonVertexCount(); ++k) {
            const int index = mesh->GetPolygonVertices()[k];
            if (index < 0 || index >= mesh->GetControlPointsCount() || seen[static_cast<size_t>(index)]) continue;
            seen[static_cast<size_t>(index)] = true;
            const KgeTVector p = world.TransformPoint(mesh->GetControlPoints()[index]);
            points.push_back({p[0], p[1], p[2]});
        }
    }
    return out;
}

// "point NAME x y z" lines; a name may be cut of a suffix the writer adds
// to the node that holds the instance.
inline Points FromLines(const std::string& text, const std::string& cut = "") {
    Points out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind, name;
        Point p{};
        if (!(words >> kind >> name >> p[0] >> p[1] >> p[2]) || kind != "point") continue;
        if (!cut.empty() && name.size() > cut.size() && name.compare(name.size() - cut.size(), cut.size(), cut) == 0)
            name.resize(name.size() - cut.size());
        out[name].push_back(p);
    }
    return out;
}

// All the points under one name, "*": for a peer that does not name them.
inline Points Unnamed(const Points& points) {
    Points out;
    std::vector<Point>& all = out["*"];
    for (const auto& [name, list] : points) all.insert(all.end(), list.begin(), list.end());
    return out;
}

// The corners of each group ("g NAME") of an OBJ text, as its faces name
// its points.
inline Points ObjPoints(const std::string& text) {
    std::vector<Point> points;
    Points out;
    std::string group;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "v") {
            Point p{};
            words >> p[0] >> p[1] >> p[2];
            points.push_back(p);
        } else if (kind == "g") {
            words >> group;
        } else if (kind == "f") {
            for (std::string corner; words >> corner;) {
                const long index = std::strtol(corner.c_str(), nullptr, 10);
                if (index >= 1 && static_cast<size_t>(index) <= points.size()) out[group].push_back(points[index - 1]);
            }
        }
    }
    return out;
}

// ezdxf's face lines ("face LAYER COLOUR x,y,z;...") as corners, turned
// from the file's axes to ours, all under "*": the faces of references
// have no layer of their own.
inline Points DxfPoints(const std::string& text) {
    Points out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind, layer, colour, corners;
        if (!(words >> kind >> layer >> colour >> corners) || kind != "face") continue;
        std::istringstream list(corners);
        for (std::string corner; std::getline(list, corner, ';');) {
            double x = 0, y = 0, z = 0;
            std::sscanf(corner.c_str(), "%lf,%lf,%lf", &x, &y, &z);
            out["*"].push_back({x, z, -y});
        }
    }
    return out;
}

// The positions each side has and the other lacks within the tolerance,
// as text ("" when both hold the same ones); repeats count once.
inline std::string Apart(const Points& ours, const Points& peer, double tolerance) {
    const auto near = [tolerance](const Point& a, const Point& b) {
        return std::abs(a[0] - b[0]) <= tolerance && std::abs(a[1] - b[1]) <= tolerance &&
               std::abs(a[2] - b[2]) <= tolerance;
    };
    const auto missing = [&](const std::vector<Point>& from, const std::vector<Point>& in) {
        std::vector<Point> out;
        for (const Point& p : from) {
            bool found = false;
            for (const Point& q : in) found = found || near(p, q);
            if (!found) out.push_back(p);
        }
        return out;
    };
    std::string text;
    const auto say = [&text](const char* side, const std::string& name, const std::vector<Point>& points) {
        for (const Point& p : points) {
            char line[160];
            std::snprintf(line, sizeof line, "%s %s %.5f %.5f %.5f\n", side, name.c_str(), p[0], p[1], p[2]);
            text += line;
        }
    };
    static const std::vector<Point> kNone;
    for (const auto& [name, points] : ours) {
        const auto other = peer.find(name);
        say("only ours:", name, missing(points, other != peer.end() ? other->second : kNone));
    }
    for (const auto& [name, points] : peer) {
        const auto other = ours.find(name);
        say("only the peer's:", name, missing(points, other != ours.end() ? other->second : kNone));
    }
    return text;
}

// Runs a peer script of tests/formats (a path below it) with arguments
// (written as for the shell); its output, kept in the file `output` too, or
// "" when it failed or is not installed (exit code 77 or no python: skipped
// set).
inline std::string RunPeerScript(const std::string& script, const std::string& arguments, const std::string& output,
                                 bool& skipped, std::string* failure = nullptr) {
    const std::string path = (duztest::RepositoryFolder() / "tests" / "formats" / script).string();
    const duztest::PeerRun run = duztest::RunPythonPeer(path, duztest::ShellWords(arguments));
    std::ofstream(output, std::ios::binary) << run.All();
    skipped = run.code == 77 || run.code == 127;
    if (run.code != 0 && !skipped && failure != nullptr) *failure = path + " " + arguments + ": " + run.All();
    return run.code == 0 ? run.All() : "";
}

}  // namespace worldpoints
