/*
 * Adds shapes, deformers and a pivot on top of KDuzGeometryBase. Shapes sit in a ShapeState, made
 * on demand, of weak handles with a parallel list of names. Nearly every reader first calls
 * DropDestroyedShapes, which compacts out shapes destroyed elsewhere and removes their weight
 * channels from the node's takes. Each shape owns a curve node named after it under every take's
 * root. Writing renames these to file names (PrepareShapeChannelsForWrite) and back
 * (RestoreShapeChannelsAfterWrite), and reading moves file-named channels over
 * (ConvertShapeChannelNames). Deformers are the geometry's connected sources; the pivot, the error
 * state and the shape lists all hang off one Extras, made on first need.
 */
#include "sdk/geometry/KDuzGeometry.h"

#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KDuzTakeNodeContainer.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzDeformer.h"
#include "sdk/geometry/KDuzShape.h"
#include "sdk/geometry/KDuzSkin.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KPlugHandleReleases.h"
#include "sdk/object/KPlugType.h"
#include "sdk/object/KPropertySlotTable.h"
#include "sdk/base/KgeMath.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <new>

namespace duzsdk {

namespace {

// Computed once from the name at compile time and shared by GetPlugTypeInfo and
// GetStaticTypeNumber.
constexpr int kTypeNumber = PlugTypeNumberOf("KDuzGeometry_internal");

// A null take node gives a null root, which every caller here treats as no channels to touch.
KFCurveNode* TakeRoot(KDuzTakeNode* takeNode) {
    return takeNode != nullptr ? takeNode->GetCurveNode() : nullptr;
}

}  // namespace

KPlugTypeInfo* KDuzGeometry_internal::GetPlugTypeInfo() const {
    return PlugTypeInfoGetRecord(kTypeNumber);
}

int KDuzGeometry_internal::GetStaticTypeNumber() const { return kTypeNumber; }

const KPropertySlotTable& KDuzGeometry_internal::SlotTable() {
    // Built once, on first call, and shared by every geometry's internal object: one "Color" slot,
    // with the lambda turning it into a made property through MakeColorSlot.
    static const KPropertySlotTable table({{"Color", kColorSlotFlags, "Color", 0, &ReadUnmadeColor}},
                                          [](KObject* owner, int) { MakeColorSlot(owner); });
    return table;
}

// ---- life --------------------------------------------------------------------------

KDuzGeometry::KDuzGeometry(KDuzSdkManager* manager, const char* name)
    : KDuzGeometryBase(manager, name) {}

KDuzGeometry::~KDuzGeometry() = default;

KDuzPlug* KDuzGeometry::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzGeometry(manager, name); });
}

KClassId KDuzGeometry::ClassId() { return KDuzClassIdOf(eDuzClassGeometry); }

KClassId KDuzGeometry::GetClassId() const { return ClassId(); }

void KDuzGeometry::PostCreate() {
    // An internal object that is already set is kept; otherwise one of this geometry's own kind is
    // set before the base step runs.
    if (GetInternalObject() == nullptr) SetInternalObject(new KDuzGeometry_internal(this));
    KDuzGeometryBase::PostCreate();
    // The twin's "Color" becomes a public property.
    WrapInternalProperties();
}

void KDuzGeometry::DestroyContents(bool recursive, bool dependents) {
    // Only the shape lists go; the pivot and error state stay in Extras, and the shapes themselves
    // are not destroyed.
    if (mExtras != nullptr) mExtras->shapes.reset();
    KDuzGeometryBase::DestroyContents(recursive, dependents);
}

// ---- attachment ----------------------------------------------------------------------

void KDuzGeometry::AddPropertiesToTakeNode(KDuzTakeNode* takeNode) {
    const int shapeCount = GetShapeCount();
    // GetShapeCount drops destroyed shapes first, so every index passed on names a live entry.
    for (int i = 0; i < shapeCount; ++i) AddShapeChannelToTake(takeNode, i);
}

void KDuzGeometry::RemovePropertiesFromTakeNode(KDuzTakeNode* takeNode) {
    const int shapeCount = GetShapeCount();
    for (int i = 0; i < shapeCount; ++i) RemoveShapeChannelFromTake(takeNode, i);
}

