/*
 * Writes the mesh nodes of a scene as DXF text. The text is buffered in mOut and sent to the file
 * opened by FileCreate whenever the buffer reaches kFlushSize, and again at FileClose, which the
 * destructor also calls. Write first picks a code page from the node names that are not ASCII. It
 * then emits a HEADER section, a TABLES section with a LAYER record for each node that mMeshes
 * gives a mesh for, an empty BLOCKS section, and an ENTITIES section with one polyface POLYLINE
 * per such node. Both node passes go through ForEachBelow, so layers and entities come in the same
 * parent-first order. FileCreate must come before Write, and the text is complete on disk only
 * after FileClose.
 */
#include "sdk/formats/KDuzWriterDxf.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/PlatformFile.h"
#include "sdk/geometry/KDuzBakeDeformation.h"
#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzDeformer.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerContainer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzShape.h"
#include "sdk/geometry/KDuzSkin.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/io/KDuzSavedNames.h"
#include "sdk/io/KDuzSceneRenamer.h"
#include "sdk/io/KDuzStreamOptionsFormats.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeAttribute.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {

namespace {

// One mebibyte (1,048,576 bytes): Line sends the buffered text out once it holds at least this
// much, so memory stays bounded on large scenes.
constexpr size_t kFlushSize = 1 << 20;
constexpr int kRenameModeDxf = 3;

// a x b for row vectors: a is applied first.
KgeMatrix Multiply(const KgeMatrix& a, const KgeMatrix& b) {
    KgeMatrix out;
    double* o = out.Data();
    const double* x = a.Data();
    const double* y = b.Data();
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            double sum = 0.0;
            // Row r of a times column c of b. For example, element (1,2) of the result is
            // x[4]*y[2] + x[5]*y[6] + x[6]*y[10] + x[7]*y[14].
            for (int k = 0; k < 4; ++k) sum += x[4 * r + k] * y[4 * k + c];
            o[4 * r + c] = sum;
        }
    }
    return out;
}

// Depth-first, parents before children, without recursion: a deep chain
// of nodes cannot exhaust the stack.
template <typename Visit>
void ForEachBelow(KDuzNode* root, Visit visit) {
    // The root itself is never visited, only what lies below it. Children are pushed last-first so
    // the first child is popped first, giving the order of a recursive walk.
    std::vector<std::pair<KDuzNode*, int>> stack;
    for (int i = root->GetChildCount() - 1; i >= 0; --i) stack.emplace_back(root->GetChild(i), 0);
    while (!stack.empty()) {
        KDuzNode* node = stack.back().first;
        stack.pop_back();
        // A null child is skipped, and nothing below it is reached.
        if (node == nullptr) continue;
        visit(node);
        for (int i = node->GetChildCount() - 1; i >= 0; --i) stack.emplace_back(node->GetChild(i), 0);
    }
}

KDuzMesh* MeshOf(KDuzNode* node) {
    KDuzObject* attribute = node->GetNodeAttribute();
    // Null when the node has no attribute or its type is not a mesh; the dynamic_cast then also
    // rejects an object of another class.
    if (attribute == nullptr || KDuzNode::GetAttributeTypeOf(attribute) != KDuzNodeAttribute::eMesh) return nullptr;
    return dynamic_cast<KDuzMesh*>(attribute);
}

// The colour of a mesh node: that of the last material of layer 0.
int NodeColour(const KDuzMesh* mesh) {
    const int count = mesh->GetMaterialCount(0);
    // Zero when layer 0 has no material; with three materials, the one at index 2 decides.
    return count > 0 ? KDuzWriterDxf::MaterialColour(mesh->GetMaterial(count - 1, 0)) : 0;
}

}  // namespace

KDuzWriterDxf::KDuzWriterDxf(KDuzSdkManager* manager) : KDuzWriter(manager), mMeshes(manager) {}

KDuzWriterDxf::~KDuzWriterDxf() { FileClose(); }

