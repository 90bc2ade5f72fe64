// The OBJ reader: small OBJ texts read by ours and by tinyobjloader must give
// the same faces; groups, generated normals, materials and hostile input.
#include <gtest/gtest.h>
#include <tiny_obj_loader.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "formats/ExportTestSupport.h"
#include "sdk/formats/obj/KDuzReaderObj.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzNurb.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/io/KDuzFormatRegistry.h"
#include "sdk/io/KDuzStreamOptionsFormats.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"
#include "support/SceneDump.h"

using namespace duzsdk;

namespace {

std::string Fmt(double a) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", std::abs(a) < 5e-5 ? 0.0 : a);
    return text;
}

class ObjReaderTest : public exporttest::ExportFolderTest {
protected:

    // A new manager and scene, for the next case of a table.
    void StartAfresh() {
        manager->Destroy();
        manager = KDuzSdkManager::Create();
        scene = KDuzScene::Create(manager, "");
    }

    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = (folder / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Reads the text as `name` (reference node off unless asked); the result of Read.
    bool Read(const std::string& text, const std::string& name = "test.obj", bool referenceNode = false) {
        KDuzReaderObj reader(manager);
        if (!reader.FileOpen(Write(name, text).c_str())) return false;
        auto* options = dynamic_cast<KDuzStreamOptionsObjReader*>(reader.GetReadOptions(false));
        EXPECT_NE(options, nullptr);
        options->SetBoolOption("REFERENCENODE", referenceNode);
        const bool ok = reader.Read(scene, options);
        messages = reader.GetMessageText().Buffer();
        error = reader.GetLastErrorID();
        EXPECT_TRUE(reader.FileClose());
        options->Destroy();
        return ok;
    }

    // Where a message of a read of "test.obj" says it stands, with its line end.
    std::string At(int line) const {
        return " (\"" + (folder / "test.obj").string() + "\", line " + std::to_string(line) + ")\n";
    }

    std::vector<KDuzNode*> Nodes(KDuzNode* parent = nullptr) const {
        if (parent == nullptr) parent = scene->GetRootNode();
        std::vector<KDuzNode*> nodes;
        for (int i = 0; i < parent->GetChildCount(); ++i) nodes.push_back(parent->GetChild(i));
        return nodes;
    }
    static KDuzMesh* MeshOf(KDuzNode* node) { return dynamic_cast<KDuzMesh*>(node->GetNodeAttribute()); }

    // Every face of every mesh as text: its corners' position, uv (when the
    // mesh has uvs) and, when `normals`, normal; sorted, as groups reorder faces.
    std::vector<std::string> OurFaces(bool normals) const {
        std::vector<std::string> faces;
        for (KDuzNode* node : Nodes()) {
            KDuzMesh* mesh = MeshOf(node);
            if (mesh == nullptr) continue;
            const KgeUVVector* uvs = mesh->GetTextureUV(3);
            for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
                std::string face;
                for (int k = 0; k < mesh->GetPolygonSize(p); ++k) {
                    const int cp = mesh->GetPolygonVertex(p, k);
                    const KgeTVector& v = mesh->GetControlPoints()[cp];
                    face += "(" + Fmt(v[0]) + "," + Fmt(v[1]) + "," + Fmt(v[2]);
                    const int uvIndex = uvs != nullptr ? mesh->GetTextureUVIndex(p, k, 3) : -1;
                    if (uvIndex >= 0) {
                        const KgeUVVector& uv = uvs[uvIndex];
                        face += "|" + Fmt(uv.mU) + "," + Fmt(uv.mV);
                    }
                    if (normals) {
                        const KgeTVector& n = mesh->GetNormals()[cp];
                        face += "|" + Fmt(n[0]) + "," + Fmt(n[1]) + "," + Fmt(n[2]);
                    }
                    face += ")";
                }
                faces.push_back(face);
            }
        }
        std::sort(faces.begin(), faces.end());
        return faces;
    }

    static std::vector<std::string> PeerFaces(const std::string& text, bool normals) {
        tinyobj::ObjReaderConfig config;
        config.triangulate = false;
        tinyobj::ObjReader peer;
        EXPECT_TRUE(peer.ParseFromString(text, "", config)) << peer.Error();
        const auto& a = peer.GetAttrib();
        std::vector<std::string> faces;
        for (const auto& shape : peer.GetShapes()) {
            size_t at = 0;
            for (const unsigned char count : shape.mesh.num_face_vertices) {
                std::string face;
                for (unsigned k = 0; k < count; ++k) {
                    const tinyobj::index_t i = shape.mesh.indices[at++];
                    face += "(" + Fmt(a.vertices[3 * i.vertex_index]) + "," + Fmt(a.vertices[3 * i.vertex_index + 1]) +
                            "," + Fmt(a.vertices[3 * i.vertex_index + 2]);
                    if (i.texcoord_index >= 0) {
                        face += "|" + Fmt(a.texcoords[2 * i.texcoord_index]) + "," +
                                Fmt(a.texcoords[2 * i.texcoord_index + 1]);
                    }
                    if (normals) {
                        face += "|" + Fmt(a.normals[3 * i.normal_index]) + "," + Fmt(a.normals[3 * i.normal_index + 1]) +
                                "," + Fmt(a.normals[3 * i.normal_index + 2]);
                    }
                    face += ")";
                }
                faces.push_back(face);
            }
        }
        std::sort(faces.begin(), faces.end());
        return faces;
    }

    std::string messages;
    int error = -1;
};

struct PeerCase {
    const char* name;
    const char* text;
    bool normals;   // every corner carries a normal in the file
};

// Fixtures in the style of the peer's own tests.
const PeerCase kPeerCases[] = {
    {"quad and ngon",
     "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0.5 1.5 0\nf 1 2 3 4\nf 4 3 5 2 1\n", false},
    {"uvs and normals, shared position split by normal",
     "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 1\nvt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\nvn 1 0 0\n"
     "f 1/1/1 2/2/1 3/3/1\nf 1/1/2 3/3/2 4/2/2\n", true},
    {"negative indices refer back from the statement",
     "v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\nf -3/-3/-1 -2/-2/-1 -1/-1/-1\n"
     "v 5 5 5\nvn 0 1 0\nf -4/1/-1 -3/2/-1 -1/3/-1\n", true},
    {"normals without uvs",
     "v 0 0 0\nv 1 0 0\nv 1 1 0\nvn 0 0 1\nf 1//1 2//1 3//1\n", true},
    {"groups, objects and smoothing groups",
     "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\ng left arm\ns 1\nf 1 2 3\no thing\ng right\ns off\nf 1 3 4\n"
     "g left arm\ns 2\nf 2 3 4\n", false},
    {"a part without uvs in a group whose other faces have them",
     "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0.25 0\nvt 1 0.5\nvt 0 1\ng all\nf 1/1 2/2 3/3\nf 2 4 3\n", false},
    {"CRLF line ends, tabs, blank lines and no final line end",
     "v 0 0 0\r\nv\t1 0 0\r\nv 1 1 0\r\nv 0 1 0\r\nf 1 2 3 4\r\n# comment\r\n\r\nf 1 3 4", false},
};

}  // namespace

TEST_F(ObjReaderTest, FacesMatchThePeer) {
    for (const PeerCase& c : kPeerCases) {
        SCOPED_TRACE(c.name);
        StartAfresh();
        ASSERT_TRUE(Read(c.text)) << messages;
        const auto ours = OurFaces(c.normals);
        EXPECT_FALSE(ours.empty());
        EXPECT_EQ(ours, PeerFaces(c.text, c.normals));
    }
}

// Vertex and face statements written plainly are read where they stand in
// the file's block; a statement that does not start its line is read whole.
// Each text read as it is and with a blank before every line must give the
// same scene, messages and result: also where the plain reading must hand a
// statement over (signs, exponents, long numbers, comments, other blanks,
// continued lines, many corners, corners naming nothing, too few or too
// many values).
TEST_F(ObjReaderTest, StatementsReadInPlaceReadAsWholeStatements) {
    std::string manyCorners = "f";
    for (int i = 1; i <= 40; ++i) manyCorners += " " + std::to_string(i % 4 + 1);
    const std::string cases[] = {
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\ns 1\nf 1 2 3\nf 1 3 4\n",
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvt 1\nvt 1 1 0\nvn 0 0 1\n"
        "f 1/1/1 2/2/1 3/3/1\nf 3//1 2//1 1//1\nf 1/3 2/2 3/1\nf -1/-1/-1 -2/-2/-1 -3/-3/-1\n",
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\nf 1/1 2/1 3/1\n",
        "v -0 +1 .5\nv 5. 1e5 -1.25E-3\nv 0.1234567890123456789 12345678901234567890.5 9007199254740993\n"
        "v 12345678 -87654321.12345678 0.00000001\nv 1 2 3 0.5\nv 1 2 3 1\nv 1 2 3 4 5\nv 1 2 3 # a comment\n"
        "f 1 2 3 4 5 6 7 8\n",
        "v 0 0 0\r\nv 1 0 0\rv 1 1 0\r\nv\t0\t1\t0 \t\nv 2\f0 0\nv 3 0\v0\nf 1 2 3\r\nf 2\t3\t4 \r"
        "f 4 5 6\nf 1 2 \\\n3 4\nf 1 2 3",
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n" + manyCorners + "\nf 1 2 9\nf 1 2 3 9\nf 0 1 2\nf 1 2\n"
        "f 1/ 2/ 3/\nf 1// 2// 3//\nf 1x 2 3\nf 000000000000000001 2 3\nf 0000000000000000001 2 3\nf 1/2/3/4 2 3\n"
        "f 18446744073709551617 2 3\nv 0.000000000000000000000001 0 0\nf 1 2 5\nf 1/1//1 2 3\nf 1//1/1 2 3\nf 1/1/1/ 2 3\n",
        "v 0 0 0\nv 1 0 0\nv 1 1 0\ng a\ns 1\nf 1 2 3\ng b\ns off\nf 3 2 1\ng a\ns 2\nf 2 3 1\ns 1\nf 1 3 2\n",
        "v 0 0 0\nv 1 0 0\nvn 0 0 1 2\nvt 0 0 0 0\nv 1 1 0\nf 1//1 2//1 3//1\n",
        "v 1 2\n", "vn 0 1\n", "vt\n", "vt x\n", "v 1 2 x\n", "v1 2 3\nv 0 0 0\n", "f 1 2 3\n",
    };
    auto indented = [](const std::string& text) {
        std::string out = " ";
        for (size_t i = 0; i < text.size(); ++i) {
            out += text[i];
            const bool lineEnd = text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
            if (lineEnd && i + 1 < text.size()) out += ' ';
        }
        return out;
    };
    for (const std::string& body : cases) {
        SCOPED_TRACE(body);
        // The first line is always read whole (it may start with a byte-order mark).
        const std::string text = "# first\n" + body;
        std::string results[2];
        for (int whole = 0; whole < 2; ++whole) {
            StartAfresh();
            const bool ok = Read(whole == 1 ? indented(text) : text);
            results[whole] = "read " + std::to_string(ok) + " error " + std::to_string(error) + "\n" + messages +
                             duztest::DumpScene(*scene);
        }
        EXPECT_EQ(duztest::DiffDumps(results[1], results[0]), "");
    }
}

