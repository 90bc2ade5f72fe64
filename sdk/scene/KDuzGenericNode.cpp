/*
 * Makes a generic node whose only state is its take nodes and an error state holding one message.
 * The constructor installs a private internal object, creates the default take node and then wraps
 * the internal properties. When properties are added to a take node, curve nodes are made only for
 * internal properties whose info flag 2 is set. A mode-2 clone keeps the name and copies the take
 * nodes and the error state.
 */
#include "sdk/scene/KDuzGenericNode.h"

#include "sdk/base/KStringList.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KProperty.h"

namespace duzsdk {

namespace {

constexpr int kTypeNumber = PlugTypeNumberOf("KDuzGenericNode_internal");
// The single message of the node's error state; the 1 passed with it is this count.
constexpr const char* kGenericNodeErrors[] = {"Error"};

class KDuzGenericNode_internal : public KDuzTakeNodeContainer_internal {
public:
    explicit KDuzGenericNode_internal(KDuzObject* object) : KDuzTakeNodeContainer_internal(object) {}
    KPlugTypeInfo* GetPlugTypeInfo() const override { return PlugTypeInfoGetRecord(kTypeNumber); }
    int GetStaticTypeNumber() const override { return kTypeNumber; }
};

}  // namespace

KDuzGenericNode::KDuzGenericNode(KDuzSdkManager* manager, const char* name)
    : KDuzTakeNodeContainer(manager, name, &mError), mError(kGenericNodeErrors, 1) {
    SetInternalObject(new KDuzGenericNode_internal(this));
    // The default take node exists before the properties are wrapped.
    CreateDefaultTakeNode();
    WrapInternalProperties();
}

KDuzGenericNode::~KDuzGenericNode() = default;

KDuzGenericNode* KDuzGenericNode::Create(KDuzSdkManager* manager, const char* name) {
    if (manager == nullptr) return nullptr;
    return dynamic_cast<KDuzGenericNode*>(manager->CreateObject(ClassId(), name));
}

KDuzPlug* KDuzGenericNode::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzGenericNode(manager, name); });
}

KClassId KDuzGenericNode::ClassId() { return KDuzClassIdOf(eDuzClassGenericNode); }

KClassId KDuzGenericNode::GetClassId() const { return ClassId(); }

// The list holds exactly one flag, "GenericNode".
KStringList KDuzGenericNode::GetTypeFlags() const {
    KStringList list;
    list.Append("GenericNode");
    return list;
}

void KDuzGenericNode::AddPropertiesToTakeNode(KDuzTakeNode* takeNode) {
    KDuzObject_internal* internal = GetInternalObject();
    // With no internal object or no take node, nothing is added.
    if (internal == nullptr || takeNode == nullptr) return;
    for (int i = 0; i < internal->GetPropertyCount(); ++i) {
        KProperty* property = internal->GetProperty(i);
        // Null entries and properties without info flag 2 get no curve nodes.
        if (property != nullptr && property->TestInfoFlag2()) AddPropertyCurveNodes(property, takeNode);
    }
}

KDuzObject* KDuzGenericNode::Clone(int mode) {
    if (mode != 2) return nullptr;
    // Any mode other than 2 returns null, as does a failed Create.
    KDuzGenericNode* clone = Create(GetSdkManager(), GetName());
    if (clone == nullptr) return nullptr;
    clone->CopyTakeNodes(*this);
    clone->mError = mError;
    return clone;
}

}  // namespace duzsdk
