// Meshes as "geometry" elements: positions, layer sources, vertices and one
// "polygons" group per material.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sdk/formats/collada/ColladaNodeFrame.h"
#include "sdk/formats/collada/ColladaXmlWrite.h"
#include "sdk/formats/collada/KDuzWriterCollada.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerContainer.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {

namespace {

KString LayerText(int layer) { return ColladaIntText(layer); }

// Which entry of a layer element's source a polygon corner uses.
class CornerIndex {
public:
    // The element's modes and index array are read once: they stay as they
    // are while its polygons are written, and a corner costs a look-up.
    CornerIndex(const KDuzLayerElement* element, int directCount, const char* kind)
        : mMapping(element->GetMappingMode()),
          mIndices(element->GetReferenceMode() != KDuzLayerElement::eDirect ? element->GetIndexArray().Data() : nullptr),
          mIndexCount(mIndices != nullptr ? element->GetIndexArray().Count() : 0),
          mIndexed(element->GetReferenceMode() != KDuzLayerElement::eDirect),
          mDirectCount(directCount),
          mKind(kind) {}

    // c: the running polygon-vertex counter; p: the polygon; point: its control point.
    int Get(int c, int p, int point, KString& warning, bool& outside) const {
        int slot = 0;
        switch (mMapping) {
            case KDuzLayerElement::eByPolygonVertex: slot = c; break;
            case KDuzLayerElement::eByControlPoint: slot = point; break;
            case KDuzLayerElement::eByPolygon: slot = p; break;
            case KDuzLayerElement::eAllSame: slot = 0; break;
            default:
                if (warning.IsEmpty())
                    warning = KString("layer element type not supported for ") + mKind + ": " +
                              ColladaIntText(mMapping);
                slot = point;
                break;
        }
        int index = slot;
        if (mIndexed) index = slot >= 0 && slot < mIndexCount ? mIndices[slot] : -1;
        // An index that names no value (-1 for "none", or past the values)
        // has no place in the document: the corner takes the first value.
        if (index < 0 || index >= mDirectCount) {
            outside = true;
            return 0;
        }
        return index;
    }

private:
    int mMapping;
    const int* mIndices;
    int mIndexCount;
    bool mIndexed;
    int mDirectCount;
    const char* mKind;
};

// Layer elements without values write neither a source nor an input: a
// corner could point at nothing in them.
template <class Element>
const Element* WithValues(const Element* element) {
    return element != nullptr && element->GetDirectArray().Count() > 0 ? element : nullptr;
}

// The entry of the element's direct array (or of the list of `entries`
// its indices name) a polygon takes by the element's own mapping (by
// polygon, or the first for any other) and reference; -1 when its index is
// out of range.
template <class Element>
int LayerElementEntry(const Element* element, int polygon, int entries = -1) {
    const int count = entries >= 0 ? entries : element->GetDirectArray().Count();
    const auto& indices = element->GetIndexArray();
    const int slot = element->GetMappingMode() == KDuzLayerElement::eByPolygon ? polygon : 0;
    int index = slot;
    if (element->GetReferenceMode() != KDuzLayerElement::eDirect) {
        if (slot < 0 || slot >= indices.Count()) return -1;
        index = indices[slot];
    }
    return index >= 0 && index < count ? index : -1;
}

}  // namespace

// The material a polygon uses by the material element's own mapping and
// reference; null when its index is out of range.
KDuzSurfaceMaterial* ColladaPolygonMaterial(const KDuzLayerElementMaterial* element, int polygon) {
    const int entry = ColladaPolygonMaterialEntry(element, polygon);
    return entry >= 0 ? element->GetDirectArray()[entry] : nullptr;
}

int ColladaPolygonMaterialEntry(const KDuzLayerElementMaterial* element, int polygon) {
    return LayerElementEntry(element, polygon);
}