TEST_F(ObjReaderTest, LongFaceLineIsReadWhole) {
    // One n-gon far longer than any fixed line buffer, and a long comment.
    const int corners = 20000;
    std::string text = "# " + std::string(100000, 'x') + "\n";
    for (int i = 0; i < corners; ++i) text += "v " + std::to_string(i) + " " + std::to_string(i % 7) + " 0\n";
    text += "f";
    for (int i = 1; i <= corners; ++i) text += " " + std::to_string(i);
    text += "\n";
    ASSERT_TRUE(Read(text));
    ASSERT_EQ(Nodes().size(), 1u);
    KDuzMesh* mesh = MeshOf(Nodes()[0]);
    ASSERT_EQ(mesh->GetPolygonCount(), 1);
    EXPECT_EQ(mesh->GetPolygonSize(0), corners);
    EXPECT_EQ(mesh->GetControlPoints()[mesh->GetPolygonVertex(0, corners - 1)][0], corners - 1);
}

TEST_F(ObjReaderTest, ContinuationLinesJoinAcrossCrAndLf) {
    // A backslash joins the next physical line, whatever its line end.
    ASSERT_TRUE(Read("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 \\\r\n 3 \\\r4\n"));
    KDuzMesh* mesh = MeshOf(Nodes()[0]);
    ASSERT_EQ(mesh->GetPolygonCount(), 1);
    EXPECT_EQ(mesh->GetPolygonSize(0), 4);
}

TEST_F(ObjReaderTest, StatementsAcrossTheReadBlockEndReadTheSame) {
    // The file is read in blocks of 64 KiB. A comment shifts the statements
    // after it across the first block's end at every offset: a CR LF pair
    // split by the end, a lone CR, and a library line whose names must
    // outlive the reading of the first library.
    // The library's last line has no end, so its reading reuses the line buffer.
    Write("objblock_a.mtl", "newmtl red\nKd 1 0 0\n# " + std::string(60, '-'));
    Write("objblock_b.mtl", "newmtl blue\nKd 0 0 1\n");
    const std::string body =
        "mtllib objblock_a.mtl objblock_b.mtl\r\nv 0 0 0\r\nv 1 0 0\rv 1 1 0\r\nusemtl blue\r\nf 1 2 3\r";
    const size_t block = 65536;
    for (size_t pad = block - body.size() - 4; pad <= block; ++pad) {
        SCOPED_TRACE(pad);
        StartAfresh();
        ASSERT_TRUE(Read("#" + std::string(pad, 'x') + "\n" + body));
        EXPECT_EQ(messages, "");
        ASSERT_EQ(Nodes().size(), 1u);
        KDuzMesh* mesh = MeshOf(Nodes()[0]);
        ASSERT_EQ(mesh->GetPolygonCount(), 1);
        ASSERT_EQ(mesh->GetPolygonSize(0), 3);
        EXPECT_EQ(mesh->GetControlPoints()[mesh->GetPolygonVertex(0, 2)][1], 1.0);
        ASSERT_EQ(mesh->GetMaterialCount(), 1);
        EXPECT_STREQ(mesh->GetMaterial(0)->GetName(), "blue");
    }
}

TEST_F(ObjReaderTest, BadCornersAreLeftOutAndShortFacesDropped) {
    // Positions 1..4 exist. Forward references, 0 and numbers beyond the
    // integer range name nothing.
    const std::string text =
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
        "f 1 2 99\n"                                  // two corners left: dropped
        "f 1 2 3 99\n"                                // a triangle stays
        "f 0 2 3\n"                                   // vertex 0: rejected
        "f 1 2 -5\n"                                  // beyond the last one read: dropped
        "f 99999999999999999999 2 3 4\n"              // unreadable number: rejected
        "f 1 2\n"                                     // two corners: dropped
        "f 1/x/y 3 4\n"                               // junk uv/normal count as absent
        "f 2 3 4 5\nv 0 0 1\n";                        // 5 is read only later
    ASSERT_TRUE(Read(text));
    ASSERT_EQ(Nodes().size(), 1u);
    KDuzMesh* mesh = MeshOf(Nodes()[0]);
    ASSERT_EQ(mesh->GetPolygonCount(), 3);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(mesh->GetPolygonSize(p), 3);
    for (int i = 0; i < mesh->GetControlPointsCount(); ++i) {
        const KgeTVector& n = mesh->GetNormals()[i];
        EXPECT_NEAR(n[2], 1.0, 1e-9);   // generated from real corners only
    }
}

TEST_F(ObjReaderTest, MalformedVertexStatementsFailTheRead) {
    const char* const cases[] = {"v 1 2\n", "vn 0 1\n", "vt\n", "vt abc\n", "vp\n", "v 1 2 x\n"};
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Read(text));
        EXPECT_EQ(error, KDuzReader::eFileCorrupted);
    }
    EXPECT_TRUE(Nodes().empty());
}

TEST_F(ObjReaderTest, OptionsAndFileAreChecked) {
    KDuzReaderObj reader(manager);
    EXPECT_FALSE(reader.FileOpen((folder / "missing.obj").c_str()));
    EXPECT_EQ(reader.GetLastErrorID(), KDuzReader::eFileNotOpened);
    EXPECT_FALSE(reader.FileOpen("/dev/zero"));   // endless: refused at once
    EXPECT_FALSE(reader.FileOpen(folder.c_str()));
    ASSERT_TRUE(reader.FileOpen(Write("a.obj", "v 0 0 0\n").c_str()));
    EXPECT_TRUE(reader.IsFileOpen());
    auto* wrong = KDuzStreamOptionsDxfReader::Create(manager, "");
    EXPECT_FALSE(reader.Read(scene, wrong));
    EXPECT_EQ(reader.GetLastErrorID(), KDuzReader::eStreamOptionsNotSet);
    EXPECT_FALSE(reader.Read(scene, nullptr));
    wrong->Destroy();
    auto* options = reader.GetReadOptions(false);
    EXPECT_TRUE(options->GetBoolOption("REFERENCENODE"));   // the option's default
    options->Destroy();
    EXPECT_TRUE(reader.FileClose());
    EXPECT_FALSE(reader.IsFileOpen());
}

TEST_F(ObjReaderTest, GroupsBecomeNodes) {
    const std::string text =
        "v 0 0 0\nv 1 0 0\nv 1 1 0\n"
        "f 1 2 3\n"                  // no "g" yet: the group "default"
        "g Box\nf 1 2 3\n"
        "g box\nf 3 2 1\n"           // the same group as Box
        "g left arm\nf 1 2 3\n"
        "g empty\n"                  // no faces: no node
        "g";                         // keyword-only last line, no line end
    ASSERT_TRUE(Read(text, "chair.obj", true));
    const auto top = Nodes();
    ASSERT_EQ(top.size(), 1u);
    EXPECT_STREQ(top[0]->GetName(), "chair_root");
    std::vector<std::string> names;
    for (KDuzNode* node : Nodes(top[0])) names.push_back(node->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"Box", "default", "left_arm"}));
    EXPECT_EQ(MeshOf(Nodes(top[0])[0])->GetPolygonCount(), 2);
    EXPECT_EQ(messages, "");
}

// Control points are numbered in the order corners first use their
// (position, uv, normal) key, each group on its own, also when a position
// comes with several keys and groups share positions.
TEST_F(ObjReaderTest, ControlPointsFollowTheFirstUseOfEachKeyPerGroup) {
    const std::string text =
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 1\nvn 0 0 1\nvn 0 0 -1\n"
        "g a\n"
        "f 1/1/1 2/1/1 3/1/1\n"
        "f 3/1/2 2/1/2 4/1/2\n"        // positions 2 and 3 again under another normal
        "f 1/1/1 3/1/2 4/2/2\n"        // one key seen, one seen as a second key, one new uv
        "g b\n"
        "f 4/1/1 3/1/1 2/1/2\n"        // keys group a has: new points here
        "f 2/1/2 4/1/1 1/2/1\n";
    ASSERT_TRUE(Read(text));
    struct Expected {
        std::vector<std::string> points;   // position number, uv's v, normal's z
        std::vector<int> polygonVertices;
    };
    const Expected expected[] = {
        {{"1 0 1", "2 0 1", "3 0 1", "3 0 -1", "2 0 -1", "4 0 -1", "4 1 -1"}, {0, 1, 2, 3, 4, 5, 0, 3, 6}},
        {{"4 0 1", "3 0 1", "2 0 -1", "1 1 1"}, {0, 1, 2, 2, 0, 3}},
    };
    const auto nodes = Nodes();
    ASSERT_EQ(nodes.size(), 2u);
    for (size_t g = 0; g < nodes.size(); ++g) {
        SCOPED_TRACE(nodes[g]->GetName());
        KDuzMesh* mesh = MeshOf(nodes[g]);
        ASSERT_NE(mesh, nullptr);
        std::vector<std::string> points;
        for (int p = 0; p < mesh->GetControlPointsCount(); ++p) {
            const KgeTVector& v = mesh->GetControlPoints()[p];
            // The positions are the corners of the unit square, counter-clockwise.
            const int position = v[1] == 0.0 ? (v[0] == 0.0 ? 1 : 2) : (v[0] == 1.0 ? 3 : 4);
            points.push_back(std::to_string(position) + " " + std::to_string(static_cast<int>(mesh->GetTextureUV(3)[p].mV)) +
                             " " + (mesh->GetNormals()[p][2] > 0 ? "1" : "-1"));
        }
        EXPECT_EQ(points, expected[g].points);
        std::vector<int> corners;
        for (int p = 0; p < mesh->GetPolygonCount(); ++p)
            for (int k = 0; k < mesh->GetPolygonSize(p); ++k) corners.push_back(mesh->GetPolygonVertex(p, k));
        EXPECT_EQ(corners, expected[g].polygonVertices);
    }
}

