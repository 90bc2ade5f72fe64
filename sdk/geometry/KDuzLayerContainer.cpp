/*
 * Implements the layer storage and the material and texture lists of a geometry attribute. The
 * first layer lives inside the container, and mMoreLayers tells whether it exists: null means no
 * layers, the shared FirstLayerOnly list means only the first, and any other list holds layers 1
 * and up. AddMaterial and AddTexture create the layer and element they need, refill kept places or
 * map and append, join the geometry's scenes, and then hand out places when the geometry is
 * shared. Getters read an element's direct array, except in index reference mode, where they go
 * through the objects connected to the attribute's node.
 */
#include "sdk/geometry/KDuzLayerContainer.h"

#include "platform/ThreadMemory.h"

#include "sdk/animation/KDuzTakeNodeContainer.h"
#include "sdk/geometry/KDuzLayerObjectHolders.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KPlug.h"

#include <cstring>
#include <new>
#include <unordered_set>

namespace duzsdk {

namespace {

// Distinct values of an index array; a set keeps it linear on large meshes.
int CountDistinct(const KTypedArray<int>& indices) {
    // An empty array gives 0; for {2, 0, 2, 5} the set ends with three values, so 3.
    std::unordered_set<int> seen;
    for (int value : indices) seen.insert(value);
    return static_cast<int>(seen.size());
}

template <class Object>
int FindByName(const KDuzLayerObjectArray<Object>& objects, const char* name) {
    // A null name returns before any comparison; null entries in the array are skipped below,
    // never passed to strcmp.
    if (name == nullptr) return -1;
    for (int i = 0; i < objects.Count(); ++i) {
        const Object* object = objects[i];
        if (object != nullptr && std::strcmp(object->GetName(), name) == 0) return i;
    }
    return -1;
}

// Whether the array lists the object. A long one asks the manager's index of
// holders, which records only the entries added since it last looked:
// adding many objects to one element one by one stays linear.
constexpr int kListedThroughIndexPast = 64;

template <class Object>
bool Lists(KDuzSdkManager* manager, const KDuzLayerObjectArray<Object>& objects, const Object* object) {
    // Only arrays past 64 entries ask the holders index; when Of returns null the code falls
    // through to the linear Find.
    if (objects.Count() > kListedThroughIndexPast)
        if (KDuzLayerObjectHolders* holders = KDuzLayerObjectHolders::Of(manager, false)) {
            const KDuzLayerObjectArrayBase* arrays[] = {&objects};
            return holders->HeldByAny(object, arrays, 1);
        }
    return objects.Find(object) >= 0;
}

}  // namespace

KDuzLayerContainer::KDuzLayerContainer(KDuzSdkManager* manager, const char* name)
    : KDuzNodeAttribute(manager, name) {}

// Each layer lets go while its elements are still in their slots, because ClearLayers empties
// them; the summed count is reported to the manager once, after every layer is cleared.
KDuzLayerContainer::~KDuzLayerContainer() {
    // The elements that only this geometry held, and that a read, write or
    // conversion made, are nobody's now.
    int orphaned = 0;
    for (int i = 0; i < GetLayerCount(); ++i) orphaned += GetLayer(i)->LetGoForGeometryEnd();
    ClearLayers();
    KDuzLayerElementsOrphaned(GetSdkManager(), orphaned);
}

KDuzLayerContainer* KDuzLayerContainer::Create(KDuzSdkManager* manager, const char* name) {
    // A null manager gives null; the dynamic_cast also gives null if the manager's object is not a
    // container.
    if (manager == nullptr) return nullptr;
    return dynamic_cast<KDuzLayerContainer*>(manager->CreateObject(ClassId(), name));
}

KDuzPlug* KDuzLayerContainer::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzLayerContainer(manager, name); });
}

KClassId KDuzLayerContainer::ClassId() { return KDuzClassIdOf(eDuzClassLayerContainer); }

KClassId KDuzLayerContainer::GetClassId() const { return ClassId(); }

// ---- layers ---------------------------------------------------------------------

KPointerArray<KDuzLayer>* KDuzLayerContainer::FirstLayerOnly() {
    // Never destroyed: containers of a manager destroyed at exit still ask.
    static KPointerArray<KDuzLayer>* const none = new KPointerArray<KDuzLayer>(1);
    // Its Count is 0, so GetLayerCount gives 1 while this list is in use; ClearLayers never
    // deletes it.
    return none;
}

