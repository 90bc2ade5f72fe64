// Shared by the DXF reader and writer tests: a manager and folder per test,
// reading and writing through the DXF classes, the ezdxf peer script, and
// the faces of a scene in the peer's canonical text.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "formats/ExportTestSupport.h"
#include "sdk/base/KgeMath.h"
#include "sdk/formats/dxf/KDuzReaderDxf.h"
#include "sdk/formats/dxf/KDuzWriterDxf.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerContainer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/io/KDuzStreamOptionsFormats.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"
#include "support/PythonPeer.h"
#include "support/TestData.h"

namespace dxftest {

using namespace duzsdk;

inline std::string Fmt(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", std::abs(v) < 5e-5 ? 0.0 : v);
    return text;
}

// Corners as "x,y,z;..." rotated to start at the smallest corner text.
inline std::string Canonical(const std::vector<std::array<double, 3>>& corners) {
    std::vector<std::string> texts;
    for (const auto& c : corners) texts.push_back(Fmt(c[0]) + "," + Fmt(c[1]) + "," + Fmt(c[2]));
    const auto first = std::min_element(texts.begin(), texts.end()) - texts.begin();
    std::string out;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ";";
        out += texts[(first + i) % texts.size()];
    }
    return out;
}

// A colour as the diffuse colour the reader gives its number; "none" for 0.
inline std::string ColourText(int n) {
    if (n <= 0 || n > 255) return "none";
    double rgb[3] = {1.0, 1.0, 1.0};
    KDuzReaderDxf::ColorIndexToRgb(n, rgb);
    return Fmt(rgb[0]) + "/" + Fmt(rgb[1]) + "/" + Fmt(rgb[2]);
}

inline std::string MaterialText(const KDuzSurfaceMaterial* material) {
    if (material == nullptr) return "none";
    const KDuzProperty diffuse = material->FindProperty("DiffuseColor");
    duzVectorTemplate3<double> c(0.0, 0.0, 0.0);
    diffuse.GetValue(&c, eValueKindDouble3);
    return Fmt(c[0]) + "/" + Fmt(c[1]) + "/" + Fmt(c[2]);
}

inline KDuzMesh* MeshOf(KDuzNode* node) { return dynamic_cast<KDuzMesh*>(node->GetNodeAttribute()); }

// The material of a polygon through layer 0's element; null without one.
inline KDuzSurfaceMaterial* PolygonMaterial(KDuzMesh* mesh, int polygon) {
    KDuzLayer* layer = mesh->GetLayer(0);
    KDuzLayerElementMaterial* element = layer != nullptr ? layer->GetMaterials() : nullptr;
    if (element == nullptr) return nullptr;
    int index = 0;
    if (element->GetMappingMode() == KDuzLayerElement::eByPolygon) {
        if (polygon >= element->GetIndexArray().Count()) return nullptr;
        index = element->GetIndexArray()[polygon];
    }
    return mesh->GetMaterial(index, 0);
}