bool ColladaMaterialsShown(const KDuzLayerElementMaterial* element, int polygons) {
    if (element == nullptr || element->GetDirectArray().Count() == 0) return false;
    if (element->GetMappingMode() != KDuzLayerElement::eByPolygon) polygons = std::min(polygons, 1);
    for (int p = 0; p < polygons; ++p)
        if (ColladaPolygonMaterial(element, p) != nullptr) return true;
    return false;
}

bool KDuzWriterCollada::MayWriteBeforeGeometries(KDuzNode* root) {
    // Images, materials and effects come from the materials and textures
    // of the nodes and of their geometries' layers.
    std::vector<KDuzObject*> connected;
    std::vector<KDuzNode*> pending{root};
    while (!pending.empty()) {
        KDuzNode* node = pending.back();
        pending.pop_back();
        for (int i = 0; i < node->GetChildCount(); ++i) pending.push_back(node->GetChild(i));
        for (const KClassId& kind : {KDuzSurfaceMaterial::ClassId(), KDuzTexture::ClassId()}) {
            KDuzCollectSrcObjects(node, kind, connected);
            if (!connected.empty()) return true;
        }
        const auto* geometry = dynamic_cast<const KDuzLayerContainer*>(node->GetNodeAttribute());
        for (int l = 0; geometry != nullptr && l < geometry->GetLayerCount(); ++l) {
            const KDuzLayer* layer = geometry->GetLayer(l);
            if (layer == nullptr) continue;
            if (layer->GetMaterials() != nullptr) return true;
            for (int channel = 0; ColladaTextureLayerType(channel) >= 0; ++channel)
                if (layer->GetTexturesOfType(ColladaTextureLayerType(channel)) != nullptr) return true;
        }
    }
    return false;
}

xmlNode* KDuzWriterCollada::GeometriesLibrary() {
    // The first geometry of a document that will have nothing before the
    // geometries begins their library in the document's file: no copy of
    // it passes through a temporary file.
    if (mGeometriesInPlace && !mGeometriesPart.HasRoot() && !mImagesPart.HasRoot() && !mMaterialsPart.HasRoot() &&
        !mEffectsPart.HasRoot())
        mGeometriesPart.WriteInPlace(Document());
    return Library(mGeometriesPart, "library_geometries");
}

xmlNode* KDuzWriterCollada::ExportGeometry(KDuzNode* node, KDuzMesh* written, const KString& id,
                                           KDuzMesh* deformed) {
    const KString n = node->GetNameString();
    xmlNode* library = GeometriesLibrary();
    mGeometriesPart.FlushBefore(library);
    // The mesh is written as it is made: a geometry that fails is taken back.
    const ColladaXmlStream::Mark mark = mGeometriesPart.GetMark();
    xmlNode* geometry = ColladaNewChild(library, "geometry");
    ColladaSetAttribute(geometry, "id", id);
    ColladaSetAttribute(geometry, "name", n + "Mesh");
    if (!ExportMesh(node, written, ColladaNewChild(geometry, "mesh"), id, deformed)) {
        mGeometriesPart.Rewind(mark);
        xmlUnlinkNode(geometry);
        xmlFreeNode(geometry);
        return nullptr;
    }
    return geometry;
}

bool KDuzWriterCollada::ExportMesh(KDuzNode* node, KDuzMesh* mesh, xmlNode* element, const KString& id,
                                   KDuzMesh* deformed) {
    if (mesh == nullptr) {
        NotifyError(KString("Could not get mesh for node ") + node->GetNameString());
        return false;
    }
    const KString n = node->GetNameString();
    // A skin with no joint in the document would be an empty controller,
    // which readers refuse: the mesh goes without it.
    bool unexported = false;
    if (deformed == nullptr) deformed = mesh;
    const bool skinned = !ColladaExportedClusters(deformed, mJointNodes, &unexported).empty();
    if (unexported && !skinned)
        NotifyWarning(KString("No link of the skin of mesh ") + n + " can be exported; the mesh is written without it");
    // The controllers on the mesh are written by the instances that name
    // them (Skin/MorphControllerFor).
    if (WriteMeshBody(element, mesh, id, n, skinned, true) == nullptr || !ExportMeshTextures(mesh, node)) return false;
    // A skin would name the morph as its source, which readers such as
    // pycollada refuse: the node instances the skin alone.
    if (skinned && deformed->GetShapeCount() > 0)
        NotifyWarning(KString("Mesh ") + n + " has a skin and shapes: its morph is written but only its skin is used");
    return true;
}

