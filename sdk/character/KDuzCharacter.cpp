/*
 * Implements a character constraint that owns a control set and a parameter block, keeps one node
 * link per role and exposes its settings and links as properties. PostCreate builds these in a
 * fixed order with mLoading set, so PropertyChanged neither clamps nor mirrors values while
 * defaults load. Role links live both in mLinks and in the nodes' own records; connection events
 * on the "%sLink" properties come back through ConnectNotify into SetCharacterLink, which keeps
 * both sides matched. A mutex-guarded process-wide set of live characters lets a dying node's
 * clearer check that a character still exists before calling ForgetNode.
 */
#include "sdk/character/KDuzCharacter.h"

#include "sdk/character/KDuzControlSetPlug.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/PropertyDataTypeMap.h"
#include "sdk/scene/KDuzNode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace duzsdk {

namespace {

// Names of the object-list properties bound in PostCreate; SetInput also connects the current
// input into the first, Character and ControlSet lists.
constexpr const char* kSourceObject = "SourceObject";
constexpr const char* kDestinationObject = "DestinationObject";
constexpr const char* kActor = "Actor";
constexpr const char* kCharacterList = "Character";
constexpr const char* kControlSetList = "ControlSet";

// The characters alive in the process: a node that dies hands its records
// to the clearer, which trusts only owners found here. Managers in other
// threads make and destroy characters at the same time.
struct LiveSet {
    std::mutex lock;
    std::unordered_set<const KDuzCharacter*> characters;
};
// The function-local static is built on first call, so any constructor that runs finds it ready.
LiveSet& LiveCharacters() {
    static LiveSet live;
    return live;
}

bool IsLive(const KDuzCharacter* character) {
    LiveSet& live = LiveCharacters();
    const std::lock_guard<std::mutex> guard(live.lock);
    return live.characters.count(character) != 0;
}

// Registered by InstallNodeClearer; link.object is used only after IsLive finds it, so records
// naming characters already destroyed are ignored.
void ClearDyingNode(const KDuzNodeCharacterLink& link, KDuzNode* node) {
    auto* character = static_cast<KDuzCharacter*>(link.object);
    if (!IsLive(character)) return;
    character->ForgetNode(link.type, link.index, link.extra, node);
}

// Maps a setting's kind to the data-type name BindProperty takes; every other kind binds as
// Number.
const char* DataTypeOf(KDuzCharacterPropertyInfo::EKind kind) {
    switch (kind) {
        case KDuzCharacterPropertyInfo::eKindBool: return "Bool";
        case KDuzCharacterPropertyInfo::eKindVector: return "Vector";
        case KDuzCharacterPropertyInfo::eKindEnum: return "Enum";
        default: return "Number";
    }
}

// Role ids index mLinks, so only 0 to kDuzCharacterNodeCount - 1 are valid.
bool ValidId(int id) { return id >= 0 && id < kDuzCharacterNodeCount; }

// The name kind an input object must have for each input type; GetInputType maps these kinds back
// the other way, and unknown types give -1.
int NameKindOfInput(int type) {
    switch (type) {
        case eDuzCharacterInputActor: return eDuzNameKindConstraint;
        case eDuzCharacterInputCharacter: return eDuzNameKindConstraint2;
        case eDuzCharacterInputMarkerSet: return eDuzNameKindControlSetPlug;
        default: return -1;
    }
}

}  // namespace

// Registers in the live set at construction, so the clearer accepts this object's records from the
// start.
KDuzCharacter::KDuzCharacter(KDuzSdkManager* manager, const char* name) : KDuzConstraint(manager, name) {
    LiveSet& live = LiveCharacters();
    const std::lock_guard<std::mutex> guard(live.lock);
    live.characters.insert(this);
}

KDuzCharacter::~KDuzCharacter() {
    {
        // Leaves the live set before the rest of the cleanup, so the clearer ignores records
        // naming this object from here on.
        LiveSet& live = LiveCharacters();
        const std::lock_guard<std::mutex> guard(live.lock);
        live.characters.erase(this);
    }
    // Deleted without Destroy: the nodes must not keep records of this object.
    for (int id = 0; id < kDuzCharacterNodeCount; ++id) {
        if (mLinks[id].mNode != nullptr) mLinks[id].mNode->RemoveCharacterLink(this, eDuzCharacterLinkCharacter, id, 0);
    }
    // Both parts are owned; after DestroyContents they are null, and deleting null does nothing.
    delete mControlSet;
    delete mParameters;
}