void KDuzGeometry::ConnectToScene(KDuzObject* scene) {
    // Cases: with no scene and given S, it connects its shapes, then the base connects it. Already
    // in S, it connects its shapes and deformers and returns. In S and given T, it returns
    // untouched. Given null, it goes to the base to leave its scene.
    KDuzObject* current = GetScene();
    // The shapes live in the geometry's scene, also when the geometry was
    // connected to the scene itself (it then already has that scene).
    if (scene != nullptr && (current == nullptr || current == scene)) {
        // Shapes that already have a scene are left as they are.
        const int shapeCount = GetShapeCount();
        for (int i = 0; i < shapeCount; ++i) {
            KDuzShape* shape = LiveShape(static_cast<size_t>(i));
            if (shape != nullptr && shape->GetScene() == nullptr) shape->ConnectToScene(scene);
        }
    }
    // Connected straight to the scene, the geometry already has it, but its
    // deformers (and their clusters) must join as well.
    if (scene != nullptr && current == scene) ConnectDeformersToScene(scene);
    if (scene == current) return;
    // A geometry already in one scene is never moved to another here.
    if (scene != nullptr && current != nullptr) return;
    KDuzGeometryBase::ConnectToScene(scene);
}

void KDuzGeometry::SetNode(KDuzNode* node) {
    KDuzGeometryBase::SetNode(node);
    // Without shape lists there is nothing to add, and the lists are not made here.
    const ShapeState* state = ShapeStateIfAny();
    if (state == nullptr) return;
    DropDestroyedShapes();
    // AddShapeProperty skips names that already have a property, so attaching again adds nothing
    // twice.
    for (const KString& name : state->names) AddShapeProperty(name.Buffer());
}

// ---- shapes --------------------------------------------------------------------------

int KDuzGeometry::AddShape(KDuzShape* shape, const char* name) {
    if (shape == nullptr) {
        Error().SetLastError(eParameterIsNull);
        return -1;
    }
    // Dead shapes are dropped before the checks, so a destroyed shape's name can be used again.
    DropDestroyedShapes();
    const bool validName = name != nullptr && name[0] != '\0' && std::strchr(name, '/') == nullptr;
    bool sameName = false;
    // An invalid name is passed as null, so only the shape itself is compared; the already-added
    // error therefore wins over both name errors.
    if (HasShape(shape, validName ? name : nullptr, &sameName)) {
        Error().SetLastError(eShapeAlreadyAdded);
        return -1;
    }
    // Channels are children of the take's root named after the shape, so a
    // "/" would make the name a path that never finds its channel.
    if (!validName) {
        Error().SetLastError(eShapeNameIsInvalid);
        return -1;
    }
    if (sameName) {
        Error().SetLastError(eShapeNameIsAlreadyUsed);
        return -1;
    }
    // The new index is the count before the push, e.g. 3 when three live shapes are listed.
    const int index = GetShapeCount();
    Shapes().shapes.push_back(HdlKObject::FromPlug(shape->GetInternalPlug()));
    Shapes().names.emplace_back(name);
    // An existing index is updated here rather than dropped, so a run of adds does not rebuild it
    // each time.
    if (Shapes().index) {
        Shapes().index->shapes.insert(shape);
        Shapes().index->names.emplace(name);
    }
    // A detached geometry only records the shape; SetNode and AddPropertiesToTakeNode add its
    // property and channels later.
    if (GetNode() != nullptr) {
        AddShapeProperty(name);
        if (KDuzTakeNodeContainer* container = GetNodeContainer()) {
            for (int i = 0; i < container->GetTakeNodeCount(); ++i)
                AddShapeChannelToTake(container->GetTakeNodeAt(i), index);
        }
    }
    // The new shape joins the geometry's scene, as ConnectToScene does for shapes already listed.
    if (KDuzObject* scene = GetScene()) shape->ConnectToScene(scene);
    return index;
}