xmlNode* KDuzWriterCollada::WriteMeshBody(xmlNode* element, KDuzMesh* mesh, const KString& id, const KString& n,
                                          bool skinned, bool withMaterials) {
    mLastMeshSymbols.clear();
    mLastMeshSymbolEntries.clear();
    const KString positions = WritePositions(element, mesh, id, n, !skinned);
    MeshSources sources;
    WriteLayerSources(element, mesh, id, n, sources);
    sources.vertices = WriteVertices(element, id, positions);
    if (sources.vertices.IsEmpty()) return nullptr;

    KDuzLayer* layer0 = mesh->GetLayer(0);
    const KDuzLayerElementMaterial* materials = layer0 != nullptr ? layer0->GetMaterials() : nullptr;
    // Materials on no polygon (as where those shown went and others were
    // added beside them) give no group: the textures give them then.
    const bool hasMaterials = withMaterials && ColladaMaterialsShown(materials, mesh->GetPolygonCount());
    const auto allPolygons = [&](const KString& symbol) {
        return WritePolygons(element, mesh, symbol, n, sources) ? element : nullptr;
    };
    if (!hasMaterials) {
        // Textures give the groups only when no polygon shows a material:
        // otherwise every polygon would be written
        // once per texture group and once per material group.
        const KDuzLayerElementTexture* textures = layer0 != nullptr && withMaterials ? layer0->GetTextures() : nullptr;
        // Each polygon is written once, in the group of the texture it
        // shows; textures of one name name one group. A read gives the
        // polygons back group by group: in the order written.
        // Indices of the scene's textures name them in its list, as the
        // effects take them.
        const bool byScene = textures != nullptr && textures->GetReferenceMode() == KDuzLayerElement::eIndex;
        const std::vector<KDuzObject*>* sceneTextures = byScene ? &SceneTextures() : nullptr;
        const int entries = textures == nullptr ? 0
                            : byScene           ? static_cast<int>(sceneTextures->size())
                                                : textures->GetDirectArray().Count();
        std::vector<int> groupOfEntry(static_cast<size_t>(entries), -1);
        std::unordered_map<std::string, int> groupOfSymbol;
        // A texture for every polygon is the one the index names: the
        // others get no material (ExportMeshTextures), so no group.
        const bool wholeNamed = textures != nullptr && textures->GetMappingMode() == KDuzLayerElement::eAllSame &&
                                textures->GetReferenceMode() == KDuzLayerElement::eIndexToDirect &&
                                textures->GetIndexArray().Count() > 0;
        for (int i = 0; i < entries; ++i) {
            if (wholeNamed && i != textures->GetIndexArray()[0]) continue;
            auto* texture = byScene ? dynamic_cast<KDuzTexture*>((*sceneTextures)[static_cast<size_t>(i)])
                                    : textures->GetDirectArray()[i];
            // Whatever its material mode (a read gives 0), the texture has
            // no material to go to but the one made for it. One without a
            // file is not written (HasImageFile): nor is a material for it.
            if (texture == nullptr || !HasImageFile(*texture)) continue;
            // The material made for the texture (ExportMeshTextures).
            const KString symbol = TextureMaterialId(texture->GetNameString() + "-diffuse-Material");
            const auto [found, added] =
                groupOfSymbol.try_emplace(std::string(symbol.Buffer()), static_cast<int>(mLastMeshSymbols.size()));
            if (added) {
                mLastMeshSymbols.push_back(symbol);
                mLastMeshSymbolEntries.push_back(-1);
            }
            groupOfEntry[static_cast<size_t>(i)] = found->second;
        }
        if (mLastMeshSymbols.empty()) return allPolygons(KString());
        const auto groupOf = [&](int p) {
            const int entry = LayerElementEntry(textures, p, entries);
            return entry >= 0 ? groupOfEntry[static_cast<size_t>(entry)] : -1;
        };
        return WriteGroups(element, mesh, n, sources, mLastMeshSymbols, groupOf, nullptr) ? element : nullptr;
    }
    // One group per distinct material name; with one material for the whole
    // mesh only that one is used.
    if (materials->GetMappingMode() != KDuzLayerElement::eByPolygon) {
        const int entry = ColladaPolygonMaterialEntry(materials, 0);
        KDuzSurfaceMaterial* material = entry >= 0 ? materials->GetDirectArray()[entry] : nullptr;
        if (material == nullptr) return allPolygons(KString());
        if (allPolygons(material->GetNameString()) == nullptr) return nullptr;
        mLastMeshSymbols.push_back(material->GetNameString());
        mLastMeshSymbolEntries.push_back(entry);
        return WriteMaterial(material) ? element : nullptr;
    }
    const auto& direct = materials->GetDirectArray();
    std::vector<int> groupOfEntry(static_cast<size_t>(direct.Count()), -1);
    std::vector<KDuzSurfaceMaterial*> groupMaterials;
    std::unordered_map<std::string, int> groupOfName;
    for (int i = 0; i < direct.Count(); ++i) {
        KDuzSurfaceMaterial* material = direct[i];
        if (material == nullptr) continue;
        const KString name = material->GetNameString();
        const auto [found, added] =
            groupOfName.try_emplace(std::string(name.Buffer()), static_cast<int>(mLastMeshSymbols.size()));
        if (added) {
            mLastMeshSymbols.push_back(name);
            mLastMeshSymbolEntries.push_back(i);
            groupMaterials.push_back(material);
        }
        groupOfEntry[static_cast<size_t>(i)] = found->second;
    }
    if (mLastMeshSymbols.empty()) return allPolygons(KString());
    const auto groupOf = [&](int p) {
        const int entry = ColladaPolygonMaterialEntry(materials, p);
        return entry >= 0 ? groupOfEntry[static_cast<size_t>(entry)] : -1;
    };
    return WriteGroups(element, mesh, n, sources, mLastMeshSymbols, groupOf, &groupMaterials) ? element : nullptr;
}