KDuzCharacter* KDuzCharacter::Create(KDuzSdkManager* manager, const char* name) {
    // Goes through the manager's factory for this class id; null when there is no manager or the
    // object made is not a KDuzCharacter.
    return manager != nullptr ? dynamic_cast<KDuzCharacter*>(manager->CreateObject(ClassId(), name)) : nullptr;
}

KDuzPlug* KDuzCharacter::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzConstraintCreateAndPost<KDuzCharacter>(manager, name);
}

KClassId KDuzCharacter::ClassId() { return KDuzClassIdOf(eDuzClassCharacter); }

// Installs ClearDyingNode as the callback nodes run on their character records.
void KDuzCharacter::InstallNodeClearer() { KDuzSetCharacterLinkClearer(&ClearDyingNode); }

KStringList* KDuzCharacter::GetTypeNames() const {
    // Allocated with new and not kept, so the caller owns the list.
    auto* names = new KStringList();
    names->Append("Character");
    return names;
}

// ---- construction -------------------------------------------------------------------

void KDuzCharacter::PostCreate() {
    // Each owned part is made only when absent, so a repeated PostCreate keeps the existing
    // control set, parameters and internal object.
    if (mControlSet == nullptr) mControlSet = new KDuzControlSet(this);
    if (mParameters == nullptr) mParameters = new KDuzCharacterParameterBlock();
    if (GetInternalObject() == nullptr)
        SetInternalObject(new KDuzConstraint_internal(this, PlugTypeNumberOf("KDuzCharacter_Internal")));
    // mLoading covers the settings, object lists and link properties; the take node and wrapped
    // properties that follow are handled with loading off.
    mLoading = true;
    CreateSettingProperties();
    LoadPropertiesFromParameters();
    BindObjectList(kSourceObject, kConstraintListSource);
    BindObjectList(kDestinationObject, kConstraintListConstrained);
    BindObjectList(kActor, kConstraintListSource);
    BindObjectList(kCharacterList, kConstraintListSource);
    BindObjectList(kControlSetList, kConstraintListSource);
    CreateLinkProperties();
    mLoading = false;
    CreateDefaultTakeNode();
    WrapInternalProperties();
}

void KDuzCharacter::CreateSettingProperties() {
    // One property per table entry; enum texts are added only when the property has none yet, so
    // rebinding does not repeat them.
    for (int i = 0; i < KDuzCharacterPropertyInfoCount(); ++i) {
        const KDuzCharacterPropertyInfo& info = *KDuzCharacterPropertyInfoAt(i);
        KDuzProperty property = BindProperty(info.name, DataTypeOf(info.kind), info.animatable);
        if (info.kind == KDuzCharacterPropertyInfo::eKindEnum && property.GetEnumCount() == 0) {
            for (int t = 0; info.enumTexts != nullptr && info.enumTexts[t] != nullptr; ++t)
                property.AddEnumValue(info.enumTexts[t]);
        }
    }
    // Defaults written after binding: active, unlocked, weight 100.
    const bool active = true;
    const bool lock = false;
    const double weight = 100.0;
    FindProperty("Active").SetValue(&active, eValueKindBool);
    FindProperty("Lock").SetValue(&lock, eValueKindBool);
    FindProperty("Weight").SetValue(&weight, eValueKindDouble);
}

void KDuzCharacter::LoadPropertiesFromParameters() {
    if (mParameters == nullptr) return;
    // Saves and restores mLoading, so this works both inside PostCreate (already true) and when
    // called alone.
    const bool loading = mLoading;
    mLoading = true;
    for (int i = 0; i < KDuzCharacterPropertyInfoCount(); ++i) {
        const KDuzCharacterPropertyInfo& info = *KDuzCharacterPropertyInfoAt(i);
        // Entries with a negative row have no parameter behind them.
        if (info.row < 0) continue;
        KDuzProperty property = FindProperty(info.name);
        const int mode = mParameters->GetMode(info.row);
        const double value = mParameters->GetValue(info.row);
        switch (info.kind) {
            case KDuzCharacterPropertyInfo::eKindBool: {
                // A bool is on for any nonzero mode.
                const bool on = mode != 0;
                property.SetValue(&on, eValueKindBool);
                break;
            }
            case KDuzCharacterPropertyInfo::eKindEnum: {
                // An eRowMode enum reads the row's mode; otherwise the value is truncated, so 2.7
                // gives 2.
                const int number = info.role == KDuzCharacterPropertyInfo::eRowMode ? mode : static_cast<int>(value);
                property.SetValue(&number, eValueKindInt);
                break;
            }
            case KDuzCharacterPropertyInfo::eKindVector: {
                // A vector spans three consecutive rows: row, row + 1 and row + 2 give x, y and z.
                const duzVectorTemplate3<double> v(value, mParameters->GetValue(info.row + 1),
                                                   mParameters->GetValue(info.row + 2));
                property.SetValue(&v, eValueKindDouble3);
                break;
            }
            default: property.SetValue(&value, eValueKindDouble); break;
        }
    }
    mLoading = loading;
}

