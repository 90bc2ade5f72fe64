#include "sdk/formats/obj/KDuzWriterObj.h"

#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <new>
#include <optional>
#include <system_error>

#include "platform/PlatformFile.h"
#include "sdk/base/KPath.h"
#include "sdk/base/KgeMath.h"
#include "sdk/formats/KDuzMaterialTextures.h"
#include "sdk/formats/KDuzNodeLayerObjects.h"
#include "sdk/geometry/KDuzBakeDeformation.h"
#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzDeformer.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzShape.h"
#include "sdk/geometry/KDuzSkin.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzRenamingStrategy.h"
#include "sdk/io/KDuzSavedNames.h"
#include "sdk/io/KDuzSceneRenamer.h"
#include "sdk/io/KDuzStreamOptionsFormats.h"
#include "sdk/io/KDuzWriteProgress.h"
#include "sdk/object/KDuzObjectName.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeAttribute.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {

namespace {

constexpr int kDiffuseChannel = 3;
constexpr int kRenameForObj = 3;
constexpr int kMappingByPolygon = 3;
constexpr int kMappingAllSame = 5;

const char kObjHeader[] = "# \n# Wavefront OBJ file\n# Created with Dizidir DUZ\n# \n";
// One minus the transparency is the opacity, which readers take from "d"
// ("Tr" is the transparency itself, and "d" wins where both stand).
const char kOpacityKeyword[] = "d";

const char kMtlHeader[] = "# \n# Wavefront material file\n# Created with Dizidir DUZ\n# \n";

// The maps of an MTL entry, in the order they are written: the diffuse map
// first, where a texture of the faces has always stood.
constexpr const char* kObjMapKeywords[] = {"map_Kd", "map_Ka", "map_Ks", "map_Ns",
                                           "map_d",  "map_Bump", "map_Ke", "refl"};
constexpr int kObjMapCount = static_cast<int>(std::size(kObjMapKeywords));
constexpr int kObjDiffuseMap = 0;
// The map of each material property a texture may be connected to; "d" is
// the opacity, which either transparency property drives.
constexpr KDuzMaterialTextureSlot kObjMapSlots[] = {
    {"DiffuseColor", 0},      {"AmbientColor", 1},       {"SpecularColor", 2}, {"ShininessExponent", 3},
    {"TransparentColor", 4},  {"TransparencyFactor", 4}, {"Bump", 5},          {"EmissiveColor", 6},
    {"ReflectionColor", 7},
};

// The error of a write the caller stopped through the progress object.

// The work of writing a mesh, in the units progress is told in: a line
// of a point, uv or normal, and two of a face (a face's line names each of
// its corners).
int64_t WorkOf(const KDuzMesh& mesh) {
    const KDuzLayer* layer = mesh.GetLayer(0);
    const KDuzLayerElementNormal* normals = layer != nullptr ? layer->GetNormals() : nullptr;
    const KDuzLayerElementUV* uvs = layer != nullptr ? layer->GetUVsOfType(kDiffuseChannel) : nullptr;
    return static_cast<int64_t>(mesh.GetControlPointsCount()) + 2 * static_cast<int64_t>(mesh.GetPolygonCount()) +
           (normals != nullptr ? normals->GetDirectArray().Count() : 0) +
           (uvs != nullptr ? uvs->GetDirectArray().Count() : 0);
}

// A name as one OBJ word: every blank or control character becomes "_",
// since readers take a name up to the first blank and a line end would
// start a statement of its own.
std::string OneWord(const char* name) {
    std::string word(name != nullptr ? name : "");
    for (char& c : word) {
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) c = '_';
    }
    return word;
}

// The vector part of a row-vector transform: (x, y, z) times the upper 3x3.
KgeTVector TransformVector(const KgeMatrix& m, const KgeTVector& v) {
    const double* e = m.Data();
    return KgeTVector(v[0] * e[0] + v[1] * e[4] + v[2] * e[8], v[0] * e[1] + v[1] * e[5] + v[2] * e[9],
                      v[0] * e[2] + v[1] * e[6] + v[2] * e[10], 0.0);
}

// A vector of unit length as far as doubles tell is kept as it is: dividing
// by a length a rounding away from 1 would move its last digits on every
// write of a file read back.
KgeTVector Normalized(const KgeTVector& v) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length == 0.0 || !std::isfinite(length) || std::fabs(length - 1.0) <= 4 * DBL_EPSILON) return v;
    return KgeTVector(v[0] / length, v[1] / length, v[2] / length, 0.0);
}

// Through peeks: a material written makes no handles.
bool ReadColor(const KDuzObject* material, const char* name, double rgb[3]) {
    double value[3] = {0.0, 0.0, 0.0};
    if (!material->PeekPropertyValue(name, value, eValueKindDouble3)) return false;
    std::copy(value, value + 3, rgb);
    return true;
}
bool ReadDouble(const KDuzObject* material, const char* name, double& out) {
    return material->PeekPropertyValue(name, &out, eValueKindDouble);
}

// A layer element as the faces need it: the direct-array entry of one
// polygon corner; -1 when the element does not say or its index is out of
// range.
struct ElementView {
    int mapping = KDuzLayerElement::eNone;
    const int* indices = nullptr;   // null for direct reference
    int indexCount = 0;
    int directCount = 0;