template <class GroupOf>
bool KDuzWriterCollada::WriteGroups(xmlNode* element, KDuzMesh* mesh, const KString& n, const MeshSources& sources,
                                    const std::vector<KString>& symbols, const GroupOf& groupOf,
                                    const std::vector<KDuzSurfaceMaterial*>* materials) {
    // The polygons sorted by group, in polygon order within each (a
    // counting sort), the group without material last: each group walks
    // its own polygons, not the mesh's.
    const int groups = static_cast<int>(symbols.size());
    const int polygons = mesh->GetPolygonCount();
    const KDuzMeshPolygon* records = mesh->GetPolygonArray().Data();
    const auto slot = [groups](int group) { return static_cast<size_t>(group < 0 ? groups : group); };
    std::vector<int> start(static_cast<size_t>(groups) + 2, 0);
    // Whether each polygon's corners start where the running count of
    // corners is: then the records give it, and no list of it is made.
    bool inOrder = true;
    long long corner = 0;
    for (int p = 0; p < polygons; ++p) {
        ++start[slot(groupOf(p)) + 1];
        inOrder = inOrder && records[p].mStart == corner;
        corner += std::max(records[p].mSize, 0);
    }
    for (size_t g = 1; g < start.size(); ++g) start[g] += start[g - 1];
    // One group holding every polygon needs no list of them.
    const auto whole = std::find(start.begin(), start.end(), polygons);
    const bool one = polygons > 0 && whole != start.begin() && *(whole - 1) == 0;
    std::vector<int> order;
    std::vector<int> firstCorners;
    if (!one) {
        order.resize(static_cast<size_t>(polygons));
        std::vector<int> next(start.begin(), start.end() - 1);
        for (int p = 0; p < polygons; ++p) order[static_cast<size_t>(next[slot(groupOf(p))]++)] = p;
        if (!inOrder) {
            firstCorners.resize(static_cast<size_t>(polygons));
            corner = 0;
            for (int p = 0; p < polygons; ++p) {
                firstCorners[static_cast<size_t>(p)] = static_cast<int>(std::min<long long>(corner, INT_MAX));
                corner += std::max(records[p].mSize, 0);
            }
        }
    }
    for (int g = 0; g <= groups; ++g) {
        const int first = start[static_cast<size_t>(g)];
        const int count = start[static_cast<size_t>(g) + 1] - first;
        if (g == groups && count == 0) break;
        const KString& symbol = g < groups ? symbols[static_cast<size_t>(g)] : KString();
        const PolygonSubset subset{order.empty() ? nullptr : order.data() + first, count,
                                   firstCorners.empty() ? nullptr : firstCorners.data()};
        if (!WritePolygons(element, mesh, symbol, n, sources, one && count == polygons ? nullptr : &subset))
            return false;
        KDuzSurfaceMaterial* material =
            materials != nullptr && g < groups ? (*materials)[static_cast<size_t>(g)] : nullptr;
        if (material != nullptr && !WriteMaterial(material)) return false;
    }
    return true;
}

