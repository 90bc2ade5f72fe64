#include "sdk/geometry/KDuzSceneLayerPasses.h"

#include "sdk/base/KLikelyCast.h"
#include "sdk/base/KPath.h"
#include "sdk/geometry/KDuzGeometryConverter.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerContainer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzLayerObjectHolders.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/geometry/KDuzVideo.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KPlug.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeFinderDuplicateName.h"
#include "sdk/scene/KDuzScene.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace duzsdk {

namespace {

// The texture channels the duplicate-name finder visits: all but 16.
constexpr int kFinderTextureTypes[] = {10, 11, 12, 13, 3, 14, 15, 17, 18, 19, 20, 21, 22, 23};

template <class Object>
std::vector<Object*> SourcesOf(const KDuzPlug* plug) {
    std::vector<KDuzObject*> objects;
    KDuzCollectSrcObjects(plug, Object::ClassId(), objects);
    std::vector<Object*> typed;
    typed.reserve(objects.size());
    for (KDuzObject* object : objects) typed.push_back(dynamic_cast<Object*>(object));
    return typed;
}

// Calls visit (container, node) for every one of the geometries that is
// attached to a node.
template <class Visit>
void ForEachGeometryWithNode(const std::vector<KDuzObject*>& geometries, Visit visit) {
    for (KDuzObject* object : geometries) {
        auto* container = KLikelyCast<KDuzLayerContainer, KDuzMesh>(object);
        KDuzNode* node = container != nullptr ? container->GetNode() : nullptr;
        if (node != nullptr) visit(*container, *node);
    }
}

// The same for every geometry of the scene.
template <class Visit>
void ForEachGeometryWithNode(KDuzScene& scene, Visit visit) {
    std::vector<KDuzObject*> geometries;
    KDuzCollectSrcObjects(&scene, KDuzClassIdOf(eDuzClassGeometry), geometries);
    ForEachGeometryWithNode(geometries, visit);
}

// Calls visit (container, nodes, reference) for every geometry of the scene
// that is attached to nodes: all of them, and the one its layers refer to.
template <class Visit>
void ForEachGeometryOnNodes(KDuzScene& scene, Visit visit) {
    KDuzLayerReferenceNodes references(&scene);
    std::vector<KDuzObject*> geometries;
    KDuzCollectSrcObjects(&scene, KDuzClassIdOf(eDuzClassGeometry), geometries);
    std::vector<KDuzNode*> nodes;
    for (KDuzObject* object : geometries) {
        auto* container = dynamic_cast<KDuzLayerContainer*>(object);
        if (container == nullptr) continue;
        nodes.clear();
        for (int i = 0; i < container->GetDstObjectCount(KDuzNode::ClassId()); ++i)
            if (auto* node = dynamic_cast<KDuzNode*>(container->GetDstObject(KDuzNode::ClassId(), i)))
                nodes.push_back(node);
        KDuzNode* reference = references.Of(*container);
        if (reference != nullptr && !nodes.empty()) visit(*container, nodes, *reference);
    }
}

// Writer direction: the element's objects become connections of every node
// of the geometry and its indices are brought to index-to-direct form. The
// stored file keeps only the nodes' connections and the indices, and
// readers take an index as a position among the connections of one node,
// the reference; so the direct array is made to list the reference's
// connections in their order and every index is remapped to match. Indices
// that point outside the direct array become -1.
template <class Object, class Element>
void LayerElementToNodes(Element& element, const std::vector<KDuzNode*>& nodes, KDuzNode& reference) {
    auto& direct = element.GetDirectArray();
    KTypedArray<int>& indices = element.GetIndexArray();
    if (element.GetReferenceMode() == KDuzLayerElement::eDirect) {
        element.SetReferenceMode(KDuzLayerElement::eIndexToDirect);
        // An entry memory cannot hold is not left out of the file: the
        // write fails, and takes back what it changed.
        for (int i = 0; i < direct.Count(); ++i)
            if (indices.Add(i) < 0) throw std::bad_alloc();
    }
    if (element.GetReferenceMode() != KDuzLayerElement::eIndexToDirect) return;
    // In the element's order, so that nodes that held none of them list
    // them alike.
    for (Object* object : direct) {
        if (object == nullptr) continue;
        for (KDuzNode* node : nodes)
            if (!node->IsConnectedSrcObject(object)) node->ConnectSrcObject(object);
    }
    const std::vector<Object*> connected = SourcesOf<Object>(&reference);
    std::unordered_map<const Object*, int> position;
    for (size_t k = 0; k < connected.size(); ++k) position.emplace(connected[k], static_cast<int>(k));
    const int count = direct.Count();
    for (int& index : indices) {
        if (index < 0 || index >= count) {
            index = -1;
            continue;
        }
        const auto found = position.find(direct[index]);
        index = found != position.end() ? found->second : -1;
    }
    direct.Clear();
    for (Object* object : connected)
        if (direct.Add(object) < 0) throw std::bad_alloc();
}

// Where each object of a direct array sits, found by a walk while the
// array is short (a read makes one or a few entries per element: nothing is
// allocated for them) and by a map once it is long, so that a large array
// stays linear. Adds the objects it lacks.
template <class Object, class Direct>
class DirectPositions {
public:
    explicit DirectPositions(Direct& direct) : mDirect(direct) {}

