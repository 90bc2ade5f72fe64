// Writers that cut polygons into triangles cut them by their shape: each
// peer finds every polygon's own area in the faces written, concave ones
// included, in every writer that triangulates.
#include <lib3ds/file.h>
#include <lib3ds/mesh.h>
#include <tiny_obj_loader.h>

#include <cmath>
#include <map>

#include "formats/dxf/DxfTestSupport.h"
#include "sdk/io/KDuzExporter.h"

using namespace duzsdk;
using namespace dxftest;

namespace {

using Corner = std::array<double, 3>;

// The area of a face from its corners, flat or not (Newell's normal).
double FaceArea(const std::vector<Corner>& corners) {
    double normal[3] = {0.0, 0.0, 0.0};
    const Corner& o = corners[0];
    for (size_t k = 0; k < corners.size(); ++k) {
        const Corner& a = corners[k];
        const Corner& b = corners[(k + 1) % corners.size()];
        const double u[3] = {a[0] - o[0], a[1] - o[1], a[2] - o[2]};
        const double v[3] = {b[0] - o[0], b[1] - o[1], b[2] - o[2]};
        normal[0] += u[1] * v[2] - u[2] * v[1];
        normal[1] += u[2] * v[0] - u[0] * v[2];
        normal[2] += u[0] * v[1] - u[1] * v[0];
    }
    return 0.5 * std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
}

// What a peer finds of each node: its faces' areas added up, and its faces.
struct Found {
    double area = 0.0;
    int faces = 0;
};

struct Shape {
    const char* name;   // short enough for a 3DS object name
    std::vector<std::array<double, 2>> outline;   // counter-clockwise
    double area;
};

// Flat shapes, the convex ones included so that every pattern shows.
const Shape kShapes[] = {
    {"Convex", {{0, 0}, {2, 0}, {3, 1}, {3, 2}, {2, 3}, {0, 2}}, 7.0},
    // A dart: its reflex corner is corner 1.
    {"Dart", {{0, 0}, {2, 1}, {4, 0}, {2, 4}}, 6.0},
    {"Ell", {{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}}, 5.0},
    {"You", {{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}}, 7.0},
    // The pattern made 5 triangles of area 20 of it.
    {"Arrow", {{0, 1}, {4, 1}, {4, 0}, {6, 2}, {4, 4}, {4, 3}, {0, 3}}, 12.0},
    {"Comb", {{0, 0}, {7, 0}, {7, 3}, {6, 3}, {6, 1}, {5, 1}, {5, 3}, {4, 3}, {4, 1}, {3, 1}, {3, 3}, {2, 3},
              {2, 1}, {1, 1}, {1, 3}, {0, 3}}, 15.0},
    // A traced staircase of pixels that meet at corners: the outline
    // passes each of (1, 2) .. (4, 5) twice.
    {"Stairs", {{0, 0}, {6, 0}, {6, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3}, {3, 4}, {4, 4}, {4, 5},
                {5, 5}, {5, 6}, {4, 6}, {4, 5}, {3, 5}, {3, 4}, {2, 4}, {2, 3}, {1, 3}, {1, 2}, {0, 2}}, 11.0},
};

class TriangulationByShapeTest : public DxfTest {
protected:
    // One node per shape, each a mesh of the one polygon, laid out side by
    // side; "Arrow" tilted out of every axis plane.
    void BuildScene(const std::vector<Shape>& shapes = {std::begin(kShapes), std::end(kShapes)}) {
        double offset = 0.0;
        for (const Shape& shape : shapes) {
            KDuzMesh* mesh = KDuzMesh::Create(manager, "");
            const int n = static_cast<int>(shape.outline.size());
            mesh->InitControlPoints(n);
            const bool tilted = std::string(shape.name) == "Arrow";
            for (int k = 0; k < n; ++k) {
                const double x = shape.outline[static_cast<size_t>(k)][0] + offset;
                const double y = shape.outline[static_cast<size_t>(k)][1];
                // Turned 30 degrees about x, then 40 about y.
                const double c1 = std::cos(0.5235987755982988), s1 = std::sin(0.5235987755982988);
                const double c2 = std::cos(0.6981317007977318), s2 = std::sin(0.6981317007977318);
                const double py = tilted ? y * c1 : y, pz = tilted ? y * s1 : 0.0;
                const double px = tilted ? x * c2 + pz * s2 : x, qz = tilted ? -x * s2 + pz * c2 : pz;
                mesh->GetControlPoints()[k] = KgeTVector(px, py, qz, 1.0);
            }
            mesh->BeginPolygon();
            for (int k = 0; k < n; ++k) mesh->AddPolygon(k);
            mesh->EndPolygon();
            KDuzNode* node = KDuzNode::Create(manager, shape.name);
            node->SetNodeAttribute(mesh);
            scene->GetRootNode()->AddChild(node);
            offset += 10.0;
        }
    }

    // The writer's message text in `messages`, when given.
    bool Export(const std::string& path, bool triangulate, std::string* messages = nullptr) {
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        bool ok = exporter->Initialize(path.c_str()) && exporter->Export(scene);
        if (ok && exporter->GetWriter() != nullptr) {
            KDuzStreamOptions* options = exporter->GetWriter()->GetWriteOptions();
            if (options->FindProperty("TRIANGULATE").IsValid()) options->SetBoolOption("TRIANGULATE", triangulate);
            ok = exporter->Export(scene, options);
            options->Destroy();
            if (messages != nullptr) *messages = exporter->GetWriter()->GetMessageText().Buffer();
        }
        exporter->Destroy();
        return ok;
    }