int KDuzLayerContainer::CreateLayer() {
    // The first call allocates nothing: pointing at the shared list is what makes the in-place
    // layer exist, and it returns index 0.
    if (mMoreLayers == nullptr) {
        mMoreLayers = FirstLayerOnly();
        return 0;
    }
    if (mMoreLayers == FirstLayerOnly()) {
        // The second call swaps the shared list for one of the container's own; if that allocation
        // fails, the sentinel stays and the container keeps its single layer.
        auto* more = duzplatform::ThreadMemoryChecked(new (std::nothrow) KPointerArray<KDuzLayer>(1));
        if (more == nullptr) return -1;
        mMoreLayers = more;
    }
    KDuzLayer* layer = duzplatform::ThreadMemoryChecked(new (std::nothrow) KDuzLayer());
    if (layer == nullptr) return -1;
    const int index = mMoreLayers->Add(layer);
    if (index < 0) {
        delete layer;
        return -1;
    }
    // The list starts at layer 1, so a list of one layer (index 0 in it) plus the new one added at
    // 1 returns 2.
    return index + 1;
}

KDuzLayer* KDuzLayerContainer::GetLayer(int index) const {
    if (mMoreLayers == nullptr || index < 0) return nullptr;
    // The const_cast lets a const container hand out the in-place layer the same way as the listed
    // ones; GetAt returns null past the list's end.
    if (index == 0) return const_cast<KDuzLayer*>(&mFirstLayer);
    return mMoreLayers->GetAt(index - 1, nullptr);
}

int KDuzLayerContainer::GetLayerCountOfType(int type, bool uv) const {
    int count = 0;
    for (int i = 0; i < GetLayerCount(); ++i) {
        const KDuzLayer* layer = GetLayer(i);
        // With uv set, GetUVsOfType is asked, so channel 0 counts layers with diffuse UVs;
        // otherwise a texture channel tests the texture element.
        const bool present = uv ? layer->GetUVsOfType(type) != nullptr
                                : layer->GetLayerElementOfType(type, false) != nullptr;
        if (present) ++count;
    }
    return count;
}

int KDuzLayerContainer::GetLayerIndexOfType(int n, int type, bool uv) const {
    if (n < 0) return -1;
    for (int i = 0; i < GetLayerCount(); ++i) {
        if (GetLayer(i)->GetLayerElementOfType(type, uv) == nullptr) continue;
        // n counts down over matching layers: with matches at layers 0 and 2, n = 1 returns 2.
        if (n-- == 0) return i;
    }
    return -1;
}

KDuzLayer* KDuzLayerContainer::GetLayerOfType(int n, int type, bool uv) const {
    // A -1 from the search reaches GetLayer, which returns null for it.
    return GetLayer(GetLayerIndexOfType(n, type, uv));
}

void KDuzLayerContainer::ClearLayers() {
    // Only a list the container owns is emptied and deleted; layers are cleared first so their
    // elements lose this layer's uses, but the elements themselves are not freed.
    if (mMoreLayers != nullptr && mMoreLayers != FirstLayerOnly()) {
        while (mMoreLayers->Count() > 0) {
            KDuzLayer* layer = mMoreLayers->RemoveLast();
            layer->Clear();
            delete layer;
        }
        delete mMoreLayers;
    }
    mMoreLayers = nullptr;
    mFirstLayer.Clear();
}

bool KDuzLayerContainer::CopyLayers(const KDuzLayerContainer& other) {
    // Copying onto itself must return early, since ClearLayers would otherwise empty the source
    // before it is read.
    if (&other == this) return true;
    ClearLayers();
    bool ok = true;
    for (int i = 0; i < other.GetLayerCount(); ++i) {
        const KDuzLayer* from = other.GetLayer(i);
        KDuzLayer* layer = GetLayer(CreateLayer());
        // A layer that cannot be created stops the copy at once; a failed element copy only marks
        // the result false, and later layers are still copied.
        if (layer == nullptr) return false;
        if (!layer->CopyFrom(*from, GetSdkManager())) ok = false;
    }
    return ok;
}

KDuzLayer* KDuzLayerContainer::GetOrCreateLayer(int index) {
    // With 2 layers, index 65 is 63 past the count and allowed, while 66 is refused; the loop
    // creates layers until index is below the count.
    if (index < 0 || index - GetLayerCount() >= kMaxLayersAddedAtOnce) return nullptr;
    while (index >= GetLayerCount()) {
        if (CreateLayer() < 0) return nullptr;
    }
    return GetLayer(index);
}

// ---- materials and textures ------------------------------------------------------

bool KDuzLayerContainer::MapWholeGeometry(KDuzLayerElement& element) {
    // An element that maps nothing names no polygon's object, and every
    // writer would fall back on its default: the whole geometry takes the
    // first object, through one index as the files keep it. An element
    // given a mapping by its maker is left as it is.
    if (element.GetMappingMode() != KDuzLayerElement::eNone) return true;
    KTypedArray<int>& indices = element.GetIndexArray();
    // Existing indices are kept; only an empty array receives the single index 0, and failing to
    // add it leaves the mapping untouched.
    if (indices.Count() == 0 && indices.Add(0) < 0) return false;
    element.SetMappingMode(KDuzLayerElement::eAllSame);
    element.SetReferenceMode(KDuzLayerElement::eIndexToDirect);
    return true;
}

