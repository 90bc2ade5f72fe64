/*
 * Implements the layer-element records declared in the header: table and mode-name lookups used
 * for files, copying of the shared fields, texture and user-attribute copying, and the factories
 * that make elements and give them to the SDK manager. Every factory builds its element through
 * NewNamedElement, marks it when the manager is marking the objects a work makes, and adopts it
 * into the manager's list for its kind. The material and texture factories also register the
 * element's direct array with the manager's object holders. User data relies on an order: the data
 * types are set before AllocateArrays, which sizes its arrays from them. KDuzLayerElementsOrphaned
 * keeps a count of orphans and, once they are half of all elements, sweeps every list.
 */
#include "sdk/geometry/KDuzLayerElement.h"

#include "platform/ThreadMemory.h"
#include "sdk/geometry/KDuzLayerObjectHolders.h"

#include <new>

namespace duzsdk {

// A linear scan over the table; for example, 5 finds the plain "LayerElementUV" row, while 0 or 24
// finds no row and returns null.
const KDuzLayerElementTypeRow* KDuzLayerElementTypeRowOf(int type) {
    for (const KDuzLayerElementTypeRow& row : kDuzLayerElementTypes) {
        if (row.type == type) return &row;
    }
    return nullptr;
}

const char* KDuzMappingModeName(int mode) {
    static constexpr const char* kNames[] = {"NoMappingInformation", "ByVertice",
                                             "ByPolygonVertex",      "ByPolygon",
                                             "ByEdge",               "AllSame"};
    // For example, mode 3 gives "ByPolygon", while 6 or -1 fall back to kNames[0], the same name
    // as 0.
    return mode >= 0 && mode < 6 ? kNames[mode] : kNames[0];
}

const char* KDuzReferenceModeName(int mode) {
    static constexpr const char* kNames[] = {"Direct", "Index", "IndexToDirect"};
    // For example, 2 gives "IndexToDirect".
    return mode >= 0 && mode < 3 ? kNames[mode] : kNames[0];
}

bool KDuzLayerElement::CopyCommonFrom(const KDuzLayerElement& other) {
    if (&other == this) return true;
    // Both sides are settled first, so the modes and indices copied are the ones left after
    // destroyed objects' entries have closed up; SettleObjects is const, so the const other can be
    // settled too.
    SettleObjects();
    other.SettleObjects();
    mMappingMode = other.mMappingMode;
    mReferenceMode = other.mReferenceMode;
    SetName(other.GetName());
    // Only the index array's copy decides the result; the modes and the name are already replaced
    // even when this copy fails.
    return mIndexArray.AssignFrom(other.mIndexArray);
}

void KDuzLayerElement::SetName(const char* name) {
    // A null or empty name frees the held string, so GetName returns "" without storage; an
    // existing string is reused by assign.
    if (name == nullptr || name[0] == '\0')
        mName.reset();
    else if (mName != nullptr)
        mName->assign(name);
    else
        mName = std::make_unique<std::string>(name);
}

// ---- texture ---------------------------------------------------------------------

bool KDuzLayerElementTexture::CopyFrom(const KDuzLayerElementTexture& other) {
    if (&other == this) return true;
    // The channel tag, blend mode and alpha are copied even when the base copy fails; the failure
    // is reported only after them.
    const bool copied = KDuzLayerElementTemplate::CopyFrom(other);
    mChannelTag = other.mChannelTag;
    mBlendMode = other.mBlendMode;
    mAlpha = other.mAlpha;
    return copied;
}

// ---- user data -------------------------------------------------------------------

KDuzLayerElementUserData::~KDuzLayerElementUserData() { ClearAttributes(); }

int KDuzLayerElementUserData::ValueSizeOfKind(int kind) {
    switch (kind) {
        case eValueKindBool: return 1;
        case eValueKindInt:
        case eValueKindFloat: return 4;
        case eValueKindDouble: return 8;
        // A kind of size 0 makes AllocateArrays skip the slot, so that attribute has no value
        // array.
        default: return 0;
    }
}

void KDuzLayerElementUserData::ClearAttributes() {
    KPointerArray<KDynamicArray>& arrays = GetDirectArray();
    // The element owns each value array, so the arrays are deleted before the list is emptied;
    // emptying it first would lose the pointers.
    for (KDynamicArray* values : arrays) delete values;
    arrays.Empty();
    mDataTypes.clear();
    mNames.clear();
}

bool KDuzLayerElementUserData::AllocateArrays() {
    KPointerArray<KDynamicArray>& arrays = GetDirectArray();
    // Frees any arrays from an earlier allocation, so calling this again does not leak them.
    for (KDynamicArray* values : arrays) delete values;
    arrays.Empty();
    const int count = GetAttributeCount();
    if (!arrays.Resize(count)) return false;
    for (int i = 0; i < count; ++i) {
        const int size = ValueSizeOfKind(mDataTypes[static_cast<size_t>(i)].GetValueKind());
        if (size == 0) continue;
        KDynamicArray* values = duzplatform::ThreadMemoryChecked(new (std::nothrow) KDynamicArray(16, size));
        // Arrays made before the failure stay in the list, where ClearAttributes (also run by the
        // destructor) frees them.
        if (values == nullptr) return false;
        arrays[i] = values;
    }
    return true;
}

bool KDuzLayerElementUserData::Init(int id, const std::vector<PropertyDataType>& dataTypes,
                                    const std::vector<KString>& names) {
    // Clearing first lets Init run on an element that already holds attributes.
    ClearAttributes();
    mId = id;
    mDataTypes = dataTypes;
    // AllocateArrays sizes the list from mDataTypes, which is why the types must be set before
    // this call.
    if (!AllocateArrays()) return false;
    mNames.resize(mDataTypes.size());
    // For example, with 3 types and 2 names, the third name keeps its default; with 2 types and 3
    // names, the third name is dropped.
    for (size_t i = 0; i < mNames.size() && i < names.size(); ++i) mNames[i] = names[i];
    return true;
}

bool KDuzLayerElementUserData::CopyFrom(const KDuzLayerElementUserData& other) {
    if (&other == this) return true;
    ClearAttributes();
    mNames = other.mNames;
    // The types are set before AllocateArrays, which reads them, so this element gets the same
    // layout as the other.
    mDataTypes = other.mDataTypes;
    if (!AllocateArrays()) return false;
    const KPointerArray<KDynamicArray>& from = other.GetDirectArray();
    KPointerArray<KDynamicArray>& to = GetDirectArray();
    // Both lists were built from the same types, so each non-null slot pairs with a value array of
    // the same kind.
    for (int i = 0; i < to.Count() && i < from.Count(); ++i) {
        if (to[i] != nullptr && from[i] != nullptr && !to[i]->AssignFrom(*from[i])) return false;
    }
    // Reached only when every value copy worked; after a failure the id and the modes are not
    // copied.
    mId = other.mId;
    // The modes and the name come along too, so that a copied geometry
    // keeps how its user data is mapped.
    return CopyCommonFrom(other);
}

bool KDuzLayerElementUserData::ResizeAllDirectArrays(int n) {
    // A negative n is rejected before any array is touched.
    if (n < 0) return false;
    bool ok = true;
    for (KDynamicArray* values : GetDirectArray()) {
        // The loop goes on after a failure, so every array that can be resized is; the result only
        // reports whether any failed.
        if (values != nullptr && !values->Resize(n)) ok = false;
    }
    return ok;
}

PropertyDataType KDuzLayerElementUserData::GetDataType(int index) const {
    // An out-of-range index gives a default-constructed data type.
    if (index < 0 || index >= GetAttributeCount()) return PropertyDataType();
    return mDataTypes[static_cast<size_t>(index)];
}

const char* KDuzLayerElementUserData::GetDataName(int index) const {
    // The bound comes from mNames, which Init sizes to the attribute count.
    if (index < 0 || index >= static_cast<int>(mNames.size())) return nullptr;
    return mNames[static_cast<size_t>(index)].Buffer();
}

KDynamicArray* KDuzLayerElementUserData::GetDirectArrayOf(int index) {
    // GetAt returns the nullptr default for an out-of-range index.
    return GetDirectArray().GetAt(index, nullptr);
}

const KDynamicArray* KDuzLayerElementUserData::GetDirectArrayOf(int index) const {
    return GetDirectArray().GetAt(index, nullptr);
}

// ---- factories -------------------------------------------------------------------

namespace {

// A new element of the kind, named; null when allocation fails.
template <class Element>
Element* NewNamedElement(const char* name) {
    Element* element = duzplatform::ThreadMemoryChecked(new (std::nothrow) Element());
    if (element == nullptr) return nullptr;
    // The element is not yet the manager's, so if SetName throws it is deleted here before
    // rethrowing, otherwise it would leak.
    try {
        element->SetName(name);
    } catch (const std::bad_alloc&) {
        delete element;
        throw;
    }
    return element;
}

// An element made while the manager marks what a read, write or conversion
// makes is that work's: it goes once no geometry holds it.
void NoteMaker(KDuzSdkManager* manager, KDuzLayerElement* element) {
    // The flag is only set, never cleared, here.
    if (manager->IsMarkingMadeObjects()) element->SetMadeByWork();
}

template <class Element>
Element* CreateElement(KDuzSdkManager* manager, const char* name) {
    // A null manager is rejected before anything is allocated.
    if (manager == nullptr) return nullptr;
    Element* element = NewNamedElement<Element>(name);
    if (element == nullptr) return nullptr;
    NoteMaker(manager, element);
    return manager->AdoptLayerElement(Element::kList, element);
}

// A material or texture element is watched by the manager's holders, so that
// a destroyed object leaves it; without room for them no element is made.
template <class Element>
Element* CreateWatchedElement(KDuzSdkManager* manager, const char* name, KDuzSdkManager::ElementDestroyer destroy) {
    if (manager == nullptr) return nullptr;
    KDuzLayerObjectHolders* holders = KDuzLayerObjectHolders::Of(manager, true);
    // The holders are fetched before the element exists, so failing here leaves nothing to free.
    if (holders == nullptr) return nullptr;
    Element* element = NewNamedElement<Element>(name);
    if (element == nullptr) return nullptr;
    NoteMaker(manager, element);
    manager->AdoptLayerElement(Element::kList, element, destroy);
    // Watching the direct array is what lets a destroyed material or texture drop out of this
    // element.
    holders->Watch(element->GetDirectArray());
    return element;
}

}  // namespace

KDuzLayerElementNormal* KDuzCreateLayerElementNormal(KDuzSdkManager* manager, const char* name) {
    return CreateElement<KDuzLayerElementNormal>(manager, name);
}

// The void pointer is cast back to the exact kind the factory made, so the right destructor runs.
void KDuzDestroyLayerElementMaterial(void* element) { delete static_cast<KDuzLayerElementMaterial*>(element); }

void KDuzDestroyLayerElementTexture(void* element) { delete static_cast<KDuzLayerElementTexture*>(element); }

KDuzLayerElementMaterial* KDuzCreateLayerElementMaterial(KDuzSdkManager* manager, const char* name) {
    return CreateWatchedElement<KDuzLayerElementMaterial>(manager, name, &KDuzDestroyLayerElementMaterial);
}

KDuzLayerElementPolygonGroup* KDuzCreateLayerElementPolygonGroup(KDuzSdkManager* manager,
                                                                 const char* name) {
    return CreateElement<KDuzLayerElementPolygonGroup>(manager, name);
}

KDuzLayerElementUV* KDuzCreateLayerElementUV(KDuzSdkManager* manager, const char* name) {
    return CreateElement<KDuzLayerElementUV>(manager, name);
}

KDuzLayerElementVertexColor* KDuzCreateLayerElementVertexColor(KDuzSdkManager* manager,
                                                               const char* name) {
    return CreateElement<KDuzLayerElementVertexColor>(manager, name);
}

KDuzLayerElementSmoothing* KDuzCreateLayerElementSmoothing(KDuzSdkManager* manager,
                                                           const char* name) {
    return CreateElement<KDuzLayerElementSmoothing>(manager, name);
}

KDuzLayerElementVisibility* KDuzCreateLayerElementVisibility(KDuzSdkManager* manager,
                                                             const char* name) {
    return CreateElement<KDuzLayerElementVisibility>(manager, name);
}

KDuzLayerElementTexture* KDuzCreateLayerElementTexture(KDuzSdkManager* manager, const char* name) {
    return CreateWatchedElement<KDuzLayerElementTexture>(manager, name, &KDuzDestroyLayerElementTexture);
}

KDuzLayerElementUserData* KDuzCreateLayerElementUserData(KDuzSdkManager* manager, const char* name,
                                                         int id,
                                                         const std::vector<PropertyDataType>& dataTypes,
                                                         const std::vector<KString>& names) {
    KDuzLayerElementUserData* element = CreateElement<KDuzLayerElementUserData>(manager, name);
    // A half-made element stays with the manager, which frees it; the caller
    // only sees the failure.
    if (element != nullptr && !element->Init(id, dataTypes, names)) return nullptr;
    return element;
}

KDuzLayerElementUserData* KDuzCreateLayerElementUserDataCopy(KDuzSdkManager* manager,
                                                             const char* name,
                                                             const KDuzLayerElementUserData* other) {
    if (other == nullptr) return nullptr;
    KDuzLayerElementUserData* element = CreateElement<KDuzLayerElementUserData>(manager, name);
    // A failed copy leaves the element with the manager, which frees it; only the caller loses it.
    if (element == nullptr || !element->CopyFrom(*other)) return nullptr;
    element->SetName(name);   // the copy brought the other's name along
    return element;
}

namespace {

// The element a list holds, as its kind's factory made it.
const KDuzLayerElement* ElementOf(EDuzLayerElementList list, const void* element) {
    // Each list stores void pointers of its own concrete kind, so the pointer is cast back to that
    // kind before converting to the base, which keeps the conversion correct.
    switch (list) {
        case eDuzLayerElementListNormal: return static_cast<const KDuzLayerElementNormal*>(element);
        case eDuzLayerElementListMaterial: return static_cast<const KDuzLayerElementMaterial*>(element);
        case eDuzLayerElementListPolygonGroup: return static_cast<const KDuzLayerElementPolygonGroup*>(element);
        case eDuzLayerElementListUV: return static_cast<const KDuzLayerElementUV*>(element);
        case eDuzLayerElementListVertexColor: return static_cast<const KDuzLayerElementVertexColor*>(element);
        case eDuzLayerElementListSmoothing: return static_cast<const KDuzLayerElementSmoothing*>(element);
        case eDuzLayerElementListUserData: return static_cast<const KDuzLayerElementUserData*>(element);
        case eDuzLayerElementListVisibility: return static_cast<const KDuzLayerElementVisibility*>(element);
        case eDuzLayerElementListTexture: return static_cast<const KDuzLayerElementTexture*>(element);
        default: return nullptr;   // no factory fills the plain list
    }
}

}  // namespace

void KDuzLayerElementsOrphaned(KDuzSdkManager* manager, int count) {
    if (manager == nullptr || count <= 0) return;
    // Orphans are counted even when the sweep is put off.
    manager->NoteOrphanedLayerElements(count);
    // During these phases only counting happens; a later call sweeps them.
    if (manager->IsMarkingMadeObjects() || manager->IsGivingBackMadeObjects() || manager->IsDestroyingAllObjects())
        return;
    // For example, 40 orphans among 100 elements gives 80 < 100, so there is no sweep; 50 of 100
    // gives 100, so the sweep runs.
    if (2 * manager->GetOrphanedLayerElementCount() < manager->GetLayerElementTotal()) return;
    for (int list = 0; list < eDuzLayerElementListCount; ++list) {
        const auto kind = static_cast<EDuzLayerElementList>(list);
        manager->RemoveLayerElementsIf(kind, [kind](const void* element) {
            const KDuzLayerElement* held = ElementOf(kind, element);
            // Both tests are needed: AddLayerUse clears the orphan flag, and the count guards
            // against an element that is flagged but still held by a layer slot.
            return held != nullptr && held->IsOrphaned() && held->GetLayerUses() == 0;
        });
    }
    // The count restarts from zero after the sweep, so the next sweep again waits for half.
    manager->ClearOrphanedLayerElementCount();
}

}  // namespace duzsdk