KString KDuzWriterCollada::WritePositions(xmlNode* element, KDuzMesh* mesh, const KString& id, const KString& n,
                                          bool unskinned) {
    // A skinned mesh keeps its own space too: the skin's bind shape matrix
    // carries it to where it was bound.
    const KString positions = unskinned ? mIds.TakeInGroup(id, "-Position", kColladaArraySuffix)
                                        : mIds.TakeInGroup(n, "-BindPos", kColladaArraySuffix);
    ColladaAddVectorSource(element, positions, mesh->GetControlPoints(), mesh->GetControlPointsCount(),
                           &mGeometriesPart);
    return positions;
}

void KDuzWriterCollada::WriteLayerSources(xmlNode* element, KDuzMesh* mesh, const KString& id, const KString& n,
                                          MeshSources& sources) {
    const int layers = mesh->GetLayerCount();
    for (std::vector<KString>* ids : {&sources.normals, &sources.uvs, &sources.colors})
        ids->assign(static_cast<size_t>(std::max(layers, 0)), KString());
    const auto take = [&](const char* kind, int layer) {
        return mIds.TakeInGroup(id, kind + LayerText(layer), kColladaArraySuffix);
    };
    for (int i = 0; i < layers; ++i) {
        const KDuzLayerElementNormal* normals = WithValues(mesh->GetLayer(i)->GetNormals());
        if (normals == nullptr) continue;
        const auto& values = normals->GetDirectArray();
        KString& source = sources.normals[static_cast<size_t>(i)] = take("-Normal", i);
        ColladaAddVectorSource(element, source, values.Data(), values.Count(), &mGeometriesPart);
    }
    for (int i = 0; i < layers; ++i) {
        const KDuzLayerElementUV* uvs = WithValues(mesh->GetLayer(i)->GetUVsOfType(eLayerElementDiffuseTextures));
        if (uvs == nullptr) continue;
        const auto& values = uvs->GetDirectArray();
        KString& source = sources.uvs[static_cast<size_t>(i)] = take("-UV", i);
        ColladaAddUvSource(element, source, values.Data(), values.Count(), &mGeometriesPart);
    }
    for (int i = 0; i < layers; ++i) {
        const KDuzLayerElementVertexColor* colors = WithValues(mesh->GetLayer(i)->GetVertexColors());
        if (colors == nullptr) continue;
        const auto& values = colors->GetDirectArray();
        KString& source = sources.colors[static_cast<size_t>(i)] = take("-VertexColors", i);
        ColladaAddColorSource(element, source, values.Data(), values.Count(), &mGeometriesPart);
    }
    for (int i = 0; i < layers; ++i) {
        if (mesh->GetLayer(i)->GetPolygonGroups() != nullptr)
            NotifyWarning(KString("Polygon groups are not supported (node ") + n + ")");
    }
}