int KDuzLayerContainer::AddMaterial(KDuzSurfaceMaterial* material, int layerIndex) {
    if (material == nullptr) return -1;
    KDuzLayer* layer = GetOrCreateLayer(layerIndex);
    if (layer == nullptr) return -1;
    KDuzLayerElementMaterial* element = layer->GetMaterials();
    if (element == nullptr) {
        // A new element gets an empty name; null from SetMaterials means the layer could not make
        // room for it.
        element = layer->SetMaterials(KDuzCreateLayerElementMaterial(GetSdkManager(), ""));
        if (element == nullptr) return -1;
    }
    KDuzLayerObjectArray<KDuzSurfaceMaterial>& direct = element->GetDirectArray();
    // A material already listed gives -1, whereas AddTexture returns the existing index.
    if (Lists(GetSdkManager(), direct, material)) return -1;
    return AddObject(*element, material);
}

void KDuzLayerContainer::JoinScenesOf(KDuzObject& object) const {
    // Every scene that holds the geometry (nodes of two scenes may show it).
    const KClassId sceneClass = KDuzClassIdOf(eDuzClassScene);
    const KPlug* plug = GetInternalPlug();
    for (int i = 0, count = plug != nullptr ? plug->GetDestinationCount() : 0; i < count; ++i) {
        KDuzObject* scene = KDuzGetPublicObject(plug->GetDestination(i));
        // Only destinations whose runtime class is a scene are used, and an object the scene
        // already has is not connected a second time.
        if (scene != nullptr && scene->IsRuntime(sceneClass) && !scene->IsConnectedSrcObject(&object))
            scene->ConnectSrcObject(&object);
    }
}