bool KDuzWriterDxf::FileCreate(const char* fileName) {
    // Any file still open is flushed and closed first, so one writer can create files one after
    // another.
    FileClose();
    // With a null name, mFile stays null after FileClose and the open-error path below is taken.
    if (fileName != nullptr) mFile = duzplatform::OpenFile(fileName, "w");
    if (mFile == nullptr) {
        mError.SetLastError(eFileNotOpened);
        return false;
    }
    mPath = fileName;
    return true;
}

bool KDuzWriterDxf::FileClose() {
    bool closed = true;
    if (mFile != nullptr) {
        // Pending text goes out before the close; a short write or a failed fclose both make the
        // result false.
        if (!mOut.empty() && std::fwrite(mOut.data(), 1, mOut.size(), mFile) != mOut.size()) closed = false;
        if (std::fclose(mFile) != 0) closed = false;
        // The text is written here, so here is where a full disk shows.
        if (!closed) mError.SetLastError(eOutOfDiskSpace);
    }
    // The state is reset even when no file was open, so a second call just returns true.
    mOut.clear();
    mFile = nullptr;
    mPath = "";
    return closed;
}

KDuzStreamOptions* KDuzWriterDxf::GetWriteOptions() { return KDuzStreamOptionsDxfWriter::Create(mManager, ""); }

bool KDuzWriterDxf::PreprocessScene(KDuzScene* scene) {
    KDuzSceneRenamer renamer(scene);
    renamer.RenameFor(kRenameModeDxf, KDuzRenamingStrategy::eUtf8Names);
    return true;
}

bool KDuzWriterDxf::PostprocessScene(KDuzScene* /*scene*/) { return false; }

// ---- output --------------------------------------------------------------------------

void KDuzWriterDxf::Line(const char* text) {
    mOut += text;
    mOut += '\n';
    // Text goes out in blocks of at least kFlushSize bytes; whatever stays below that is written
    // by FileClose.
    if (mOut.size() >= kFlushSize && mFile != nullptr) {
        std::fwrite(mOut.data(), 1, mOut.size(), mFile);
        mOut.clear();
    }
}

void KDuzWriterDxf::Pair(const char* code, const char* value) {
    // Each DXF item is two lines, the group code and then its value, so callers pass codes already
    // padded as they must appear, such as "  0" or " 10".
    Line(code);
    Line(value);
}

// The text of "   %d", without printf's cost.
void KDuzWriterDxf::IntPair(const char* code, int value) {
    // Digits follow three spaces, and the end bound leaves one byte for the terminator: 42 becomes
    // "   42" and -7 becomes "   -7". Any int fits in 24 bytes.
    char text[24] = "   ";
    *std::to_chars(text + 3, text + sizeof text - 1, value).ptr = '\0';
    Pair(code, text);
}

// The shortest text that reads back as the same double, without exponent
// (readers of old files know none); a value that is no number is written
// as 0, since no reader could take it.
void KDuzWriterDxf::RealPair(const char* code, double value) {
    if (!std::isfinite(value)) value = 0.0;
    // Negative zero compares equal to zero, so this assignment replaces it with positive zero.
    if (value == 0.0) value = 0.0;   // no "-0"
    char text[400];
    // Fixed notation can take over 300 digits for very large or tiny values, so the buffer is
    // large and keeps three bytes back for ".0" and the terminator. Shortest round-trip digits
    // mean 2.5 gives "2.5".
    const auto result = std::to_chars(text, text + sizeof text - 3, value, std::chars_format::fixed);
    char* end = result.ptr;
    // A whole number comes back without a point, so 2.0 gives "2" and becomes "2.0" here.
    if (std::memchr(text, '.', static_cast<size_t>(end - text)) == nullptr) {
        *end++ = '.';
        *end++ = '0';
    }
    *end = '\0';
    Pair(code, text);
}

// A name on one line: line ends in it would break the pairs. Readers take
// the bytes in the code page the header names, so that is what is written.
std::string KDuzWriterDxf::NameOf(const KDuzNode* node) {
    std::string name = node->GetName() != nullptr ? node->GetName() : "";
    for (char& c : name) {
        // "a\nb" is written as "a_b".
        if (c == '\n' || c == '\r') c = '_';
    }
    // The conversion uses the code page chosen at the start of Write.
    return mCodePage.FromUtf8(name);
}