KString KDuzWriterCollada::WriteVertices(xmlNode* element, const KString& id, const KString& positionsId) {
    xmlNode* vertices = ColladaNewChild(element, "vertices");
    if (vertices == nullptr) return KString();
    const KString verticesId = mIds.TakeInGroup(id, "-Vertex");
    ColladaSetAttribute(vertices, "id", verticesId);
    ColladaAddInput(vertices, "POSITION", positionsId.Buffer(), -1, -1);
    return verticesId;
}

bool KDuzWriterCollada::WritePolygons(xmlNode* element, KDuzMesh* mesh, const KString& material, const KString& n,
                                      const MeshSources& sources, const PolygonSubset* subset) {
    // Written straight into the part, as the "p" elements are: a mesh may
    // have a group for each of thousands of materials.
    ColladaXmlStream& part = mGeometriesPart;
    part.Open(element);
    part.StartElement("polygons");
    if (!material.IsEmpty()) part.Attribute("material", material.Buffer());
    const int written = subset != nullptr ? subset->count : mesh->GetPolygonCount();
    part.Attribute("count", ColladaIntText(written).Buffer());
    std::string source;
    // As ColladaAddInput orders them.
    const auto input = [&](const char* semantic, const KString& id, int offset, int set) {
        part.StartElement("input");
        part.Attribute("semantic", semantic);
        part.Attribute("offset", ColladaIntText(offset).Buffer());
        if (set >= 0) part.Attribute("set", ColladaIntText(set).Buffer());
        source.assign("#").append(id.Buffer());
        part.Attribute("source", source);
        part.EndElement();
    };
    input("VERTEX", sources.vertices, 0, -1);

    std::vector<CornerIndex> corners;
    int offset = 0;
    for (int i = 0; i < mesh->GetLayerCount(); ++i) {
        const KDuzLayer* layer = mesh->GetLayer(i);
        if (const KDuzLayerElementNormal* normals = WithValues(layer->GetNormals())) {
            input("NORMAL", sources.normals[static_cast<size_t>(i)], ++offset, -1);
            corners.emplace_back(normals, normals->GetDirectArray().Count(), "normals");
        }
        if (const KDuzLayerElementUV* uvs = WithValues(layer->GetUVsOfType(eLayerElementDiffuseTextures))) {
            input("TEXCOORD", sources.uvs[static_cast<size_t>(i)], ++offset, i);
            corners.emplace_back(uvs, uvs->GetDirectArray().Count(), "UVs");
        }
        if (const KDuzLayerElementVertexColor* colors = WithValues(layer->GetVertexColors())) {
            input("COLOR", sources.colors[static_cast<size_t>(i)], ++offset, i);
            corners.emplace_back(colors, colors->GetDirectArray().Count(), "vertex colors");
        }
    }

    std::vector<KString> warnings(corners.size());
    bool outside = false;
    const int pointCount = mesh->GetControlPointsCount();
    // The polygon and corner arrays as they are: a corner a record points
    // past (read from a file) is -1, as GetPolygonVertex gives it.
    const KDuzMeshPolygon* records = mesh->GetPolygonArray().Data();
    const int* vertices = mesh->GetPolygonVertexArray().Data();
    const long long vertexCount = mesh->GetPolygonVertexArray().Count();
    // Each "p" goes straight into the part's buffer, its room made once
    // for a run of corners: a blank and at most ten digits per index
    // (none is negative).
    const std::string start = mGeometriesPart.ChildStartTag("p");
    constexpr std::string_view kEnd = "</p>\n";
    constexpr int kCornersAtOnce = 64;
    const std::size_t run = 11 * (corners.size() + 1) * kCornersAtOnce + start.size() + kEnd.size();
    const auto putIndex = [](char* at, int index) {
        return std::to_chars(at, at + 10, static_cast<unsigned>(index)).ptr;
    };
    // The running count of corners, which by-corner elements are indexed by.
    int c = 0;
    for (int i = 0; i < written; ++i) {
        const int p = subset != nullptr ? subset->polygons[i] : i;
        if (subset != nullptr) c = subset->firstCorners != nullptr ? subset->firstCorners[p] : records[p].mStart;
        const int size = records[p].mSize;
        if (size <= 0) {
            mGeometriesPart.StartElement("p");
            mGeometriesPart.EndElement();
            continue;
        }
        char* at = mGeometriesPart.RawRoom(run);
        std::memcpy(at, start.data(), start.size());
        at += start.size();
        const long long first = records[p].mStart;
        for (int k = 0; k < size; ++k, ++c) {
            if (k > 0) {
                if (k % kCornersAtOnce == 0) {
                    mGeometriesPart.EndRaw(at);
                    at = mGeometriesPart.RawRoom(run);
                }
                *at++ = ' ';
            }
            int point = first + k >= 0 && first + k < vertexCount ? vertices[first + k] : -1;
            if (point < 0 || point >= pointCount) {
                point = 0;
                outside = true;
            }
            at = putIndex(at, point);
            for (size_t e = 0; e < corners.size(); ++e) {
                *at++ = ' ';
                at = putIndex(at, corners[e].Get(c, p, point, warnings[e], outside));
            }
        }
        std::memcpy(at, kEnd.data(), kEnd.size());
        mGeometriesPart.EndRaw(at + kEnd.size());
    }
    for (const KString& warning : warnings)
        if (!warning.IsEmpty()) NotifyWarning(warning);
    if (outside)
        NotifyWarning(KString("Indices that name no value are written as 0 (node ") + n + ")");
    part.EndElement();
    return true;
}