bool KDuzGeometry::HasShape(const KDuzShape* shape, const char* name, bool* sameName) const {
    // Shapes() makes the lists when they are absent, so even a query leaves them allocated.
    ShapeState& state = Shapes();
    // Short lists are walked: an index would cost more than it saves.
    constexpr size_t kIndexFrom = 32;
    // The index is built once the list holds 32 entries, e.g. while adding the 33rd shape, and
    // from then on answers both questions by hash lookups.
    if (!state.index && state.shapes.size() >= kIndexFrom) {
        auto index = std::make_unique<ShapeIndex>();
        for (size_t k = 0; k < state.shapes.size(); ++k) {
            index->shapes.insert(LiveShape(k));
            index->names.emplace(state.names[k].Buffer());
        }
        state.index = std::move(index);
    }
    if (state.index) {
        *sameName = name != nullptr && state.index->names.count(name) != 0;
        return state.index->shapes.count(shape) != 0;
    }
    // The walk only ever sets sameName to true, so the caller must pass it in as false.
    bool found = false;
    for (size_t k = 0; k < state.shapes.size() && !found; ++k) found = LiveShape(k) == shape;
    for (size_t k = 0; k < state.names.size() && name != nullptr && !*sameName; ++k)
        *sameName = std::strcmp(state.names[k].Buffer(), name) == 0;
    return found;
}

void KDuzGeometry::ClearShape() {
    // The channels go from every take of the node; the node link stays.
    if (KDuzTakeNodeContainer* container = GetNodeContainer()) {
        for (int t = 0; t < container->GetTakeNodeCount(); ++t) {
            const int shapeCount = GetShapeCount();
            for (int i = 0; i < shapeCount; ++i)
                RemoveShapeChannelFromTake(container->GetTakeNodeAt(t), i);
        }
    }
    // The remembered file names stay; only ClearShapeChannelNames forgets them.
    if (ShapeState* state = ShapeStateIfAny(); state != nullptr) {
        state->index.reset();
        state->shapes.clear();
        state->names.clear();
    }
}

KDuzShape* KDuzGeometry::GetShape(int index) {
    // GetShapeCount drops destroyed shapes, so the index is checked against live entries only.
    if (index < 0 || index >= GetShapeCount()) {
        Error().SetLastError(eParameterOutOfRange);
        return nullptr;
    }
    return LiveShape(static_cast<size_t>(index));
}

int KDuzGeometry::GetShapeCount() const {
    const ShapeState* state = ShapeStateIfAny();
    if (state == nullptr) return 0;
    DropDestroyedShapes();
    return static_cast<int>(state->shapes.size());
}

KDuzShape* KDuzGeometry::LiveShape(size_t index) const {
    const ShapeState* state = ShapeStateIfAny();
    if (state == nullptr || index >= state->shapes.size()) return nullptr;
    // Once the shape is gone, the weak handle yields null or a non-shape, which reads as null
    // here; DropDestroyedShapes uses that null to find dead entries.
    return dynamic_cast<KDuzShape*>(KDuzGetPublicObject(state->shapes[index].Get()));
}

void KDuzGeometry::DropDestroyedShapes() const {
    ShapeState* const found = ShapeStateIfAny();
    if (found == nullptr) return;
    ShapeState& state = *found;
    // Without the plug system every handle is dead; else only a release
    // since the last look can have taken a shape.
    const std::uint64_t releases = KPlugHandleReleaseCount();
    // checkedAt starts at the largest value, so the first look normally scans.
    if (KPlugSystemIsActive() && releases == state.checkedAt) return;
    state.checkedAt = releases;
    size_t kept = 0;
    size_t keptRemembered = 0;
    // Compaction keeps order. With shapes A, dead B and C and two remembered entries, C moves to
    // slot 1, kept ends at 2 and keptRemembered at 1, since only A both lived and had remembered
    // names.
    for (size_t k = 0; k < state.shapes.size(); ++k) {
        if (LiveShape(k) == nullptr) {
            // The shape's weight channel goes with it, as when the list is
            // cleared.
            auto* self = const_cast<KDuzGeometry*>(this);
            if (KDuzTakeNodeContainer* container = self->GetNodeContainer()) {
                for (int t = 0; t < container->GetTakeNodeCount(); ++t) {
                    KFCurveNode* root = TakeRoot(container->GetTakeNodeAt(t));
                    if (root != nullptr) root->RemoveChild(root->FindChildIndexByName(state.names[k].Buffer()));
                }
            }
            continue;
        }
        if (kept != k) {
            state.shapes[kept] = state.shapes[k];
            state.names[kept] = state.names[k];
            if (k < state.remembered.size()) state.remembered[kept] = state.remembered[k];
        }
        if (k < state.remembered.size()) ++keptRemembered;
        ++kept;
    }
    // Nothing was dropped, so the index and remembered names stay as they are.
    if (kept == state.shapes.size()) return;
    state.remembered.resize(keptRemembered);
    state.shapes.resize(kept);
    state.names.resize(kept);
    // Positions moved, so the index is dropped; HasShape rebuilds it when it is next needed.
    state.index.reset();
}