    int Of(Object* object) {
        if (!mMapped && mDirect.Count() > kWalkLimit) {
            for (int i = 0; i < mDirect.Count(); ++i) mPosition.emplace(mDirect[i], i);
            mMapped = true;
        }
        if (mMapped) {
            const auto inserted = mPosition.emplace(object, mDirect.Count());
            if (inserted.second) mDirect.Add(object);
            return inserted.first->second;
        }
        const int found = mDirect.Find(object);
        return found >= 0 ? found : mDirect.Add(object);
    }

private:
    static constexpr int kWalkLimit = 16;
    Direct& mDirect;
    std::unordered_map<const Object*, int> mPosition;
    bool mMapped = false;
};

// The class most objects of a connection list of that kind are, looked for
// first: a Phong among materials.
template <class Object>
using LikelyOf = std::conditional_t<std::is_same_v<Object, KDuzSurfaceMaterial>, KDuzSurfacePhong, Object>;

// How far the lists of a geometry's nodes reach when several show it: the
// entries of its elements then keep places, their positions in the node's
// list; 0 for a geometry of one node.
int PlacesOfNodes(const KDuzLayerContainer& container, std::vector<KDuzObject*>& scratch) {
    const KPlug* plug = container.GetInternalPlug();
    int nodes = 0, reach = 0;
    for (int i = 0, count = plug != nullptr ? plug->GetDestinationCount() : 0; i < count; ++i) {
        const auto* node = dynamic_cast<const KDuzNode*>(KDuzGetPublicObject(plug->GetDestination(i)));
        if (node == nullptr) continue;
        ++nodes;
        for (const KClassId& kind : {KDuzSurfaceMaterial::ClassId(), KDuzTexture::ClassId()}) {
            KDuzCollectSrcObjects(node, kind, scratch);
            reach = std::max(reach, static_cast<int>(scratch.size()));
        }
    }
    return nodes > 1 ? std::max(reach, 1) : 0;
}

// Reader direction: indices that name the node's connections become
// positions in the direct array, which gains the objects it lacks.
// `connected` is the caller's scratch list, kept between elements. With
// `placesUpTo` (a geometry several nodes show) each entry keeps its
// position in the node's list as its place, and an index past the list
// but within another node's names that place with no entry.
template <class Object, class Element>
void NodeToLayerElement(Element& element, KDuzNode& node, bool fillDirect, std::vector<KDuzObject*>& connected,
                        int placesUpTo = 0) {
    auto& direct = element.GetDirectArray();
    const int mode = element.GetReferenceMode();
    if (mode != KDuzLayerElement::eIndex && mode != KDuzLayerElement::eIndexToDirect &&
        !(mode == KDuzLayerElement::eDirect && fillDirect))
        return;
    KDuzCollectSrcObjects(&node, Object::ClassId(), connected);
    if (mode == KDuzLayerElement::eIndex || mode == KDuzLayerElement::eIndexToDirect) {
        element.SetReferenceMode(KDuzLayerElement::eIndexToDirect);
        // An empty direct array gains at most one entry per connection and
        // per index: room for that many and no block of slack (a read makes
        // one entry or a few per element).
        const int indexCount = element.GetIndexArray().Count();
        const int most = std::min(indexCount, static_cast<int>(connected.size()));
        if (direct.Count() == 0 && most > 0) direct.ReserveExactly(most);
        DirectPositions<Object, std::remove_reference_t<decltype(direct)>> positions(direct);
        const bool placed = placesUpTo > 0 && direct.KeepPlaces();
        if (placesUpTo > 0 && !placed) throw std::bad_alloc();
        for (int& index : element.GetIndexArray()) {
            // An index from a file may be anything: outside the node's
            // connections it names nothing.
            Object* object = index >= 0 && index < static_cast<int>(connected.size())
                                 ? KLikelyCast<Object, LikelyOf<Object>>(connected[static_cast<size_t>(index)])
                                 : nullptr;
            if (object != nullptr) {
                const int entry = positions.Of(object);
                if (placed && entry >= 0) direct.SetPlace(entry, index);
                index = entry;
            } else {
                index = placed && index >= 0 && index < placesUpTo ? KDuzPlaceIndex(index) : -1;
            }
        }
    } else {
        for (size_t k = static_cast<size_t>(direct.Count()); k < connected.size(); ++k)
            direct.Add(KLikelyCast<Object, LikelyOf<Object>>(connected[k]));
    }
}

// The writer's passes leave a geometry several nodes show, or whose
// entries keep places, to the DUZ 6 writer's plan (KDuzPlacedLayerPlan),
// which writes each node's list without changing the scene.
bool LeftToThePlan(const KDuzLayerContainer& container, const std::vector<KDuzNode*>& nodes) {
    return nodes.size() > 1 || container.KeepsPlaces();
}

void ConnectLayerMaterialsToNodes(KDuzScene& scene) {
    ForEachGeometryOnNodes(
        scene, [](KDuzLayerContainer& container, const std::vector<KDuzNode*>& nodes, KDuzNode& reference) {
            if (LeftToThePlan(container, nodes)) return;
            for (int l = 0; l < container.GetLayerCount(); ++l) {
                KDuzLayer* layer = container.GetLayer(l);
                if (KDuzLayerElementMaterial* element = layer != nullptr ? layer->GetMaterials() : nullptr)
                    LayerElementToNodes<KDuzSurfaceMaterial>(*element, nodes, reference);
            }
        });
}

void ConnectLayerTexturesToNode(KDuzScene& scene, int type) {
    ForEachGeometryOnNodes(
        scene, [type](KDuzLayerContainer& container, const std::vector<KDuzNode*>& nodes, KDuzNode& reference) {
            if (LeftToThePlan(container, nodes)) return;
            for (int l = 0; l < container.GetLayerCount(); ++l) {
                KDuzLayer* layer = container.GetLayer(l);
                if (KDuzLayerElementTexture* element = layer != nullptr ? layer->GetTexturesOfType(type) : nullptr)
                    LayerElementToNodes<KDuzTexture>(*element, nodes, reference);
            }
        });
}

void ConnectNodeMaterialsToLayersOf(KDuzScene& /*scene*/, const std::vector<KDuzObject*>& geometries) {
    std::vector<KDuzObject*> connected;
    ForEachGeometryWithNode(geometries, [&connected](KDuzLayerContainer& container, KDuzNode& node) {
        const int placesUpTo = PlacesOfNodes(container, connected);
        for (int l = 0; l < container.GetLayerCount(); ++l) {
            KDuzLayer* layer = container.GetLayer(l);
            if (KDuzLayerElementMaterial* element = layer != nullptr ? layer->GetMaterials() : nullptr)
                NodeToLayerElement<KDuzSurfaceMaterial>(*element, node, true, connected, placesUpTo);
        }
    });
}

void ConnectNodeMaterialsToLayers(KDuzScene& scene) {
    std::vector<KDuzObject*> geometries;
    KDuzCollectSrcObjects(&scene, KDuzClassIdOf(eDuzClassGeometry), geometries);
    ConnectNodeMaterialsToLayersOf(scene, geometries);
}

void ConnectNodeTexturesToLayer(KDuzScene& scene, int type) {
    std::vector<KDuzObject*> connected;
    ForEachGeometryWithNode(scene, [type, &connected](KDuzLayerContainer& container, KDuzNode& node) {
        const int placesUpTo = PlacesOfNodes(container, connected);
        for (int l = 0; l < container.GetLayerCount(); ++l) {
            KDuzLayer* layer = container.GetLayer(l);
            if (KDuzLayerElementTexture* element = layer != nullptr ? layer->GetTexturesOfType(type) : nullptr)
                NodeToLayerElement<KDuzTexture>(*element, node, type == 3, connected, placesUpTo);
        }
    });
}

// Each element is mended from its own node alone, so one walk over the
// geometry for all types gives what a walk per type gives.
void ConnectNodeTexturesToLayers(KDuzScene& scene) {
    std::vector<KDuzObject*> connected;
    ForEachGeometryWithNode(scene, [&connected](KDuzLayerContainer& container, KDuzNode& node) {
        const int placesUpTo = PlacesOfNodes(container, connected);
        for (int l = 0; l < container.GetLayerCount(); ++l) {
            KDuzLayer* layer = container.GetLayer(l);
            if (layer == nullptr) continue;
            for (int type : kDuzSceneTextureLayerTypes)
                if (KDuzLayerElementTexture* element = layer->GetTexturesOfType(type))
                    NodeToLayerElement<KDuzTexture>(*element, node, type == 3, connected, placesUpTo);
        }
    });
}

// What making an object's video came to.
enum class VideoMade { eMade, eNone, eOutOfMemory };

VideoMade MakeVideoForObject(KDuzScene& scene, const char* name, KDuzObject* object, const char* fileName,
                             const char* relativeFileName, const char* mediaName) {
    // A texture without an image keeps an empty name, not a null one: no video either way.
    if (object == nullptr || fileName == nullptr || fileName[0] == '\0' || scene.GetSdkManager() == nullptr)
        return VideoMade::eNone;
    if (object->GetSrcObjectCount(KDuzVideo::ClassId()) > 0) return VideoMade::eNone;
    const char* videoName = mediaName != nullptr && mediaName[0] != '\0' ? mediaName : name;
    KDuzVideo* video = KDuzVideo::Create(scene.GetSdkManager(), videoName != nullptr ? videoName : "");
    if (video == nullptr) return VideoMade::eOutOfMemory;
    // A name the video could not take would be a video without its image.
    const bool named = video->SetFileName(fileName) &&
                       (relativeFileName == nullptr || relativeFileName[0] == '\0' ||
                        std::strcmp(video->GetRelativeFileName(), relativeFileName) == 0 ||
                        (video->SetRelativeFileName(relativeFileName) &&
                         std::strcmp(video->GetRelativeFileName(), relativeFileName) == 0));
    if (!named) {
        video->Destroy();
        return VideoMade::eOutOfMemory;
    }
    if (!object->ConnectSrcObject(video)) {
        video->Destroy();
        return VideoMade::eNone;
    }
    return VideoMade::eMade;
}

bool CreateVideoForObject(KDuzScene& scene, const char* name, KDuzObject* object, const char* fileName,
                          const char* relativeFileName, const char* mediaName) {
    return MakeVideoForObject(scene, name, object, fileName, relativeFileName, mediaName) == VideoMade::eMade;
}

// A video memory cannot make is not left out: the writer that asked fails,
// and takes back the videos made.
void CreateVideosForTextures(KDuzScene& scene) {
    const auto make = [&scene](const char* name, KDuzObject* object, const char* fileName,
                               const char* relativeFileName, const char* mediaName) {
        if (MakeVideoForObject(scene, name, object, fileName, relativeFileName, mediaName) == VideoMade::eOutOfMemory)
            throw std::bad_alloc();
    };
    for (KDuzTexture* texture : SourcesOf<KDuzTexture>(&scene)) {
        if (texture == nullptr) continue;
        make(texture->GetName(), texture, texture->GetFileName(), texture->GetRelativeFileName(),
             texture->GetMediaName());
    }
    // A light's gobo image is stored as a video of its node. An absolute
    // file name is also given relative to the current folder.
    for (KDuzNode* node : SourcesOf<KDuzNode>(&scene)) {
        auto* light = node != nullptr ? dynamic_cast<KDuzLight*>(node->GetLight()) : nullptr;
        const char* file = light != nullptr ? light->GetFileName() : nullptr;
        if (file == nullptr) continue;
        KString relative;
        const bool absolute = !KPathIsRelative(file);
        if (absolute) {
            KString base = KPathGetCurrentDirectory();
            base += "/";
            relative = KPathGetRelativeFilePath(base, file);
            if (!base.IsValid() || !relative.IsValid()) throw std::bad_alloc();
        }
        const KString name = KPathGetFileName(file, true);
        if (!name.IsValid()) throw std::bad_alloc();
        make(name.Buffer(), node, file, absolute ? relative.Buffer() : nullptr, "");
    }
}

void RecomputeMeshNormals(KDuzScene& scene) {
    KPointerArray<KDuzNode> nodes;
    scene.FillNodeAttributeList(nodes, eMesh, false);
    for (KDuzNode* node : nodes) {
        auto* mesh = dynamic_cast<KDuzMesh*>(node->GetMesh());
        KDuzLayer* layer = mesh != nullptr ? mesh->GetLayer(0) : nullptr;
        KDuzLayerElementNormal* normals = layer != nullptr ? layer->GetNormals() : nullptr;
        if (normals != nullptr && normals->GetMappingMode() == KDuzLayerElement::eByPolygonVertex)
            mesh->ComputeVertexNormals(false);
    }
}

// Before writing: every NURBS surface on a node becomes the equivalent NURB.
// True when each one was converted.
bool ConvertNurbsSurfacesToNurbs(KDuzScene& scene) {
    KPointerArray<KDuzNode> nodes;
    scene.FillNodeAttributeList(nodes, KDuzNodeAttribute::eNurbsSurface, false);
    if (nodes.Count() == 0) return true;
    KDuzGeometryConverter* converter = KDuzGeometryConverter::Create(scene.GetSdkManager(), "");
    // Memory ran out: thrown, not taken as a surface that cannot be converted.
    if (converter == nullptr) throw std::bad_alloc();
    bool all = true;
    bool outOfMemory = false;
    for (KDuzNode* node : nodes) {
        all = converter->ConvertNurbsSurfaceInPlace(node) && all;
        outOfMemory = outOfMemory || converter->RanOutOfMemory();
    }
    converter->Destroy();
    if (outOfMemory) throw std::bad_alloc();
    return all;
}

// The finder's walk over a node's geometry layers.
void CollectLayerObjects(KDuzNode* node, int kind, KPointerArray<KDuzObject>& out) {
    auto* container = node != nullptr ? dynamic_cast<KDuzLayerContainer*>(node->GetGeometry()) : nullptr;
    if (container == nullptr) return;
    for (int l = 0; l < container->GetLayerCount(); ++l) {
        KDuzLayer* layer = container->GetLayer(l);
        if (layer == nullptr) continue;
        if (kind == 0) {
            KDuzLayerElementMaterial* element = layer->GetMaterials();
            if (element == nullptr || element->GetReferenceMode() == KDuzLayerElement::eIndex) continue;
            for (KDuzSurfaceMaterial* material : element->GetDirectArray()) {
                if (material != nullptr) out.Add(material);
            }
            continue;
        }
        for (int type : kFinderTextureTypes) {
            KDuzLayerElementTexture* element = layer->GetTexturesOfType(type);
            if (element == nullptr || element->GetReferenceMode() == KDuzLayerElement::eIndex) continue;
            for (KDuzTexture* texture : element->GetDirectArray()) {
                if (texture == nullptr) continue;
                if (kind == 1) {
                    out.Add(texture);
                } else if (KDuzObject* video = texture->GetSrcObject(KDuzVideo::ClassId(), 0)) {
                    out.Add(video);
                }
            }
        }
    }
}

// Whether a material or texture element of a geometry other than those
// given lists the object, asked of the manager's index of holders.
bool ListedByOtherLayers(const KDuzObject& object, const std::vector<KDuzObject*>& geometries) {
    const void* held = dynamic_cast<const KDuzSurfaceMaterial*>(&object);
    if (held == nullptr) held = dynamic_cast<const KDuzTexture*>(&object);
    if (held == nullptr) return false;
    KDuzLayerObjectHolders* holders = KDuzLayerObjectHolders::Of(object.GetSdkManager(), true);
    if (holders == nullptr) return true;
    std::vector<const KDuzLayerObjectArrayBase*> arrays;
    try {
        for (KDuzObject* geometry : geometries) {
            const auto* container = dynamic_cast<const KDuzLayerContainer*>(geometry);
            for (int l = 0, count = container != nullptr ? container->GetLayerCount() : 0; l < count; ++l) {
                const KDuzLayer* layer = container->GetLayer(l);
                if (const KDuzLayerElementMaterial* materials = layer->GetMaterials())
                    arrays.push_back(&materials->GetDirectArray());
                if (!layer->HasTextures()) continue;
                for (int channel : kDuzTextureChannels)
                    if (const KDuzLayerElementTexture* textures = layer->GetTexturesOfType(channel))
                        arrays.push_back(&textures->GetDirectArray());
            }
        }
    } catch (const std::bad_alloc&) {
        return true;
    }
    return holders->HeldOutside(held, arrays);
}

}  // namespace

