/*
 * Holds a character pose as a private scene with one character named "PoseCharacter" and a node
 * tree under the scene root, kept only through the handle mScene and resolved again on each
 * GetScene call. PostCreate builds the internal object and that scene, and DestroyContents and the
 * destructor destroy it. Assign copies a pose in a fixed order: the name, then a fresh clone of
 * the other pose's node tree, then the character's links, solver parameters and control set. Every
 * node reference in that last step is re-pointed by name to a node in this pose's own tree. Clone
 * builds a new pose through the manager and fills it with Assign.
 */
#include "sdk/character/KDuzCharacterPose.h"

#include "sdk/character/KDuzCharacter.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

#include <new>
#include <vector>

namespace duzsdk {

namespace {

// Computed at compile time from the internal class's name; both overrides below report this one
// number.
constexpr int kPoseTypeNumber = PlugTypeNumberOf("KDuzCharacterPose_internal");

class KDuzCharacterPose_internal : public KDuzObject_internal {
public:
    explicit KDuzCharacterPose_internal(KDuzObject* owner) : KDuzObject_internal(owner) {}
    KPlugTypeInfo* GetPlugTypeInfo() const override { return PlugTypeInfoGetRecord(kPoseTypeNumber); }
    int GetStaticTypeNumber() const override { return kPoseTypeNumber; }
};

// Looks up a node of root's tree with the same name as node, so a node of another tree maps to its
// copy here; null when either argument is null or no such name exists.
KDuzNode* FindByName(const KDuzNode* root, const KDuzNode* node) {
    if (root == nullptr || node == nullptr) return nullptr;
    return root->FindChild(node->GetName(), true);
}

}  // namespace

KDuzCharacterPose::KDuzCharacterPose(KDuzSdkManager* manager, const char* name) : KDuzObject(manager, name) {}

KDuzCharacterPose::~KDuzCharacterPose() {
    // DestroyContents resets mScene before destroying, so a scene it already destroyed is not
    // destroyed again here.
    if (KDuzScene* scene = GetScene()) scene->Destroy(true, true);
}

KDuzScene* KDuzCharacterPose::GetScene() const {
    // Null when the handle is empty or its object is not a scene, as before PostCreate has run.
    return dynamic_cast<KDuzScene*>(KDuzGetPublicObject(mScene.Get()));
}

KDuzCharacterPose* KDuzCharacterPose::Create(KDuzSdkManager* manager, const char* name) {
    // Null for a null manager, and also when the created object is not a character pose.
    return manager != nullptr ? dynamic_cast<KDuzCharacterPose*>(manager->CreateObject(ClassId(), name)) : nullptr;
}

KDuzPlug* KDuzCharacterPose::ClassCreator(KDuzSdkManager* manager, const char* name) {
    // The constructor builds neither an internal object nor a scene; PostCreate adds both.
    return KDuzMakePlug([&] { return new KDuzCharacterPose(manager, name); });
}

KClassId KDuzCharacterPose::ClassId() { return KDuzClassIdOf(eDuzClassCharacterPose); }

void KDuzCharacterPose::PostCreate() {
    // Both guards make a repeated PostCreate keep the existing internal object and scene rather
    // than make new ones.
    if (GetInternalObject() == nullptr) SetInternalObject(new KDuzCharacterPose_internal(this));
    if (GetScene() != nullptr) return;
    KDuzScene* scene = KDuzScene::Create(GetSdkManager(), "");
    if (scene == nullptr) return;
    // Only the handle of the scene's internal plug is stored; GetScene turns it back into the
    // scene.
    mScene = HdlKObject::FromPlug(scene->GetInternalPlug());
    scene->Clear();
    // Cleared first, so the new character is the scene's character at index 0, the one
    // GetCharacter returns.
    scene->CreateCharacter("PoseCharacter");
}

void KDuzCharacterPose::DestroyContents(bool recursive, bool dependents) {
    if (KDuzScene* scene = GetScene()) {
        mScene = HdlKObject();
        scene->Destroy(true, true);
    }
    KDuzObject::DestroyContents(recursive, dependents);
}

KDuzNode* KDuzCharacterPose::GetRootNode() const {
    KDuzScene* scene = GetScene();
    return scene != nullptr ? scene->GetRootNode() : nullptr;
}

KDuzCharacter* KDuzCharacterPose::GetCharacter() const {
    KDuzScene* scene = GetScene();
    return scene != nullptr ? dynamic_cast<KDuzCharacter*>(scene->GetCharacter(0)) : nullptr;
}

KDuzObject* KDuzCharacterPose::Clone(int mode) {
    // Only mode 2 copies; Clone(0) or Clone(1) returns null.
    if (mode != 2) return nullptr;
    KDuzCharacterPose* copy = Create(GetSdkManager(), GetName());
    if (copy != nullptr) copy->Assign(*this);
    return copy;
}

void KDuzCharacterPose::Assign(const KDuzCharacterPose& other) {
    // Without this, the pose would destroy its own tree and then copy from the now empty root.
    if (&other == this) return;
    CopyName(other);
    KDuzNode* root = GetRootNode();
    if (root == nullptr) return;
    // A second copy on top of the first would leave stale namesakes that the
    // look-up by name finds first: the old tree goes.
    std::vector<KDuzNode*> children;
    // Gathered first so the loop index does not walk a child list that the destroy calls may
    // change.
    for (int i = 0; i < root->GetChildCount(); ++i) children.push_back(root->GetChild(i));
    for (KDuzNode* child : children) child->Destroy(true, true);
    // The other root itself is not cloned; its descendants are hung under this pose's root.
    CopyNodeTree(other.GetRootNode(), root);
    KDuzCharacter* source = other.GetCharacter();
    KDuzCharacter* destination = GetCharacter();
    // Runs after the tree copy because every link is re-pointed by name into the new tree.
    if (source != nullptr && destination != nullptr) CopyCharacter(*source, *destination, root);
}

void KDuzCharacterPose::CopyNodeTree(const KDuzNode* source, KDuzNode* destination) {
    if (source == nullptr || destination == nullptr) return;
    // An explicit stack: the depth of a file's hierarchy is not bounded.
    std::vector<std::pair<const KDuzNode*, KDuzNode*>> pending{{source, destination}};
    while (!pending.empty()) {
        // The pair is copied out before pop_back, so from and to stay valid after the element is
        // removed.
        const auto [from, to] = pending.back();
        pending.pop_back();
        for (int i = 0; i < from->GetChildCount(); ++i) {
            KDuzNode* child = from->GetChild(i);
            // A child whose clone fails or is not a node is skipped together with its whole
            // subtree.
            auto* clone = child != nullptr ? dynamic_cast<KDuzNode*>(child->Clone(2)) : nullptr;
            if (clone == nullptr) continue;
            to->AddChild(clone);
            pending.emplace_back(child, clone);
        }
    }
}

void KDuzCharacterPose::CopyCharacter(const KDuzCharacter& source, KDuzCharacter& destination, const KDuzNode* root) {
    destination.SetInput(source.GetInputType(), source.GetInputObject());
    for (int id = 0; id < kDuzCharacterNodeCount; ++id) {
        KDuzCharacterLink from;
        // Ids with no readable link or no node, and nodes with no namesake under root, leave the
        // destination's link for that id unchanged.
        if (!source.GetCharacterLink(id, &from) || from.mNode == nullptr) continue;
        KDuzNode* found = FindByName(root, from.mNode);
        if (found == nullptr) continue;
        KDuzCharacterLink link(from);
        link.mNode = found;
        // The template name is cleared; the link points straight at the found node.
        link.mTemplateName = KString();
        destination.SetCharacterLink(id, link, true);
    }
    // Solver parameters are copied only when both characters have them.
    if (destination.GetSolverParameters() != nullptr && source.GetSolverParameters() != nullptr)
        destination.GetSolverParameters()->CopyFrom(*source.GetSolverParameters());

    const KDuzControlSet* from = source.GetControlSet();
    KDuzControlSet* to = destination.GetControlSet();
    if (from == nullptr || to == nullptr) return;
    to->SetType(from->GetType());
    to->SetLockTransform(from->GetLockTransform());
    to->SetLockPick(from->GetLockPick());
    for (int id = 0; id < kDuzCharacterNodeCount; ++id) {
        KDuzControlSetLink link;
        if (!from->GetControlSetLink(id, &link)) continue;
        // Unlike character links, a control set link is still written when no namesake is found,
        // now with a null node.
        if (link.mNode != nullptr) link.mNode = FindByName(root, link.mNode);
        to->SetControlSetLink(id, link);
    }
    for (int e = 0; e < kDuzEffectorCount; ++e) {
        KDuzControlSetEffector effector;
        if (from->GetEffector(e, &effector)) {
            // An effector is set only when its node has a namesake; the aux node is read and
            // written with index 1.
            effector.mNode = FindByName(root, effector.mNode);
            if (effector.mNode != nullptr) to->SetEffector(e, effector);
        }
        KDuzNode* aux = nullptr;
        if (from->GetEffectorAux(e, &aux, 1)) {
            if (KDuzNode* found = FindByName(root, aux)) to->SetEffectorAux(e, found, 1);
        }
    }
}

}  // namespace duzsdk