// ---- colours -------------------------------------------------------------------------

int KDuzWriterDxf::RgbToColorIndex(double r, double g, double b) {
    // Comparisons are exact: only these exact channel values pick the fixed numbers below, so a
    // 0.5 grey falls through to the grey ramp.
    auto is = [&](double x, double y, double z) { return r == x && g == y && b == z; };
    if (is(1, 0, 0)) return 1;
    if (is(1, 1, 0)) return 2;
    if (is(0, 1, 0)) return 3;
    if (is(0, 1, 1)) return 4;
    if (is(0, 0, 1)) return 5;
    if (is(1, 0, 1)) return 6;
    if (is(1, 1, 1)) return 7;
    if (is(0.502, 0.502, 0.502)) return 8;
    if (is(0.753, 0.753, 0.753)) return 9;
    if (is(0, 0, 0)) return 250;
    enum { eRed, eGreen, eBlue };
    int maxChannel = eBlue;
    // Ties go to red before green, so (1, 1, 0.5) counts as a red maximum.
    if (g <= r && b <= r) maxChannel = eRed;
    else if (r <= g && b <= g) maxChannel = eGreen;
    int midChannel = 0;
    double max = 0.0, mid = 0.0, min = 0.0;
    if (maxChannel == eRed) {
        // On a tie, the middle channel is the earlier of the two in red, green, blue order.
        midChannel = b > g ? eBlue : eGreen;
        max = r;
        mid = midChannel == eBlue ? b : g;
        min = midChannel == eBlue ? g : b;
    } else if (maxChannel == eGreen) {
        midChannel = b > r ? eBlue : eRed;
        max = g;
        mid = midChannel == eBlue ? b : r;
        min = midChannel == eBlue ? r : b;
    } else {
        midChannel = g > r ? eGreen : eRed;
        max = b;
        mid = midChannel == eGreen ? g : r;
        min = midChannel == eGreen ? r : g;
    }
    // A colour with no positive channel (or no number) has no hue: the
    // darkest grey.
    if (!(max > 0.0) || !std::isfinite(max) || !std::isfinite(mid) || !std::isfinite(min)) return 250;
    // s is 1 for any grey and 0 when one channel is zero.
    const double s = min / max;
    // Nearly grey colours take the numbers 250 to 255 by their mean: (0.5, 0.5, 0.5) has s = 1 and
    // a mean of 0.5, so it gets 251.
    if (s > 0.8) {
        const double a = (r + g + b) / 3.0;
        return a < 0.4 ? 250 : a < 0.53 ? 251 : a < 0.66 ? 252 : a < 0.8 ? 253 : a < 0.93 ? 254 : 255;
    }
    // m lies between s and 1; the tests below cut the span d, from s to 1, at its eighths 1, 3, 5
    // and 7 to choose a hue.
    const double m = mid / max;
    const double d = 1.0 - s;
    // The six (maximum, middle) orders: red-green, red-blue, green-red,
    // green-blue, blue-red, blue-green.
    int order = 0;
    if (maxChannel == eRed) order = midChannel == eGreen ? 0 : 1;
    else if (maxChannel == eGreen) order = midChannel == eRed ? 2 : 3;
    else order = midChannel == eRed ? 4 : 5;
    static const int kBands[3][6] = {
        {40, 220, 60, 120, 200, 140}, {30, 230, 70, 110, 190, 150}, {20, 240, 80, 100, 180, 160}};
    int h = 0;
    // Worked case (0.9, 0.3, 0.1): the maximum is red and the middle is green, with s = 0.111, m =
    // 0.333 and d = 0.889. m passes only s + d/8 = 0.222, so h = kBands[2][0] = 20, and neither
    // step below adds to it.
    if (m > s + 7.0 * d / 8.0) {
        // The three channel codes add up to 3, so this is the channel that is neither maximum nor
        // middle.
        const int minChannel = 3 - maxChannel - midChannel;
        h = minChannel == eBlue ? 50 : minChannel == eRed ? 130 : 210;
    } else if (m > s + 5.0 * d / 8.0) {
        h = kBands[0][order];
    } else if (m > s + 3.0 * d / 8.0) {
        h = kBands[1][order];
    } else if (m > s + d / 8.0) {
        h = kBands[2][order];
    } else {
        h = maxChannel == eRed ? 10 : maxChannel == eGreen ? 90 : 170;
    }
    // Darker colours move to later numbers: max above 0.85 adds nothing, above 0.6 adds 2, and so
    // on up to 8 for max at 0.2 or below.
    if (max <= 0.85) h += max > 0.6 ? 2 : max > 0.4 ? 4 : max > 0.2 ? 6 : 8;
    if (s > 0.2) h += 1;
    return h;
}