const char* KDuzGeometry::GetShapeName(int index) {
    if (index < 0 || index >= GetShapeCount()) {
        Error().SetLastError(eParameterOutOfRange);
        return nullptr;
    }
    // Between the write passes this is the file name; GetShapeNameInMemory gives the name in
    // memory.
    return Shapes().names[static_cast<size_t>(index)].Buffer();
}

KFCurveNode* KDuzGeometry::FindShapeChannelCurveNode(KDuzTakeNode* takeNode, int index) {
    if (index < 0) {
        Error().SetLastError(eParameterOutOfRange);
        return nullptr;
    }
    if (takeNode == nullptr) {
        Error().SetLastError(eParameterIsNull);
        return nullptr;
    }
    // An index past the count fails here with error 0, set by GetShapeName.
    const char* name = GetShapeName(index);
    KFCurveNode* root = TakeRoot(takeNode);
    if (name == nullptr || name[0] == '\0' || root == nullptr) return nullptr;
    // A child of the root only: a path search would take a shape named "X"
    // for the node's translation curve.
    return root->GetChild(root->FindChildIndexByName(name));
}

KFCurve* KDuzGeometry::GetShapeChannel(KDuzTakeNode* takeNode, int index) {
    KFCurveNode* node = FindShapeChannelCurveNode(takeNode, index);
    KFCurve* curve = node != nullptr ? node->GetCurve() : nullptr;
    // Error 9 covers both a missing channel and a channel without a curve.
    if (curve == nullptr) Error().SetLastError(eNoShapeCurveFound);
    return curve;
}

double KDuzGeometry::GetShapeChannelValue(int index) {
    KDuzTakeNode* take = GetNodeDefaultTake();
    // A detached geometry, which has no default take, reads 0.
    if (take == nullptr) return 0.0;
    KFCurveNode* node = FindShapeChannelCurveNode(take, index);
    const KFCurve* curve = node != nullptr ? node->GetCurve() : nullptr;
    return curve != nullptr ? curve->GetDefaultValue() : 0.0;
}

bool KDuzGeometry::AddShapeChannelToTake(KDuzTakeNode* takeNode, int index) {
    KFCurveNode* root = TakeRoot(takeNode);
    // Bounds come from the raw name list; destroyed shapes are not dropped here.
    if (root == nullptr || index < 0 || index >= static_cast<int>(Shapes().names.size())) return false;
    const char* name = Shapes().names[static_cast<size_t>(index)].Buffer();
    if (name[0] == '\0') return false;
    KFCurveNode* channel = root->FindOrCreateChild(name, true);
    if (channel == nullptr) return false;
    // A channel found without a curve gets a new one; an existing curve and its keys are kept.
    if (channel->GetCurve() == nullptr) channel->SetCurve(KFCurveCreate());
    if (KFCurve* curve = channel->GetCurve()) {
        // Colours repeat every 20 shapes: index 20 gets the colour of index 0, and index 23 that
        // of index 3.
        const float* color = kDuzShapeChannelColors[index % 20];
        curve->SetColor(color[0], color[1], color[2]);
    }
    return true;
}

void KDuzGeometry::RemoveShapeChannelFromTake(KDuzTakeNode* takeNode, int index) {
    KFCurveNode* root = TakeRoot(takeNode);
    if (root == nullptr || index < 0 || index >= static_cast<int>(Shapes().names.size())) return;
    // A take without the channel is left as it is.
    const int child = root->FindChildIndexByName(Shapes().names[static_cast<size_t>(index)].Buffer());
    if (child >= 0) root->RemoveChild(child);
}

bool KDuzGeometry::AddShapeProperty(const char* name) {
    // Returns false for a detached geometry, for a null name, or for a name that already has a
    // property.
    if (GetNode() == nullptr || name == nullptr || FindProperty(name).IsValid()) return false;
    KDuzNodeAttribute_internal* internal = GetAttributeInternal();
    // The property is added to the internal object, then WrapInternalProperties exposes it as a
    // public property.
    if (internal == nullptr || internal->AddChannelProperty(name, "Shape") == nullptr) return false;
    WrapInternalProperties();
    return true;
}