// Every polygon of every mesh below the node as "face LAYER COLOUR corners"
// in DXF world coordinates, in the file's corner order (the reader turns
// it round, the writer turns it back). LAYER is the node's name, or "*"
// when not wanted; COLOUR the material's diffuse colour. Sorted. With
// `faceOut`, a node that mirrors its mesh has its corners turned round
// again, as the writer writes them so that its faces face out.
inline std::vector<std::string> SceneFaces(KDuzNode* root, bool withLayer, bool dxfAxes = true, bool faceOut = false) {
    std::vector<std::string> lines;
    std::vector<KDuzNode*> pending{root};
    while (!pending.empty()) {
        KDuzNode* node = pending.back();
        pending.pop_back();
        for (int i = 0; i < node->GetChildCount(); ++i) pending.push_back(node->GetChild(i));
        KDuzMesh* mesh = node == root ? nullptr : MeshOf(node);
        if (mesh == nullptr) continue;
        const KgeMatrix& global = node->GetGlobalTransform();
        const bool turned = faceOut && !KgeMatrixHasNonNegativeDeterminant(global.Data());
        for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
            std::vector<std::array<double, 3>> corners;
            for (int k = mesh->GetPolygonSize(p) - 1; k >= 0; --k) {
                const KgeTVector v = global.TransformPoint(mesh->GetControlPoints()[mesh->GetPolygonVertex(p, k)]);
                if (dxfAxes) corners.push_back({v[0], -v[2], v[1]});
                else corners.push_back({v[0], v[1], v[2]});
            }
            if (turned) std::reverse(corners.begin(), corners.end());
            lines.push_back("face " + std::string(withLayer ? node->GetName() : "*") + " " +
                            MaterialText(PolygonMaterial(mesh, p)) + " " + Canonical(corners));
        }
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The peer's face lines with the colour number as a colour text, and
// optionally without the layer.
inline std::vector<std::string> PeerFaces(const std::vector<std::string>& lines, bool withLayer) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        if (line.rfind("face ", 0) != 0) continue;
        // "face LAYER COLOUR CORNERS": the layer may hold blanks.
        const size_t last = line.rfind(' ');
        const size_t colourAt = line.rfind(' ', last - 1);
        const std::string layer = line.substr(5, colourAt - 5);
        const int colour = std::atoi(line.substr(colourAt + 1, last - colourAt - 1).c_str());
        out.push_back("face " + (withLayer ? layer : std::string("*")) + " " + ColourText(colour) + " " +
                      line.substr(last + 1));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Face lines without their colours: dime draws no colour numbers.
inline std::vector<std::string> WithoutColours(std::vector<std::string> lines) {
    for (std::string& line : lines) {
        const size_t last = line.rfind(' ');
        const size_t colourAt = line.rfind(' ', last - 1);
        line = line.substr(0, colourAt) + " *" + line.substr(last);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The faces of one list that the other lacks, their corners in the same
// turn and each within the tolerance, colours left aside; "" when none.
inline std::string FacesApart(const std::vector<std::string>& a, const std::vector<std::string>& b, double tolerance) {
    using Face = std::vector<std::array<double, 3>>;
    auto parse = [](const std::string& line) {
        Face face;
        std::istringstream corners(line.substr(line.rfind(' ') + 1));
        for (std::string corner; std::getline(corners, corner, ';');) {
            std::array<double, 3> p{};
            std::sscanf(corner.c_str(), "%lf,%lf,%lf", &p[0], &p[1], &p[2]);
            face.push_back(p);
        }
        return face;
    };
    auto same = [tolerance](const Face& x, const Face& y) {
        if (x.size() != y.size()) return false;
        for (size_t shift = 0; shift < y.size(); ++shift) {
            bool all = true;
            for (size_t k = 0; k < x.size() && all; ++k)
                for (int i = 0; i < 3; ++i) all = all && std::abs(x[k][i] - y[(k + shift) % y.size()][i]) <= tolerance;
            if (all) return true;
        }
        return false;
    };
    std::vector<Face> rest;
    for (const std::string& line : b) rest.push_back(parse(line));
    std::string apart;
    for (const std::string& line : a) {
        const Face face = parse(line);
        const auto found = std::find_if(rest.begin(), rest.end(), [&](const Face& other) { return same(face, other); });
        if (found == rest.end()) apart += "only in the first: " + line + "\n";
        else rest.erase(found);
    }
    if (!rest.empty()) apart += std::to_string(rest.size()) + " only in the second\n";
    return apart;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct PairRow {
    int code;
    std::string value;
};

// Group pairs as the text of a file, one code and one value a line.
inline std::string Pairs(std::initializer_list<PairRow> rows, const char* end = "\n") {
    std::string text;
    for (const PairRow& row : rows) text += std::to_string(row.code) + end + row.value + end;
    return text;
}

inline std::string Entities(const std::string& body) {
    return Pairs({{0, "SECTION"}, {2, "ENTITIES"}}) + body + Pairs({{0, "ENDSEC"}, {0, "EOF"}});
}

// A block of the entities, based at the origin, on layer 0.
inline std::string BlockText(const std::string& name, const std::string& body) {
    return Pairs({{0, "BLOCK"}, {8, "0"}, {2, name}, {70, "0"}, {10, "0"}, {20, "0"}, {30, "0"}}) + body +
           Pairs({{0, "ENDBLK"}});
}

// A reference of the block on layer 0, with its placement's pairs.
inline std::string InsertText(const std::string& name, std::initializer_list<PairRow> more = {}) {
    return Pairs({{0, "INSERT"}, {8, "0"}, {2, name}}) + Pairs(more);
}

inline std::string BlocksSection(const std::string& blocks) {
    return Pairs({{0, "SECTION"}, {2, "BLOCKS"}}) + blocks + Pairs({{0, "ENDSEC"}});
}

// A unit square at height z on the layer, of the colour number when not 0.
inline std::string Face(const char* layer, double z, int colour = 0) {
    const std::string zText = std::to_string(z);
    std::string text = Pairs({{0, "3DFACE"}, {8, layer}});
    if (colour != 0) text += Pairs({{62, std::to_string(colour)}});
    return text + Pairs({{10, "0"}, {20, "0"}, {30, zText}, {11, "1"}, {21, "0"}, {31, zText},
                         {12, "1"}, {22, "1"}, {32, zText}, {13, "1"}, {23, "1"}, {33, zText}});
}

// Read options: object derivation (0 by layer, 1 by entity, 2 by block),
// welding, the reference node and the memory limit in MiB (0: the default).
struct ReadSettings {
    int derivation = 0;
    bool weld = false;
    bool referenceNode = false;
    int memoryLimit = 0;
};

class DxfTest : public exporttest::ExportFolderTest {
protected:

    std::string PathOf(const std::string& name) const { return (folder / name).string(); }

    std::string WriteText(const std::string& name, const std::string& text) {
        const std::string path = PathOf(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Reads the file into `into` (the test's scene by default); Read's result.
    bool ReadFile(const std::string& path, ReadSettings settings = {}, KDuzScene* into = nullptr) {
        KDuzReaderDxf reader(manager);
        if (!reader.FileOpen(path.c_str())) return false;
        auto* options = dynamic_cast<KDuzStreamOptionsDxfReader*>(reader.GetReadOptions(false));
        EXPECT_NE(options, nullptr);
        options->Reset();
        options->SetIntOption("OBJECT DERIVATION", settings.derivation);
        options->SetBoolOption("WELD VERTICES", settings.weld);
        options->SetBoolOption("REFERENCENODE", settings.referenceNode);
        if (settings.memoryLimit != 0) {
            EXPECT_TRUE(options->SetIntOption("MEMORY LIMIT", settings.memoryLimit));
        }
        const bool ok = reader.Read(into != nullptr ? into : scene, options);
        error = reader.GetLastErrorID();
        errorText = reader.GetLastErrorString();
        messages = reader.GetMessageText().Buffer();
        EXPECT_TRUE(reader.FileClose());
        options->Destroy();
        return ok;
    }
    bool ReadString(const std::string& text, ReadSettings settings = {}) {
        return ReadFile(WriteText("input.dxf", text), settings);
    }

    // Writes the scene with the DXF writer; Write's result.
    bool WriteFile(KDuzScene* source, const std::string& path, bool triangulate = true, bool deformation = true) {
        KDuzWriterDxf writer(manager);
        if (!writer.FileCreate(path.c_str())) return false;
        auto* options = dynamic_cast<KDuzStreamOptionsDxfWriter*>(writer.GetWriteOptions());
        EXPECT_NE(options, nullptr);
        options->Reset();
        options->SetBoolOption("TRIANGULATE", triangulate);
        options->SetBoolOption("DEFORMATION", deformation);
        const bool ok = writer.Write(source, options);
        EXPECT_TRUE(writer.FileClose());
        options->Destroy();
        return ok;
    }

    std::vector<KDuzNode*> Children(KDuzNode* parent = nullptr) const {
        if (parent == nullptr) parent = scene->GetRootNode();
        std::vector<KDuzNode*> nodes;
        for (int i = 0; i < parent->GetChildCount(); ++i) nodes.push_back(parent->GetChild(i));
        return nodes;
    }

    // Runs the ezdxf peer script with arguments written as for the shell.
    // The script's output; "" when ezdxf is missing (peerSkipped) or the
    // script failed (peerFailed, the failure added): DXF_REQUIRE_PEER then
    // ends the test.
    std::string RunPeer(const std::string& arguments) {
        const std::string script = (duztest::RepositoryFolder() / "tests" / "formats" / "dxf" / "dxf_peer.py").string();
        const duztest::PeerRun run = duztest::RunPythonPeer(script, duztest::ShellWords(arguments));
        peerSkipped = run.code == 77 || run.code == 127;
        if (peerSkipped) return "";
        peerFailed = peerFailed || run.code != 0;
        EXPECT_EQ(run.code, 0) << script << ": " << run.All();
        return run.code == 0 ? run.All() : "";
    }

    int error = -1;
    std::string errorText;
    std::string messages;
    bool peerSkipped = false;
    bool peerFailed = false;
};

// Ends the calling test when the peer failed (its failure already said), so
// that nothing reads the output it did not give; skips it when the peer is
// not installed.
#define DXF_REQUIRE_PEER()                                                              \
    if (peerFailed) return;                                                             \
    if (peerSkipped) GTEST_SKIP() << "python3-ezdxf is not installed: peer check skipped"

}  // namespace dxftest