int KDuzWriterDxf::MaterialColour(const KDuzSurfaceMaterial* material) {
    if (material == nullptr) return 0;
    // Missing properties leave black and a factor of 1, which maps to 250.
    duzVectorTemplate3<double> colour(0.0, 0.0, 0.0);
    const KDuzProperty diffuse = material->FindProperty("DiffuseColor");
    if (diffuse.IsValid()) diffuse.GetValue(&colour, eValueKindDouble3);
    double factor = 1.0;
    const KDuzProperty factorProperty = material->FindProperty("DiffuseFactor");
    if (factorProperty.IsValid()) factorProperty.GetValue(&factor, eValueKindDouble);
    return RgbToColorIndex(colour[0] * factor, colour[1] * factor, colour[2] * factor);
}

// ---- deformations --------------------------------------------------------------------

KgeMatrix KDuzWriterDxf::ScaleMatrix(const KgeMatrix& matrix, double factor) {
    KgeMatrix out(matrix);
    // All sixteen entries are scaled, translation included.
    for (int i = 0; i < 16; ++i) out.Data()[i] *= factor;
    return out;
}

void KDuzWriterDxf::ApplyShapes(KDuzMesh& mesh, std::vector<KgeTVector>& points) { KDuzBakeShapes(mesh, points); }

KgeMatrix KDuzWriterDxf::ComputeLocalMatrix(const KDuzNode& node) {
    const auto t = node.GetLclTranslation();
    const auto r = node.GetLclRotation();
    const auto s = node.GetLclScaling();
    KgeMatrix m;
    m.SetTRS(KgeTVector(t[0], t[1], t[2], 0.0), KgeTVector(r[0], r[1], r[2], 0.0), KgeTVector(s[0], s[1], s[2], 0.0));
    return m;
}

KgeMatrix KDuzWriterDxf::ComputeGlobalMatrix(const KDuzNode& node) {
    KgeMatrix global = ComputeLocalMatrix(node);
    for (const KDuzNode* parent = node.GetParent(); parent != nullptr; parent = parent->GetParent()) {
        // Each ancestor is multiplied on the right, so with row vectors a point goes through the
        // node's own matrix first, then its parent's, and so on up to the root.
        global = Multiply(global, ComputeLocalMatrix(*parent));
    }
    return global;
}

void KDuzWriterDxf::ApplySkin(KDuzNode& node, KDuzMesh& mesh, std::vector<KgeTVector>& points) {
    // The baking gets the node's rebuilt global matrix, and ComputeGlobalMatrix is passed along as
    // a function pointer.
    KDuzBakeSkin(ComputeGlobalMatrix(node), mesh, points, &ComputeGlobalMatrix);
}

// ---- write ---------------------------------------------------------------------------