// ---- shape channel names in files --------------------------------------------------------

namespace {

// Replaces the root's child named from by a new curve node named to that
// holds a copy of it; nothing when there is no such child.
void RenameChannel(KFCurveNode* root, const char* from, const char* to) {
    if (root == nullptr) return;
    const int index = root->FindChildIndexByName(from);
    KFCurveNode* old = root->GetChild(index);
    if (old == nullptr) return;
    // The new node is made before the old one is removed, so a failed create leaves the old
    // channel in place.
    KFCurveNode* renamed = KFCurveNodeCreate(to);
    if (renamed == nullptr) return;
    renamed->CopyFrom(old, false);
    root->RemoveChild(index);
    root->AddChild(renamed);
}

constexpr const char kShapeSuffix[] = " (Shape)";

}  // namespace

KString KDuzGeometry::MakeDefaultShapeChannelName(int index) {
    if (index < 0) return KString();
    char text[40];
    // Numbers count from 1: index 0 gives "Shape 01 (Shape)" and index 99 gives "Shape 100
    // (Shape)".
    std::snprintf(text, sizeof(text), "Shape %02d%s", index + 1, kShapeSuffix);
    return KString(text);
}

KString KDuzGeometry::MakeShapeChannelName(const char* name) {
    std::string text = name != nullptr ? name : "";
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    const size_t suffix = sizeof(kShapeSuffix) - 1;
    if (text.size() < suffix || text.compare(text.size() - suffix, suffix, kShapeSuffix) != 0)
        text += kShapeSuffix;
    return KString(text.c_str());
}

void KDuzGeometry::ConvertShapeChannelNames(KDuzTakeNode* takeNode) {
    KFCurveNode* root = TakeRoot(takeNode);
    // A detached geometry and a mesh are left as read.
    if (root == nullptr || GetNode() == nullptr || GetAttributeType() == eMesh) return;
    // This geometry's own list (a trimmed surface counts its surface's).
    const int shapeCount = KDuzGeometry::GetShapeCount();
    for (int i = 0; i < shapeCount; ++i) {
        const char* name = Shapes().names[static_cast<size_t>(i)].Buffer();
        // The channel named "<name> (Shape)" is tried first, then the default for position i. For
        // example, shape 0 named Smile looks for "Smile (Shape)", then for "Shape 01 (Shape)".
        int found = root->FindChildIndexByName(MakeShapeChannelName(name).Buffer());
        if (found < 0) found = root->FindChildIndexByName(MakeDefaultShapeChannelName(i).Buffer());
        const int target = root->FindChildIndexByName(name);
        // The target must already exist; the file channel's keys are copied into it and the file
        // channel is removed. Both indices are looked up again each round, since removals shift
        // them.
        if (found < 0 || target < 0 || target == found) continue;
        root->GetChild(target)->CopyFrom(root->GetChild(found), true);
        root->RemoveChild(found);
    }
}

void KDuzGeometry::PrepareShapeChannelsForWrite(KDuzTakeNode* takeNode) {
    ShapeState* const found = ShapeStateIfAny();
    if (found == nullptr) return;
    const bool mesh = GetAttributeType() == eMesh;
    ShapeState& state = *found;
    // The names are this geometry's own (a trimmed surface counts the shapes
    // of its surface, which this list does not hold).
    const int shapeCount = KDuzGeometry::GetShapeCount();
    for (int i = 0; i < shapeCount; ++i) {
        const size_t k = static_cast<size_t>(i);
        // The names are taken once: from the second take on, the shape
        // already carries its file name and would be remembered as such.
        if (k >= state.remembered.size()) {
            RememberedNames names;
            names.memory = state.names[k];
            // A mesh keeps its shape names in the file: Smile stays Smile and its channel becomes
            // "Smile (Shape)". Other geometry writes names by position, so index 0 gives "Shape
            // 01" and "Shape 01 (Shape)".
            if (mesh) {
                names.file = names.memory;
                names.fileChannel = MakeShapeChannelName(names.memory.Buffer());
            } else {
                char text[24];
                std::snprintf(text, sizeof(text), "Shape %02d", i + 1);
                names.file = text;
                names.fileChannel = MakeDefaultShapeChannelName(i);
            }
            state.remembered.push_back(names);
        }
        const RememberedNames& names = state.remembered[k];
        // The shape takes its file name for the write; the index is dropped because the names
        // changed.
        state.names[k] = names.file;
        state.index.reset();
        // The channel named after the shape in memory is replaced by one under the file channel
        // name.
        RenameChannel(TakeRoot(takeNode), names.memory.Buffer(), names.fileChannel.Buffer());
    }
}