void KDuzCharacter::CreateLinkProperties() {
    for (int id = 0; id < kDuzCharacterNodeCount; ++id) {
        // Cleared first, so a role without a node name keeps an invalid property and
        // SetCharacterLink skips the property update for it.
        mLinks[id].mPropertyLink = KDuzProperty();
        const char* nodeName = nullptr;
        if (!KDuzCharacterGetNodeName(id, nodeName)) continue;
        char name[128];
        // A node name N gives the property NLink; snprintf cuts any name longer than 127
        // characters.
        std::snprintf(name, sizeof(name), "%sLink", nodeName);
        KDuzProperty property = KDuzProperty::Create(this, name, PropertyDataTypeFromName("object"), "");
        // ConnectNotify subtracts 1000 from this tag to find the role: tag 1003 is role 3.
        property.SetUserTag(1000 + id);
        mLinks[id].mPropertyLink = property;
    }
}

// ---- settings ---------------------------------------------------------------------------

void KDuzCharacter::PropertyChanged(KDuzProperty& property) {
    // While loading, no info is looked up, so both clamping and mirroring are skipped.
    const KDuzCharacterPropertyInfo* info = mLoading ? nullptr : KDuzCharacterPropertyInfoFind(property.GetName());
    if (info != nullptr && info->clamp) {
        double value = 0.0;
        property.GetValue(&value, eValueKindDouble);
        // With a range of 0 to 100, a value of 130 becomes 100 and is written back.
        const double clamped = std::clamp(value, info->clampMin, info->clampMax);
        if (clamped != value) {
            // The write of the clamped value reports (and mirrors) itself.
            property.SetValue(&clamped, eValueKindDouble);
            // The nested SetValue already ran the base handler for the clamped value, so the
            // out-of-range one stops here.
            return;
        }
    }
    KDuzConstraint::PropertyChanged(property);
    // Mirroring happens only after the base class has handled the change.
    if (info != nullptr && info->mirror) MirrorIntoParameters(*info, property);
}

void KDuzCharacter::MirrorIntoParameters(const KDuzCharacterPropertyInfo& info, KDuzProperty& property) {
    // Nothing is mirrored once DestroyContents has freed the parameters, or for entries without a
    // row.
    if (mParameters == nullptr || info.row < 0) return;
    // Mode rows take an int: a bool gives 1 or 0, any other kind gives its int value.
    if (info.role == KDuzCharacterPropertyInfo::eRowMode) {
        int mode = 0;
        if (info.kind == KDuzCharacterPropertyInfo::eKindBool) {
            bool on = false;
            property.GetValue(&on, eValueKindBool);
            mode = on ? 1 : 0;
        } else {
            property.GetValue(&mode, eValueKindInt);
        }
        mParameters->SetMode(info.row, mode);
        return;
    }
    double value = 0.0;
    property.GetValue(&value, eValueKindDouble);
    // Every other role writes the double into column 0 of its row.
    mParameters->SetValue(info.row, 0, value);
}

// ---- links ---------------------------------------------------------------------------------

bool KDuzCharacter::SetCharacterLink(int id, const KDuzCharacterLink& link, bool updateProperty) {
    // An out-of-range id changes nothing.
    if (!ValidId(id)) return false;
    KDuzCharacterLink& stored = mLinks[id];
    // The old node's record is removed before Assign and the new node's added after, so a node
    // holds a record only while it is the stored node; relinking the same node removes it and adds
    // it back.
    if (stored.mNode != nullptr) stored.mNode->RemoveCharacterLink(this, eDuzCharacterLinkCharacter, id, 0);
    stored.Assign(link);
    if (stored.mNode != nullptr) stored.mNode->AddCharacterLink(this, eDuzCharacterLinkCharacter, id, 0);
    if (updateProperty && stored.mPropertyLink.IsValid()) {
        // Both calls come back through ConnectNotify, which stores the link
        // again with no node and then with the node: the records end as above.
        KDuzProperty property = stored.mPropertyLink;
        KDuzNode* node = stored.mNode;
        property.DisconnectAllSrcObjects();
        if (node != nullptr) property.ConnectSrcObject(node);
    }
    return true;
}

