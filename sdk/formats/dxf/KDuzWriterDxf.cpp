#include "sdk/formats/dxf/KDuzWriterDxf.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/PlatformFile.h"
#include "sdk/base/KgeMath.h"
#include "sdk/geometry/KDuzBakeDeformation.h"
#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzDeformer.h"
#include "sdk/geometry/KDuzGeometryConverter.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerContainer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzShape.h"
#include "sdk/geometry/KDuzSkin.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/io/KDuzNumberText.h"
#include "sdk/io/KDuzSavedNames.h"
#include "sdk/io/KDuzSceneRenamer.h"
#include "sdk/io/KDuzStreamOptionsFormats.h"
#include "sdk/io/KDuzWriteProgress.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeAttribute.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {

namespace {

constexpr int kRenameModeDxf = 3;

// Depth-first, parents before children, without recursion: a deep chain
// of nodes cannot exhaust the stack.
template <typename Visit>
void ForEachBelow(KDuzNode* root, Visit visit) {
    // The path down to the node visited, each with its next child: a child
    // is looked at when its turn comes, nothing listed ahead of it.
    std::vector<std::pair<KDuzNode*, int>> path{{root, 0}};
    while (!path.empty()) {
        auto& [parent, next] = path.back();
        if (next >= parent->GetChildCount()) {
            path.pop_back();
            continue;
        }
        KDuzNode* node = parent->GetChild(next++);
        if (node == nullptr) continue;
        visit(node);
        if (node->GetChildCount() > 0) path.emplace_back(node, 0);
    }
}

bool IsAscii(const char* name) {
    for (; *name != '\0'; ++name)
        if ((*name & 0x80) != 0) return false;
    return true;
}

// What decides whether names reach the file: a node with a mesh (or a
// geometry made one) at or below the root, and a node below the root named
// beyond ASCII. Counts the nodes below the root as ForEachBelow visits
// them, and lists those that may give a mesh with their places in that
// order: the later steps go through the list, not the tree.
struct TreeNames {
    bool meshes = false;
    bool beyondAscii = false;
    int64_t below = 0;
};

TreeNames LookAtTree(KDuzNode* root, std::vector<std::pair<int64_t, KDuzNode*>>& meshNodes) {
    TreeNames found;
    meshNodes.clear();
    found.meshes = KDuzWriteMeshes::MayGiveMesh(root);
    ForEachBelow(root, [&](KDuzNode* node) {
        if (KDuzWriteMeshes::MayGiveMesh(node)) meshNodes.emplace_back(found.below, node);
        ++found.below;
        if (node->GetName() != nullptr && !IsAscii(node->GetName())) found.beyondAscii = true;
    });
    found.meshes = found.meshes || !meshNodes.empty();
    return found;
}

// ASCII case folded, as layer names are compared.
char FoldedChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

uint64_t FoldedHash(const char* text) {
    uint64_t hash = 14695981039346656037ull;
    for (; *text != '\0'; ++text) hash = (hash ^ static_cast<unsigned char>(FoldedChar(*text))) * 1099511628211ull;
    return hash;
}

bool SameFolded(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (FoldedChar(*a) != FoldedChar(*b)) return false;
    return *a == *b;
}

KDuzMesh* MeshOf(KDuzNode* node) {
    KDuzObject* attribute = node->GetNodeAttribute();
    if (attribute == nullptr || KDuzNode::GetAttributeTypeOf(attribute) != KDuzNodeAttribute::eMesh) return nullptr;
    return dynamic_cast<KDuzMesh*>(attribute);
}

}  // namespace

KDuzWriterDxf::KDuzWriterDxf(KDuzSdkManager* manager) : KDuzWriter(manager), mMeshes(manager) {}

KDuzWriterDxf::~KDuzWriterDxf() { FileClose(); }

bool KDuzWriterDxf::FileCreate(const char* fileName) {
    FileClose();
    errno = 0;
    if (fileName != nullptr) mFile = duzplatform::OpenFile(fileName, "w");
    if (mFile == nullptr) {
        if (!SetOutOfMemoryIf(errno, fileName)) mError.SetLastError(eFileNotOpened);
        return false;
    }
    mPath = fileName;
    mOut.Reset(mFile);
    return true;
}

bool KDuzWriterDxf::FileClose() {
    bool closed = true;
    if (mFile != nullptr) {
        int failure = 0;
        closed = mOut.Close(&failure);
        // The text is written here, so here is where a full disk shows (or
        // the C library's memory running out).
        if (!closed && !SetOutOfMemoryIf(failure, mPath.Buffer())) mError.SetLastError(eOutOfDiskSpace);
    }
    mOut.Reset(nullptr);
    mFile = nullptr;
    mPath = "";
    return closed;
}

KDuzStreamOptions* KDuzWriterDxf::GetWriteOptions() {
    // The set is not reset when made; the caller gets the defaults its
    // table lists, as an export without options writes.
    return GuardOptions([&]() -> KDuzStreamOptions* {
        KDuzStreamOptions* options = KDuzStreamOptionsDxfWriter::Create(mManager, "");
        if (options != nullptr) options->Reset();
        return options;
    });
}

bool KDuzWriterDxf::PreprocessScene(KDuzScene* scene) {
    KDuzSceneRenamer renamer(scene);
    // The file holds no camera-switcher node: a caller's node of its name
    // clashes with none.
    if (scene != nullptr) renamer.LeaveOut(scene->GetCameraSwitcherNode());
    renamer.RenameFor(kRenameModeDxf, KDuzRenamingStrategy::eUtf8Names);
    return true;
}