bool KDuzWriterCollada::WriteMorphTargetGeometries() {
    if (mShapeGeometries.empty()) return true;
    if (!mGeometriesPart.HasRoot()) {
        NotifyError("Could not find geometry library");
        return false;
    }
    // The targets stay in the library: a node instancing one would show it
    // beside the morphed mesh in every reader. Each has an id of its own.
    for (const ShapeGeometry& entry : mShapeGeometries)
        if (WriteShapeGeometry(entry.mesh, entry.id, entry.shapeName) == nullptr) return false;
    return true;
}

xmlNode* KDuzWriterCollada::WriteShapeGeometry(KDuzMesh* shape, const KString& id, const KString& shapeName) {
    // The id was made ending in "-lib" (unless numbered); a shape's name may
    // hold it too.
    const KString base = id.GetLength() > 4 && id.Right(4) == "-lib" ? id.Left(id.GetLength() - 4) : id;
    xmlNode* library = GeometriesLibrary();
    mGeometriesPart.FlushBefore(library);
    xmlNode* geometry = ColladaNewChild(library, "geometry");
    ColladaSetAttribute(geometry, "id", id);
    ColladaSetAttribute(geometry, "name", base + "Mesh");
    xmlNode* mesh = ColladaNewChild(geometry, "mesh");
    if (WriteMeshBody(mesh, shape, id, base, false, false) == nullptr) return nullptr;
    // The shape's own name where its id could not hold it (a blank, a
    // character no XML name has): our reader gives the shape its name back.
    if (!shapeName.IsEmpty()) {
        xmlNode* technique = ColladaAddTechnique(ColladaNewChild(geometry, "extra"), kColladaOwnProfile);
        ColladaSetAttribute(ColladaNewChild(technique, "shape"), "name", shapeName);
    }
    return geometry;
}

}  // namespace duzsdk