    ElementView() = default;
    ElementView(const KDuzLayerElement& element, int count)
        : mapping(element.GetMappingMode()), directCount(count) {
        if (element.GetReferenceMode() != KDuzLayerElement::eDirect) {
            indices = element.GetIndexArray().Data();
            indexCount = element.GetIndexArray().Count();
        }
    }
    int Entry(int polygon, int polygonVertex, int controlPoint) const {
        int position;
        switch (mapping) {
            case KDuzLayerElement::eByControlPoint: position = controlPoint; break;
            case KDuzLayerElement::eByPolygonVertex: position = polygonVertex; break;
            case KDuzLayerElement::eByPolygon: position = polygon; break;
            case KDuzLayerElement::eAllSame: position = 0; break;
            default: return -1;
        }
        if (indices != nullptr) {
            if (position < 0 || position >= indexCount) return -1;
            position = indices[position];
        }
        return position >= 0 && position < directCount ? position : -1;
    }
};

}  // namespace

// ---- writer ------------------------------------------------------------------------

KDuzWriterObj::KDuzWriterObj(KDuzSdkManager* manager, KDuzExporter* exporter)
    : KDuzWriter(manager), mExporter(exporter), mMeshes(manager) {}

KDuzWriterObj::~KDuzWriterObj() {
    FinishMaterials();
    FileClose();
}

std::string KDuzWriterObj::MaterialPathFor(const std::string& objPath) {
    const size_t slash = objPath.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (objPath.size() < nameStart + 4) return std::string();
    const size_t dot = objPath.size() - 4;
    if (strcasecmp(objPath.c_str() + dot, ".obj") != 0) return std::string();
    return objPath.substr(0, nameStart) + OneWord(objPath.substr(nameStart, dot - nameStart).c_str()) + ".mtl";
}

bool KDuzWriterObj::FileCreate(const char* fileName) {
    FileClose();
    if (fileName == nullptr || fileName[0] == '\0') {
        mError.SetLastError(eFileNotOpened);
        return false;
    }
    KPathCreateDirectories(fileName);
    errno = 0;
    mFile = duzplatform::OpenFile(fileName, "w");
    if (mFile == nullptr) {
        if (!SetOutOfMemoryIf(errno, fileName)) mError.SetLastError(eFileNotOpened);
        return false;
    }
    // Handed to the text stream at once, which closes it: memory may run
    // out below, and the file must not stay open when it does.
    mOut.Reset(mFile);
    mPath = fileName;
    // Through a link the OBJ file lands where the link points: its material
    // library and textures go beside it there, named after that file.
    const KString target = mExporter != nullptr ? mExporter->GetFileName() : KString();
    mTargetPath = target.IsEmpty() ? std::string(fileName) : std::string(target.Buffer());
    const std::string linked = duzplatform::ResolveLinkedTarget(mTargetPath, nullptr);
    if (!linked.empty()) mTargetPath = linked;
    return true;
}

bool KDuzWriterObj::FileClose() {
    bool closed = true;
    if (mFile != nullptr) {
        int failure = 0;
        closed = mOut.Close(&failure);
        if (!closed && !SetOutOfMemoryIf(failure, mPath.Buffer())) mError.SetLastError(eOutOfDiskSpace);
    }
    mFile = nullptr;
    mPath = "";
    // The MTL file and texture copies join the OBJ file only once that is
    // whole; under an export, only once the OBJ file has taken its place.
    return CloseSideFiles(closed) && closed;
}

KDuzStreamOptions* KDuzWriterObj::GetWriteOptions() {
    return GuardOptions([&]() -> KDuzStreamOptions* { return KDuzStreamOptionsObjWriter::Create(mManager, ""); });
}

bool KDuzWriterObj::PreprocessScene(KDuzScene* scene) {
    KDuzSceneRenamer renamer(scene);
    // The file holds no camera-switcher node: a caller's node of its name
    // clashes with none.
    if (scene != nullptr) renamer.LeaveOut(scene->GetCameraSwitcherNode());
    renamer.RenameFor(kRenameForObj, KDuzRenamingStrategy::eUtf8Names);
    return true;
}

bool KDuzWriterObj::Write(KDuzScene* scene, KDuzStreamOptions* options) {
    const std::string path = mPath.Buffer();
    return GuardWrite(scene, path.c_str(), [&] { return WriteSceneFile(scene, options); });
}

void KDuzWriterObj::AfterFailedWrite() {
    mScene = nullptr;
    mNodeObjects.reset();
    mMeshes.Clear();
    mDefaultMaterial = nullptr;
    mWritten.clear();
}