// Corners whose uv and normal indices are their position's ("f 1/1/1") are
// numbered by position alone: every mesh must be what the same file gives
// with the uvs and normals listed one further on, which keys each corner.
TEST_F(ObjReaderTest, CornersIndexedAlikeReadAsCornersIndexedApart) {
    // Every uv and normal index of the faces one higher, a list entry put first.
    auto shifted = [](const std::string& text) {
        std::string out = "vt 9 9\nvn 0 0 9\n";
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("f ", 0) == 0) {
                std::istringstream corners(line.substr(2));
                line = "f";
                for (std::string corner; corners >> corner;) {
                    std::istringstream fields(corner);
                    const char* separator = " ";
                    for (std::string field; std::getline(fields, field, '/'); separator = "/") {
                        const bool position = separator[0] == ' ';
                        line += separator + (position || field.empty() ? field : std::to_string(std::stoi(field) + 1));
                    }
                }
            }
            out += line + "\n";
        }
        return out;
    };
    // Each mesh whole, in order: points, normals, uvs, uv indices and corners.
    auto dump = [this] {
        std::string text;
        auto number = [](double v) {
            char digits[32];
            std::snprintf(digits, sizeof digits, " %.17g", v);
            return std::string(digits);
        };
        for (KDuzNode* node : Nodes()) {
            KDuzMesh* mesh = MeshOf(node);
            if (mesh == nullptr) continue;
            text += "\n" + std::string(node->GetName()) + "\npoints";
            for (const KgeTVector& v : mesh->GetControlPointArray())
                for (int k = 0; k < 4; ++k) text += number(v[k]);
            KDuzLayer* layer = mesh->GetLayer(0);
            if (layer != nullptr && layer->GetNormals() != nullptr) {
                text += "\nnormals";
                for (const KgeTVector& n : layer->GetNormals()->GetDirectArray())
                    for (int k = 0; k < 4; ++k) text += number(n[k]);
            }
            if (KDuzLayerElementUV* uvs = layer != nullptr ? layer->GetUVsOfType(3) : nullptr) {
                text += "\nuvs";
                for (const KgeUVVector& uv : uvs->GetDirectArray()) text += number(uv.mU) + number(uv.mV);
                text += "\nuv indices";
                for (const int i : uvs->GetIndexArray()) text += " " + std::to_string(i);
            }
            text += "\npolygons";
            for (const KDuzMeshPolygon& polygon : mesh->GetPolygonArray())
                text += " " + std::to_string(polygon.mStart) + "+" + std::to_string(polygon.mSize);
            text += "\ncorners";
            for (const int corner : mesh->GetPolygonVertexArray()) text += " " + std::to_string(corner);
        }
        return text;
    };
    const std::string vertices =
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0.5 1.5 0.25\n"
        "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 0.5 0.5\n"
        "vn 0 0 1\nvn 0 0 -1\nvn 0 1 0\nvn 1 0 0\nvn 0.6 0.8 0\n";
    const struct {
        const char* name;
        const char* faces;
    } cases[] = {
        {"all alike", "f 1/1/1 2/2/2 3/3/3 4/4/4\nf 4/4/4 3/3/3 5/5/5\n"},
        {"normals alike, no uvs", "f 1//1 2//2 3//3\nf 3//3 4//4 5//5 1//1\n"},
        {"uvs alike, no normals", "s 1\nf 1/1 2/2 3/3\nf 3/3 4/4 1/1\n"},
        {"a uv apart after corners alike", "f 1/1/1 2/2/2 3/3/3\nf 3/3/3 4/5/4 5/5/5\n"},
        {"a normal apart after corners alike", "f 1/1/1 2/2/2 3/3/3\nf 3/3/3 4/4/1 5/5/5\n"},
        {"corners without uvs, then alike", "f 1//1 2//2 3//3\nf 3/3/3 4/4/4 5/5/5\n"},
        {"smoothing groups and groups over shared positions",
         "g a\ns 2\nf 3/3/3 4/4/4 5/5/5\ns 1\nf 1/1/1 2/2/2 3/3/3\ng b\nf 5/5/5 1/1/1 2/2/2\n"
         "g a\ns 2\nf 2/2/2 3/3/3 4/4/4\n"},
        {"a face dropped between faces alike", "f 1/1/1 2/2/2 3/3/3\nf 4/4/4 5/5/5\nf 2/2/2 4/4/4 5/5/5\n"},
        {"negative indices alike", "f -5/-5/-5 -4/-4/-4 -3/-3/-3\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = vertices + c.faces;
        StartAfresh();
        ASSERT_TRUE(Read(text));
        const std::string alike = dump();
        StartAfresh();
        // Negative indices count back from the lists' ends: unchanged by the entry put first.
        const std::string apart = std::string(c.name).rfind("negative", 0) == 0 ? "vt 9 9\nvn 0 0 9\n" + text : shifted(text);
        ASSERT_TRUE(Read(apart));
        EXPECT_EQ(alike, dump());
        EXPECT_NE(alike.find("corners"), std::string::npos);
    }
}

TEST_F(ObjReaderTest, GeneratedNormalsFollowSmoothingGroups) {
    // Two faces folded along the edge 1-2: smoothing shares a normal at the
    // edge, "s off" and "s 0" give flat face normals.
    const std::string fold = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 -1 1\nf 1 2 3\nf 2 1 4\n";
    struct Case {
        const char* smoothing;
        int controlPoints;
    };
    for (const Case c : {Case{"s 1\n", 4}, Case{"s off\n", 6}, Case{"s 0\n", 6}}) {
        SCOPED_TRACE(c.smoothing);
        StartAfresh();
        ASSERT_TRUE(Read(std::string(c.smoothing) + fold));
        KDuzMesh* mesh = MeshOf(Nodes()[0]);
        EXPECT_EQ(mesh->GetControlPointsCount(), c.controlPoints);
        const KgeTVector& n = mesh->GetNormals()[mesh->GetPolygonVertex(0, 0)];
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        EXPECT_NEAR(length, 1.0, 1e-9);
        if (c.controlPoints == 6) EXPECT_NEAR(n[2], 1.0, 1e-9);
        else EXPECT_LT(n[2], 0.99);
    }
}

TEST_F(ObjReaderTest, MadeNormalsMixWithReadOnesPerSmoothingGroup) {
    // A bare face, then one with normals of the file, both in smoothing
    // group 1 and sharing the vertices 1 and 2; then a bare face over the
    // same vertices in group 2, which sums its own faces only.
    ASSERT_TRUE(Read("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 -1 1\ns 1\nf 1 2 3\nvn 1 0 0\nf 2//1 1//1 4//1\n"
                     "s 2\nf 1 3 2\n"));
    KDuzMesh* mesh = MeshOf(Nodes()[0]);
    ASSERT_EQ(mesh->GetPolygonCount(), 3);
    EXPECT_EQ(mesh->GetControlPointsCount(), 9);
    const double half = std::sqrt(0.5);
    struct Expected {
        int polygon;
        int corner;
        double normal[3];
    };
    const Expected expected[] = {
        {0, 0, {half, 0, half}},   // its face normal summed with the file's
        {0, 1, {half, 0, half}},
        {0, 2, {0, 0, 1}},         // its face's only
        {1, 0, {1, 0, 0}},         // the file's, kept
        {1, 2, {1, 0, 0}},
        {2, 0, {0, 0, -1}},        // group 2 knows nothing of group 1
        {2, 2, {0, 0, -1}},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(std::to_string(e.polygon) + "/" + std::to_string(e.corner));
        const KgeTVector& n = mesh->GetNormals()[mesh->GetPolygonVertex(e.polygon, e.corner)];
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(n[k], e.normal[k], 1e-12);
    }
}

TEST_F(ObjReaderTest, BareGroupsOverSharedPositionsNumberTheirOwnPoints) {
    // Two groups of bare faces in one smoothing group each, over the same
    // positions: each mesh numbers the positions it uses from 0 in the order
    // met, and sums only its own faces' normals.
    ASSERT_TRUE(Read("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 -1 1\n"
                     "g a\ns 1\nf 1 2 3\nf 2 1 4\ng b\ns 1\nf 4 3 2\n"));
    ASSERT_EQ(Nodes().size(), 2u);
    const double position[][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 1}};
    struct Expected {
        std::vector<int> positions;   // of the points, in order
        std::vector<int> corners;
    };
    const Expected expected[] = {{{0, 1, 2, 3}, {0, 1, 2, 1, 0, 3}}, {{3, 2, 1}, {0, 1, 2}}};
    for (int g = 0; g < 2; ++g) {
        SCOPED_TRACE(g);
        KDuzMesh* mesh = MeshOf(Nodes()[g]);
        const std::vector<int>& positions = expected[g].positions;
        ASSERT_EQ(mesh->GetControlPointsCount(), static_cast<int>(positions.size()));
        for (size_t i = 0; i < positions.size(); ++i) {
            for (int k = 0; k < 3; ++k) EXPECT_EQ(mesh->GetControlPoints()[i][k], position[positions[i]][k]);
        }
        std::vector<int> corners;
        for (int p = 0; p < mesh->GetPolygonCount(); ++p)
            for (int k = 0; k < mesh->GetPolygonSize(p); ++k) corners.push_back(mesh->GetPolygonVertex(p, k));
        EXPECT_EQ(corners, expected[g].corners);
    }
    // Group b has one face: its normal (-1, -1, -2) / sqrt(6) everywhere,
    // whatever group a made.
    KDuzMesh* b = MeshOf(Nodes()[1]);
    const double unit[] = {-1 / std::sqrt(6.0), -1 / std::sqrt(6.0), -2 / std::sqrt(6.0)};
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(b->GetNormals()[i][k], unit[k], 1e-12);
    }
}