bool KDuzCharacter::GetCharacterLink(int id, KDuzCharacterLink* out) const {
    // An unset role returns false and leaves out untouched; a null out only tests whether the role
    // is set.
    if (!ValidId(id) || !mLinks[id].IsSet()) return false;
    if (out != nullptr) out->Assign(mLinks[id]);
    return true;
}

// Reached from ClearDyingNode; the kind decides whether the record belongs to this character's
// links or to the control set.
void KDuzCharacter::ForgetNode(int kind, int index, int subIndex, const KDuzNode* node) {
    if (kind == eDuzCharacterLinkCharacter) {
        // Clears only while the role still points at the dying node, so a link already moved to
        // another node is left alone.
        if (ValidId(index) && mLinks[index].mNode == node) mLinks[index].mNode = nullptr;
        return;
    }
    if (mControlSet != nullptr) mControlSet->ForgetNode(kind, index, subIndex, node);
}

// ---- connections ------------------------------------------------------------------------------

bool KDuzCharacter::ConnectNotify(const KDuzConnectEvent& event) {
    // Events aimed at this object handle inputs; events aimed at one of its own properties handle
    // role links.
    if (event.destination == this) {
        auto* source = dynamic_cast<KDuzObject*>(event.source);
        // Answers no when the source is already connected, so the same object cannot be connected
        // twice.
        if (event.code == eDuzConnectAskDestination && source != nullptr && IsConnectedSrcObject(source))
            return false;
        if (event.code == eDuzConnectedDestination) {
            // A control-set plug first fills the control set, then becomes the marker-set input; a
            // character becomes the character input.
            if (auto* plug = dynamic_cast<KDuzControlSetPlug*>(source)) {
                if (mControlSet != nullptr) mControlSet->FromPlug(plug);
                SetInput(eDuzCharacterInputMarkerSet, plug);
            } else if (auto* character = dynamic_cast<KDuzCharacter*>(source)) {
                SetInput(eDuzCharacterInputCharacter, character);
            }
        }
    } else if (auto* property = dynamic_cast<KDuzProperty*>(event.destination);
               property != nullptr && property->GetOwner() == this) {
        // Reverses the 1000 + id tag set in CreateLinkProperties.
        const int id = property->GetUserTag() - 1000;
        auto* node = dynamic_cast<KDuzNode*>(event.source);
        if (node != nullptr && ValidId(id) &&
            (event.code == eDuzConnectedDestination || event.code == eDuzDisconnectingDestination)) {
            // Only the node of the stored link changes, so its other fields survive;
            // updateProperty false stops this call from reconnecting the property that sent the
            // event.
            KDuzCharacterLink copy(mLinks[id]);
            copy.mNode = event.code == eDuzConnectedDestination ? node : nullptr;
            SetCharacterLink(id, copy, false);
        }
        // A plug connected through the ControlSet list also fills the control set.
        if (event.code == eDuzConnectedDestination && std::strcmp(property->GetName(), kControlSetList) == 0) {
            auto* plug = dynamic_cast<KDuzControlSetPlug*>(event.source);
            if (plug != nullptr && mControlSet != nullptr) mControlSet->FromPlug(plug);
        }
    }
    // The base class sees every event except a refused duplicate.
    return KDuzConstraint::ConnectNotify(event);
}

// ---- input --------------------------------------------------------------------------------------

void KDuzCharacter::SetInput(int type, KDuzObject* object) {
    // Connects nothing unless the object's name kind matches the type; an actor input, for
    // example, needs eDuzNameKindConstraint.
    if (object == nullptr || object->GetNameKind() != NameKindOfInput(type)) return;
    // Replaces whatever the named list held with this object alone; a missing property is skipped.
    auto connect = [&](const char* name) {
        KDuzProperty property = FindProperty(name);
        if (!property.IsValid()) return;
        property.DisconnectAllSrcObjects();
        property.ConnectSrcObject(object);
    };
    // SourceObject always receives the input; the Character or ControlSet list also receives it
    // for those types.
    connect(kSourceObject);
    if (type == eDuzCharacterInputCharacter) connect(kCharacterList);
    if (type == eDuzCharacterInputMarkerSet) connect(kControlSetList);
}

