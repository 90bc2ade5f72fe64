// Curve-node trees in DUZ field files: one "Channel" (or "LayerChannel")
// field per node, nested blocks for children and layers.

#include "sdk/io/KFCurveNodeDuzStorage.h"

#include "platform/ThreadMemory.h"

#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

#include "sdk/animation/KFCurveTools.h"
#include "sdk/io/KDuz.h"
#include "sdk/io/KFCurveDuzStorage.h"
#include "sdk/object/KDataType.h"

namespace duzsdk {

namespace {

// Matches only when the node has a data type whose name is non-null and equal to the given text,
// so a node without a data type never matches.
bool DataTypeIs(const KFCurveNode& node, const char* name)
{
    const KDataType* type = node.GetDataType();
    return type != nullptr && type->GetName() != nullptr && std::strcmp(type->GetName(), name) == 0;
}

// Maps the one-letter names that ShortName produces back to data type names; any other letter
// gives null, and FindChannel then falls back to the name lookup.
const char* TransformDataTypeName(char letter)
{
    switch (letter) {
    case 'T': return "Lcl Translation";
    case 'R': return "Lcl Rotation";
    case 'S': return "Lcl Scaling";
    default: return nullptr;
    }
}

// Inverse of TransformDataTypeName; a node of any other data type gets null and is written under
// its full name.
const char* ShortName(const KFCurveNode& node)
{
    if (DataTypeIs(node, "Lcl Translation")) return "T";
    if (DataTypeIs(node, "Lcl Rotation")) return "R";
    if (DataTypeIs(node, "Lcl Scaling")) return "S";
    return nullptr;
}

void SetCorrupted(KDuz& duz)
{
    // An error already recorded is kept rather than replaced by the corruption code.
    if (!duz.GetError().HasError()) duz.GetError().SetLastError(KDuz::kErrorCorrupted);
}

// ------------------------------------------------------------------ writing

bool WriteNode(KFCurveNode& node, KDuz& duz, bool defaultOnly, bool shortNames, bool skipUserName, const char* fieldName,
               bool curveOption1, bool curveOption2, int depth)
{
    // At the depth limit nothing is written for this node, and false tells the caller the output
    // is incomplete; sibling nodes are still written.
    if (depth >= kFCurveNodeDuzMaxDepth) return false;
    bool whole = true;
    const char* name = node.GetName();
    const char* shortName = shortNames ? ShortName(node) : nullptr;
    duz.FieldWriteBegin(fieldName);
    duz.FieldWriteString(shortName != nullptr ? shortName : name);
    duz.FieldWriteBlockBegin();
    const char* typeName = node.GetTypeName();
    // A null name or type name counts as empty, and UserName is written only when the two differ.
    // For name "X" with type name "X" no UserName appears, so PreviewBlock reads an empty one and
    // ReadChannel uses the channel name as the type name.
    if (!skipUserName && std::strcmp(typeName != nullptr ? typeName : "", name != nullptr ? name : "") != 0)
        duz.FieldWriteNamedString("UserName", typeName);
    int timeWarpId = 0;
    // TimeWarpID is written only when the node has a time warp and KFCurveGetTimeWarpId succeeds
    // for it.
    if (node.GetTimeWarp() != nullptr && KFCurveGetTimeWarpId(&timeWarpId, node.GetTimeWarp())) {
        duz.FieldWriteBegin("TimeWarpID");
        duz.FieldWriteInt(timeWarpId);
        duz.FieldWriteEnd();
    }
    if (node.GetCurve() != nullptr) KFCurveDuzStore(*node.GetCurve(), duz, defaultOnly, curveOption1, curveOption2);
    // Children always go under "Channel", whatever fieldName the node itself used. A failing child
    // clears whole, but the loop still writes the remaining children.
    for (int i = 0; i < node.GetChildCount(); ++i) {
        if (!WriteNode(*node.GetChild(i), duz, defaultOnly, shortNames, skipUserName, "Channel", curveOption1,
                       curveOption2, depth + 1))
            whole = false;
    }
    // Zero layer ids and types are left out; on reading, the defaults of 0 restore them.
    if (node.GetLayerId() != 0) {
        duz.FieldWriteBegin("LayerID");
        duz.FieldWriteInt(node.GetLayerId());
        duz.FieldWriteEnd();
    }
    if (node.GetLayerType() != 0) {
        duz.FieldWriteBegin("LayerType");
        duz.FieldWriteInt(node.GetLayerType());
        duz.FieldWriteEnd();
    }
    // A layer is skipped when only defaults are written. When it is written, defaultOnly is forced
    // off and curveOption2 is forced false for the whole layer subtree.
    if (node.GetLayer() != nullptr && !defaultOnly) {
        if (!WriteNode(*node.GetLayer(), duz, false, shortNames, skipUserName, "LayerChannel", curveOption1, false,
                       depth + 1))
            whole = false;
    }
    // The block and field are closed even after a failed child, so the written nesting stays
    // balanced.
    duz.FieldWriteBlockEnd();
    duz.FieldWriteEnd();
    return whole;
}

// ------------------------------------------------------------------ reading

bool ReadNodeBlock(KFCurveNode& node, KDuz& duz, bool curveOption1, bool createMissing, bool curveOption2, int depth);
bool ReadLayer(KDuz& duz, KFCurveNode& node, bool curveOption1, int depth);

// What a node must be built with before its block is read: its type name and
// layer id. The block is entered and left again; the field stays current.
struct BlockPreview {
    // Empty when the block has no UserName field; ReadChannel then takes the channel name as the
    // type name.
    std::string userName;
    int layerId = 0;
};

// A field with no block yields an empty name and layer id 0.
BlockPreview PreviewBlock(KDuz& duz)
{
    BlockPreview preview;
    if (duz.FieldReadBlockBegin()) {
        preview.userName = duz.FieldReadStringOrDefault("UserName", "");
        preview.layerId = duz.FieldReadIntOrDefault("LayerID", 0);
        duz.FieldReadBlockEnd();
    }
    return preview;
}

// Look-ups of a parent's channels by name (without regard to case) and by
// data type. A block can hold any number of channels, so reading them one
// scan each would be quadratic; the index follows the children as they are
// appended.
class ChildIndex {
public:
    // Holds a reference, so the parent must outlive the index; nothing is indexed until the first
    // lookup calls Sync.
    explicit ChildIndex(KFCurveNode& parent) : parent_(parent) {}