// The mesh built last takes over the storage the file's lists leave for
// its arrays; one built before another cannot. Each kind of group must read
// the same either way: read alone, and followed by a group that sorts after
// it (whose node is then destroyed), the scenes are alike.
TEST_F(ObjReaderTest, LastMeshReadsAsAnEarlierOne) {
    Write("kinds.mtl", "newmtl red\nKd 1 0 0\nmap_Kd red.png\nnewmtl blue\nKd 0 0 1\n");
    std::string grid;
    constexpr int n = 24;
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            grid += "v " + std::to_string(i) + " " + std::to_string((i * j) % 7) + " " + std::to_string(j) + "\n";
            grid += "vt " + std::to_string(i / double(n)) + " " + std::to_string(j / double(n)) + "\n";
            grid += "vn 0 1 " + std::to_string(i % 3) + "\n";
        }
    }
    // The grid's quads, each corner written by `corner` (its 1-based
    // position and its place in the quad).
    auto quads = [](std::string (*corner)(int, int)) {
        std::string faces;
        for (int j = 0; j + 1 < n; ++j) {
            for (int i = 0; i + 1 < n; ++i) {
                const int a = j * n + i + 1;
                const int corners[4] = {a, a + 1, a + n + 1, a + n};
                faces += "f";
                for (int k = 0; k < 4; ++k) faces += " " + corner(corners[k], k);
                faces += "\n";
            }
        }
        return faces;
    };
    auto bare = [](int v, int) { return std::to_string(v); };
    auto byPosition = [](int v, int) { return std::to_string(v) + "/" + std::to_string(v) + "/" + std::to_string(v); };
    auto apart = [](int v, int k) { return std::to_string(v) + "/" + std::to_string(v) + "/" + std::to_string(k + 1); };
    // Every other corner without a uv, every third without a normal.
    auto mixed = [](int v, int k) {
        const std::string uv = (v + k) % 2 == 0 ? std::to_string(v) : "";
        const std::string normal = (v + k) % 3 == 0 ? "" : std::to_string(v);
        return std::to_string(v) + "/" + uv + "/" + normal;
    };
    struct Row {
        const char* name;
        std::string text;
    };
    const Row rows[] = {
        {"bare, smooth", grid + "s 1\n" + quads(bare)},
        {"bare, flat", grid + quads(bare)},
        {"indices by position", grid + quads(byPosition)},
        {"indices apart", grid + quads(apart)},
        {"some corners without uvs or normals, smoothing groups", grid + "s 1\n" + quads(mixed) + "s 2\nf 1 2 3\n"},
        {"materials and textures",
         "mtllib kinds.mtl\n" + grid + "usemtl red\n" + quads(byPosition) + "usemtl blue\nf 1 2 3\nusemtl green\nf 3 2 1\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string dumps[2];
        for (int followed = 0; followed < 2; ++followed) {
            StartAfresh();
            const std::string text = "g body\n" + row.text + (followed == 1 ? "g zzz\nf 1 2 3\n" : "");
            ASSERT_TRUE(Read(text)) << messages;
            if (followed == 1) {
                ASSERT_EQ(Nodes().size(), 2u);
                ASSERT_STREQ(Nodes()[1]->GetName(), "zzz");
                Nodes()[1]->Destroy();
            }
            ASSERT_EQ(Nodes().size(), 1u);
            EXPECT_GT(MeshOf(Nodes()[0])->GetPolygonCount(), 500);
            dumps[followed] = duztest::DumpScene(*scene);
        }
        EXPECT_EQ(duztest::DiffDumps(dumps[1], dumps[0]), "");
    }
}

TEST_F(ObjReaderTest, FacesKeepTheirOrderSizesAndMaterialsAcrossSmoothingSwitches) {
    // Runs of alike faces broken by a material, a corner count and smoothing
    // groups left and taken up again: the mesh lists smoothing group 1's
    // faces, then group 2's, each in file order, every corner on its own face.
    Write("two.mtl", "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n");
    const std::string text =
        "mtllib two.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\n"
        "usemtl red\ns 1\nf 1 2 3\nf 1 3 4\n"
        "s 2\nf 2 5 3\nf 2 3 1\n"
        "s 1\nf 1 2 4\nusemtl blue\nf 2 3 4\nf 1 2 3 4\n"
        "s 2\nf 5 3 2\n";
    ASSERT_TRUE(Read(text));
    KDuzMesh* mesh = MeshOf(Nodes()[0]);
    const int expected[][4] = {{1, 2, 3}, {1, 3, 4}, {1, 2, 4}, {2, 3, 4}, {1, 2, 3, 4},   // s 1
                               {2, 5, 3}, {2, 3, 1}, {5, 3, 2}};                           // s 2
    const int materials[] = {0, 0, 0, 1, 1, 0, 0, 1};
    ASSERT_EQ(mesh->GetPolygonCount(), 8);
    ASSERT_TRUE(mesh->CheckPolygonVertices());
    const int* materialIndices = mesh->GetMaterialIndices();
    ASSERT_NE(materialIndices, nullptr);
    for (int p = 0; p < 8; ++p) {
        SCOPED_TRACE(p);
        const int size = expected[p][3] == 0 ? 3 : 4;
        ASSERT_EQ(mesh->GetPolygonSize(p), size);
        for (int k = 0; k < size; ++k) {
            const KgeTVector& v = mesh->GetControlPoints()[mesh->GetPolygonVertex(p, k)];
            const double x[] = {0, 0, 1, 1, 0, 2};   // by 1-based position
            const double y[] = {0, 0, 0, 1, 1, 0};
            EXPECT_EQ(v[0], x[expected[p][k]]);
            EXPECT_EQ(v[1], y[expected[p][k]]);
        }
        EXPECT_EQ(materialIndices[p], materials[p]);
    }
}

TEST_F(ObjReaderTest, NumbersReadAsTheStandardLibraryReadsThem) {
    // Each spelling as the x of a vertex: short plain decimals take a quicker
    // path than the rest, and every one must give the same double as strtod.
    const char* const spellings[] = {
        "0.1", "-0.5", "0.30000000000000004", "123456.789012345", "-0", "7", "+2.5", "1e-3",
        "9007199254740993", "123456789012345678901", "0.1234567890123456789", "1.", ".5",
        "00012.50", "4.9406564584124654e-324", "1.7976931348623157e308",
        // Runs of eight digits and more, read eight at a time where they can be.
        "12345678", "-87654321.12345678", "98765432.1", "1234567e1", "0.0000000123456789", "3.14159265358979",
        "0.99999999999999", "12345678.9012345", "0.000000000000000000000001", "000000000000000000000000000001",
        // Longer than 19 characters only by their leading zeros.
        "0.000898890200501179", "-0.0000000000000000000001", "0.00000000000000000000123", "00000000000000000000.5",
    };
    // One smoothing group, so that a position is one control point.
    std::string text = "s 1\n";
    for (const char* spelling : spellings) text += std::string("v ") + spelling + " 0 0\n";
    const int count = static_cast<int>(std::size(spellings));
    for (int i = 1; i + 2 <= count; i += 3) {
        text += "f " + std::to_string(i) + " " + std::to_string(i + 1) + " " + std::to_string(i + 2) + "\n";
    }
    text += "f " + std::to_string(count - 2) + " " + std::to_string(count - 1) + " " + std::to_string(count) + "\n";
    ASSERT_TRUE(Read(text));
    KDuzMesh* mesh = MeshOf(Nodes()[0]);
    // Points in the order the faces name them: positions 1 .. count, each once.
    ASSERT_EQ(mesh->GetControlPointsCount(), count);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(spellings[i]);
        const char* spelling = spellings[i][0] == '+' ? spellings[i] + 1 : spellings[i];
        const double expected = std::strtod(spelling, nullptr);
        const double x = mesh->GetControlPoints()[i][0];
        EXPECT_EQ(std::memcmp(&x, &expected, sizeof x), 0) << x << " " << expected;
    }
}