bool KDuzWriterDxf::PostprocessScene(KDuzScene* /*scene*/) { return false; }

// ---- output --------------------------------------------------------------------------

void KDuzWriterDxf::Line(const char* text) {
    mOut.Text(text, std::strlen(text));
    mOut.Char('\n');
}

void KDuzWriterDxf::Pair(const char* code, const char* value) {
    Line(code);
    Line(value);
}

// The text of "   %d", without printf's cost.
void KDuzWriterDxf::IntPair(const char* code, int value) {
    Line(code);
    mOut.Text("   ", 3);
    mOut.Integer(value);
    mOut.Char('\n');
}

// The shortest text that reads back as the same double, without exponent
// (readers of old files know none). No reader takes a value that is not
// finite: it is noted, and the write fails where it is checked.
void KDuzWriterDxf::RealPair(const char* code, double value) {
    Line(code);
    RealLine(value);
}

void KDuzWriterDxf::RealLine(double value) {
    if (!std::isfinite(value)) [[unlikely]] {
        mOut.NoteNotFinite(value);
        value = 0.0;
    }
    if (value == 0.0) value = 0.0;   // no "-0"
    // Whole numbers come without a point, which the value line must have.
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        mOut.Integer(static_cast<long long>(value));
        mOut.Text(".0\n", 3);
        return;
    }
    char text[400];
    char* end = KDuzShortestFixedText(text, sizeof text, value);
    if (std::memchr(text, '.', static_cast<size_t>(end - text)) == nullptr) {
        *end++ = '.';
        *end++ = '0';
    }
    *end++ = '\n';
    mOut.Text(text, static_cast<size_t>(end - text));
}

bool KDuzWriterDxf::RefusedNotFinite(const char* what, const std::string& name) {
    double value = 0.0;
    if (!mOut.TakeNotFinite(&value)) return false;
    RefuseNumber("A DXF file", std::string(what) + " \"" + name + "\"", value);
    return true;
}

// A name on one line: line ends in it would break the pairs. A ":" (kept
// by the renaming as a name-space mark) is no character of a layer name:
// ezdxf refuses a file that has one. Readers take the bytes in the code
// page the header names, so that is what is written.
std::string KDuzWriterDxf::CleanName(const KDuzNode* node) {
    std::string name = node->GetName() != nullptr ? node->GetName() : "";
    for (char& c : name) {
        if (c == '\n' || c == '\r' || c == ':') c = '_';
    }
    return mCodePage.FromUtf8(name);
}

std::string KDuzWriterDxf::NameOf(const KDuzNode* node) {
    const auto changed = mLayerNames.find(node);
    return changed != mLayerNames.end() ? changed->second : CleanName(node);
}