void KDuzGeometry::RestoreShapeChannelsAfterWrite(KDuzTakeNode* takeNode) {
    ShapeState* const found = ShapeStateIfAny();
    if (found == nullptr) return;
    DropDestroyedShapes();
    ShapeState& state = *found;
    // Bounded by both lists, since dropping shapes in between shrinks them.
    for (size_t k = 0; k < state.remembered.size() && k < state.names.size(); ++k) {
        const RememberedNames& names = state.remembered[k];
        state.names[k] = names.memory;
        state.index.reset();
        // The reverse rename: the file channel goes back under the name in memory.
        RenameChannel(TakeRoot(takeNode), names.fileChannel.Buffer(), names.memory.Buffer());
    }
}

void KDuzGeometry::ClearShapeChannelNames() {
    // Shape names and channels are untouched. Call this after the last restore, since
    // GetShapeNameInMemory reads the remembered entries while they exist.
    if (ShapeState* state = ShapeStateIfAny(); state != nullptr) state->remembered.clear();
}

const char* KDuzGeometry::GetShapeNameInMemory(int index) const {
    // This geometry's own list: a trimmed surface counts its surface's
    // shapes, whose names it does not hold.
    if (index < 0 || index >= KDuzGeometry::GetShapeCount()) return nullptr;
    const size_t k = static_cast<size_t>(index);
    // Remembered entries exist only for shapes that were listed when the write pass began, so
    // shapes added later answer with their current name.
    return k < Shapes().remembered.size() ? Shapes().remembered[k].memory.Buffer() : Shapes().names[k].Buffer();
}

// ---- pivot -------------------------------------------------------------------------

namespace {

void ApplyPivotTo(KDuzGeometryBase& geometry, const KgeMatrix& pivot, const KgeMatrix& rotation) {
    for (KgeTVector& point : geometry.GetControlPointArray()) {
        // The fourth component is saved and put back, so the transform changes only the first
        // three.
        const double w = point[3];
        point = pivot.TransformPoint(point);
        point[3] = w;
    }
    // Normals of every layer turn with the points, not only layer 0's.
    for (int l = 0; l < geometry.GetLayerCount(); ++l) {
        KDuzLayerElementNormal* element = geometry.GetLayer(l)->GetNormals();
        if (element == nullptr) continue;
        for (KgeTVector& normal : element->GetDirectArray()) {
            const KgeTVector n = normal;
            for (int j = 0; j < 3; ++j) {
                // Each normal is taken as a row vector times the upper 3 by 3 part of the
                // rotation, so translation plays no part.
                normal[j] = n[0] * rotation.GetElement(0, j) + n[1] * rotation.GetElement(1, j) +
                            n[2] * rotation.GetElement(2, j);
            }
        }
    }
}

}  // namespace

KDuzGeometry::ShapeState& KDuzGeometry::Shapes() const {
    Extras& extras = MutableExtras();
    // Const callers can make the lists too, since mExtras is mutable.
    if (extras.shapes == nullptr) extras.shapes = std::make_unique<ShapeState>();
    return *extras.shapes;
}

KErrorState& KDuzGeometry::Error() const {
    Extras& extras = MutableExtras();
    // Messages are indexed by EError, so kDuzGeometryErrorTexts and eErrorCount must stay in step.
    if (extras.error == nullptr) extras.error = std::make_unique<KErrorState>(kDuzGeometryErrorTexts, eErrorCount);
    return *extras.error;
}

KDuzGeometry::Extras& KDuzGeometry::MutableExtras() const {
    if (mExtras == nullptr) mExtras = std::make_unique<Extras>();
    return *mExtras;
}