bool KDuzWriterDxf::Write(KDuzScene* scene, KDuzStreamOptions* options) {
    mError.ClearError();
    if (scene == nullptr) {
        mError.SetLastError(eStreamOptionsNotSet);
        return false;
    }
    // The renaming is for the file only: the caller's names come back.
    const KDuzSavedNames names(mManager);
    PreprocessScene(scene);
    auto* dxfOptions = dynamic_cast<KDuzStreamOptionsDxfWriter*>(options);
    if (dxfOptions == nullptr) {
        mError.SetLastError(eStreamOptionsNotSet);
        return false;
    }
    if (mFile == nullptr) {
        mError.SetLastError(eFileNotOpened);
        return false;
    }
    // Both switches default to true when the options leave them unset, and they are read again for
    // each Write.
    mTriangulate = dxfOptions->GetBoolOption("TRIANGULATE", true);
    mDeformation = dxfOptions->GetBoolOption("DEFORMATION", true);
    KDuzNode* root = scene->GetRootNode();
    // Without a root both counts are 0, which empties the tables and skips the entities below.
    const int children = root != nullptr ? root->GetChildCount() : 0;
    const int total = root != nullptr ? root->GetChildCount(true) : 0;

    // Names other than ASCII go out in the first ANSI code page that holds
    // them all (readers of this version take no UTF-8); the header says
    // which, also for plain ASCII, since readers assume one when it does not.
    std::vector<std::string> nodeNames;
    if (root != nullptr) {
        ForEachBelow(root, [&nodeNames](KDuzNode* node) {
            const std::string_view name = node->GetName() != nullptr ? node->GetName() : "";
            // A byte with its high bit set marks a name as not ASCII; ASCII names play no part in
            // the choice.
            const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
            if (!ascii) nodeNames.emplace_back(name);
        });
    }
    mCodePage = DxfCodePage::ForNames(nodeNames);
    // Assigning an empty vector frees the collected names before the long write.
    nodeNames = std::vector<std::string>();

    // The sections must keep this order: HEADER, TABLES, BLOCKS, ENTITIES, then EOF.
    Pair("999", "Dizidir Dxf writer for DUZ");
    Pair("  0", "SECTION");
    Pair("  2", "HEADER");
    Pair("  9", "$ACADVER");
    Pair("  1", "AC1008");
    Pair("  9", "$DWGCODEPAGE");
    // This must match mCodePage, since NameOf converts every name with it.
    Pair("  3", mCodePage.Name());
    Pair("  9", "$UCSORG");
    Pair(" 10", "0.0");
    Pair(" 20", "0.0");
    Pair(" 30", "0.0");
    Pair("  9", "$UCSXDIR");
    Pair(" 10", "1.0");
    Pair(" 20", "0.0");
    Pair(" 30", "0.0");
    Pair("  9", "$TILEMODE");
    Pair(" 70", "   1");
    Pair("  9", "$UCSYDIR");
    Pair(" 10", "0.0");
    Pair(" 20", "1.0");
    Pair(" 30", "0.0");
    Pair("  0", "ENDSEC");

    Pair("  0", "SECTION");
    Pair("  2", "TABLES");
    // The TABLES section stays empty when the root has no children.
    if (children > 0) {
        Pair("  0", "TABLE");
        Pair("  2", "LTYPE");
        Pair(" 70", "   1");
        Pair("  0", "LTYPE");
        Pair("  2", "CONTINUOUS");
        Pair(" 70", "   64");
        Pair("  3", "Solid line");
        Pair(" 72", "   65");
        Pair(" 73", "   0");
        Pair(" 40", "0.0");
        Pair("  0", "ENDTAB");
        Pair("  0", "TABLE");
        Pair("  2", "LAYER");
        IntPair(" 70", total);
        ForEachBelow(root, [this](KDuzNode* node) { WriteLayers(node); });
        Pair("  0", "ENDTAB");
    }
    Pair("  0", "ENDSEC");
    Pair("  0", "SECTION");
    Pair("  2", "BLOCKS");
    Pair("  0", "ENDSEC");
    Pair("  0", "SECTION");
    Pair("  2", "ENTITIES");
    if (root != nullptr) ForEachBelow(root, [this](KDuzNode* node) { WriteMeshEntities(node); });
    Pair("  0", "ENDSEC");
    Pair("  0", "EOF");
    // mMeshes is cleared only after both passes, each of which asks it for every node's mesh.
    mMeshes.Clear();
    // Success here means the text was produced; the final write and the close happen in FileClose.
    PostprocessScene(scene);
    return true;
}