template <class Object, class Element>
int KDuzLayerContainer::AddObject(Element& element, Object* object) {
    // If FillKeptPlaces throws, it leaves the element as it was, so -1 can be returned with
    // nothing to undo; a successful refill returns 0 without touching the mapping.
    try {
        if (FillKeptPlaces(element, object)) {
            JoinScenesOf(*object);
            return 0;
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // The mapping is set before appending, so the first object added becomes the whole geometry's.
    if (!MapWholeGeometry(element)) return -1;
    JoinScenesOf(*object);
    const int at = element.GetDirectArray().Add(object);
    // Places are handed out only after the object is in the direct array, so the new entry
    // receives one too.
    if (at >= 0) GivePlacesIfShared();
    return at;
}

int KDuzLayerContainer::AddTexture(KDuzTexture* texture, int layerIndex, int channel) {
    // The channel is checked before any layer is created, so a non-texture channel never grows the
    // container.
    if (texture == nullptr || !KDuzIsTextureChannel(channel)) return -1;
    KDuzLayer* layer = GetOrCreateLayer(layerIndex);
    if (layer == nullptr) return -1;
    KDuzLayerElementTexture* element = layer->GetTexturesOfType(channel);
    if (element == nullptr) {
        element = layer->SetTexturesOfType(channel, KDuzCreateLayerElementTexture(GetSdkManager(), ""));
        if (element == nullptr) return -1;
    }
    KDuzLayerObjectArray<KDuzTexture>& direct = element->GetDirectArray();
    // Asking Find after Lists returns the texture's existing position instead of adding it twice.
    if (Lists(GetSdkManager(), direct, texture)) return direct.Find(texture);
    // As for materials: an element that maps nothing would be written by no
    // writer, and the texture lost on the first save.
    return AddObject(*element, texture);
}

int KDuzLayerContainer::GetMaterialCount(int layerIndex) const {
    const KDuzLayer* layer = GetLayer(layerIndex);
    const KDuzLayerElementMaterial* element = layer != nullptr ? layer->GetMaterials() : nullptr;
    if (element == nullptr) return 0;
    // Direct and index-to-direct elements answer from the direct array; only index mode goes
    // through the node.
    if (element->GetReferenceMode() != KDuzLayerElement::eIndex)
        return element->GetDirectArray().Count();
    const KDuzTakeNodeContainer* node = GetNodeContainer();
    if (node == nullptr) return 0;
    const int connected = node->GetSrcObjectCount(KDuzSurfaceMaterial::ClassId());
    const int distinct = CountDistinct(element->GetIndexArray());
    // With indices {0, 1, 1, 4} and 2 connected materials: 3 distinct values, capped at 2.
    return distinct < connected ? distinct : connected;
}

KDuzSurfaceMaterial* KDuzLayerContainer::GetMaterial(int index, int layerIndex) const {
    const KDuzLayer* layer = GetLayer(layerIndex);
    const KDuzLayerElementMaterial* element = layer != nullptr ? layer->GetMaterials() : nullptr;
    if (element == nullptr) return nullptr;
    if (element->GetReferenceMode() != KDuzLayerElement::eIndex)
        return element->GetDirectArray().GetAt(index, nullptr);
    const KDuzTakeNodeContainer* node = GetNodeContainer();
    if (node == nullptr) return nullptr;
    // The index-th material connected to the node; a connection that does not cast to a material
    // gives null.
    return dynamic_cast<KDuzSurfaceMaterial*>(
        node->GetSrcObject(KDuzSurfaceMaterial::ClassId(), index));
}

int KDuzLayerContainer::GetMaterialIndex(const char* name, int layerIndex) const {
    const KDuzLayer* layer = GetLayer(layerIndex);
    const KDuzLayerElementMaterial* element = layer != nullptr ? layer->GetMaterials() : nullptr;
    return element != nullptr ? FindByName(element->GetDirectArray(), name) : -1;
}

int KDuzLayerContainer::GetTextureCount(int layerIndex, int channel) const {
    const KDuzLayer* layer = GetLayer(layerIndex);
    // A channel that is not a texture channel yields no element, so the count is 0, the texture
    // null and the index -1.
    const KDuzLayerElementTexture* element = layer != nullptr ? layer->GetTexturesOfType(channel) : nullptr;
    if (element == nullptr) return 0;
    if (element->GetReferenceMode() != KDuzLayerElement::eIndex)
        return element->GetDirectArray().Count();
    const KDuzTakeNodeContainer* node = GetNodeContainer();
    if (node == nullptr) return 0;
    const int connected = node->GetSrcObjectCount(KDuzTexture::ClassId());
    const int distinct = CountDistinct(element->GetIndexArray());
    return distinct < connected ? distinct : connected;
}

KDuzTexture* KDuzLayerContainer::GetTexture(int index, int layerIndex, int channel) const {
    const KDuzLayer* layer = GetLayer(layerIndex);
    const KDuzLayerElementTexture* element = layer != nullptr ? layer->GetTexturesOfType(channel) : nullptr;
    if (element == nullptr) return nullptr;
    if (element->GetReferenceMode() != KDuzLayerElement::eIndex)
        return element->GetDirectArray().GetAt(index, nullptr);
    const KDuzTakeNodeContainer* node = GetNodeContainer();
    if (node == nullptr) return nullptr;
    return dynamic_cast<KDuzTexture*>(node->GetSrcObject(KDuzTexture::ClassId(), index));
}

int KDuzLayerContainer::GetTextureIndex(const char* name, int layerIndex, int channel) const {
    const KDuzLayer* layer = GetLayer(layerIndex);
    const KDuzLayerElementTexture* element = layer != nullptr ? layer->GetTexturesOfType(channel) : nullptr;
    return element != nullptr ? FindByName(element->GetDirectArray(), name) : -1;
}

// ---- scene ------------------------------------------------------------------------

void KDuzLayerContainer::ConnectToScene(KDuzObject* scene) {
    KDuzObject* current = GetScene();
    if (scene == current) return;
    // Moving directly from one scene to another is refused; a null scene still reaches the base,
    // but the layer objects are not touched on the way out.
    if (scene != nullptr && current != nullptr) return;   // keeps the scene it has
    // Layer objects join the scene before the attribute does.
    if (scene != nullptr) ConnectLayerObjectsToScene(scene);
    KDuzNodeAttribute::ConnectToScene(scene);
}

void KDuzLayerContainer::ConnectLayerObjectsToScene(KDuzObject* scene) {
    if (scene == nullptr) return;
    // Readers size direct arrays before filling them, so null entries are skipped.
    for (int i = 0; i < GetLayerCount(); ++i) {
        const KDuzLayer* layer = GetLayer(i);
        const KDuzLayerElementMaterial* materials = layer->GetMaterials();
        // Index-mode elements are skipped because their objects belong to the node, not to the
        // direct array.
        if (materials != nullptr && materials->GetReferenceMode() != KDuzLayerElement::eIndex) {
            for (KDuzSurfaceMaterial* material : materials->GetDirectArray()) {
                if (material != nullptr) material->ConnectToScene(scene);
            }
        }
        // HasTextures spares the walk over every texture channel for layers without textures.
        if (!layer->HasTextures()) continue;
        for (int channel : kDuzTextureChannels) {
            const KDuzLayerElementTexture* textures = layer->GetTexturesOfType(channel);
            if (textures == nullptr || textures->GetReferenceMode() == KDuzLayerElement::eIndex)
                continue;
            for (KDuzTexture* texture : textures->GetDirectArray()) {
                if (texture != nullptr) texture->ConnectToScene(scene);
            }
        }
    }
}

}  // namespace duzsdk