void KDuzGeometry::SetPivot(const KgeMatrix& pivot) {
    Extras& extras = MutableExtras();
    // An existing matrix is overwritten in place rather than allocated again.
    if (extras.pivot == nullptr) extras.pivot = std::make_unique<KgeMatrix>(pivot);
    else *extras.pivot = pivot;
}

void KDuzGeometry::CopyPivot(const KDuzGeometry& other) {
    const KgeMatrix* pivot = other.mExtras != nullptr ? other.mExtras->pivot.get() : nullptr;
    // When the other has no pivot, ours is dropped too, so GetPivot gives the identity again.
    if (pivot != nullptr) SetPivot(*pivot);
    else if (mExtras != nullptr) mExtras->pivot.reset();
}

void KDuzGeometry::ApplyPivot() {
    KgeMatrix pivot;
    GetPivot(pivot);
    // The rotation is rebuilt from the pivot's Euler angles, so the normals turn but are not
    // scaled or moved by the pivot.
    const KgeTVector angles = pivot.GetEulerXYZ();
    const KgeMatrix rotation = KgeMatrix::FromEulerXYZ(angles[0], angles[1], angles[2]);
    ApplyPivotTo(*this, pivot, rotation);
    // The shapes are blend targets of these points and move with them.
    const int shapeCount = GetShapeCount();
    for (int i = 0; i < shapeCount; ++i)
        if (KDuzShape* shape = LiveShape(static_cast<size_t>(i))) ApplyPivotTo(*shape, pivot, rotation);
}

void KDuzGeometry::AdjustPivotOf(KDuzObject* object, const KgeMatrix& factor) {
    auto* geometry = dynamic_cast<KDuzGeometry*>(object);
    if (geometry == nullptr) return;
    KgeMatrix current;
    geometry->GetPivot(current);
    KgeMatrix pivot;
    // The product goes into a fresh matrix, so current and factor stay unchanged while it is
    // formed.
    KgeMatrixMultiplyAffine(pivot.Data(), current.Data(), factor.Data());
    geometry->SetPivot(pivot);
    // ApplyPivot applies the whole new pivot to the points, not just the factor.
    geometry->ApplyPivot();
}

// ---- copy ------------------------------------------------------------------------------

bool KDuzGeometry::CopyFrom(const KDuzGeometry& other) {
    if (&other == this) return true;
    // Each step runs even after an earlier one fails; the result is true only when all three
    // succeed, and the pivot copy cannot fail.
    bool copied = KDuzGeometryBase::CopyFrom(other);
    copied = CopyDeformers(other) && copied;
    copied = CopyShapes(other) && copied;
    CopyPivot(other);
    return copied;
}

bool KDuzGeometry::CopyDeformers(const KDuzGeometry& other) {
    if (&other == this) return true;
    while (GetDeformerCount() > 0) {
        KDuzDeformer* deformer = RemoveDeformer(0);
        // A failed removal stops the loop instead of retrying deformer 0 forever.
        if (deformer == nullptr) break;
        deformer->Destroy();
    }
    bool copied = true;
    const int count = other.GetDeformerCount();
    for (int i = 0; i < count; ++i) {
        KDuzDeformer* source = other.GetDeformer(i);
        auto* clone = source != nullptr ? dynamic_cast<KDuzDeformer*>(source->Clone(2)) : nullptr;
        // A deformer that cannot be cloned is skipped without marking the copy as failed.
        if (clone == nullptr) continue;
        if (AddDeformer(clone) < 0) {
            clone->Destroy();
            copied = false;
        }
    }
    return copied;
}

bool KDuzGeometry::CopyShapes(const KDuzGeometry& other) {
    if (&other == this) return true;
    // Taken first: ClearShape empties the list.
    std::vector<KDuzShape*> previous;
    const int shapeCount = GetShapeCount();
    for (int i = 0; i < shapeCount; ++i) previous.push_back(LiveShape(static_cast<size_t>(i)));
    ClearShape();
    // The old shapes are destroyed here, unlike in ClearShape, which leaves them alive.
    for (KDuzShape* shape : previous)
        if (shape != nullptr) shape->Destroy();
    bool copied = true;
    // Qualified, so the other's own list is counted rather than whatever an override of the
    // virtual count gives.
    const int otherCount = other.KDuzGeometry::GetShapeCount();
    for (int i = 0; i < otherCount; ++i) {
        const KDuzShape* source = other.LiveShape(static_cast<size_t>(i));
        KDuzShape* shape = KDuzShape::Create(GetSdkManager(), "");
        if (source == nullptr || shape == nullptr) {
            copied = false;
            continue;
        }
        shape->CopyFrom(*source);
        // The copy takes the other's name; if AddShape refuses it, the new shape is destroyed.
        if (AddShape(shape, other.Shapes().names[static_cast<size_t>(i)].Buffer()) < 0) {
            shape->Destroy();
            copied = false;
        }
    }
    return copied;
}