    KFCurveNode* ByName(const std::string& name)
    {
        Sync();
        // The query is folded like the keys, so "rotation" finds a child named "Rotation".
        const auto it = byName_.find(Fold(name));
        return it != byName_.end() ? parent_.GetChild(it->second) : nullptr;
    }
    KFCurveNode* ByDataType(const char* typeName)
    {
        Sync();
        // Data type names are compared exactly, without folding.
        const auto it = byType_.find(typeName);
        return it != byType_.end() ? parent_.GetChild(it->second) : nullptr;
    }
    KFCurveNode& Parent() { return parent_; }

private:
    static std::string Fold(const std::string& text)
    {
        std::string folded = text;
        // The cast to unsigned char keeps tolower defined for bytes above 127; folding is per
        // byte.
        for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return folded;
    }
    void Sync()
    {
        const int count = parent_.GetChildCount();
        // Fewer children than indexed means stored positions may be stale, so the index is
        // rebuilt. For example, with 5 indexed and 3 left, both maps are cleared and children 0 to
        // 2 are added again.
        if (count < known_) {
            byName_.clear();
            byType_.clear();
            known_ = 0;
        }
        // The first child of a name or type is the one found, as in a scan.
        for (; known_ < count; ++known_) {
            const KFCurveNode* child = parent_.GetChild(known_);
            // A child with a null name is indexed under the empty string.
            byName_.emplace(Fold(child->GetName() != nullptr ? child->GetName() : ""), known_);
            const KDataType* type = child->GetDataType();
            if (type != nullptr && type->GetName() != nullptr) byType_.emplace(type->GetName(), known_);
        }
    }