bool KDuzWriterObj::WriteSceneFile(KDuzScene* scene, KDuzStreamOptions* options) {
    auto* objOptions = dynamic_cast<KDuzStreamOptionsObjWriter*>(options);
    if (objOptions == nullptr || scene == nullptr) {
        mError.SetLastError(eStreamOptionsNotSet);
        return false;
    }
    if (mFile == nullptr) {
        mError.SetLastError(eFileNotOpened);
        return false;
    }
    // The work is told in points and polygons written, so that a caller
    // sees (and can stop) an export that writes one mesh for many nodes.
    // Begun before the scene is looked at: what the listener destroys from
    // here on stops the write.
    KDuzWriteProgress progress("Writing OBJ file", &mProgress, mManager);
    // The renaming is for the file only: the caller's names come back. Only
    // the names of nodes with meshes and of their materials reach the file:
    // a scene without a mesh keeps every name as it is (and pays nothing
    // for the names of a million null nodes), and no other object is renamed.
    // Where those names need no renaming (the names of a mesh beside a
    // million null nodes, apart already), only they are looked at again.
    std::vector<KDuzNode*> meshNodes;
    if (scene->GetRootNode() != nullptr) KDuzWriteMeshes::MeshNodesBelow(scene->GetRootNode(), meshNodes);
    const bool meshes = !meshNodes.empty();
    std::optional<KDuzSavedNames> names;
    if (meshes) {
        KDuzSceneRenamer renamer(scene);
        renamer.LeaveOut(scene->GetCameraSwitcherNode());
        std::vector<KDuzObject*> written;
        if (renamer.WrittenNamesKept(kRenameForObj, KDuzRenamingStrategy::eUtf8Names, meshNodes, written)) {
            names.emplace(mManager, written);
            KDuzSceneRenamer::KeepNames(kRenameForObj, written);
        } else {
            names.emplace(mManager);
            renamer.RenameFor(kRenameForObj, KDuzRenamingStrategy::eUtf8Names, KDuzSceneRenamer::eNodesAndMaterials);
        }
    }
    mTriangulate = objOptions->GetBoolOption("TRIANGULATE", false);
    mDeform = objOptions->GetBoolOption("DEFORMATION", true);
    // Numbering starts again with every file written.
    mNextVertex = mNextUv = mNextNormal = 1;
    mHasMaterials = false;
    mNumberRefused = false;
    mRenamer.Clear();
    mMapWarnings.clear();
    mScene = scene;
    mNodeObjects = std::make_unique<KDuzNodeLayerObjects>(scene);
    mTextureCopies.Start(mTargetPath);
    KDuzNode* root = scene->GetRootNode();
    if (root == nullptr) {
        mError.SetLastError(eUnidentifiedError);
        return false;
    }
    mWorkTotal = 0;
    mWritten.clear();
    // Without a mesh nothing is written but the header.
    if (meshes) PreprocessNodes(meshNodes);
    progress.SetTotal(mWorkTotal);

    mOut.Text(kObjHeader, sizeof kObjHeader - 1);
    if (mHasMaterials) {
        if (!CreateMaterialFile()) return false;
        mOut.Text("mtllib ", 7);
        mOut.Text(mMtlName);
        mOut.Text("\n\n", 2);
        // Named as a record when a mesh first uses it: reserved here, its
        // name would push a material of the scene named "default" (as the
        // file read back has it) to "default1", and so on at each write.
        mDefaultMaterial = KDuzSurfaceMaterial::Create(mManager, "default");
    }
    WriteNodes();
    mWritten = std::vector<std::pair<KDuzNode*, KDuzMesh*>>();
    // Each mesh and material checks its own numbers; this finds any other.
    double notFinite = 0.0;
    if (mOut.TakeNotFinite(&notFinite) || mMtlOut.TakeNotFinite(&notFinite))
        RefuseNumber("An OBJ file", "a number of the scene", notFinite);
    mScene = nullptr;
    mNodeObjects.reset();
    mMeshes.Clear();
    if (mDefaultMaterial != nullptr) mDefaultMaterial->Destroy();
    mDefaultMaterial = nullptr;
    if (mNumberRefused) {
        FinishMaterials();
        DropSideFiles();
        return false;
    }
    if (progress.Canceled()) {
        FinishMaterials();
        DropSideFiles();
        mError.SetLastErrorWithText(eUnidentifiedError, progress.CanceledText());
        return false;
    }

    errno = 0;
    bool written = mOut.Flush() && std::fflush(mFile) == 0 && std::ferror(mFile) == 0;
    if (!written && !SetOutOfMemoryIf(mOut.Failed() ? mOut.FailedWith() : errno, mPath.Buffer()))
        mError.SetLastError(eOutOfDiskSpace);
    if (mMtlFile != nullptr) {
        int failure = 0;
        const bool whole = mMtlOut.Close(&failure);
        mMtlFile = nullptr;
        if (whole) {
            KeepSideFile(mMtlTemporary, mMtlPath);
            mMtlTemporary.clear();
        } else if (written) {
            if (!SetOutOfMemoryIf(failure, mMtlPath.c_str())) FailSideFile(mMtlPath);
            written = false;
        }
    }
    FinishMaterials();
    written = SideFilesWhole() && written;
    if (written && !progress.Succeeded()) {
        mError.SetLastErrorWithText(eUnidentifiedError, progress.CanceledText());
        written = false;
    }
    if (!written) DropSideFiles();
    return written;
}

void KDuzWriterObj::PreprocessNodes(const std::vector<KDuzNode*>& meshNodes) {
    for (KDuzNode* current : meshNodes) {
        // Triangles are made beside the scene, never in it: nodes sharing
        // a geometry keep it, and the caller's scene stays.
        KDuzMesh* mesh = mMeshes.MeshFor(current, mTriangulate);
        if (const long long uncovered = mMeshes.UncoveredPolygons(mesh); uncovered > 0) {
            const std::string warning =
                "Warning: " + KDuzUncoveredPolygonsText("node", current->GetName(), uncovered) + ".\n";
            mMessageText += warning.c_str();
        }
        CheckMaterials(mesh);
        if (mesh != nullptr) mWorkTotal += WorkOf(*mesh);
        // The nodes written, in the order they are written: the walk is
        // not made again for them (nor for the nodes that write nothing).
        if (mesh != nullptr) mWritten.emplace_back(current, mesh);
    }
}

void KDuzWriterObj::CheckMaterials(const KDuzMesh* mesh) {
    if (mesh == nullptr || mHasMaterials) return;
    if (mesh->GetMaterialCount(0) > 0 || mesh->GetTextureCount(0, kDiffuseChannel) > 0) mHasMaterials = true;
    // Textures of the other layer channels are maps of a material too.
    for (int l = 0; l < mesh->GetLayerCount() && !mHasMaterials; ++l)
        for (int channel : kDuzTextureChannels)
            if (channel != kDiffuseChannel && mesh->GetTextureCount(l, channel) > 0) mHasMaterials = true;
}