namespace {

// Layer and block names are told apart without regard to ASCII case.
std::string Folded(std::string name) {
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

// The name, or the first of name_1, name_2, ... that is not taken; taken
// then. `next` remembers where each name's numbers go on.
std::string Unique(const std::string& name, std::unordered_set<std::string>& taken,
                   std::unordered_map<std::string, int>& next) {
    if (taken.insert(Folded(name)).second) return name;
    int& number = next[Folded(name)];
    for (;;) {
        const std::string candidate = name + "_" + std::to_string(++number);
        if (taken.insert(Folded(candidate)).second) return candidate;
    }
}

}  // namespace

bool KDuzWriterDxf::LayerNamesApart(KDuzNode* root) {
    // Only the names of the layers written are put in a table; every other
    // node's name is looked for there, in place where cleaning keeps it (an
    // ASCII name without line ends or ":"), a copy of it otherwise.
    struct Entry {
        std::string name;
        const KDuzNode* node = nullptr;
    };
    std::size_t capacity = 16;
    while (capacity < 2 * mMeshNodes.size()) capacity *= 2;
    std::vector<Entry> slots(capacity);
    const std::size_t mask = capacity - 1;
    for (const auto& [place, node] : mMeshNodes) {
        std::string name = CleanName(node);
        if (!mBlocks.empty() && SameFolded(name.c_str(), "0")) return false;
        const std::size_t digits = name.find_last_not_of("0123456789");
        if (digits != std::string::npos && digits + 1 < name.size() && name[digits] == '_') return false;
        for (std::size_t at = FoldedHash(name.c_str()) & mask;; at = (at + 1) & mask) {
            if (slots[at].node == nullptr) {
                slots[at] = Entry{std::move(name), node};
                break;
            }
            if (slots[at].node == node) break;
            if (SameFolded(slots[at].name.c_str(), name.c_str())) return false;
        }
    }
    bool apart = true;
    std::string cleaned;
    ForEachBelow(root, [&](KDuzNode* node) {
        if (!apart) return;
        const char* name = node->GetName() != nullptr ? node->GetName() : "";
        if (!IsAscii(name) || std::strpbrk(name, "\n\r:") != nullptr) {
            cleaned = CleanName(node);
            name = cleaned.c_str();
        }
        for (std::size_t at = FoldedHash(name) & mask; slots[at].node != nullptr; at = (at + 1) & mask) {
            if (slots[at].node != node && SameFolded(slots[at].name.c_str(), name)) {
                apart = false;
                return;
            }
        }
    });
    return apart;
}

void KDuzWriterDxf::PlanLayerNames(KDuzNode* root) {
    mLayerNames.clear();
    // The layers written keep their nodes' clean names where no other node
    // takes them (most trees', and a mesh beside a million null nodes):
    // nothing to plan, and no copy of each name.
    if (LayerNamesApart(root)) return;
    std::unordered_set<std::string> taken;
    std::unordered_map<std::string, int> next;
    // Entities of blocks are on layer "0", which takes its look from the
    // reference: no node's layer may be that one.
    if (!mBlocks.empty()) taken.insert("0");
    ForEachBelow(root, [&](KDuzNode* node) {
        const std::string name = CleanName(node);
        const std::string unique = Unique(name, taken, next);
        if (unique != name) mLayerNames.emplace(node, unique);
    });
}

// ---- colours -------------------------------------------------------------------------

int KDuzWriterDxf::RgbToColorIndex(double r, double g, double b) {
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
    if (g <= r && b <= r) maxChannel = eRed;
    else if (r <= g && b <= g) maxChannel = eGreen;
    int midChannel = 0;
    double max = 0.0, mid = 0.0, min = 0.0;
    if (maxChannel == eRed) {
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
    const double s = min / max;
    if (s > 0.8) {
        const double a = (r + g + b) / 3.0;
        return a < 0.4 ? 250 : a < 0.53 ? 251 : a < 0.66 ? 252 : a < 0.8 ? 253 : a < 0.93 ? 254 : 255;
    }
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
    if (m > s + 7.0 * d / 8.0) {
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
    if (max <= 0.85) h += max > 0.6 ? 2 : max > 0.4 ? 4 : max > 0.2 ? 6 : 8;
    if (s > 0.2) h += 1;
    return h;
}

int KDuzWriterDxf::MaterialColour(const KDuzSurfaceMaterial* material) {
    if (material == nullptr) return 0;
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
    for (int i = 0; i < 16; ++i) out.Data()[i] *= factor;
    return out;
}

void KDuzWriterDxf::ApplyShapes(KDuzMesh& mesh, std::vector<KgeTVector>& points) { KDuzBakeShapes(mesh, points); }

void KDuzWriterDxf::ApplySkin(KDuzNode& node, KDuzMesh& mesh, std::vector<KgeTVector>& points) {
    // Every place as our scene evaluates it, the one the points are then
    // written from among them.
    KDuzBakeSkin(node.GetGlobalTransform(), mesh, points, &KDuzEvaluatedGlobalMatrix);
}

// ---- write ---------------------------------------------------------------------------

bool KDuzWriterDxf::Write(KDuzScene* scene, KDuzStreamOptions* options) {
    const std::string path = mPath.Buffer();
    return GuardWrite(scene, path.c_str(), [&] { return WriteSceneFile(scene, options); });
}

void KDuzWriterDxf::AfterFailedWrite() {
    mNodeObjects.reset();
    mMeshes.Clear();
}

bool KDuzWriterDxf::WriteSceneFile(KDuzScene* scene, KDuzStreamOptions* options) {
    mError.ClearError();
    mNumberRefused = false;
    if (scene == nullptr) {
        mError.SetLastError(eStreamOptionsNotSet);
        return false;
    }
    // Told in blocks and nodes written, and the last check; a caller may
    // stop the write. Begun before the scene is looked at: what the
    // listener destroys from here on stops the write.
    KDuzWriteProgress progress("Writing DXF file", nullptr, mManager);
    // The renaming is for the file only: the caller's names come back. Node
    // names reach the file through the layers and blocks of meshes and
    // through the code page: the names of a scene without a mesh, all in
    // ASCII (which renaming keeps in ASCII), are kept as they are, and
    // nothing but nodes and materials is renamed.
    const TreeNames look = scene->GetRootNode() != nullptr ? LookAtTree(scene->GetRootNode(), mMeshNodes) : TreeNames();
    const bool meshes = look.meshes;
    const bool beyondAscii = look.beyondAscii;
    // Where the names of the nodes with meshes need no renaming (a mesh
    // beside a million null nodes, its name apart already), only they are
    // looked at again; every name goes to the code page when one is beyond
    // ASCII, and then all are renamed.
    std::optional<KDuzSavedNames> names;
    KDuzSceneRenamer renamer(scene);
    renamer.LeaveOut(scene->GetCameraSwitcherNode());
    auto renameAll = [&]() {
        names.reset();
        names.emplace(mManager);
        renamer.RenameFor(kRenameModeDxf, KDuzRenamingStrategy::eUtf8Names, KDuzSceneRenamer::eNodesAndMaterials);
    };
    bool writtenAlone = false;
    if (meshes || beyondAscii) {
        std::vector<KDuzNode*> meshNodes;
        meshNodes.reserve(mMeshNodes.size());
        for (const auto& [place, node] : mMeshNodes) meshNodes.push_back(node);
        std::vector<KDuzObject*> written;
        writtenAlone = !beyondAscii &&
                       renamer.WrittenNamesKept(kRenameModeDxf, KDuzRenamingStrategy::eUtf8Names, meshNodes, written);
        if (writtenAlone) {
            names.emplace(mManager, written);
            KDuzSceneRenamer::KeepNames(kRenameModeDxf, written);
        } else {
            renameAll();
        }
    }
    auto* dxfOptions = dynamic_cast<KDuzStreamOptionsDxfWriter*>(options);
    if (dxfOptions == nullptr) {
        mError.SetLastError(eStreamOptionsNotSet);
        return false;
    }
    if (mFile == nullptr) {
        mError.SetLastError(eFileNotOpened);
        return false;
    }
    mTriangulate = dxfOptions->GetBoolOption("TRIANGULATE", true);
    mDeformation = dxfOptions->GetBoolOption("DEFORMATION", true);
    KDuzNode* root = scene->GetRootNode();
    const int children = root != nullptr ? root->GetChildCount() : 0;
    // The nodes below the root, as the look at the tree counted them.
    const int total = static_cast<int>(look.below);

    // Names other than ASCII go out in the first ANSI code page that holds
    // them all (readers of this version take no UTF-8); the header says
    // which, also for plain ASCII, since readers assume one when it does not.
    std::vector<std::string> nodeNames;
    if (root != nullptr && beyondAscii) {
        ForEachBelow(root, [&nodeNames](KDuzNode* node) {
            const char* name = node->GetName() != nullptr ? node->GetName() : "";
            if (!IsAscii(name)) nodeNames.emplace_back(name);
        });
    }
    mCodePage = DxfCodePage::ForNames(nodeNames);
    nodeNames = std::vector<std::string>();
    mNodeObjects = std::make_unique<KDuzNodeLayerObjects>(scene);
    // Layers, blocks and their names are those of meshes: none without one.
    if (root != nullptr && meshes) {
        PlanReferences();
        // A layer the plan numbers takes its number among every node's name
        // as the whole renaming gives it (which keeps the names of the nodes
        // with meshes, and so their blocks').
        if (writtenAlone && !LayerNamesApart(root)) renameAll();
        PlanLayerNames(root);
    }
    progress.SetTotal(static_cast<int64_t>(mBlocks.size()) + total + 1);
    mCanceled = progress.Canceled();
    auto advance = [this, &progress]() {
        if (!mCanceled && !progress.Advance(1)) mCanceled = true;
        return !mCanceled;
    };

    Pair("999", kDxfWriterComment);
    Pair("  0", "SECTION");
    Pair("  2", "HEADER");
    Pair("  9", "$ACADVER");
    Pair("  1", "AC1008");
    Pair("  9", "$DWGCODEPAGE");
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
        // Only a node that may give a mesh writes a layer.
        if (!mCanceled)
            for (const auto& [place, node] : mMeshNodes) WriteLayers(node);
        Pair("  0", "ENDTAB");
    }
    Pair("  0", "ENDSEC");
    Pair("  0", "SECTION");
    Pair("  2", "BLOCKS");
    WriteBlocks(advance);
    Pair("  0", "ENDSEC");
    Pair("  0", "SECTION");
    Pair("  2", "ENTITIES");
    // Progress moves on by each node below the root; only a node that may
    // give a mesh writes an entity.
    auto meshNode = mMeshNodes.begin();
    for (int64_t place = 0; place < look.below; ++place) {
        const bool goOn = advance();
        if (meshNode == mMeshNodes.end() || meshNode->first != place) continue;
        if (goOn) WriteMeshEntities(meshNode->second);
        ++meshNode;
    }
    Pair("  0", "ENDSEC");
    Pair("  0", "EOF");
    // Each entity checks its own numbers; this finds any other.
    double notFinite = 0.0;
    if (mOut.TakeNotFinite(&notFinite)) RefuseNumber("A DXF file", "a number of the scene", notFinite);
    mMeshes.Clear();
    mNodeObjects.reset();
    mBlocks.clear();
    mReferences.clear();
    mLayerNames.clear();
    mMeshNodes = std::vector<std::pair<int64_t, KDuzNode*>>();
    PostprocessScene(scene);
    if (!mNumberRefused && !mCanceled) {
        progress.Advance(1);
        mCanceled = !progress.Succeeded();
    }
    if (mCanceled && !mNumberRefused) mError.SetLastErrorWithText(eUnidentifiedError, progress.CanceledText());
    return !mNumberRefused && !mCanceled;
}

// ---- meshes --------------------------------------------------------------------------

// The faces of a mesh as the file has them: its polygons, or the triangles
// a triangulation of it gives (that of KDuzPolygonTriangulator, as the
// geometry converter makes it, over each polygon of three or more corners
// that lies in the corner array), walked without making a triangle mesh.
class DxfFaces {
public:
    DxfFaces(const KDuzMesh& mesh, bool triangles, KDuzPolygonTriangulator& triangulator)
        : mPolygons(mesh.GetPolygonArray().Data()),
          mPolygonCount(mesh.GetPolygonArray().Count()),
          mCorners(mesh.GetPolygonVertexArray().Data()),
          mCornerCount(mesh.GetPolygonVertexArray().Count()),
          mPoints(mesh.GetControlPoints()),
          mPointCount(mesh.GetControlPointsCount()),
          mTriangles(triangles),
          mTriangulator(triangulator) {
        if (!triangles) return;
        for (int p = 0; p < mPolygonCount; ++p)
            if (Splits(mPolygons[p])) mTriangleCount += mPolygons[p].mSize - 2;
    }

    // A triangulation of more than INT_MAX corners is not made.
    bool Made() const { return !mTriangles || mTriangleCount * 3 <= INT_MAX; }
    bool Triangles() const { return mTriangles; }
    long long TriangleCount() const { return mTriangleCount; }

    // visit(corners, count, polygon) for each face in order; a corner
    // outside the corner array is -1.
    template <class Visit>
    void ForEach(Visit visit) const {
        Scratch scratch;
        for (int p = 0; p < mPolygonCount; ++p) FacesOf(p, scratch, visit);
    }

    // The records of the faces ForEach visits that `keep(corners, count)`
    // keeps, a face of more than four corners making count - 2 of them.
    // A polygon to be triangulated that is kept whole is counted without
    // being triangulated: its size - 2 triangles take only its corners, so
    // each is kept as well.
    template <class Keep>
    long long RecordCount(Keep keep) const {
        long long records = 0;
        auto count = [&records, &keep](const int* corners, int size, int) {
            if (keep(corners, size)) records += size <= 4 ? 1 : size - 2;
        };
        Scratch scratch;
        for (int p = 0; p < mPolygonCount; ++p) {
            const KDuzMeshPolygon& polygon = mPolygons[p];
            if (mTriangles && Splits(polygon) && keep(mCorners + polygon.mStart, polygon.mSize))
                records += polygon.mSize - 2;
            else
                FacesOf(p, scratch, count);
        }
        return records;
    }

    // Where the last face's last corner comes from in the corner array,
    // and the polygon it comes from; -1 when there is no face.
    int LastTriangleCorner() const {
        for (int p = mPolygonCount - 1; p >= 0; --p) {
            const KDuzMeshPolygon& polygon = mPolygons[p];
            if (!Splits(polygon)) continue;
            std::vector<int> pattern(static_cast<size_t>(3 * (polygon.mSize - 2)));
            mTriangulator.Triangulate(mPoints, mPointCount, mCorners + polygon.mStart, polygon.mSize, pattern.data());
            return polygon.mStart + pattern.back();
        }
        return -1;
    }
    int LastTrianglePolygon() const {
        for (int p = mPolygonCount - 1; p >= 0; --p)
            if (Splits(mPolygons[p])) return p;
        return -1;
    }

private:
    // Room for the corners of a face and the pattern of a triangulation,
    // kept from polygon to polygon.
    struct Scratch {
        std::vector<int> corners;
        std::vector<int> pattern;
    };

    template <class Visit>
    void FacesOf(int p, Scratch& scratch, Visit& visit) const {
        const KDuzMeshPolygon& polygon = mPolygons[p];
        if (!mTriangles) {
            scratch.corners.resize(static_cast<size_t>(std::max(polygon.mSize, 0)));
            for (int k = 0; k < polygon.mSize; ++k) scratch.corners[k] = CornerOf(polygon, k);
            visit(scratch.corners.data(), polygon.mSize, p);
            return;
        }
        if (!Splits(polygon)) return;
        const int* at = mCorners + polygon.mStart;
        std::vector<int>& pattern = scratch.pattern;
        pattern.resize(static_cast<size_t>(3 * (polygon.mSize - 2)));
        mTriangulator.Triangulate(mPoints, mPointCount, at, polygon.mSize, pattern.data());
        for (size_t k = 0; k < pattern.size(); k += 3) {
            const int triangle[3] = {at[pattern[k]], at[pattern[k + 1]], at[pattern[k + 2]]};
            visit(triangle, 3, p);
        }
    }

    bool Splits(const KDuzMeshPolygon& polygon) const {
        return polygon.mSize >= 3 && polygon.mStart >= 0 &&
               static_cast<long long>(polygon.mStart) + polygon.mSize <= mCornerCount;
    }
    int CornerOf(const KDuzMeshPolygon& polygon, int k) const {
        const long long at = static_cast<long long>(polygon.mStart) + k;
        return at >= 0 && at < mCornerCount ? mCorners[at] : -1;
    }

    const KDuzMeshPolygon* mPolygons;
    int mPolygonCount;
    const int* mCorners;
    long long mCornerCount;
    const KgeTVector* mPoints;
    int mPointCount;
    bool mTriangles;
    KDuzPolygonTriangulator& mTriangulator;
    long long mTriangleCount = 0;
};

namespace {

// The materials of the faces and points written, as the mesh written has
// them: the mesh itself, or the triangle mesh a triangulation makes of it.
// That mesh is made beside the scene, so it belongs to no node and finds
// no material through a node's connections; its elements by polygon and
// by polygon vertex follow its triangles and their corners, an element
// with values of its own (direct) taking the values of the polygon or
// corner each comes from, one with indices taking the indices. A material
// is the one the node shows (its own, over a mesh it shares).
class DxfMaterials {
public:
    DxfMaterials(const KDuzMesh& mesh, const DxfFaces& faces, const KDuzNodeLayerObjects::Entries& shown)
        : mShown(shown), mTriangles(faces.Triangles()) {
        const KDuzLayer* layer = mesh.GetLayer(0);
        mElement = layer != nullptr ? layer->GetMaterials() : nullptr;
        if (mElement == nullptr) return;
        mMapping = mElement->GetMappingMode();
        mReference = mElement->GetReferenceMode();
        if (!mTriangles) {
            LastListed();
            WholeMesh();
            return;
        }
        mFollows = mMapping == KDuzLayerElement::eByPolygon || mMapping == KDuzLayerElement::eByPolygonVertex;
        mFollowing = mMapping == KDuzLayerElement::eByPolygon ? faces.TriangleCount() : 3 * faces.TriangleCount();
        if (mReference == KDuzLayerElement::eIndex) return;
        const auto& direct = mElement->GetDirectArray();
        if (mReference == KDuzLayerElement::eDirect && mFollows) {
            mCount = static_cast<int>(mFollowing);
            if (mCount > 0) {
                const int source = mMapping == KDuzLayerElement::eByPolygon ? faces.LastTrianglePolygon()
                                                                             : faces.LastTriangleCorner();
                mLast = direct.IsValidIndex(source) ? shown.Material(source) : nullptr;
            }
            return;
        }
        LastListed();
        WholeMesh();
    }

    int Mapping() const { return mElement != nullptr ? mMapping : KDuzLayerElement::eNone; }
    int Count() const { return mCount; }
    // The colour of the mesh: that of its last material; 0 without one.
    int NodeColour() const { return mCount > 0 ? KDuzWriterDxf::MaterialColour(mLast) : 0; }

    // The colour of the material at an element position (a control point,
    // or a face and the polygon it comes from); -1 when there is none.
    int EntryColour(long long position, int source) const {
        if (mElement == nullptr) return -1;
        const bool follows = mTriangles && mFollows;
        long long index = position;
        if (mReference != KDuzLayerElement::eDirect) {
            const KTypedArray<int>& indices = mElement->GetIndexArray();
            if (follows) {
                if (position < 0 || position >= mFollowing) return -1;
                index = source >= 0 && source < indices.Count() ? indices[source] : -1;
            } else {
                if (position < 0 || position >= indices.Count()) return -1;
                index = indices[static_cast<int>(position)];
            }
        }
        const KDuzSurfaceMaterial* material = nullptr;
        const auto& direct = mElement->GetDirectArray();
        if (!mTriangles) {
            material = index >= INT_MIN && index <= INT_MAX ? mShown.Material(static_cast<int>(index)) : nullptr;
        } else if (mReference == KDuzLayerElement::eIndex) {
            material = nullptr;
        } else if (mReference == KDuzLayerElement::eDirect && follows) {
            material = index >= 0 && index < mFollowing && direct.IsValidIndex(source) ? mShown.Material(source)
                                                                                      : nullptr;
        } else {
            // An index that keeps a place shows what the node lists there.
            material = index >= INT_MIN && index < direct.Count() ? mShown.Material(static_cast<int>(index)) : nullptr;
        }
        return material != nullptr ? KDuzWriterDxf::MaterialColour(material) : -1;
    }

private:
    // The count and the last of the materials the node shows: the mesh's
    // (its own where it lists them), then those it lists in the places
    // polygons keep.
    void LastListed() {
        mCount = mShown.ListCount();
        if (mCount > 0) mLast = static_cast<const KDuzSurfaceMaterial*>(mShown.Listed(mCount - 1));
    }

    // A mesh of one material for all its faces has the colour of the one
    // its element names (the first, as AddMaterial maps a mesh), not of the
    // last listed; none where the index leads nowhere.
    void WholeMesh() {
        if (mMapping != KDuzLayerElement::eAllSame || mCount <= 0) return;
        const KTypedArray<int>& indices = mElement->GetIndexArray();
        const int entry = mReference == KDuzLayerElement::eDirect ? 0
                          : indices.Count() > 0                   ? indices[0]
                                                                  : mElement->GetDirectArray().Count() - 1;
        mLast = mShown.Material(entry);
    }

    const KDuzNodeLayerObjects::Entries& mShown;
    bool mTriangles;
    const KDuzLayerElementMaterial* mElement = nullptr;
    int mMapping = KDuzLayerElement::eNone;
    int mReference = KDuzLayerElement::eDirect;
    bool mFollows = false;          // the element follows the triangles
    long long mFollowing = 0;       // its entries then
    int mCount = 0;                 // the material count of layer 0
    const KDuzSurfaceMaterial* mLast = nullptr;
};

}  // namespace

// The mesh a node is written with: its own (faces triangulated on the way
// when the option asks), or the triangles made of its patch or NURBS.
KDuzMesh* KDuzWriterDxf::MeshToWrite(KDuzNode* node, bool* triangulate) {
    KDuzMesh* own = MeshOf(node);
    *triangulate = own != nullptr && mTriangulate;
    return own != nullptr ? own : mMeshes.MeshFor(node, false);
}

// A mesh that several nodes share is written once, as a block, and each of
// its nodes as a reference to it, where the reference can place it as the
// node's transform does (not where a transform shears it) and where the
// points do not move with the node (a skin or shapes applied).
void KDuzWriterDxf::PlanReferences() {
    mBlocks.clear();
    mReferences.clear();
    std::unordered_map<const KDuzMesh*, int> uses;
    for (const auto& [place, node] : mMeshNodes) {
        if (const KDuzMesh* mesh = MeshOf(node)) ++uses[mesh];
    }
    // Each mesh's blocks as written (1-based; 0 none yet), as it is and
    // mirrored, by the colours of the nodes' own materials ("" for the
    // mesh's).
    std::unordered_map<const KDuzMesh*, std::unordered_map<std::string, std::array<size_t, 2>>> blockOf;
    std::unordered_set<std::string> taken;
    std::unordered_map<std::string, int> next;
    std::string colours;
    auto plan = [&](KDuzNode* node) {
        KDuzMesh* mesh = MeshOf(node);
        if (mesh == nullptr || uses[mesh] < 2) return;
        if (mDeformation && (mesh->GetShapeCount() > 0 || mesh->GetDeformerCountOfType(KDuzDeformer::eSkin) > 0)) return;
        DxfPlacement placement;
        if (!placement.FromSdkMatrix(node->GetGlobalTransform())) return;
        const bool mirrored = placement.scale[0] < 0.0;
        // A block holds its faces' colours: nodes that show materials of
        // their own share a block with the nodes of the same colours.
        colours.clear();
        // What it lists in the places polygons keep counts, with the place.
        const KDuzNodeLayerObjects::Entries shown = mNodeObjects->Materials(node, mesh, 0);
        if (shown.Own()) {
            for (int m = 0; m < shown.ListCount(); ++m) {
                if (const int place = shown.ListedPlace(m); place >= 0) colours += '@' + std::to_string(place) + ':';
                colours += std::to_string(MaterialColour(static_cast<KDuzSurfaceMaterial*>(shown.Listed(m)))) + ' ';
            }
        }
        size_t& slot = blockOf[mesh][colours][mirrored ? 1 : 0];
        if (slot == 0) {
            // Named after its first node, as a reader names that node again
            // (the mirrored block too: a mark in its name would grow by one
            // at each read and write).
            std::string name = CleanName(node);
            if (name.empty()) name = "Mesh";
            mBlocks.push_back(SharedBlock{mesh, mirrored, Unique(name, taken, next), node});
            slot = mBlocks.size();
        }
        mReferences.emplace(node, static_cast<uint32_t>(slot - 1));
    };
    for (const auto& [place, node] : mMeshNodes) plan(node);
}

void KDuzWriterDxf::WriteBlocks(const std::function<bool()>& advance) {
    for (const SharedBlock& block : mBlocks) {
        if (!advance()) return;
        Pair("  0", "BLOCK");
        Pair("  8", "0");
        Pair("  2", block.name.c_str());
        Pair(" 70", "   0");
        Pair(" 10", "0.0");
        Pair(" 20", "0.0");
        Pair(" 30", "0.0");
        Pair("  3", block.name.c_str());
        const DxfFaces faces(*block.mesh, mTriangulate, mTriangulator);
        if (faces.Made())
            WriteMesh("0", *block.mesh, faces, nullptr, block.mesh, block.mirrored,
                      mNodeObjects->Materials(block.shows, block.mesh, 0));
        Pair("  0", "ENDBLK");
        Pair("  8", "0");
        if (RefusedNotFinite("a point of block", block.name)) return;
    }
}

void KDuzWriterDxf::WriteInsert(const std::string& layer, const std::string& block, const DxfPlacement& placement) {
    Pair("  0", "INSERT");
    Pair("  8", layer.c_str());
    Pair("  2", block.c_str());
    RealPair(" 10", placement.insertion[0]);
    RealPair(" 20", placement.insertion[1]);
    RealPair(" 30", placement.insertion[2]);
    static const char* const kScaleCodes[3] = {" 41", " 42", " 43"};
    for (int k = 0; k < 3; ++k) {
        if (placement.scale[k] != 1.0) RealPair(kScaleCodes[k], placement.scale[k]);
    }
    if (placement.rotation != 0.0) RealPair(" 50", placement.rotation);
    if (placement.Extruded()) {
        RealPair("210", placement.extrusion[0]);
        RealPair("220", placement.extrusion[1]);
        RealPair("230", placement.extrusion[2]);
    }
}

void KDuzWriterDxf::WriteLayers(KDuzNode* node) {
    // Triangles are never made into a mesh, in the scene or beside it: the
    // faces are walked as a triangulation would make them.
    bool triangulate = false;
    KDuzMesh* mesh = MeshToWrite(node, &triangulate);
    if (mesh == nullptr) return;
    const DxfFaces faces(*mesh, triangulate, mTriangulator);
    if (!faces.Made()) return;
    const KDuzNodeLayerObjects::Entries shown = mNodeObjects->Materials(node, mesh, 0);
    const int colour = DxfMaterials(*mesh, faces, shown).NodeColour();
    Pair("  0", "LAYER");
    Pair("  2", NameOf(node).c_str());
    Pair(" 70", "   0");
    IntPair(" 62", node->GetVisibility() ? colour : -colour);
    Pair("  6", "CONTINUOUS");
}

void KDuzWriterDxf::WriteMeshEntities(KDuzNode* node) {
    if (mNumberRefused) return;
    if (const auto reference = mReferences.find(node); reference != mReferences.end()) {
        DxfPlacement placement;
        placement.FromSdkMatrix(node->GetGlobalTransform());
        const std::string layer = NameOf(node);
        WriteInsert(layer, mBlocks[reference->second].name, placement);
        RefusedNotFinite("the placement of node", layer);
        return;
    }
    bool triangulate = false;
    KDuzMesh* mesh = MeshToWrite(node, &triangulate);
    if (mesh == nullptr) return;
    const DxfFaces faces(*mesh, triangulate, mTriangulator);
    if (!faces.Made()) return;
    // The node's own mesh (with its shapes and skin in the scene) moves the
    // points when they are its points.
    KDuzMesh* own = MeshOf(node);
    // A node that mirrors its mesh turns its faces inside out when its
    // points are placed: their corners are turned round to face out again.
    const bool mirrored = !KgeMatrixHasNonNegativeDeterminant(node->GetGlobalTransform().Data());
    const std::string layer = NameOf(node);
    WriteMesh(layer, *mesh, faces, node,
              own != nullptr && own->GetControlPointsCount() == mesh->GetControlPointsCount() ? own : mesh, mirrored,
              mNodeObjects->Materials(node, mesh, 0));
    RefusedNotFinite("a point of node", layer);
}

void KDuzWriterDxf::WriteMesh(const std::string& name, KDuzMesh& mesh, const DxfFaces& faces, KDuzNode* node,
                              KDuzMesh* pointSource, bool reversed, const KDuzNodeLayerObjects::Entries& shown) {
    const DxfMaterials materials(mesh, faces, shown);
    const int colour = materials.NodeColour();
    const int pointCount = mesh.GetControlPointsCount();
    const KgeTVector* shape = mesh.GetControlPoints();
    const KgeTVector* points = shape;
    // Deformations are applied to a copy: the scene keeps its own points, so
    // that writing twice does not deform twice.
    std::vector<KgeTVector> deformed;
    if (node != nullptr && mDeformation && points != nullptr &&
        (pointSource->GetShapeCount() > 0 || pointSource->GetDeformerCountOfType(KDuzDeformer::eSkin) > 0)) {
        deformed.assign(points, points + pointCount);
        if (pointSource->GetShapeCount() > 0) ApplyShapes(*pointSource, deformed);
        if (pointSource->GetDeformerCountOfType(KDuzDeformer::eSkin) > 0) ApplySkin(*node, *pointSource, deformed);
        points = deformed.data();
    }

    // Faces with a corner outside the points are left out; larger polygons
    // become triangles, since a face holds 4 corners at most.
    auto inside = [pointCount](const int* corners, int count) {
        if (count < 3) return false;
        for (int k = 0; k < count; ++k)
            if (corners[k] < 0 || corners[k] >= pointCount) return false;
        return true;
    };
    const long long faceRecords = faces.RecordCount(inside);

    Pair("  0", "POLYLINE");
    Pair("  8", name.c_str());
    if (materials.Count() > 0) IntPair(" 62", colour);
    Pair(" 66", "   1");
    Pair(" 10", "0.0");
    Pair(" 20", "0.0");
    Pair(" 30", "0.0");
    Pair(" 70", "   64");
    IntPair(" 71", pointCount);
    IntPair(" 72", static_cast<int>(faceRecords));

    // Every record starts with the same lines: made once for the mesh.
    const std::string head = "  0\nVERTEX\n  8\n" + name + "\n";
    static constexpr char kPointTail[] = " 70\n   192\n";
    static constexpr char kFaceBody[] = " 10\n0.0\n 20\n0.0\n 30\n0.0\n 70\n   128\n";
    const bool pointColours = materials.Mapping() == KDuzLayerElement::eByControlPoint;
    const KgeMatrix identity;
    const KgeMatrix& global = node != nullptr ? node->GetGlobalTransform() : identity;
    for (int j = 0; j < pointCount; ++j) {
        mOut.Text(head);
        if (pointColours) {
            const int pointColour = materials.EntryColour(j, j);
            if (pointColour >= 0) IntPair(" 62", pointColour);
        }
        const KgeTVector p = node != nullptr ? global.TransformPoint(points[j]) : points[j];
        mOut.Text(" 10\n", 4);
        RealLine(p[0]);
        mOut.Text(" 20\n", 4);
        RealLine(-p[2]);
        mOut.Text(" 30\n", 4);
        RealLine(p[1]);
        mOut.Text(kPointTail, sizeof kPointTail - 1);
    }

    // The file's corners run against the mesh's, as a reader turns them
    // round again; a reversed face keeps the mesh's order.
    static const char* const kCodes[4] = {" 71\n ", " 72\n ", " 73\n ", " 74\n "};
    auto face = [&](int faceColour, bool colourAlways, const int* corners, int count) {
        mOut.Text(head);
        if (faceColour >= 0 && (colourAlways || faceColour > 0)) IntPair(" 62", faceColour);
        mOut.Text(kFaceBody, sizeof kFaceBody - 1);
        for (int k = 0; k < count; ++k) {
            mOut.Text(kCodes[k], 5);
            mOut.Integer((reversed ? corners[k] : corners[count - 1 - k]) + 1LL);
            mOut.Char('\n');
        }
    };
    const bool polygonColours = materials.Mapping() == KDuzLayerElement::eByPolygon;
    long long faceIndex = 0;
    std::vector<int> fan;
    const long long uncoveredBefore = mTriangulator.NoCoverCount();
    faces.ForEach([&](const int* corners, int count, int polygon) {
        const long long position = faces.Triangles() ? faceIndex++ : polygon;
        if (!inside(corners, count)) return;
        const int faceColour = polygonColours ? materials.EntryColour(position, polygon) : colour;
        if (count <= 4) {
            face(faceColour, polygonColours, corners, count);
            return;
        }
        // A fan from the first corner while it lies inside the polygon, as
        // before; the polygon's own shape decides where it does not.
        fan.resize(static_cast<size_t>(3 * (count - 2)));
        mTriangulator.Triangulate(shape, pointCount, corners, count, fan.data(), KDuzPolygonTriangulator::EPattern::eFan);
        for (size_t k = 0; k < fan.size(); k += 3) {
            const int triangle[3] = {corners[fan[k]], corners[fan[k + 1]], corners[fan[k + 2]]};
            face(faceColour, polygonColours, triangle, 3);
        }
    });
    Pair("  0", "SEQEND");
    if (const long long uncovered = mTriangulator.NoCoverCount() - uncoveredBefore; uncovered > 0) {
        const std::string warning =
            "Warning: " + KDuzUncoveredPolygonsText(node != nullptr ? "node" : "block", name, uncovered) + ".\n";
        mMessageText += warning.c_str();
    }
}

}  // namespace duzsdk
