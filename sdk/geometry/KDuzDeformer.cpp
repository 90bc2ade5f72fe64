/*
 * Deformer and sub-deformer base classes, built alike: each owns an error object with the single
 * text "Error", whose address goes to the take node container base. PostCreate installs the
 * internal object when it is missing, runs the container setup, makes a default take node when
 * there is none, then wraps the internal properties. Both add animatable properties to a take node
 * through one shared helper. CopyBase copies the take nodes, the error object and the multi-layer
 * flag.
 */
#include "sdk/geometry/KDuzDeformer.h"

#include <new>

#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KPlugType.h"
#include "sdk/object/KProperty.h"

namespace duzsdk {

namespace {

// Each internal class gets its own type number from its name, returned by its GetPlugTypeInfo and
// GetStaticTypeNumber.
constexpr int kDeformerTypeNumber = PlugTypeNumberOf("KDuzDeformer_internal");
constexpr int kSubDeformerTypeNumber = PlugTypeNumberOf("KDuzSubDeformer_internal");
constexpr const char* kDeformerErrors[] = {"Error"};

}  // namespace

// Walks the container's internal properties and adds curve nodes for each one whose TestInfoFlag2
// passes; nothing happens without an internal object or a take node.
void KDuzAddAnimatablePropertiesToTakeNode(KDuzTakeNodeContainer& container, KDuzTakeNode* takeNode) {
    KDuzObject_internal* internal = container.GetInternalObject();
    if (internal == nullptr || takeNode == nullptr) return;
    for (int i = 0; i < internal->GetPropertyCount(); ++i) {
        KProperty* property = internal->GetProperty(i);
        if (property != nullptr && property->TestInfoFlag2()) container.AddPropertyCurveNodes(property, takeNode);
    }
}

KPlugTypeInfo* KDuzDeformer_internal::GetPlugTypeInfo() const { return PlugTypeInfoGetRecord(kDeformerTypeNumber); }
int KDuzDeformer_internal::GetStaticTypeNumber() const { return kDeformerTypeNumber; }
KPlugTypeInfo* KDuzSubDeformer_internal::GetPlugTypeInfo() const {
    return PlugTypeInfoGetRecord(kSubDeformerTypeNumber);
}
int KDuzSubDeformer_internal::GetStaticTypeNumber() const { return kSubDeformerTypeNumber; }

// ---- deformer ------------------------------------------------------------------------

KDuzDeformer::KDuzDeformer(KDuzSdkManager* manager, const char* name)
    : KDuzTakeNodeContainer(manager, name, &mError), mError(kDeformerErrors, 1) {}

KDuzDeformer::~KDuzDeformer() = default;

KDuzDeformer* KDuzDeformer::Create(KDuzSdkManager* manager, const char* name) {
    if (manager == nullptr) return nullptr;
    return dynamic_cast<KDuzDeformer*>(manager->CreateObject(ClassId(), name));
}

KDuzPlug* KDuzDeformer::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzDeformer(manager, name); });
}

KClassId KDuzDeformer::ClassId() { return KDuzClassIdOf(eDuzClassDeformer); }
KClassId KDuzDeformer::GetClassId() const { return ClassId(); }

void KDuzDeformer::PostCreate() {
    // Only when no derived class set one first.
    if (GetInternalObject() == nullptr) SetInternalObject(new KDuzDeformer_internal(this));
    KDuzTakeNodeContainer::PostCreate();
    // A default take node is made only when the container has none, so take nodes already there
    // are kept.
    if (GetTakeNodeCount() == 0) CreateDefaultTakeNode();
    WrapInternalProperties();
}

void KDuzDeformer::AddPropertiesToTakeNode(KDuzTakeNode* takeNode) {
    KDuzAddAnimatablePropertiesToTakeNode(*this, takeNode);
}

void KDuzDeformer::CopyBase(const KDuzDeformer& other) {
    // Self-copy returns at once.
    if (&other == this) return;
    CopyTakeNodes(other);
    mError = other.mError;
    mMultiLayer = other.mMultiLayer;
}

// ---- sub-deformer --------------------------------------------------------------------

KDuzSubDeformer::KDuzSubDeformer(KDuzSdkManager* manager, const char* name)
    : KDuzTakeNodeContainer(manager, name, &mError), mError(kDeformerErrors, 1) {}

KDuzSubDeformer::~KDuzSubDeformer() = default;

KDuzSubDeformer* KDuzSubDeformer::Create(KDuzSdkManager* manager, const char* name) {
    if (manager == nullptr) return nullptr;
    return dynamic_cast<KDuzSubDeformer*>(manager->CreateObject(ClassId(), name));
}

KDuzPlug* KDuzSubDeformer::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzSubDeformer(manager, name); });
}

KClassId KDuzSubDeformer::ClassId() { return KDuzClassIdOf(eDuzClassSubDeformer); }
KClassId KDuzSubDeformer::GetClassId() const { return ClassId(); }

void KDuzSubDeformer::PostCreate() {
    // Skipped when a derived class already set one, as the cluster's PostCreate does before
    // calling this one, so its internal object is kept.
    if (GetInternalObject() == nullptr) SetInternalObject(new KDuzSubDeformer_internal(this));
    KDuzTakeNodeContainer::PostCreate();
    // Same rule as for the deformer: take nodes already present are not replaced.
    if (GetTakeNodeCount() == 0) CreateDefaultTakeNode();
    WrapInternalProperties();
}

void KDuzSubDeformer::AddPropertiesToTakeNode(KDuzTakeNode* takeNode) {
    KDuzAddAnimatablePropertiesToTakeNode(*this, takeNode);
}

void KDuzSubDeformer::CopyBase(const KDuzSubDeformer& other) {
    if (&other == this) return;
    CopyTakeNodes(other);
    mError = other.mError;
    mMultiLayer = other.mMultiLayer;
}

}  // namespace duzsdk