    std::map<std::string, Found> ReadObj(const std::string& path) {
        std::map<std::string, Found> found;
        tinyobj::ObjReaderConfig config;
        config.triangulate = false;
        tinyobj::ObjReader peer;
        EXPECT_TRUE(peer.ParseFromFile(path, config)) << peer.Error();
        const auto& v = peer.GetAttrib().vertices;
        for (const auto& shape : peer.GetShapes()) {
            size_t at = 0;
            for (const unsigned count : shape.mesh.num_face_vertices) {
                std::vector<Corner> corners;
                for (unsigned k = 0; k < count; ++k) {
                    const int i = shape.mesh.indices[at++].vertex_index;
                    corners.push_back({v[3 * i], v[3 * i + 1], v[3 * i + 2]});
                }
                found[shape.name].area += FaceArea(corners);
                ++found[shape.name].faces;
            }
        }
        return found;
    }

    std::map<std::string, Found> Read3ds(const std::string& path) {
        std::map<std::string, Found> found;
        Lib3dsFile* peer = lib3ds_file_load(path.c_str());
        EXPECT_NE(peer, nullptr);
        if (peer == nullptr) return found;
        for (const Lib3dsMesh* mesh = peer->meshes; mesh != nullptr; mesh = mesh->next) {
            for (unsigned f = 0; f < mesh->faces; ++f) {
                std::vector<Corner> corners;
                for (const unsigned short i : mesh->faceL[f].points) {
                    corners.push_back({mesh->pointL[i].pos[0], mesh->pointL[i].pos[1], mesh->pointL[i].pos[2]});
                }
                found[mesh->name].area += FaceArea(corners);
                ++found[mesh->name].faces;
            }
        }
        lib3ds_file_free(peer);
        return found;
    }

    // ezdxf's faces by layer; empty when ezdxf is missing.
    std::map<std::string, Found> ReadDxf(const std::string& path) {
        std::map<std::string, Found> found;
        for (const std::string& line : dxftest::Lines(RunPeer("dump '" + path + "'"))) {
            if (line.rfind("face ", 0) != 0) continue;
            const size_t colourAt = line.find(' ', 5);
            const std::string layer = line.substr(5, colourAt - 5);
            std::vector<Corner> corners;
            std::istringstream text(line.substr(line.rfind(' ') + 1));
            for (std::string corner; std::getline(text, corner, ';');) {
                Corner c{};
                std::sscanf(corner.c_str(), "%lf,%lf,%lf", &c[0], &c[1], &c[2]);
                corners.push_back(c);
            }
            found[layer].area += FaceArea(corners);
            ++found[layer].faces;
        }
        return found;
    }
};

TEST_F(TriangulationByShapeTest, EveryWriterThatTriangulatesKeepsEachPolygonsArea) {
    BuildScene();
    enum class Peer { eObj, e3ds, eDxf };
    struct Row {
        const char* file;
        bool triangulate;
        Peer peer;
        bool quads;   // a polygon of four corners stays whole
    };
    const Row rows[] = {
        {"shapes.obj", true, Peer::eObj, false},
        {"shapes.3ds", true, Peer::e3ds, false},
        {"shapes.dxf", true, Peer::eDxf, false},
        // Without triangles, a DXF face still holds four corners at most.
        {"quads.dxf", false, Peer::eDxf, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string path = PathOf(row.file);
        ASSERT_TRUE(Export(path, row.triangulate));
        const std::map<std::string, Found> found = row.peer == Peer::eObj   ? ReadObj(path)
                                                   : row.peer == Peer::e3ds ? Read3ds(path)
                                                                            : ReadDxf(path);
        if (row.peer == Peer::eDxf && peerSkipped) continue;
        for (const Shape& shape : kShapes) {
            SCOPED_TRACE(shape.name);
            const auto it = found.find(shape.name);
            ASSERT_NE(it, found.end());
            const int n = static_cast<int>(shape.outline.size());
            EXPECT_EQ(it->second.faces, row.quads && n == 4 ? 1 : n - 2);
            // Faces that overlap or leave the outline add up to more.
            // 3DS holds floats, ezdxf's dump four decimals.
            EXPECT_NEAR(it->second.area, shape.area, 1e-3);
        }
    }
}

// A polygon that crosses itself so that it winds round part of itself the
// other way has no triangles of its own turn that cover it: it is cut in
// the order of its corners, and each writer that cuts it says so.
TEST_F(TriangulationByShapeTest, WritersSayWhichPolygonsCrossThemselves) {
    BuildScene({{"Crossed", {{0, 0}, {4, 4}, {4, 0}, {0, 2}}, 0.0}, {"Ell", kShapes[2].outline, 5.0}});
    struct Row {
        const char* file;
        bool triangulate;
        bool says;
    };
    const Row rows[] = {
        {"crossed.obj", true, true},
        {"crossed.3ds", true, true},
        {"crossed.dxf", true, true},
        // Kept whole, it is not cut.
        {"whole.obj", false, false},
    };
    const std::string warning = "Warning: node \"Crossed\": 1 polygon crosses itself and is cut into triangles in the "
                                "order of its corners.\n";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        std::string messages;
        ASSERT_TRUE(Export(PathOf(row.file), row.triangulate, &messages));
        EXPECT_EQ(messages.find(warning) != std::string::npos, row.says) << messages;
        EXPECT_EQ(messages.find("\"Ell\""), std::string::npos) << messages;
    }
}

}  // namespace