TEST_F(ObjReaderTest, CornerNumbersOfEveryLengthNameTheSamePosition) {
    // Up to 18 digits a corner is read in one pass; longer ones go the
    // general way. Leading zeros keep the number; slashes give the same
    // position in every form.
    struct Case {
        const char* face;
        int polygons;
    };
    const Case cases[] = {
        {"f 1 2 3\n", 1},
        {"f 000000000000000001 2 3\n", 1},     // 18 digits
        {"f 0000000000000000001 2 3\n", 1},    // 19 digits
        {"f 00000000000000000000000001/1 2/1 3/1\n", 1},
        {"f 1//1 2//1 3//1\n", 1},
        {"f 1/1/1 2/1/1 3/1/1\n", 1},
        {"f 1/1/ 2/1/ 3/1/\n", 1},
        {"f 1x 2 3\n", 0},                     // not a corner: the face is dropped
        {"f 0 2 3\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        StartAfresh();
        ASSERT_TRUE(Read(std::string("v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\n") + c.face));
        const auto nodes = Nodes();
        const int polygons = nodes.empty() ? 0 : MeshOf(nodes[0])->GetPolygonCount();
        ASSERT_EQ(polygons, c.polygons);
        if (polygons == 0) continue;
        KDuzMesh* mesh = MeshOf(nodes[0]);
        for (int k = 0; k < 3; ++k) {
            const KgeTVector& v = mesh->GetControlPoints()[mesh->GetPolygonVertex(0, k)];
            EXPECT_EQ(v[0], k == 1 ? 1.0 : 0.0);
            EXPECT_EQ(v[1], k == 2 ? 1.0 : 0.0);
        }
    }
}

TEST_F(ObjReaderTest, MaterialsComeFromTheLibraryBesideTheFile) {
    Write("parts.mtl",
          "newmtl matte\nillum 1\nKd 0.5 0.25 1\nd 0.25\n"
          "newmtl shiny\nKs 1 1 1\nNs 40\nTr 0.25\nmap_Kd  wood grain.png  \n"
          "newmtl matte\nillum 2\n");   // a second definition is not used
    const std::string text =
        "mtllib parts.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\n"
        "usemtl matte\nf 1 2 3\nusemtl shiny\nf 1 3 2\nusemtl matte\nf 2 3 1\n";
    // The working directory is elsewhere, so the library is found beside the OBJ file.
    ASSERT_TRUE(Read(text));
    EXPECT_EQ(messages, "");
    KDuzNode* node = Nodes()[0];
    KDuzMesh* mesh = MeshOf(node);
    EXPECT_EQ(node->GetShadingMode(), 5);
    ASSERT_EQ(mesh->GetMaterialCount(), 2);
    auto* matte = mesh->GetMaterial(0);
    auto* shiny = dynamic_cast<KDuzSurfacePhong*>(mesh->GetMaterial(1));
    EXPECT_STREQ(matte->GetName(), "matte");
    EXPECT_EQ(dynamic_cast<KDuzSurfacePhong*>(matte), nullptr);
    ASSERT_NE(shiny, nullptr);
    const auto* lambert = dynamic_cast<KDuzSurfaceLambert*>(matte);
    // "d" is the opacity, "Tr" the transparency.
    EXPECT_DOUBLE_EQ(KDuzTypedProperty<double>(lambert->GetTransparencyFactor()).Get(), 0.75);
    EXPECT_DOUBLE_EQ(KDuzTypedProperty<double>(shiny->GetTransparencyFactor()).Get(), 0.25);
    EXPECT_DOUBLE_EQ(KDuzTypedProperty<double>(shiny->GetShininessExponent()).Get(), 40.0);
    EXPECT_DOUBLE_EQ(KDuzTypedProperty<duzVectorTemplate3<double>>(lambert->GetDiffuseColor()).Get()[1], 0.25);
    const int* materials = mesh->GetMaterialIndices();
    ASSERT_NE(materials, nullptr);
    EXPECT_EQ(materials[0], 0);
    EXPECT_EQ(materials[1], 1);
    EXPECT_EQ(materials[2], 0);
    // Only the shiny face has a texture: the placeholder takes index 0.
    ASSERT_NE(mesh->GetTexture(1), nullptr);
    EXPECT_STREQ(mesh->GetTexture(0)->GetName(), "_empty_");
    // Named by the library, so taken from its folder.
    EXPECT_EQ(std::string(mesh->GetTexture(1)->GetFileName()), (folder / "wood grain.png").string());
}

// However a "usemtl" line is written, its name is its first word: words
// and comments after it are left, blanks of every kind stand between, a
// line continued names the word on the next line, and a line without a
// name leaves the material as it was. The lines come between faces, where
// most are read in place; a message names the line of its statement.
TEST_F(ObjReaderTest, UsemtlLinesWrittenAnyWayNameTheirFirstWord) {
    Write("two.mtl", "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n");
    struct Case {
        const char* line;
        const char* second;   // the second face's material
    };
    const Case cases[] = {
        {"usemtl red\n", "red"},
        {"usemtl\tred\t\r\n", "red"},
        {"usemtl red blue\n", "red"},
        {"usemtl red # the red one\n", "red"},
        {"usemtl \\\nred\n", "red"},
        {"usemtl red \\\n blue\n", "red"},
        {"usemtl \f red\n", "red"},
        {"usemtl \v\n", "blue"},
        {"usemtl  \n", "blue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        StartAfresh();
        ASSERT_TRUE(Read(std::string("mtllib two.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nusemtl blue\nf 1 2 3\n") + c.line +
                         "f 1 3 2\nusemtl green\nf 2 3 1\n"));
        EXPECT_EQ(messages, "Unable to read material \"green\" in .mtl file" +
                                At(std::string(c.line).find("\\") != std::string::npos ? 10 : 9));
        KDuzMesh* mesh = MeshOf(Nodes()[0]);
        ASSERT_EQ(mesh->GetPolygonCount(), 3);
        const int* materials = mesh->GetMaterialIndices();
        ASSERT_NE(materials, nullptr);
        EXPECT_STREQ(mesh->GetMaterial(materials[0])->GetName(), "blue");
        EXPECT_STREQ(mesh->GetMaterial(materials[1])->GetName(), c.second);
        EXPECT_STREQ(mesh->GetMaterial(materials[2])->GetName(), "green");
    }
}

// Options before the texture's file name are read as the peer reads them:
// each takes its words, the file name is what follows, and scale, offset
// and clamping place the texture.
TEST_F(ObjReaderTest, TextureMapOptionsAreReadAsThePeerReadsThem) {
    const char* const rows[] = {
        "-s 2 2 1 -o 0.5 0 0 -clamp on tex.bmp",
        ("-blendu off -blendv on -bm 0.5 -boost 2 -texres 512 -imfchan r -mm 0 1 -type sphere "
         "-colorspace sRGB -t 0.1 0.1 0 -s 0.25 4 1 tex.bmp"),
        "-o 1 2 3 my tex -s 1 1 1.png",   // blanks and option-like words in the name
        "-clamp off\t-o -0.5 0.25 0 tex.bmp",
        "-s 3 tex.bmp",                     // the option takes the name: no texture
        "-sx tex.bmp",                      // not an option
        "-clamp",                           // a name, not an option
        "tex.bmp -s 2 2 2",
        "wood grain.png",
    };
    for (const char* row : rows) {
        SCOPED_TRACE(row);
        StartAfresh();
        const std::string mtl = std::string("newmtl painted\nKd 1 1 1\nmap_Kd ") + row + "\n";
        Write("maps.mtl", mtl);
        const std::string obj = "mtllib maps.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nusemtl painted\nf 1 2 3\n";
        ASSERT_TRUE(Read(obj)) << messages;

        tinyobj::ObjReaderConfig config;
        tinyobj::ObjReader peer;
        ASSERT_TRUE(peer.ParseFromString(obj, mtl, config)) << peer.Error();
        ASSERT_EQ(peer.GetMaterials().size(), 1u);
        const tinyobj::material_t& expected = peer.GetMaterials()[0];

        KDuzMesh* mesh = MeshOf(Nodes()[0]);
        KDuzTexture* texture = mesh->GetTextureCount() > 0 ? mesh->GetTexture(0) : nullptr;
        if (expected.diffuse_texname.empty()) {
            EXPECT_EQ(texture, nullptr);
            continue;
        }
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(std::string(texture->GetFileName()), (folder / expected.diffuse_texname).string());
        const tinyobj::texture_option_t& placed = expected.diffuse_texopt;
        EXPECT_DOUBLE_EQ(texture->GetScaleU(), placed.scale[0]);
        EXPECT_DOUBLE_EQ(texture->GetScaleV(), placed.scale[1]);
        EXPECT_DOUBLE_EQ(texture->GetTranslationU(), placed.origin_offset[0]);
        EXPECT_DOUBLE_EQ(texture->GetTranslationV(), placed.origin_offset[1]);
        EXPECT_EQ(texture->GetWrapModeU(), placed.clamp ? eWrapClamp : eWrapRepeat);
        EXPECT_EQ(texture->GetWrapModeV(), placed.clamp ? eWrapClamp : eWrapRepeat);
    }
}

// A material named before the library that defines it is read had no
// texture for the faces before the library: the mesh takes the placeholder
// texture for them, also where the faces after the library follow on from
// them in one run. The faces name the material, so all of them take its
// texture once it is known.
TEST_F(ObjReaderTest, MaterialReadLateStillGivesThePlaceholderTexture) {
    Write("late.mtl", "newmtl tex\nKd 1 1 1\nmap_Kd t.png\n");
    ASSERT_TRUE(Read("# faces before the library\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nusemtl tex\n"
                     "f 1 2 3\nf 1 3 4\nmtllib late.mtl\nusemtl tex\nf 2 3 4\nf 1 2 4\n"));
    KDuzMesh* mesh = MeshOf(Nodes()[0]);
    ASSERT_EQ(mesh->GetTextureCount(), 2);
    EXPECT_STREQ(mesh->GetTexture(0)->GetName(), "_empty_");
    EXPECT_STREQ(mesh->GetTexture(1)->GetName(), "tex");
    KDuzLayerElementTexture* textures = mesh->GetLayer(0)->GetTextures();
    ASSERT_NE(textures, nullptr);
    const KTypedArray<int>& indices = textures->GetIndexArray();
    EXPECT_EQ((std::vector<int>(indices.begin(), indices.end())), (std::vector<int>{1, 1, 1, 1}));
}

// Faces switching among many materials, some with textures, each named by
// "usemtl" before its face, first in the library's order, then again in
// another: every face keeps its own material and texture, as the peer reads
// them. One material is named as the reader names its placeholder texture,
// which must not stand in for that material's own.
TEST_F(ObjReaderTest, ManyMaterialsSwitchedPerFaceKeepTheirOwn) {
    constexpr int kMaterials = 300;
    auto nameOf = [](int m) { return m == 7 ? std::string("_empty_") : "paint" + std::to_string(m); };
    std::string mtl;
    for (int m = 0; m < kMaterials; ++m) {
        mtl += "newmtl " + nameOf(m) + "\nKd " + std::to_string(m % 10) + " 0 1\n";
        if (m % 3 == 1) mtl += "map_Kd tex" + std::to_string(m) + ".png\n";
    }
    Write("many.mtl", mtl);
    std::string obj = "mtllib many.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\n";
    std::vector<int> materialOfFace;
    for (int f = 0; f < 2 * kMaterials; ++f) {
        const int m = f < kMaterials ? f : (f * 37) % kMaterials;
        materialOfFace.push_back(m);
        obj += "usemtl " + nameOf(m) + "\nf 1 2 3\n";
    }
    ASSERT_TRUE(Read(obj));
    EXPECT_EQ(messages, "");
    KDuzMesh* mesh = MeshOf(Nodes()[0]);
    ASSERT_EQ(mesh->GetPolygonCount(), 2 * kMaterials);
    EXPECT_EQ(mesh->GetMaterialCount(), kMaterials);
    const int* materials = mesh->GetMaterialIndices();
    KDuzLayerElementTexture* textures = mesh->GetLayer(0)->GetTextures();
    ASSERT_NE(materials, nullptr);
    ASSERT_NE(textures, nullptr);

    tinyobj::ObjReaderConfig config;
    config.triangulate = false;
    tinyobj::ObjReader peer;
    ASSERT_TRUE(peer.ParseFromString(obj, mtl, config)) << peer.Error();
    const auto& peerFaces = peer.GetShapes()[0].mesh.material_ids;
    ASSERT_EQ(peerFaces.size(), materialOfFace.size());
    for (size_t f = 0; f < materialOfFace.size(); ++f) {
        SCOPED_TRACE(f);
        const tinyobj::material_t& expected = peer.GetMaterials()[static_cast<size_t>(peerFaces[f])];
        EXPECT_EQ(std::string(mesh->GetMaterial(materials[f])->GetName()), expected.name);
        KDuzTexture* texture = mesh->GetTexture(textures->GetIndexArray()[static_cast<int>(f)]);
        ASSERT_NE(texture, nullptr);
        const std::string file = texture->GetFileName();
        EXPECT_EQ(file.empty() ? std::string() : std::filesystem::path(file).filename().string(),
                  expected.diffuse_texname);
    }
}

TEST_F(ObjReaderTest, TransparencyIsReadAsThePeerReadsIt) {
    // "d" is the opacity; "Tr" the transparency, used only without "d".
    struct Row {
        const char* name;
        const char* values;
        double transparency;
    };
    const Row rows[] = {
        {"opacity", "d 0.25\n", 0.75},
        {"opaque by transparency", "Tr 0.0000\n", 0.0},
        {"transparency", "Tr 0.25\n", 0.25},
        {"opacity before transparency", "d 0.5\nTr 0.9\n", 0.5},
        {"transparency before opacity", "Tr 0.9\nd 0.5\n", 0.5},
    };
    const std::string obj = "mtllib glass.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nusemtl glass\nf 1 2 3\n";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StartAfresh();
        const std::string mtl = std::string("newmtl glass\nKd 1 1 1\n") + row.values;
        Write("glass.mtl", mtl);
        ASSERT_TRUE(Read(obj)) << messages;
        KDuzMesh* mesh = MeshOf(Nodes()[0]);
        ASSERT_EQ(mesh->GetMaterialCount(), 1);
        const auto* glass = dynamic_cast<KDuzSurfaceLambert*>(mesh->GetMaterial(0));
        ASSERT_NE(glass, nullptr);
        const double ours = KDuzTypedProperty<double>(glass->GetTransparencyFactor()).Get();
        EXPECT_DOUBLE_EQ(ours, row.transparency);

        tinyobj::ObjReaderConfig config;
        tinyobj::ObjReader peer;
        ASSERT_TRUE(peer.ParseFromString(obj, mtl, config)) << peer.Error();
        ASSERT_EQ(peer.GetMaterials().size(), 1u);
        EXPECT_NEAR(1.0 - peer.GetMaterials()[0].dissolve, ours, 1e-6);
    }
}

TEST_F(ObjReaderTest, ByteOrderMarkBeforeTheFirstStatementIsSkipped) {
    const std::string bom = "\xEF\xBB\xBF";
    struct Row {
        const char* name;
        std::string obj;
        std::string mtl;
    };
    const Row rows[] = {
        {"before a vertex", bom + "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n", ""},
        {"before the library", bom + "mtllib marked.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nusemtl red\nf 1 2 3\n",
         "newmtl red\nKd 1 0 0\n"},
        {"in the library", "mtllib marked.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nusemtl red\nf 1 2 3\n",
         bom + "newmtl red\nKd 1 0 0\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StartAfresh();
        if (!row.mtl.empty()) Write("marked.mtl", row.mtl);
        ASSERT_TRUE(Read(row.obj));
        EXPECT_EQ(messages, "");
        ASSERT_EQ(Nodes().size(), 1u);
        KDuzMesh* mesh = MeshOf(Nodes()[0]);
        EXPECT_EQ(mesh->GetPolygonCount(), 1);
        EXPECT_EQ(mesh->GetControlPointsCount(), 3);
        EXPECT_EQ(mesh->GetMaterialCount(), row.mtl.empty() ? 0 : 1);
    }
}

TEST_F(ObjReaderTest, LibraryBesideTheFileWinsOverOneInTheWorkingFolder) {
    // A library of the same name in the working folder must not supply the
    // materials; it is only the fallback when none is beside the file.
    const auto working = folder / "working";
    std::filesystem::create_directories(working);
    std::ofstream(working / "lib.mtl") << "newmtl paint\nKd 0 1 0\n";
    std::ofstream(working / "only.mtl") << "newmtl paint\nKd 0 0 1\n";
    Write("lib.mtl", "newmtl paint\nKd 1 0 0\n");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(working);
    const bool beside = Read("mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nusemtl paint\nf 1 2 3\n", "a.obj");
    const bool fallback = Read("mtllib only.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nusemtl paint\nf 1 2 3\n", "b.obj");
    std::filesystem::current_path(previous);
    ASSERT_TRUE(beside);
    ASSERT_TRUE(fallback);
    const auto nodes = Nodes();
    ASSERT_EQ(nodes.size(), 2u);
    const double expected[2][3] = {{1, 0, 0}, {0, 0, 1}};
    for (int n = 0; n < 2; ++n) {
        const auto* material = dynamic_cast<KDuzSurfaceLambert*>(MeshOf(nodes[n])->GetMaterial(0));
        ASSERT_NE(material, nullptr);
        const auto color = KDuzTypedProperty<duzVectorTemplate3<double>>(material->GetDiffuseColor()).Get();
        for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(color[k], expected[n][k]) << n << " " << k;
    }
}

TEST_F(ObjReaderTest, FileWithoutAnyKnownStatementIsNotAnObjFile) {
    struct Row {
        const char* name;
        std::string text;
        bool result;
    };
    const Row rows[] = {
        // An image renamed .obj: nothing in it is a statement.
        {"bitmap", std::string("BM\x36\x00\x0c\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\nBM junk\n", 24), false},
        {"unknown words only", "hello world\nsolid cube\n", false},
        // Nothing but comments, or nothing at all, is an empty OBJ file.
        {"comments only", "# nothing here\n", true},
        {"empty", "", true},
        {"one known among unknown", "hello\nv 0 0 0\n", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Read(row.text), row.result);
        if (!row.result) {
            EXPECT_EQ(error, KDuzReader::eFileCorrupted);
        }
    }
}

TEST_F(ObjReaderTest, MissingLibrariesAndMaterialsAreReportedNotFatal) {
    const std::string text =
        "mtllib nowhere.mtl /dev/zero\nv 0 0 0\nv 1 0 0\nv 1 1 0\n"
        "usemtl red\nf 1 2 3\nusemtl red\nf 1 3 2\nbogus 1 2\n";
    ASSERT_TRUE(Read(text));
    // Each names the file and the line of its statement; the library
    // message names the libraries it could not open.
    EXPECT_EQ(messages,
              "Unable to load material library \"nowhere.mtl\" \"/dev/zero\"" + At(1) +
              "Unable to read material \"red\" in .mtl file" + At(5) +
              "Unable to read material \"red\" in .mtl file" + At(7) +
              "Object not supported : bogus" + At(9));
    KDuzMesh* mesh = MeshOf(Nodes()[0]);
    EXPECT_EQ(mesh->GetPolygonCount(), 2);
    EXPECT_EQ(mesh->GetMaterialCount(), 0);
}

// Material names are case-sensitive, as the peer reads them: names of a
// library that differ only in case are materials of their own, each with
// its colour, and a spelling no library defines is a missing material (a
// default of its name, where the peer's face has none), not the one of
// another case. The names a library does not define are kept until the
// scene is built, which makes their materials.
TEST_F(ObjReaderTest, MaterialNamesThatDifferOnlyInCaseStayApart) {
    const std::string mtl = "newmtl red\nKd 1 0 0\nnewmtl Red\nKd 0 1 0\nnewmtl Blue\nKd 0 0 1\n"
                            "newmtl BLUE\nKd 0 1 1\n";
    Write("cased.mtl", mtl);
    const std::string obj = "mtllib cased.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\n"
                            "usemtl red\nf 1 2 3\nusemtl Red\nf 1 3 2\nusemtl RED\nf 2 1 3\nusemtl red\nf 2 3 1\n"
                            "usemtl BLUE\nf 3 1 2\nusemtl Blue\nf 3 2 1\nusemtl Grey\nf 1 2 3\nusemtl grey\nf 1 3 2\n";
    ASSERT_TRUE(Read(obj));
    EXPECT_EQ(messages, "Unable to read material \"RED\" in .mtl file" + At(9) +
                            "Unable to read material \"Grey\" in .mtl file" + At(17) +
                            "Unable to read material \"grey\" in .mtl file" + At(19));
    KDuzMesh* mesh = MeshOf(Nodes()[0]);
    ASSERT_EQ(mesh->GetPolygonCount(), 8);
    EXPECT_EQ(mesh->GetMaterialCount(), 7);
    const int* materials = mesh->GetMaterialIndices();
    ASSERT_NE(materials, nullptr);

    tinyobj::ObjReaderConfig config;
    config.triangulate = false;
    tinyobj::ObjReader peer;
    ASSERT_TRUE(peer.ParseFromString(obj, mtl, config)) << peer.Error();
    const auto& peerFaces = peer.GetShapes()[0].mesh.material_ids;
    ASSERT_EQ(peerFaces.size(), 8u);
    const char* missing[] = {"", "", "RED", "", "", "", "Grey", "grey"};
    for (size_t f = 0; f < 8; ++f) {
        SCOPED_TRACE(f);
        const auto* ours = dynamic_cast<const KDuzSurfaceLambert*>(mesh->GetMaterial(materials[f]));
        ASSERT_NE(ours, nullptr);
        if (peerFaces[f] < 0) {
            EXPECT_STREQ(ours->GetName(), missing[f]);
            continue;
        }
        const tinyobj::material_t& expected = peer.GetMaterials()[static_cast<size_t>(peerFaces[f])];
        EXPECT_EQ(std::string(ours->GetName()), expected.name);
        const auto diffuse = KDuzTypedProperty<duzVectorTemplate3<double>>(ours->GetDiffuseColor()).Get();
        for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(diffuse[k], expected.diffuse[k]) << k;
    }
    // Each name is one material, however often it is used.
    EXPECT_EQ(materials[0], materials[3]);
}

// A material that no library defines costs the file only that material:
// the others stay on their faces, as tinyobjloader keeps them, and the
// missing one's faces take a default material of its name (the peer gives
// them none), with a message naming it and its line.
TEST_F(ObjReaderTest, MaterialNoLibraryDefinesLeavesTheOthers) {
    const std::string mtl = "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\nillum 1\n";
    Write("some.mtl", mtl);
    const std::string obj =
        "mtllib some.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\n"
        "usemtl red\nf 1 2 3\nusemtl green\nf 1 3 2\nusemtl blue\nf 2 1 3\nusemtl green\nf 2 3 1\n";
    ASSERT_TRUE(Read(obj));
    EXPECT_EQ(messages, "Unable to read material \"green\" in .mtl file" + At(7) +
                            "Unable to read material \"green\" in .mtl file" + At(11));
    KDuzMesh* mesh = MeshOf(Nodes()[0]);
    ASSERT_EQ(mesh->GetPolygonCount(), 4);
    ASSERT_EQ(mesh->GetMaterialCount(), 3);
    const int* materials = mesh->GetMaterialIndices();
    ASSERT_NE(materials, nullptr);

    tinyobj::ObjReaderConfig config;
    config.triangulate = false;
    tinyobj::ObjReader peer;
    ASSERT_TRUE(peer.ParseFromString(obj, mtl, config)) << peer.Error();
    EXPECT_NE(peer.Warning().find("green"), std::string::npos);
    const auto& peerFaces = peer.GetShapes()[0].mesh.material_ids;
    ASSERT_EQ(peerFaces.size(), 4u);
    const KDuzSurfacePhong* defaults = KDuzSurfacePhong::Create(manager, "defaults");
    ASSERT_NE(defaults, nullptr);
    for (int f = 0; f < 4; ++f) {
        SCOPED_TRACE(f);
        KDuzSurfaceMaterial* ours = mesh->GetMaterial(materials[f]);
        ASSERT_NE(ours, nullptr);
        const auto* lambert = dynamic_cast<KDuzSurfaceLambert*>(ours);
        ASSERT_NE(lambert, nullptr);
        const auto diffuse = KDuzTypedProperty<duzVectorTemplate3<double>>(lambert->GetDiffuseColor()).Get();
        if (peerFaces[static_cast<size_t>(f)] < 0) {
            // The peer's face of no material: ours has the default one of its name.
            EXPECT_EQ(std::string(ours->GetName()), "green");
            EXPECT_NE(dynamic_cast<KDuzSurfacePhong*>(ours), nullptr);
            EXPECT_TRUE(ours->IsEqual(*defaults));
            continue;
        }
        const tinyobj::material_t& expected = peer.GetMaterials()[static_cast<size_t>(peerFaces[static_cast<size_t>(f)])];
        EXPECT_EQ(std::string(ours->GetName()), expected.name);
        for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(diffuse[k], expected.diffuse[k]);
    }
    // Each name is one material, whichever faces use it.
    EXPECT_EQ(materials[1], materials[3]);
}

// Each material name is made into one material, and the scene holds them
// in the order faces first take them, whichever way the file switches
// among them: back to earlier names, a name used before the
// library that defines it is read, a name two libraries define (the first
// definition counts), a texture map given twice in one entry (the last
// counts, and one that names no file leaves none).
TEST_F(ObjReaderTest, EachMaterialIsMadeOnceInTheOrderFirstUsed) {
    struct Row {
        const char* name;
        std::string obj;
        // Each material's name and the red of its diffuse colour, in scene order.
        std::vector<std::pair<std::string, double>> materials;
        std::vector<std::string> faces;      // each face's material
        std::vector<std::string> textures;   // the scene's texture files
        std::string messages;                // the lines before each At()
    };
    Write("first.mtl",
          "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0.25 0 1\nmap_Kd a.png\nmap_Kd b.png\n"
          "newmtl plain\nKd 0.5 0.5 0.5\nmap_Kd c.png\nmap_Kd -s 3 c.png\n");
    Write("second.mtl", "newmtl red\nKd 0 1 0\nnewmtl late\nKd 0.75 1 1\n");
    const std::string points = "v 0 0 0\nv 1 0 0\nv 1 1 0\n";
    const Row rows[] = {
        {"switched back and forth",
         "mtllib first.mtl\n" + points +
             "usemtl blue\nf 1 2 3\nusemtl red\nf 1 3 2\nusemtl blue\nf 2 1 3\n"
             "usemtl plain\nf 2 3 1\nusemtl red\nf 3 1 2\n",
         {{"blue", 0.25}, {"red", 1.0}, {"plain", 0.5}},
         {"blue", "red", "blue", "plain", "red"},
         {"b.png"},
         ""},
        {"used before its library",
         points + "usemtl late\nf 1 2 3\nmtllib first.mtl second.mtl\nusemtl red\nf 1 3 2\n"
                  "usemtl late\nf 2 1 3\nusemtl late\nf 2 3 1\n",
         {{"late", 0.75}, {"red", 1.0}},
         {"late", "red", "late", "late"},
         {},
         "Unable to read material \"late\" in .mtl file" + At(4)},
        {"defined by two libraries",
         "mtllib second.mtl first.mtl\n" + points + "usemtl red\nf 1 2 3\nusemtl blue\nf 1 3 2\n",
         {{"red", 0.0}, {"blue", 0.25}},
         {"red", "blue"},
         {"b.png"},
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StartAfresh();
        ASSERT_TRUE(Read(row.obj));
        EXPECT_EQ(messages, row.messages);
        ASSERT_EQ(scene->GetMaterialCount(), static_cast<int>(row.materials.size()));
        for (int m = 0; m < scene->GetMaterialCount(); ++m) {
            const auto* material = dynamic_cast<KDuzSurfaceLambert*>(scene->GetMaterial(m));
            ASSERT_NE(material, nullptr);
            EXPECT_EQ(material->GetName(), row.materials[static_cast<size_t>(m)].first);
            const auto diffuse = KDuzTypedProperty<duzVectorTemplate3<double>>(material->GetDiffuseColor()).Get();
            EXPECT_DOUBLE_EQ(diffuse[0], row.materials[static_cast<size_t>(m)].second);
        }
        std::vector<std::string> textures;
        for (int t = 0; t < scene->GetTextureCount(); ++t) {
            const auto* texture = dynamic_cast<KDuzTexture*>(scene->GetTexture(t));
            ASSERT_NE(texture, nullptr);
            const std::string file = texture->GetFileName();
            if (!file.empty()) textures.push_back(std::filesystem::path(file).filename().string());
        }
        EXPECT_EQ(textures, row.textures);
        KDuzMesh* mesh = MeshOf(Nodes()[0]);
        const int* indices = mesh->GetMaterialIndices();
        ASSERT_NE(indices, nullptr);
        std::vector<std::string> faces;
        for (int p = 0; p < mesh->GetPolygonCount(); ++p) faces.push_back(mesh->GetMaterial(indices[p])->GetName());
        EXPECT_EQ(faces, row.faces);
    }
}

// Messages and errors name the file and the line, whatever the bytes of
// the file and of its name, in printable text; lines read in place, blank,
// continued and CR LF lines all count.
TEST_F(ObjReaderTest, MessagesSayWhereInPrintableText) {
    struct Row {
        const char* name;
        std::string text;
        bool result;
        std::string messages;   // the lines before each At()
        std::string error;      // after the path, when the read fails
    };
    std::string manyUnknown;
    for (int i = 0; i < 1003; ++i) manyUnknown += "x 1\n";
    std::string manyExpected;
    for (int i = 1; i <= 1000; ++i) manyExpected += "Object not supported : x" + At(i);
    manyExpected += "3 further messages left out (\"" + (folder / "test.obj").string() + "\")\n";
    Write("five.mtl", "# one\n\nnewmtl a\nKd 1 1 1\n\n");
    const Row rows[] = {
        {"binary keyword", std::string("v 0 0 0\n\x01\xFF\xFE junk\n", 17), true,
         "Object not supported : \\x01\\xFF\\xFE" + At(2), ""},
        {"after statements read in place", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nbogus\n", true,
         "Object not supported : bogus" + At(5), ""},
        {"after blank and CR LF lines", "\r\n\r\nv 0 0 0\r\nbogus\r\n", true,
         "Object not supported : bogus" + At(4), ""},
        {"after continued lines", "v 0 0 \\\n0\nbogus \\\n1\nv 1 2\n", false,
         "Object not supported : bogus" + At(3), ": line 5: A vertex has fewer than 3 coordinates"},
        {"after a library", "mtllib five.mtl\nusemtl a\nbogus\n", true, "Object not supported : bogus" + At(3), ""},
        {"binary file", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), false,
         "Object not supported : \\x89PNG" + At(1) +
         "Object not supported : \\x1A" + At(2) + "Object not supported : \\x00\\x00\\x00" + At(3) +
         "Object not supported : IHDR" + At(4), ": line 1: Not an OBJ file: no statement in it is known"},
        {"many unknown statements", manyUnknown + "v 0 0 0\n", true, manyExpected, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StartAfresh();
        EXPECT_EQ(Read(row.text), row.result);
        EXPECT_EQ(messages, row.messages);
        if (!row.result) {
            KDuzReaderObj reader(manager);
            ASSERT_TRUE(reader.FileOpen((folder / "test.obj").c_str()));
            KDuzStreamOptions* options = reader.GetReadOptions(false);
            EXPECT_FALSE(reader.Read(scene, options));
            options->Destroy();
            EXPECT_EQ(reader.GetLastErrorID(), KDuzReader::eFileCorrupted);
            EXPECT_EQ(std::string(reader.GetLastErrorString()),
                      "File is corrupted: \"" + (folder / "test.obj").string() + "\"" + row.error);
        }
    }

    // A file name that is not UTF-8 is shown printable too.
    StartAfresh();
    ASSERT_TRUE(Read("v 0 0 0\nbogus\n", "bad\xFFname.obj"));
    EXPECT_EQ(messages, "Object not supported : bogus (\"" + folder.string() + "/bad\\xFFname.obj\", line 2)\n");
}

TEST_F(ObjReaderTest, RegistryMakesTheReaderForObjFiles) {
    KDuzFormatRegistry* registry = KDuzFormatRegistry::Get();
    ASSERT_NE(registry, nullptr);
    int index = -1;
    for (int i = 0; i < registry->GetReaderCount(); ++i) {
        if (std::string(registry->GetReaderEntry(i)->extension) == "obj") index = i;
    }
    ASSERT_GE(index, 0);
    EXPECT_STREQ(registry->GetReaderEntry(index)->description, "Wavefront OBJ (*.obj)");
    KDuzReader* reader = registry->CreateReader(manager, nullptr, index);
    EXPECT_NE(dynamic_cast<KDuzReaderObj*>(reader), nullptr);
    delete reader;
}

// A group's control points are its corners' distinct (position, uv,
// normal) index triples, as the peer numbers them: two "vt" lines of one
// value are two uvs, and the corners naming them two points. They read as
// one point when keyed by the value of the uv.
TEST_F(ObjReaderTest, PointsAreTheDistinctIndexTriplesOfTheCorners) {
    const std::string positions = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
    // vt 5 and 6 repeat the values of vt 1 and 3.
    const std::string uvs = "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 0 0\nvt 1 1\n";
    const struct {
        const char* name;
        std::string text;
        bool normals;
    } rows[] = {
        {"normals given", positions + uvs + "vn 0 0 1\nf 1/1/1 2/2/1 3/3/1\nf 1/5/1 3/6/1 4/4/1\n", true},
        {"smooth normals made", positions + uvs + "s 1\nf 1/1 2/2 3/3\nf 1/5 3/6 4/4\n", false},
        {"lines named again share points", positions + uvs + "vn 0 0 1\nf 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/4/1\n",
         true},
        {"one line for two positions", positions + uvs + "vn 0 0 1\nf 1/1/1 2/1/1 3/1/1\nf 1/5/1 3/1/1 4/5/1\n", true},
        {"normals of one value", positions + uvs + "vn 0 0 1\nvn 0 0 1\nf 1/1/1 2/2/1 3/3/1\nf 1/1/2 3/3/2 4/4/2\n",
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StartAfresh();
        ASSERT_TRUE(Read(row.text)) << messages;
        tinyobj::ObjReaderConfig config;
        config.triangulate = false;
        tinyobj::ObjReader peer;
        ASSERT_TRUE(peer.ParseFromString(row.text, "", config)) << peer.Error();
        std::set<std::tuple<int, int, int>> triples;
        for (const tinyobj::index_t& i : peer.GetShapes().at(0).mesh.indices) {
            triples.emplace(i.vertex_index, i.texcoord_index, i.normal_index);
        }
        ASSERT_EQ(Nodes().size(), 1u);
        EXPECT_EQ(static_cast<size_t>(MeshOf(Nodes()[0])->GetControlPointsCount()), triples.size());
        EXPECT_EQ(OurFaces(row.normals), PeerFaces(row.text, row.normals));
    }
}

TEST_F(ObjReaderTest, CornersWithoutUvsLeaveTheOtherCornersTheirs) {
    // Group "a" mixes faces with and without uvs (as a whole model written
    // under one group with an untextured part); group "b" has them all.
    // Smoothing shares the generated normals, so keys differ only by uv.
    const std::string text =
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0.5 0.25\nvt 1 0\nvt 1 1\n"
        "s 1\ng a\nf 1/1 2/2 3/3\nf 2 4 3\n"
        "g b\nf 1/3 2/2 3/1\n";
    ASSERT_TRUE(Read(text));
    const auto nodes = Nodes();
    ASSERT_EQ(nodes.size(), 2u);
    KDuzMesh* mixed = MeshOf(nodes[0]);
    KDuzMesh* full = MeshOf(nodes[1]);
    // The textured face keeps its three uvs; the untextured face's corners
    // have none (index -1) and points of their own where a position is met
    // with and without a uv.
    ASSERT_NE(mixed->GetTextureUV(3), nullptr);
    EXPECT_EQ(mixed->GetTextureUVCount(3), 3);
    EXPECT_EQ(mixed->GetControlPointsCount(), 6);
    const double expected[3][2] = {{0.5, 0.25}, {1, 0}, {1, 1}};
    for (int k = 0; k < 3; ++k) {
        const int index = mixed->GetTextureUVIndex(0, k, 3);
        ASSERT_GE(index, 0) << k;
        EXPECT_DOUBLE_EQ(mixed->GetTextureUV(3)[index].mU, expected[k][0]) << k;
        EXPECT_DOUBLE_EQ(mixed->GetTextureUV(3)[index].mV, expected[k][1]) << k;
        EXPECT_EQ(mixed->GetTextureUVIndex(1, k, 3), -1) << k;
    }
    ASSERT_NE(full->GetTextureUV(3), nullptr);
    const KgeUVVector& uv = full->GetTextureUV(3)[full->GetTextureUVIndex(0, 2, 3)];
    EXPECT_DOUBLE_EQ(uv.mU, 0.5);
    EXPECT_DOUBLE_EQ(uv.mV, 0.25);
}

// A rational B-spline surface of degree (1, 2), 2 x 3 control points, u
// fastest in the file. The NURB's U is the file's v, so file point k lands
// at k / 2 + 3 * (k mod 2).
const char kSurface[] =
    "v 0 0 0\nv 1 0 0\nv 0 1 0 2\nv 1 1 0\nv 0 2 1\nv 1 2 1\n"
    "g patch\ncstype rat bspline\ndeg 1 2\n"
    "surf 0 1 0 1 1 2 3 4 5 6\nparm u 0 0 1 1\nparm v 0 0 0 1 1 1\nend\n";

TEST_F(ObjReaderTest, RationalBsplineSurfaceBecomesANurbNode) {
    ASSERT_TRUE(Read(std::string(kSurface) + "g box\nf 1 2 4\n", "surface.obj", true));
    EXPECT_EQ(messages, "");
    // The surface hangs under the scene's root, beside the reference node.
    const auto nodes = Nodes();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_STREQ(nodes[0]->GetName(), "patch");
    EXPECT_STREQ(nodes[1]->GetName(), "surface_root");
    auto* nurb = dynamic_cast<KDuzNurb*>(nodes[0]->GetNodeAttribute());
    ASSERT_NE(nurb, nullptr);
    EXPECT_EQ(nurb->GetUOrder(), 3);
    EXPECT_EQ(nurb->GetVOrder(), 2);
    EXPECT_EQ(nurb->GetUCount(), 3);
    EXPECT_EQ(nurb->GetVCount(), 2);
    EXPECT_EQ(nurb->GetNurbUType(), eNurbOpen);
    EXPECT_EQ(nurb->GetNurbVType(), eNurbOpen);
    ASSERT_EQ(nurb->GetUKnotCount(), 6);
    ASSERT_EQ(nurb->GetVKnotCount(), 4);
    EXPECT_EQ(std::vector<double>(nurb->GetUKnotVector(), nurb->GetUKnotVector() + 6),
              (std::vector<double>{0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(std::vector<double>(nurb->GetVKnotVector(), nurb->GetVKnotVector() + 4),
              (std::vector<double>{0, 0, 1, 1}));
    const int expectedFilePoint[6] = {0, 2, 4, 1, 3, 5};   // NURB index -> file point
    for (int i = 0; i < 6; ++i) {
        const KgeTVector& p = nurb->GetControlPoints()[i];
        const int k = expectedFilePoint[i];
        EXPECT_EQ(p[0], k % 2);
        EXPECT_EQ(p[1], k / 2);
        EXPECT_EQ(p[3], k == 2 ? 2.0 : 1.0);   // the weight of the "v" statement
    }
    EXPECT_EQ(MeshOf(Nodes(nodes[1])[0])->GetPolygonCount(), 1);
}

TEST_F(ObjReaderTest, SurfacesThatCannotBeBuiltAreSkipped) {
    struct Case {
        const char* name;
        const char* from;   // replaced in kSurface
        const char* to;
        const char* message;
    };
    // Said of the line of the "surf" statement.
    const std::string skipped = "Surface skipped: its control points do not fit its degrees and knots" + At(10);
    const char* const kSkipped = skipped.c_str();
    const Case cases[] = {
        {"not rational", "cstype rat bspline", "cstype bspline", ""},
        {"bezier", "cstype rat bspline", "cstype rat bezier", ""},
        {"a point fewer than the knots ask", "1 2 3 4 5 6\n", "1 2 3 4 5\n", kSkipped},
        {"a point that does not exist", "1 2 3 4 5 6\n", "1 2 3 4 5 99\n", kSkipped},
        {"degree 0", "deg 1 2", "deg 0 2", kSkipped},
        {"degree beyond the knots", "deg 1 2", "deg 1 9", kSkipped},
        {"knots out of order", "parm u 0 0 1 1", "parm u 0 1 0 1", kSkipped},
        {"no v knots", "parm v 0 0 0 1 1 1\n", "", kSkipped},
        {"a corner that is not a number", "1 2 3 4 5 6\n", "1 2 3 4 5 x\n", ""},
        {"no parameter range", "surf 0 1 0 1 1 2 3 4 5 6", "surf 0 1 0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartAfresh();
        std::string text = kSurface;
        text.replace(text.find(c.from), std::strlen(c.from), c.to);
        // The block is read past in any case: the face after it is kept.
        ASSERT_TRUE(Read(text + "g box\nf 1 2 4\n"));
        EXPECT_EQ(messages, c.message);
        const auto nodes = Nodes();
        ASSERT_EQ(nodes.size(), 1u);
        EXPECT_STREQ(nodes[0]->GetName(), "box");
    }
}

TEST_F(ObjReaderTest, SurfaceBeforeAnyTypeFailsTheRead) {
    std::string text = kSurface;
    text.replace(text.find("cstype rat bspline\n"), 19, "");
    EXPECT_FALSE(Read(text));
    EXPECT_TRUE(Nodes().empty());
    // A failing read later in the file leaves no surface behind either.
    EXPECT_FALSE(Read(std::string(kSurface) + "v 1 2\n"));
    EXPECT_TRUE(Nodes().empty());
}