KDuzObject* KDuzCharacter::GetInputObject() const {
    const KDuzProperty property = FindProperty(kSourceObject);
    // Reads source 0, which is the input because SetInput leaves only one object in the list.
    return property.IsValid() ? property.GetSrcObject(KClassId(), 0) : nullptr;
}

// Any name kind outside the three input kinds reports no input.
int KDuzCharacter::GetInputType() const {
    const KDuzObject* input = GetInputObject();
    if (input == nullptr) return eDuzCharacterInputNone;
    switch (input->GetNameKind()) {
        case eDuzNameKindConstraint: return eDuzCharacterInputActor;
        case eDuzNameKindConstraint2: return eDuzCharacterInputCharacter;
        case eDuzNameKindControlSetPlug: return eDuzCharacterInputMarkerSet;
        default: return eDuzCharacterInputNone;
    }
}

// ---- reset, copy, clone, destroy ------------------------------------------------------------------

void KDuzCharacter::Reset() {
    SetName("");
    for (int id = 0; id < kDuzCharacterNodeCount; ++id) {
        KDuzCharacterLink& link = mLinks[id];
        // The node's record is removed before the link is reset, while the node is still known.
        if (link.mNode != nullptr) link.mNode->RemoveCharacterLink(this, eDuzCharacterLinkCharacter, id, 0);
        // The "%sLink" property stays this role's: later links still reach it.
        const KDuzProperty property = link.mPropertyLink;
        link.Reset();
        link.mPropertyLink = property;
    }
    if (mControlSet != nullptr) mControlSet->Clear();
}

KDuzCharacter& KDuzCharacter::CopyFrom(const KDuzCharacter& source) {
    // A self-copy returns at once.
    if (&source == this) return *this;
    CopyName(source);
    // Connects the source's own input object, so both characters share the same input.
    SetInput(source.GetInputType(), source.GetInputObject());
    for (int id = 0; id < kDuzCharacterNodeCount; ++id) {
        KDuzCharacterLink link;
        // SetCharacterLink with updateProperty true moves the node records and link properties
        // along; roles unset in the source keep their links here.
        if (source.GetCharacterLink(id, &link)) SetCharacterLink(id, link, true);
    }
    if (mParameters != nullptr && source.mParameters != nullptr) mParameters->CopyFrom(*source.mParameters);
    const KDuzControlSet* from = source.mControlSet;
    if (mControlSet != nullptr && from != nullptr) {
        // Type first, then links per role and effectors per index; entries unset in the source
        // leave this control set's entries as they are.
        mControlSet->SetType(from->GetType());
        for (int id = 0; id < kDuzCharacterNodeCount; ++id) {
            KDuzControlSetLink link;
            if (from->GetControlSetLink(id, &link)) mControlSet->SetControlSetLink(id, link);
        }
        for (int e = 0; e < kDuzEffectorCount; ++e) {
            KDuzControlSetEffector effector;
            if (from->GetEffector(e, &effector)) mControlSet->SetEffector(e, effector);
            KDuzNode* aux = nullptr;
            // Only slot 1 of each effector's aux nodes is copied.
            if (from->GetEffectorAux(e, &aux, 1)) mControlSet->SetEffectorAux(e, aux, 1);
        }
    }
    return *this;
}

KDuzObject* KDuzCharacter::Clone(int mode) {
    // Only mode 2 clones; any other mode, or a missing manager, gives null.
    if (mode != 2 || GetSdkManager() == nullptr) return nullptr;
    KDuzCharacter* copy = Create(GetSdkManager(), GetName());
    if (copy != nullptr) copy->CopyFrom(*this);
    return copy;
}

void KDuzCharacter::DestroyContents(bool recursive, bool dependents) {
    // Reset runs first, while mControlSet still exists, so node records and control-set contents
    // are cleared before the parts are freed.
    Reset();
    // Nulled, so that the accessors and copies of a destroyed character hand
    // out nothing instead of freed memory.
    delete mControlSet;
    mControlSet = nullptr;
    delete mParameters;
    mParameters = nullptr;
    // Base-class cleanup runs last, after this class's parts are gone.
    KDuzConstraint::DestroyContents(recursive, dependents);
}

}  // namespace duzsdk