void KDuzWriterDxf::WriteLayers(KDuzNode* node) {
    // Triangles are made beside the scene, never in it: nodes sharing a
    // mesh keep it, and the caller's scene stays as it was.
    KDuzMesh* mesh = mMeshes.MeshFor(node, mTriangulate);
    // A node that mMeshes gives no mesh for gets no layer, and WriteMeshEntities skips it the same
    // way.
    if (mesh == nullptr) return;
    const int colour = NodeColour(mesh);
    Pair("  0", "LAYER");
    Pair("  2", NameOf(node).c_str());
    Pair(" 70", "   0");
    // A hidden node's colour is negated, which DXF reads as a layer turned off: colour 5 becomes
    // -5. With colour 0, both cases write 0.
    IntPair(" 62", node->GetVisibility() ? colour : -colour);
    Pair("  6", "CONTINUOUS");
}

void KDuzWriterDxf::WriteMeshEntities(KDuzNode* node) {
    KDuzMesh* mesh = mMeshes.MeshFor(node, mTriangulate);
    if (mesh == nullptr) return;
    // Triangulating a mesh keeps its points, so the node's own mesh (with
    // its shapes and skin in the scene) moves them.
    KDuzMesh* own = MeshOf(node);
    // The node's own mesh moves the points only when it has as many control points as the mesh
    // being written; otherwise the written mesh is its own point source.
    WriteMesh(node, mesh, own != nullptr && own->GetControlPointsCount() == mesh->GetControlPointsCount() ? own : mesh);
}