bool KDuzWriterObj::CreateMaterialFile() {
    mMtlPath = MaterialPathFor(mTargetPath);
    if (mMtlPath.empty()) {
        // Without ".obj" there is no MTL name to make: the line names the
        // output path in lower case and no entries are written.
        mMtlName = OneWord(mTargetPath.c_str());
        std::transform(mMtlName.begin(), mMtlName.end(), mMtlName.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return true;
    }
    // Written beside its final name and renamed there once the export is whole.
    std::string reason = "The material file \"" + mMtlPath + "\" is not a regular file";
    std::string pattern = duzplatform::IsReplaceableTarget(mMtlPath.c_str())
                                    ? duzplatform::CreateTemporaryBeside(mMtlPath, &reason)
                                    : std::string();
    errno = 0;
    mMtlFile = pattern.empty() ? nullptr : duzplatform::OpenFile(pattern.c_str(), "w");
    if (mMtlFile == nullptr) {
        if (!pattern.empty()) {
            const int failure = errno;
            duzplatform::RemoveTemporary(pattern);
            // No memory for its stream: the write ran out, as anywhere else.
            if (failure == ENOMEM) throw std::bad_alloc();
            reason = "Unable to create the material file \"" + mMtlPath + "\": " + std::strerror(failure);
        }
        mError.SetLastErrorWithText(eFileNotCreated, reason.c_str());
        return false;
    }
    // Moved, which needs no memory: the temporary is known at once, and
    // removed however the export ends.
    mMtlTemporary = std::move(pattern);
    mMtlName = std::filesystem::path(mMtlPath).filename().string();
    mMtlOut.Reset(mMtlFile);
    mMtlOut.Text(kMtlHeader, sizeof kMtlHeader - 1);
    return true;
}

void KDuzWriterObj::FinishMaterials() {
    mRecords.clear();
    mRecordIndex.clear();
    if (mMtlFile != nullptr) {
        std::fclose(mMtlFile);
        mMtlFile = nullptr;
    }
    // A material file not handed on as a side file was not written whole.
    if (!mMtlTemporary.empty()) {
        duzplatform::RemoveTemporary(mMtlTemporary);
        mMtlTemporary.clear();
    }
    mMtlName.clear();
}

void KDuzWriterObj::WriteNodes() {
    for (const auto& [node, mesh] : mWritten) {
        if (mNumberRefused || (mProgress != nullptr && mProgress->Canceled())) return;
        WriteMesh(node, mesh);
    }
}

void KDuzWriterObj::Deform(KDuzNode* node, KDuzMesh* mesh, std::vector<KgeTVector>& points,
                           std::vector<KgeTVector>* normals) {
    const bool shapes = mesh->GetShapeCount() > 0;
    const bool skin = mesh->GetDeformerCountOfType(KDuzDeformer::eSkin) > 0;
    if (!mDeform || (!shapes && !skin)) return;
    // Normals follow as the tips point + normal, deformed with the points.
    std::vector<KgeTVector> tips;
    if (normals != nullptr) {
        tips = points;
        for (size_t i = 0; i < tips.size(); ++i) {
            for (int k = 0; k < 3; ++k) tips[i][k] += (*normals)[i][k];
        }
    }
    if (shapes) {
        ApplyShapes(mesh, points);
        if (normals != nullptr) ApplyShapes(mesh, tips);
    }
    if (skin) {
        ApplySkin(node, mesh, points);
        if (normals != nullptr) ApplySkin(node, mesh, tips);
    }
    if (normals != nullptr) {
        for (size_t i = 0; i < tips.size(); ++i) {
            (*normals)[i] = KgeTVector(tips[i][0] - points[i][0], tips[i][1] - points[i][1], tips[i][2] - points[i][2], 0.0);
        }
    }
}

void KDuzWriterObj::ApplyShapes(KDuzMesh* mesh, std::vector<KgeTVector>& points) { KDuzBakeShapes(*mesh, points); }

void KDuzWriterObj::ApplySkin(KDuzNode* node, KDuzMesh* mesh, std::vector<KgeTVector>& points) {
    KDuzBakeSkin(node->GetGlobalTransform(), *mesh, points, &KDuzEvaluatedGlobalMatrix);
}

const std::string& KDuzWriterObj::UseMaterial(KDuzSurfaceMaterial* material, KDuzTexture* texture,
                                              const std::vector<KDuzMaterialTexture>& layerTextures) {
    auto key = std::make_tuple(material, texture, layerTextures);
    auto found = mRecordIndex.find(key);
    if (found == mRecordIndex.end()) {
        // MTL names are case-sensitive: a name the scene's renaming set
        // apart from another by its case alone (or by its repetition) is
        // written as it was, and only a name met again with its case is
        // numbered, here.
        KDuzObjectName given(material->GetName());
        KDuzRenamingStrategy decoder(KDuzRenamingStrategy::eDecode);
        decoder.SetReplaceCharacters(false);
        decoder.DecodeName(given);
        std::string word = OneWord(given.GetCurrentName());
        if (word.empty()) word = "material";
        KDuzObjectName name(word.c_str());
        mRenamer.Rename(name);
        word = name.GetCurrentName();
        mRecords.push_back(ObjMaterialRecord{material, texture, layerTextures, word});
        found = mRecordIndex.emplace(std::move(key), mRecords.size() - 1).first;
        WriteMaterial(mRecords.back());
        RefusedNotFinite(mMtlOut, "the material", material->GetName());
    }
    return mRecords[found->second].name;
}

void KDuzWriterObj::WriteMaterial(const ObjMaterialRecord& record) {
    if (mMtlFile == nullptr) return;
    KDuzTextOut& out = mMtlOut;
    auto line3 = [&out](const char* keyword, const double* rgb, double factor) {
        out.Text(keyword, std::strlen(keyword));
        for (int k = 0; k < 3; ++k) {
            out.Char(' ');
            out.Number(rgb[k] * factor);
        }
        out.Char('\n');
    };
    auto line1 = [&out](const char* keyword, double value) {
        out.Text(keyword, std::strlen(keyword));
        out.Char(' ');
        out.Number(value);
        out.Char('\n');
    };
    out.Text("\nnewmtl ", 8);
    out.Text(record.name);
    out.Char('\n');
    WriteMaps(record);
    const KDuzSurfaceMaterial* material = record.material;
    auto* lambert = dynamic_cast<const KDuzSurfaceLambert*>(material);
    auto* phong = dynamic_cast<const KDuzSurfacePhong*>(material);
    if (lambert != nullptr) {
        // From the material's values: its built-ins stay without handles.
        auto colorLine = [&](const char* keyword, EDuzMaterialProperty colorId, EDuzMaterialProperty factorId) {
            const duzVectorTemplate3<double> value = material->GetBuiltInDouble3(colorId);
            const double color[3] = {value[0], value[1], value[2]};
            line3(keyword, color, material->GetBuiltInDouble(factorId));
        };
        colorLine("Ka", eMaterialAmbientColor, eMaterialAmbientFactor);
        colorLine("Kd", eMaterialDiffuseColor, eMaterialDiffuseFactor);
        if (phong != nullptr) {
            colorLine("Ks", eMaterialSpecularColor, eMaterialSpecularFactor);
            out.Text("illum 2\n", 8);
            line1("Ns", material->GetBuiltInDouble(eMaterialShininessExponent));
        } else {
            out.Text("illum 1\n", 8);
        }
        const duzVectorTemplate3<double> color = material->GetBuiltInDouble3(eMaterialTransparentColor);
        const double factor = material->GetBuiltInDouble(eMaterialTransparencyFactor);
        line1(kOpacityKeyword, 1.0 - (color[0] + color[1] + color[2]) / 3.0 * factor);
        return;
    }
    // Another material: whatever it has of the usual properties.
    static const char* const kColors[3][3] = {{"Ka", "AmbientColor", "AmbientFactor"},
                                              {"Kd", "DiffuseColor", "DiffuseFactor"},
                                              {"Ks", "SpecularColor", "SpecularFactor"}};
    for (const auto& row : kColors) {
        double color[3];
        double factor = 1.0;
        if (!ReadColor(material, row[1], color)) continue;
        ReadDouble(material, row[2], factor);
        line3(row[0], color, factor);
    }
    out.Text("illum 2\n", 8);
    double shininess = 0.0;
    if (ReadDouble(material, "ShininessExponent", shininess)) line1("Ns", shininess * 100.0);
    double emissive[3];
    double factor = 1.0;
    const bool hasColor = ReadColor(material, "EmissiveColor", emissive);
    const bool hasFactor = ReadDouble(material, "EmissiveFactor", factor);
    const double mean = hasColor ? (emissive[0] + emissive[1] + emissive[2]) / 3.0 : 1.0;
    if (hasColor || hasFactor) line1(kOpacityKeyword, 1.0 - mean * (hasFactor ? factor : 1.0));
}

void KDuzWriterObj::WriteMaps(const ObjMaterialRecord& record) {
    // A texture without a file (the reader's placeholder for faces without
    // one) gets no map: an empty name would read back as a texture of nothing.
    auto named = [](const KDuzTexture* texture) {
        const char* file = texture != nullptr ? texture->GetFileName() : nullptr;
        return file != nullptr && file[0] != '\0';
    };
    KDuzTexture* maps[kObjMapCount] = {};
    // The faces' own texture is the diffuse map; their textures in the
    // other layer channels, then the material's textures, fill the maps
    // their properties have, one texture each.
    if (named(record.texture) && record.texture->GetTextureUse() == 0) maps[kObjDiffuseMap] = record.texture;
    std::vector<KDuzMaterialTexture> entries = record.layerTextures;
    for (KDuzMaterialTexture& entry : KDuzMaterialTexturesOf(record.material)) entries.push_back(std::move(entry));
    for (const KDuzMaterialTexture& entry : entries) {
        if (!named(entry.texture)) continue;
        const int slot = KDuzMaterialTextureSlotOf(kObjMapSlots, entry.property);
        if (slot >= 0 && (maps[slot] == nullptr || maps[slot] == entry.texture)) {
            maps[slot] = entry.texture;
            continue;
        }
        const std::string why = slot < 0 ? std::string("an OBJ material has no map for the property")
                                         : std::string("the material's \"") + kObjMapKeywords[slot] +
                                               "\" names another texture";
        const std::string warning =
            "Warning: " + KDuzMaterialTextureNotWritten(record.material, entry, why.c_str()) + ".\n";
        if (mMapWarnings.insert(warning).second) mMessageText += warning.c_str();
    }
    for (int slot = 0; slot < kObjMapCount; ++slot) {
        if (maps[slot] == nullptr) continue;
        mMtlOut.Text(kObjMapKeywords[slot], std::strlen(kObjMapKeywords[slot]));
        mMtlOut.Char(' ');
        WriteMapOptions(*maps[slot]);
        mMtlOut.Text(CopyTexture(maps[slot]->GetFileName()));
        mMtlOut.Char('\n');
    }
}

void KDuzWriterObj::WriteMapOptions(const KDuzTexture& texture) {
    // Each option with all three of its numbers: readers take the words
    // after an option as its numbers whatever they hold, so one left out
    // would take the file name.
    auto option = [this](const char* name, double u, double v, double w) {
        mMtlOut.Text(name, std::strlen(name));
        for (const double value : {u, v, w}) {
            mMtlOut.Char(' ');
            mMtlOut.Number(value);
        }
        mMtlOut.Char(' ');
    };
    if (texture.GetScaleU() != 1.0 || texture.GetScaleV() != 1.0) {
        option("-s", texture.GetScaleU(), texture.GetScaleV(), 1.0);
    }
    if (texture.GetTranslationU() != 0.0 || texture.GetTranslationV() != 0.0) {
        option("-o", texture.GetTranslationU(), texture.GetTranslationV(), 0.0);
    }
    // One option clamps both directions: a texture clamped one way only
    // is left to repeat, as readers do without the option.
    if (texture.GetWrapModeU() == eWrapClamp && texture.GetWrapModeV() == eWrapClamp) {
        mMtlOut.Text("-clamp on ", 10);
    }
}

std::string KDuzWriterObj::CopyTexture(const char* path) { return CopyTextureBeside(mScene, path); }

bool KDuzWriterObj::RefusedNotFinite(KDuzTextOut& out, const char* what, const char* name) {
    double value = 0.0;
    if (!out.TakeNotFinite(&value)) return false;
    RefuseNumber("An OBJ file", std::string(what) + " \"" + (name != nullptr ? name : "") + "\"", value);
    return true;
}

void KDuzWriterObj::WriteMesh(KDuzNode* node, KDuzMesh* mesh) {
    const int pointCount = mesh->GetControlPointsCount();
    const int polygonCount = mesh->GetPolygonCount();
    const KDuzMeshPolygon* polygons = mesh->GetPolygonArray().Data();
    const int* polygonVertices = mesh->GetPolygonVertexArray().Data();
    const int polygonVertexCount = mesh->GetPolygonVertexArray().Count();
    KDuzLayer* layer = mesh->GetLayer(0);
    const KgeMatrix global = node->GetGlobalTransform();
    const KgeMatrix normalMatrix = global.InverseOrthogonal().Transpose();

    KDuzTextOut& out = mOut;
    out.Text("g ", 2);
    out.Text(OneWord(node->GetName()));
    out.Char('\n');

    // A polygon is written only when all its corners name control points.
    auto whole = [&](int p) {
        const KDuzMeshPolygon& polygon = polygons[p];
        if (polygon.mSize <= 0 || polygon.mStart < 0 || polygon.mStart > polygonVertexCount - polygon.mSize) return false;
        for (int i = 0; i < polygon.mSize; ++i) {
            const int point = polygonVertices[polygon.mStart + i];
            if (point < 0 || point >= pointCount) return false;
        }
        return true;
    };

    // Normals are written only when every corner finds its entry: a corner
    // pointing at a missing "vn" line spoils the file. A corner without a
    // uv (index -1) is written without one, as the faces of a part
    // without texture coordinates are, and the other corners keep theirs.
    const KDuzLayerElementNormal* normalElement = layer != nullptr ? layer->GetNormals() : nullptr;
    const KDuzLayerElementUV* uvElement = layer != nullptr ? layer->GetUVsOfType(kDiffuseChannel) : nullptr;
    const int normalCount = normalElement != nullptr ? normalElement->GetDirectArray().Count() : 0;
    const int uvCount = uvElement != nullptr ? uvElement->GetDirectArray().Count() : 0;
    const ElementView normalView = normalCount > 0 ? ElementView(*normalElement, normalCount) : ElementView();
    const ElementView uvView = uvCount > 0 ? ElementView(*uvElement, uvCount) : ElementView();
    // A node of a mesh it shares with others shows its own materials and
    // textures where it lists them.
    const KDuzNodeLayerObjects::Entries shownMaterials = mNodeObjects->Materials(node, mesh, 0);
    const KDuzNodeLayerObjects::Entries shownTextures = mNodeObjects->Textures(node, mesh, 0, kDiffuseChannel);
    const int textureCount = mesh->GetTextureCount(0, kDiffuseChannel);
    const int textureMapping = mesh->GetTextureMappingMode();
    const KDuzLayerElementTexture* textureElement = layer != nullptr ? layer->GetTexturesOfType(kDiffuseChannel) : nullptr;
    // With one texture per polygon a uv is written as each polygon's
    // texture asks, swapped or not: one "vt" line per uv and way, the
    // first time a corner needs it. The corners of a point that name one
    // uv then name one line, and read back as one point.
    const bool uvPerPolygon = uvCount > 0 && textureCount > 0 && textureMapping == kMappingByPolygon;
    // The texture of a mesh mapped all same: the one its index names (none
    // where that texture was destroyed, though the element lists others);
    // an element without an index names its last.
    KDuzTexture* const wholeMeshTexture =
        textureCount == 0 || textureMapping != kMappingAllSame ? nullptr
        : textureElement != nullptr && textureElement->GetIndexArray().Count() > 0
            ? shownTextures.Texture(textureElement->GetIndexArray()[0])
            : shownTextures.Texture(textureCount - 1);
    auto polygonTexture = [&](int polygon) -> KDuzTexture* {
        if (textureElement == nullptr) return nullptr;
        const KTypedArray<int>& indices = textureElement->GetIndexArray();
        if (textureMapping == kMappingAllSame) return wholeMeshTexture;
        if (textureMapping != kMappingByPolygon || polygon >= indices.Count()) return nullptr;
        return shownTextures.Texture(indices[polygon]);
    };

    bool withNormals = normalCount > 0;
    const bool withUvs = uvCount > 0;
    for (int p = 0, polygonVertex = 0; p < polygonCount && withNormals; ++p) {
        const KDuzMeshPolygon& polygon = polygons[p];
        if (!whole(p)) {
            polygonVertex += std::max(polygon.mSize, 0);
            continue;
        }
        for (int i = 0; i < polygon.mSize; ++i, ++polygonVertex) {
            const int point = polygonVertices[polygon.mStart + i];
            if (normalView.Entry(p, polygonVertex, point) < 0) withNormals = false;
        }
    }

    // Deformation works on copies: the scene keeps its own mesh.
    const KgeTVector* points = mesh->GetControlPoints();
    const KgeTVector* normals = withNormals ? normalElement->GetDirectArray().Data() : nullptr;
    std::vector<KgeTVector> deformedPoints;
    std::vector<KgeTVector> deformedNormals;
    // Triangulating a mesh keeps its points, so the node's own mesh (with
    // its shapes and skin in the scene) moves them.
    auto* own = dynamic_cast<KDuzMesh*>(node->GetNodeAttribute());
    KDuzMesh* pointSource = own != nullptr && own->GetControlPointsCount() == pointCount ? own : mesh;
    const bool deforming = mDeform && pointCount > 0 &&
                           (pointSource->GetShapeCount() > 0 || pointSource->GetDeformerCountOfType(KDuzDeformer::eSkin) > 0);
    if (deforming) {
        deformedPoints.assign(points, points + pointCount);
        // Only normals by control point move with the points.
        const bool pointNormals = withNormals && normalView.mapping == KDuzLayerElement::eByControlPoint &&
                                  normalView.indices == nullptr && normalCount == pointCount;
        if (pointNormals) deformedNormals.assign(normals, normals + normalCount);
        Deform(node, pointSource, deformedPoints, pointNormals ? &deformedNormals : nullptr);
        points = deformedPoints.data();
        if (pointNormals) normals = deformedNormals.data();
    }

    // The mesh's share of the progress (WorkOf) told line by line: one mesh
    // of a million polygons moves the bar as it is written.
    KDuzLoopProgress writing(mProgress, WorkOf(*mesh),
                             int64_t{pointCount} + uvCount + normalCount + 2 * int64_t{polygonCount});
    const long long firstVertex = mNextVertex;
    const long long firstUv = mNextUv;
    std::vector<long long> uvLines;
    const long long firstNormal = mNextNormal;
    for (int i = 0; i < pointCount; ++i) {
        const KgeTVector world = global.TransformPoint(points[i]);
        out.Text("v ", 2);
        out.Number(world[0]);
        out.Char(' ');
        out.Number(world[1]);
        out.Char(' ');
        out.Number(world[2]);
        out.Char('\n');
        if (!writing.Step()) return;
    }
    mNextVertex += pointCount;
    if (RefusedNotFinite(out, "a point of node", node->GetName())) return;

    auto writeUv = [&out](const KgeUVVector& uv, bool swap) {
        out.Text("vt ", 3);
        out.Number(swap ? uv.mV : uv.mU);
        out.Char(' ');
        out.Number(swap ? uv.mU : uv.mV);
        out.Char('\n');
    };
    if (withUvs) {
        const KgeUVVector* direct = uvElement->GetDirectArray().Data();
        if (uvPerPolygon) {
            // Each uv's line numbers (from the mesh's first) unswapped and
            // swapped, -1 until written.
            uvLines.assign(2 * static_cast<size_t>(uvCount), -1);
            long long written = 0;
            for (int p = 0, polygonVertex = 0; p < polygonCount; ++p) {
                const KDuzMeshPolygon& polygon = polygons[p];
                if (!whole(p)) {
                    polygonVertex += std::max(polygon.mSize, 0);
                    continue;
                }
                const KDuzTexture* texture = polygonTexture(p);
                const bool swap = texture != nullptr && texture->GetSwapUV();
                for (int i = 0; i < polygon.mSize; ++i, ++polygonVertex) {
                    const int entry = uvView.Entry(p, polygonVertex, polygonVertices[polygon.mStart + i]);
                    if (entry < 0) continue;
                    long long& line = uvLines[2 * static_cast<size_t>(entry) + (swap ? 1 : 0)];
                    if (line >= 0) continue;
                    line = written++;
                    writeUv(direct[entry], swap);
                    if (!writing.Step()) return;
                }
            }
            mNextUv += written;
        } else {
            const bool swap = wholeMeshTexture != nullptr && wholeMeshTexture->GetSwapUV();
            for (int i = 0; i < uvCount; ++i) {
                writeUv(direct[i], swap);
                if (!writing.Step()) return;
            }
            mNextUv += uvCount;
        }
        if (RefusedNotFinite(out, "a texture coordinate of node", node->GetName())) return;
    }
    if (withNormals) {
        for (int i = 0; i < normalCount; ++i) {
            const KgeTVector world = Normalized(TransformVector(normalMatrix, normals[i]));
            out.Text("vn ", 3);
            out.Number(world[0]);
            out.Char(' ');
            out.Number(world[1]);
            out.Char(' ');
            out.Number(world[2]);
            out.Char('\n');
            if (!writing.Step()) return;
        }
        mNextNormal += normalCount;
        if (RefusedNotFinite(out, "a normal of node", node->GetName())) return;
    }

    // Materials: one "usemtl" for the whole mesh when nothing varies by polygon.
    const int materialCount = mesh->GetMaterialCount(0);
    const int materialMapping = mesh->GetMaterialMappingMode();
    const KDuzLayerElementMaterial* materialElement = layer != nullptr ? layer->GetMaterials() : nullptr;
    // The textures the faces show in the other layer channels.
    const KDuzLayerChannelTextures channelTextures(mNodeObjects.get(), node, mesh);
    std::vector<KDuzMaterialTexture> shownLayerTextures;
    std::vector<KDuzMaterialTexture> lastLayerTextures;
    auto useMaterial = [this, &out](KDuzSurfaceMaterial* material, KDuzTexture* texture,
                                    const std::vector<KDuzMaterialTexture>& layerTextures) {
        out.Text("usemtl ", 7);
        out.Text(UseMaterial(material, texture, layerTextures));
        out.Char('\n');
    };
    const bool perPolygon = (materialCount > 0 && materialMapping != kMappingAllSame) ||
                            (textureCount > 0 && textureMapping != kMappingAllSame) || channelTextures.ByPolygon();
    // The material of a mesh mapped all same: the one its element names, as
    // for the texture (an element without an index names its last), and
    // the default where that index leads nowhere.
    KDuzSurfaceMaterial* wholeMeshMaterial = mDefaultMaterial;
    if (materialCount > 0 && materialMapping == kMappingAllSame && materialElement != nullptr) {
        const KTypedArray<int>& indices = materialElement->GetIndexArray();
        const int entry = materialElement->GetReferenceMode() == KDuzLayerElement::eDirect ? 0
                          : indices.Count() > 0                                            ? indices[0]
                                                                                           : materialCount - 1;
        KDuzSurfaceMaterial* named = entry >= 0 && entry < materialCount ? shownMaterials.Material(entry) : nullptr;
        if (named != nullptr) wholeMeshMaterial = named;
    }
    if (materialCount == 0 && textureCount == 0 && channelTextures.Empty()) {
        if (mHasMaterials && mDefaultMaterial != nullptr) useMaterial(mDefaultMaterial, nullptr, shownLayerTextures);
    } else if (!perPolygon) {
        KDuzSurfaceMaterial* material = wholeMeshMaterial;
        KDuzTexture* texture = wholeMeshTexture;
        channelTextures.Of(0, shownLayerTextures);
        if (material != nullptr) useMaterial(material, texture, shownLayerTextures);
    }
    auto polygonMaterial = [&](int polygon) -> KDuzSurfaceMaterial* {
        if (materialCount == 0) return mDefaultMaterial;
        if (materialMapping == kMappingAllSame) return wholeMeshMaterial;
        if (materialElement == nullptr) return nullptr;
        const KTypedArray<int>& indices = materialElement->GetIndexArray();
        int position = -1;
        if (materialMapping == kMappingByPolygon) position = polygon;
        else if (materialMapping == KDuzLayerElement::eByControlPoint) position = mesh->GetPolygonVertex(polygon, 0);
        if (position < 0 || position >= indices.Count()) return nullptr;
        return shownMaterials.Material(indices[position]);
    };

    // A mirroring transform (a negative scale) turns the faces inside out:
    // their corners go the other way round, the first kept first, so that
    // the winding faces where the written normals do.
    const bool mirrored = !KgeMatrixHasNonNegativeDeterminant(global.Data());
    struct Corner {
        long long vertex;
        long long uv;       // 0 for none
        long long normal;   // 0 for none
    };
    std::vector<Corner> corners;
    KDuzSurfaceMaterial* lastMaterial = nullptr;
    KDuzTexture* lastTexture = nullptr;
    bool first = true;
    for (int p = 0, polygonVertex = 0; p < polygonCount; ++p) {
        if (!writing.Step(2)) return;
        const KDuzMeshPolygon& polygon = polygons[p];
        if (perPolygon) {
            // A polygon without a material of its own takes the default:
            // written without "usemtl", it would read back with the
            // material of the faces before it, of this mesh or another.
            KDuzSurfaceMaterial* material = polygonMaterial(p);
            if (material == nullptr) material = mDefaultMaterial;
            KDuzTexture* texture = polygonTexture(p);
            if (!channelTextures.Empty()) channelTextures.Of(p, shownLayerTextures);
            if ((first || material != lastMaterial || texture != lastTexture ||
                 shownLayerTextures != lastLayerTextures) &&
                material != nullptr) {
                useMaterial(material, texture, shownLayerTextures);
            }
            first = false;
            lastMaterial = material;
            lastTexture = texture;
            if (!channelTextures.Empty()) lastLayerTextures = shownLayerTextures;
        }
        if (!whole(p)) {
            polygonVertex += std::max(polygon.mSize, 0);
            continue;
        }
        // The corners' numbers in the mesh's order.
        corners.clear();
        const KDuzTexture* texture = uvPerPolygon ? polygonTexture(p) : nullptr;
        const size_t way = texture != nullptr && texture->GetSwapUV() ? 1 : 0;
        for (int i = 0; i < polygon.mSize; ++i, ++polygonVertex) {
            const int point = polygonVertices[polygon.mStart + i];
            const int uv = withUvs ? uvView.Entry(p, polygonVertex, point) : -1;
            const long long uvLine = uv < 0          ? 0
                                     : uvPerPolygon ? firstUv + uvLines[2 * static_cast<size_t>(uv) + way]
                                                    : firstUv + uv;
            corners.push_back(Corner{firstVertex + point, uvLine,
                                     withNormals ? firstNormal + normalView.Entry(p, polygonVertex, point) : 0});
        }
        if (mirrored) std::reverse(corners.begin() + 1, corners.end());
        out.Char('f');
        for (const Corner& corner : corners) {
            out.Char(' ');
            out.Integer(corner.vertex);
            if (corner.uv == 0 && !withNormals) continue;
            out.Char('/');
            if (corner.uv != 0) out.Integer(corner.uv);
            if (withNormals) {
                out.Char('/');
                out.Integer(corner.normal);
            }
        }
        out.Char('\n');
    }
}

}  // namespace duzsdk