// ---- deformers -------------------------------------------------------------------------

int KDuzGeometry::AddDeformer(KDuzDeformer* deformer) {
    if (deformer == nullptr) return -1;
    const int count = GetDeformerCount();
    // The count before connecting is the new deformer's index, e.g. 0 for the first one.
    if (!ConnectSrcObject(deformer)) return -1;
    // In a scene, every deformer that lacks one joins it, not only the new one.
    if (KDuzObject* scene = GetScene()) ConnectDeformersToScene(scene);
    return count;
}

void KDuzGeometry::ConnectDeformersToScene(KDuzObject* scene) {
    const int count = GetDeformerCount();
    for (int i = 0; i < count; ++i) {
        KDuzDeformer* deformer = GetDeformer(i);
        if (deformer != nullptr && deformer->GetScene() == nullptr) deformer->ConnectToScene(scene);
    }
}

int KDuzGeometry::GetDeformerCount() const { return GetSrcObjectCount(KDuzDeformer::ClassId()); }

KDuzDeformer* KDuzGeometry::GetDeformer(int index) const {
    return dynamic_cast<KDuzDeformer*>(GetSrcObject(KDuzDeformer::ClassId(), index));
}

int KDuzGeometry::GetDeformerCountOfType(int type) const {
    if (type == 0) return GetDeformerCount();
    int count = 0;
    const int total = GetDeformerCount();
    for (int i = 0; i < total; ++i) {
        const KDuzDeformer* deformer = GetDeformer(i);
        if (deformer != nullptr && deformer->GetDeformerType() == type) ++count;
    }
    return count;
}

KDuzDeformer* KDuzGeometry::GetDeformerOfType(int n, int type) {
    KDuzDeformer* found = nullptr;
    if (type == 0) {
        found = GetDeformer(n);
    } else if (n >= 0) {
        const int total = GetDeformerCount();
        for (int i = 0, seen = 0; i < total && found == nullptr; ++i) {
            KDuzDeformer* deformer = GetDeformer(i);
            // seen++ == n compares before counting, so n is zero-based: n = 1 gives the second
            // deformer of the type.
            if (deformer != nullptr && deformer->GetDeformerType() == type && seen++ == n) found = deformer;
        }
    }
    // Error 0 also covers a negative n and a type with too few deformers.
    if (found == nullptr) Error().SetLastError(eParameterOutOfRange);
    return found;
}

KDuzDeformer* KDuzGeometry::RemoveDeformer(int index) {
    KDuzDeformer* deformer = GetDeformer(index);
    if (deformer == nullptr) {
        Error().SetLastError(eParameterOutOfRange);
        return nullptr;
    }
    // A refused disconnection gives null without setting an error.
    return DisconnectSrcObject(deformer) ? deformer : nullptr;
}

int KDuzGeometry::AddClusterToSkin(KDuzCluster* cluster) {
    if (cluster == nullptr) return -1;
    // Only the first connected skin is used; further skins never receive clusters here.
    auto* skin = dynamic_cast<KDuzSkin*>(GetSrcObject(KDuzSkin::ClassId(), 0));
    if (skin == nullptr) {
        skin = KDuzSkin::Create(GetSdkManager(), "");
        if (skin == nullptr) return -1;
        // A new skin that cannot be attached is destroyed again, and -1 is returned.
        if (AddDeformer(skin) < 0) {
            skin->Destroy();
            return -1;
        }
    }
    const int count = skin->GetClusterCount();
    // Gives the skin's cluster count before connecting, e.g. 2 when two clusters were already
    // there.
    return skin->ConnectSrcObject(cluster) ? count : -1;
}

}  // namespace duzsdk