KDuzLayerReferenceNodes::KDuzLayerReferenceNodes(KDuzScene* scene) : mScene(scene) {}

KDuzLayerReferenceNodes::~KDuzLayerReferenceNodes() = default;

void KDuzLayerReferenceNodes::Build() {
    mBuilt = true;
    // Pre-order from the root with an explicit stack, children pushed last
    // first; then the nodes not under the root in the scene's order.
    if (mScene == nullptr) return;
    std::vector<KDuzNode*> pending;
    if (KDuzNode* root = mScene->GetRootNode()) pending.push_back(root);
    while (!pending.empty()) {
        KDuzNode* node = pending.back();
        pending.pop_back();
        if (!mOrder.emplace(node, mOrder.size()).second) continue;
        for (int i = node->GetChildCount() - 1; i >= 0; --i)
            if (KDuzNode* child = node->GetChild(i)) pending.push_back(child);
    }
    for (KDuzNode* node : SourcesOf<KDuzNode>(mScene))
        if (node != nullptr) mOrder.emplace(node, mOrder.size());
}

KDuzNode* KDuzLayerReferenceNodes::Of(const KDuzLayerContainer& geometry) {
    const KClassId nodeClass = KDuzNode::ClassId();
    const int count = geometry.GetDstObjectCount(nodeClass);
    if (count == 0) return nullptr;
    if (count == 1) return dynamic_cast<KDuzNode*>(geometry.GetDstObject(nodeClass, 0));
    // Only a geometry shared by several nodes needs the order.
    if (!mBuilt) Build();
    KDuzNode* last = nullptr;
    size_t lastPosition = 0;
    for (int i = 0; i < count; ++i) {
        auto* node = dynamic_cast<KDuzNode*>(geometry.GetDstObject(nodeClass, i));
        const auto found = node != nullptr ? mOrder.find(node) : mOrder.end();
        // A node outside the scene comes after every node in it.
        const size_t position = found != mOrder.end() ? found->second : mOrder.size() + static_cast<size_t>(i);
        if (node != nullptr && (last == nullptr || position >= lastPosition)) {
            last = node;
            lastPosition = position;
        }
    }
    return last;
}

void KDuzInstallSceneLayerPasses() {
    KDuzSceneLayerPasses passes;
    passes.connectLayerMaterialsToNodes = &ConnectLayerMaterialsToNodes;
    passes.connectLayerTexturesToNode = &ConnectLayerTexturesToNode;
    passes.connectNodeMaterialsToLayers = &ConnectNodeMaterialsToLayers;
    passes.connectNodeMaterialsToLayersOf = &ConnectNodeMaterialsToLayersOf;
    passes.connectNodeTexturesToLayer = &ConnectNodeTexturesToLayer;
    passes.connectNodeTexturesToLayers = &ConnectNodeTexturesToLayers;
    passes.createVideosForTextures = &CreateVideosForTextures;
    passes.createVideoForObject = &CreateVideoForObject;
    passes.convertNurbsSurfacesToNurbs = &ConvertNurbsSurfacesToNurbs;
    passes.recomputeMeshNormals = &RecomputeMeshNormals;
    passes.listedByOtherLayers = &ListedByOtherLayers;
    KDuzSceneSetLayerPasses(passes);
    KDuzNodeFinderSetLayerObjectCollector(&CollectLayerObjects);
}

}  // namespace duzsdk