void KDuzWriterDxf::WriteMesh(KDuzNode* node, KDuzMesh* mesh, KDuzMesh* pointSource) {
    const std::string name = NameOf(node);
    const int colour = NodeColour(mesh);
    const int pointCount = mesh->GetControlPointsCount();
    const KgeTVector* source = mesh->GetControlPoints();
    // With no control point array, the copy is empty.
    std::vector<KgeTVector> points(source, source + (source != nullptr ? pointCount : 0));
    // Deformations are applied to a copy: the scene keeps its own points, so
    // that writing twice does not deform twice.
    if (mDeformation) {
        // Shapes are applied before the skin, so the skin moves the already shaped points.
        if (pointSource->GetShapeCount() > 0) ApplyShapes(*pointSource, points);
        if (pointSource->GetDeformerCountOfType(KDuzDeformer::eSkin) > 0) ApplySkin(*node, *pointSource, points);
    }

    // Polygons with a corner outside the points are left out; larger
    // polygons become a fan of triangles, since a face holds 4 corners at most.
    const int polygonCount = mesh->GetPolygonCount();
    int faceRecords = 0;
    // One flag per polygon; a negative count gives an empty vector and no loop.
    std::vector<char> usable(static_cast<size_t>(std::max(polygonCount, 0)), 0);
    for (int p = 0; p < polygonCount; ++p) {
        const int size = mesh->GetPolygonSize(p);
        if (size < 3) continue;
        bool inside = true;
        for (int k = 0; k < size && inside; ++k) {
            const int v = mesh->GetPolygonVertex(p, k);
            inside = v >= 0 && v < pointCount;
        }
        if (!inside) continue;
        usable[p] = 1;
        // Counted up front because the POLYLINE header states the face count before any face
        // appears: a quad counts 1 and a hexagon counts 4.
        faceRecords += size <= 4 ? 1 : size - 2;
    }

    KDuzLayer* layer = mesh->GetLayer(0);
    KDuzLayerElementMaterial* materials = layer != nullptr ? layer->GetMaterials() : nullptr;
    // Without a material element the mapping is eNone, so neither per-point nor per-polygon
    // colours are written.
    const int mapping = materials != nullptr ? materials->GetMappingMode() : KDuzLayerElement::eNone;
    // The colour of the material an element entry names; -1 without one.
    auto entryColour = [&](int entry) {
        if (materials == nullptr) return -1;
        int index = entry;
        // Direct reference takes the entry itself as the material index; other modes go through
        // the index array, and an entry outside it gives -1.
        if (materials->GetReferenceMode() != KDuzLayerElement::eDirect) {
            const KTypedArray<int>& indices = materials->GetIndexArray();
            if (entry < 0 || entry >= indices.Count()) return -1;
            index = indices[entry];
        }
        const KDuzSurfaceMaterial* material = mesh->GetMaterial(index, 0);
        return material != nullptr ? MaterialColour(material) : -1;
    };

    Pair("  0", "POLYLINE");
    Pair("  8", name.c_str());
    // Code 62 is written only when layer 0 has a material; otherwise the entity carries no colour.
    if (mesh->GetMaterialCount(0) > 0) IntPair(" 62", colour);
    Pair(" 66", "   1");
    Pair(" 10", "0.0");
    Pair(" 20", "0.0");
    Pair(" 30", "0.0");
    // 64 flags a polyface mesh, whose vertex count and face count follow in codes 71 and 72.
    Pair(" 70", "   64");
    IntPair(" 71", pointCount);
    IntPair(" 72", faceRecords);

    // Points are placed with the node's GetGlobalTransform, not with ComputeGlobalMatrix.
    const KgeMatrix& global = node->GetGlobalTransform();
    for (int j = 0; j < pointCount; ++j) {
        Pair("  0", "VERTEX");
        Pair("  8", name.c_str());
        if (mapping == KDuzLayerElement::eByControlPoint) {
            const int pointColour = entryColour(j);
            if (pointColour >= 0) IntPair(" 62", pointColour);
        }
        // Axes are swapped so the scene's y becomes the DXF z: point (1, 2, 3) goes out as 10 = 1,
        // 20 = -3, 30 = 2.
        const KgeTVector p = global.TransformPoint(points[j]);
        RealPair(" 10", p[0]);
        RealPair(" 20", -p[2]);
        RealPair(" 30", p[1]);
        // 192 marks a vertex of a polyface mesh; the face records below use 128.
        Pair(" 70", "   192");
    }

    auto face = [&](int faceColour, bool colourAlways, const int* corners, int count) {
        Pair("  0", "VERTEX");
        Pair("  8", name.c_str());
        // A per-polygon colour of 0 is still written, while the node colour is written only when
        // above 0. A value of -1 writes nothing.
        if (faceColour >= 0 && (colourAlways || faceColour > 0)) IntPair(" 62", faceColour);
        Pair(" 10", "0.0");
        Pair(" 20", "0.0");
        Pair(" 30", "0.0");
        Pair(" 70", "   128");
        static const char* const kCodes[4] = {" 71", " 72", " 73", " 74"};
        char text[24] = " ";
        // Corners go out reversed and one-based: corners {4, 5, 6} give 71 = 7, 72 = 6, 73 = 5.
        for (int k = 0; k < count; ++k) {
            *std::to_chars(text + 1, text + sizeof text - 1, corners[count - 1 - k] + 1).ptr = '\0';
            Pair(kCodes[k], text);
        }
    };
    for (int p = 0; p < polygonCount; ++p) {
        // Polygons are skipped here exactly as in the count above, so the records emitted match
        // faceRecords.
        if (!usable[p]) continue;
        const int size = mesh->GetPolygonSize(p);
        int faceColour = colour;
        bool always = false;
        // Per-polygon materials replace the node colour; a polygon whose entry names no material
        // gets -1 and so no colour.
        if (mapping == KDuzLayerElement::eByPolygon) {
            faceColour = entryColour(p);
            always = true;
        }
        int corners[4];
        if (size <= 4) {
            for (int k = 0; k < size; ++k) corners[k] = mesh->GetPolygonVertex(p, k);
            face(faceColour, always, corners, size);
            continue;
        }
        // A fan from corner 0: a pentagon with corners 0 to 4 gives (0,1,2), (0,2,3) and (0,3,4),
        // all with the polygon's colour.
        for (int r = 0; r + 2 < size; ++r) {
            corners[0] = mesh->GetPolygonVertex(p, 0);
            corners[1] = mesh->GetPolygonVertex(p, r + 1);
            corners[2] = mesh->GetPolygonVertex(p, r + 2);
            face(faceColour, always, corners, 3);
        }
    }
    Pair("  0", "SEQEND");
}

}  // namespace duzsdk