    KFCurveNode& parent_;
    // Count of children, from position 0, already entered in the maps.
    int known_ = 0;
    // Values are child positions, looked up through GetChild on each hit.
    std::unordered_map<std::string, int> byName_;
    std::unordered_map<std::string, int> byType_;
};

KFCurveNode* FindChannel(ChildIndex& children, const std::string& name)
{
    // The order of tries is: a single T, R or S by data type, then the whole name, then the name
    // cut before '('.
    if (name.size() == 1) {
        if (const char* typeName = TransformDataTypeName(name[0])) {
            if (KFCurveNode* child = children.ByDataType(typeName)) return child;
        }
    }
    if (KFCurveNode* child = children.ByName(name)) return child;
    // "Rotation (remark)" is the channel "Rotation".
    const size_t paren = name.find('(');
    if (paren == std::string::npos) return nullptr;
    // Up to two spaces before the parenthesis are dropped. For "Rotation (remark)", paren is 9 and
    // name[8] is a space, so cut becomes 8 and "Rotation" is looked up.
    size_t cut = paren;
    if (cut > 0 && name[cut - 1] == ' ') {
        --cut;
        if (cut > 0 && name[cut - 1] == ' ') --cut;
    }
    return children.ByName(name.substr(0, cut));
}

// Returns the first channel it matched or created. It returns null when no Channel field is left,
// at the depth limit, or when allocation fails.
KFCurveNode* ReadChannel(KDuz& duz, ChildIndex* children, bool curveOption1, bool createMissing, bool curveOption2,
                         int depth)
{
    // With no parent, no lookup is made, so every channel is new and needs createMissing.
    KFCurveNode* parent = children != nullptr ? &children->Parent() : nullptr;
    // A channel that matches nothing is passed over for the next one; files
    // can hold any number of them, hence a loop.
    while (duz.FieldReadBegin("Channel")) {
        if (depth >= kFCurveNodeDuzMaxDepth) {
            // Deeper than any real tree: the rest of this block is not read.
            SetCorrupted(duz);
            duz.FieldReadEnd();
            return nullptr;
        }
        const std::string name = duz.FieldReadString();
        KFCurveNode* node = children != nullptr ? FindChannel(*children, name) : nullptr;
        if (node == nullptr) {
            // An unmatched channel is skipped when its parent already has a curve or when creation
            // is not allowed. Any later channel in this call is then read with curveOption2 off.
            if ((parent != nullptr && parent->GetCurve() != nullptr) || !createMissing) {
                duz.FieldReadEnd();
                curveOption2 = false;
                continue;
            }
            const BlockPreview preview = PreviewBlock(duz);
            const std::string typeName = preview.userName.empty() ? name : preview.userName;
            node = duzplatform::ThreadMemoryChecked(
                new (std::nothrow) KFCurveNode(name.c_str(), typeName.c_str(), nullptr, 0, preview.layerId));
            if (node == nullptr) {
                duz.FieldReadEnd();
                return nullptr;
            }
            // Without a parent, the returned pointer is the only reference to the new node.
            if (parent != nullptr) parent->AddChild(node);
        }
        // The result of ReadNodeBlock is not checked; it returns true on every path.
        ReadNodeBlock(*node, duz, curveOption1, createMissing, curveOption2, depth);
        duz.FieldReadEnd();
        // A layered node whose parent has an owner is linked to the owner's child of the same
        // name. If no such child exists, the node stays unlinked.
        if (node->GetLayerId() > 0 && parent != nullptr && parent->GetOwnerNode() != nullptr) {
            KFCurveNode* owner = parent->GetOwnerNode();
            const int index = owner->FindChildIndexByName(node->GetName());
            if (index >= 0) {
                KFCurveNode* base = owner->GetChild(index);
                node->SetOwnerNode(base);
                node->SetSharedName(base);
            }
        }
        return node;
    }
    return nullptr;
}

bool IsAxisName(const char* name)
{
    // Exact and case-sensitive: only "X", "Y" and "Z" qualify.
    return name != nullptr && (std::strcmp(name, "X") == 0 || std::strcmp(name, "Y") == 0 || std::strcmp(name, "Z") == 0);
}

// A substring test, so the part "R" matches any name containing a capital R.
bool NameHas(const char* name, const char* part) { return name != nullptr && std::strstr(name, part) != nullptr; }

// Layer types follow from the data type and the name.
void DeriveLayerType(KFCurveNode& node, KDuz& duz)
{
    const char* name = node.GetName();
    const auto named = [name](const char* text) { return name != nullptr && std::strcmp(name, text) == 0; };
    // Rotation becomes the layer type only with exactly three children. Otherwise only an existing
    // rotation type is demoted to plain, so a quaternion type is left as it is.
    if (DataTypeIs(node, "Lcl Rotation") || named("R")) {
        if (node.GetChildCount() == 3) {
            node.SetLayerType(eCurveNodeLayerRotation);
        } else if (node.GetLayerType() == eCurveNodeLayerRotation) {
            node.SetLayerType(eCurveNodeLayerPlain);
        }
    } else if (DataTypeIs(node, "Lcl Translation") || named("T") || NameHas(name, "Translation")) {
        node.SetLayerType(eCurveNodeLayerTranslation);
    } else if (DataTypeIs(node, "Lcl Scaling") || named("S") || NameHas(name, "Scaling")) {
        node.SetLayerType(eCurveNodeLayerScaling);
    }

    // Sections of version 4000 gave such nodes layer types they never had.
    if (duz.GetSectionVersion(duz.GetCurrentSectionIndex()) != 4000 || node.GetLayerType() == 0) return;
    static const struct {
        const char* dataType;
        const char* letter;
    } kRows[] = {{"Lcl Rotation", "R"}, {"Lcl Translation", "T"}, {"Lcl Scaling", "S"}};
    for (const auto& row : kRows) {
        // For example, an Lcl Rotation node named "Rotate" contains "R" but is not exactly "R", so
        // it becomes plain; a node named "R" keeps its type.
        if (DataTypeIs(node, row.dataType) && NameHas(name, row.letter) && !named(row.letter)) {
            node.SetLayerType(eCurveNodeLayerPlain);
            break;
        }
    }
}

// Always returns true. Without a block, only DeriveLayerType runs, and the node's name and data
// type decide its layer type.
bool ReadNodeBlock(KFCurveNode& node, KDuz& duz, bool curveOption1, bool createMissing, bool curveOption2, int depth)
{
    if (duz.FieldReadBlockBegin()) {
        // The type name and layer id of a node built here came from the same
        // fields (PreviewBlock); an existing node keeps its own.
        duz.FieldReadStringOrDefault("UserName", "");

        // An existing curve is filled in place. A newly read curve is kept only by a node with no
        // children; otherwise it is deleted.
        if (KFCurve* curve = node.GetCurve()) {
            KFCurveDuzRetrieve(duz, curve, curveOption2, curveOption1);
        } else if (KFCurve* read = KFCurveDuzRetrieve(duz, curveOption2, curveOption1)) {
            if (node.GetChildCount() == 0) {
                node.SetCurve(read);
            } else {
                KFCurveObjectDelete(read);
            }
        }

        // The value is discarded; a node's layer id comes from its construction.
        duz.FieldReadIntOrDefault("LayerID", 0);
        const int layerType = duz.FieldReadIntOrDefault("LayerType", 0);
        // A type outside the table would leave the evaluation guessing at
        // channel counts.
        if (layerType >= eCurveNodeLayerPlain && layerType <= eCurveNodeLayerQuaternion) node.SetLayerType(layerType);

        // Children that ReadChannel appends are picked up by the next Sync, so each lookup sees
        // every channel read so far.
        ChildIndex children(node);
        // Ends at the first null, which can come from a depth limit or a failed allocation as well
        // as from the last channel.
        while (ReadChannel(duz, &children, curveOption1, createMissing, curveOption2, depth + 1) != nullptr) {
        }
        // Rotation layers combine exactly three channels and quaternion
        // layers four; a file that says otherwise gets a plain node.
        const int childCount = node.GetChildCount();
        if ((node.GetLayerType() == eCurveNodeLayerRotation && childCount != 3) ||
            (node.GetLayerType() == eCurveNodeLayerQuaternion && childCount != 4))
            node.SetLayerType(eCurveNodeLayerPlain);
        // At most one LayerChannel is read per block, after the child count has been checked.
        ReadLayer(duz, node, curveOption1, depth + 1);

        const int timeWarpId = duz.FieldReadIntOrDefault("TimeWarpID", 0);
        // A zero id, or one that KFCurveFindTimeWarp does not find, leaves the time warp unset.
        if (timeWarpId != 0) {
            if (KFCurveNode* timeWarp = KFCurveFindTimeWarp(timeWarpId)) {
                KFCurveNode* parent = node.GetParent();
                // A base-layer axis channel gives its warp to the parent. For example, child "X"
                // of a translation node with TimeWarpID 7 sets warp 7 on the translation node, not
                // on "X".
                KFCurveNode* target =
                    node.GetLayerId() == 0 && parent != nullptr && IsAxisName(node.GetName()) ? parent : &node;
                target->SetTimeWarp(timeWarp);
            }
        }
        duz.FieldReadBlockEnd();
    }
    DeriveLayerType(node, duz);
    return true;
}

// Returns false when there is no LayerChannel field, at the depth limit, or when allocation fails;
// in the last two cases the field is still ended.
bool ReadLayer(KDuz& duz, KFCurveNode& node, bool curveOption1, int depth)
{
    if (!duz.FieldReadBegin("LayerChannel")) return false;
    if (depth >= kFCurveNodeDuzMaxDepth) {
        SetCorrupted(duz);
        duz.FieldReadEnd();
        return false;
    }
    const BlockPreview preview = PreviewBlock(duz);
    KFCurveNode* layer = nullptr;
    // A layer id of 0 uses KFCurveNodeCreateFromTemplate; any other id builds the layer here.
    if (preview.layerId == 0) {
        layer = KFCurveNodeCreateFromTemplate(&node);
    } else {
        // Built from the node as a template, with the layer id of the file.
        layer = duzplatform::ThreadMemoryChecked(new (std::nothrow) KFCurveNode(
            node.GetName(), node.GetTypeName(), node.GetDataType(), node.GetLayerType(), preview.layerId));
        if (layer != nullptr) {
            layer->SetSharedName(&node);
            layer->SetRotationOrder(node.GetRotationOrder());
            if (node.GetQuaternionInterpolation()) layer->SetQuaternionInterpolation(true);
        }
    }
    if (layer == nullptr) {
        duz.FieldReadEnd();
        return false;
    }
    // A chain the node already had would otherwise be lost without an owner.
    node.SetLayer(layer, true);
    // The layer gets the node's owner, not the node itself.
    layer->SetOwnerNode(node.GetOwnerNode());
    // A layer block always creates missing channels and reads with curveOption2 off, whatever the
    // caller asked for.
    ReadNodeBlock(*layer, duz, curveOption1, true, false, depth);
    duz.FieldReadEnd();
    return true;
}

}  // namespace

bool KFCurveNodeWriteDuz(KFCurveNode& node, KDuz& duz, bool defaultOnly, bool shortNames, bool skipUserName,
                         const char* fieldName, bool curveOption1, bool curveOption2)
{
    // A null fieldName writes the root as "Channel".
    const bool whole = WriteNode(node, duz, defaultOnly, shortNames, skipUserName,
                                 fieldName != nullptr ? fieldName : "Channel", curveOption1, curveOption2, 0);
    // Also false when the KDuz error was already set before this call.
    return whole && !duz.GetError().HasError();
}

KFCurveNode* KFCurveNodeReadRootDuz(KDuz& duz, bool curveOption1, bool curveOption2)
{
    // Reads the next Channel as a free-standing node, always creating it; the caller receives the
    // only pointer to it.
    return ReadChannel(duz, nullptr, curveOption1, true, curveOption2, 0);
}

KFCurveNode* KFCurveNodeReadChannelDuz(KDuz& duz, KFCurveNode* parent, bool curveOption1, bool createMissing,
                                       bool curveOption2)
{
    // With no parent this behaves like the root read but honours createMissing.
    if (parent == nullptr) return ReadChannel(duz, nullptr, curveOption1, createMissing, curveOption2, 0);
    // The index is built anew on each call, so repeated calls rescan the parent's children each
    // time.
    ChildIndex children(*parent);
    return ReadChannel(duz, &children, curveOption1, createMissing, curveOption2, 0);
}

bool KFCurveNodeReadDuz(KFCurveNode& node, KDuz& duz, bool curveOption1, bool createMissing, bool curveOption2)
{
    // Reads the block of the current field into an existing node; beginning and ending the field
    // are left to the caller.
    return ReadNodeBlock(node, duz, curveOption1, createMissing, curveOption2, 0);
}

bool KFCurveNodeReadLayerDuz(KDuz& duz, KFCurveNode& node, bool curveOption1)
{
    // Depth starts at 0 here, so the depth limit is counted from this node.
    return ReadLayer(duz, node, curveOption1, 0);
}

}  // namespace duzsdk
