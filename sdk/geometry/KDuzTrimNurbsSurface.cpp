/*
 * Trims a NURBS surface with boundary curves grouped into regions, and passes control-point and
 * shape calls to the one NURBS surface connected as its source, reporting eNoNurbsSurface when
 * there is none. Boundaries are connected sources kept in connection order. mRegionEnds holds, for
 * each region, the connection index of its last boundary, so region r covers the indices after the
 * previous region's end up to its own. AddBoundary grows that table as boundaries arrive, and
 * mNewRegion decides whether a boundary opens a new region as its outer boundary. After a copy,
 * RebuildRegions derives the table afresh from each boundary's outer flag.
 */
#include "sdk/geometry/KDuzTrimNurbsSurface.h"

#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KDuzTakeNodeContainer.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/geometry/KDuzBoundary.h"
#include "sdk/geometry/KDuzNurbsSurface.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/KPlugType.h"

#include <new>

namespace duzsdk {

namespace {

constexpr int kTypeNumber = PlugTypeNumberOf("KDuzTrimNurbsSurface_internal");
// Number of entries in the error text table, taken from the array's size so the count always
// follows the table's length.
constexpr int kErrorCount =
    static_cast<int>(sizeof(kDuzTrimNurbsSurfaceErrorTexts) / sizeof(kDuzTrimNurbsSurfaceErrorTexts[0]));

// Reads the boundary's outer-boundary flag. Returns false, leaving `outer` as it was, when the
// boundary has no such property; callers use this to refuse such a boundary.
bool ReadOuter(KDuzBoundary* boundary, bool& outer) {
    KDuzTypedProperty<bool> property = boundary->FindProperty(KDuzBoundary::kOuterBoundaryName);
    if (!property.IsValid()) return false;
    outer = property.Get();
    return true;
}

// Sets the flag only where the property exists; a boundary without it is left unchanged.
void WriteOuter(KDuzBoundary* boundary, bool outer) {
    KDuzTypedProperty<bool> property = boundary->FindProperty(KDuzBoundary::kOuterBoundaryName);
    if (property.IsValid()) property.Set(outer);
}

}  // namespace

KPlugTypeInfo* KDuzTrimNurbsSurface_internal::GetPlugTypeInfo() const {
    return PlugTypeInfoGetRecord(kTypeNumber);
}

int KDuzTrimNurbsSurface_internal::GetStaticTypeNumber() const { return kTypeNumber; }

KDuzTrimNurbsSurface::KDuzTrimNurbsSurface(KDuzSdkManager* manager, const char* name)
    : KDuzGeometry(manager, name) {
    // The geometry's table has no entry for a missing surface.
    GetError() = KErrorState(kDuzTrimNurbsSurfaceErrorTexts, kErrorCount);
    // Reserves room for 16 regions up front, so adding the first regions does not reallocate the
    // table.
    mRegionEnds.reserve(16);
}

KDuzTrimNurbsSurface::~KDuzTrimNurbsSurface() = default;

KDuzTrimNurbsSurface* KDuzTrimNurbsSurface::Create(KDuzSdkManager* manager, const char* name) {
    if (manager == nullptr) return nullptr;
    return dynamic_cast<KDuzTrimNurbsSurface*>(manager->CreateObject(ClassId(), name));
}

KDuzPlug* KDuzTrimNurbsSurface::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzTrimNurbsSurface(manager, name); });
}

KClassId KDuzTrimNurbsSurface::ClassId() { return KDuzClassIdOf(eDuzClassTrimNurbsSurface); }

KClassId KDuzTrimNurbsSurface::GetClassId() const { return ClassId(); }

void KDuzTrimNurbsSurface::PostCreate() {
    // Makes the internal object only when none exists yet, so the base class's PostCreate then
    // runs with it in place.
    if (GetInternalObject() == nullptr) SetInternalObject(new KDuzTrimNurbsSurface_internal(this));
    KDuzGeometry::PostCreate();
}

KDuzObject* KDuzTrimNurbsSurface::Clone(int mode) {
    // Only clone type 2 is handled; any other type yields null. The copy is made by the same
    // manager under the same name and then takes this object's state through Copy.
    if (mode != 2) return nullptr;
    KDuzTrimNurbsSurface* copy = Create(GetSdkManager(), GetName());
    if (copy != nullptr) copy->Copy(*this);
    return copy;
}

// ---- forwarded ---------------------------------------------------------------------------

KgeTVector* KDuzTrimNurbsSurface::SetControlPointAt(const KgeTVector& point, const KgeTVector& normal, int index) {
    KDuzNurbsSurface* surface = GetNurbsSurface();
    return surface != nullptr ? surface->SetControlPointAt(point, normal, index) : nullptr;
}

int KDuzTrimNurbsSurface::GetControlPointsCount() const {
    const KDuzNurbsSurface* surface = GetNurbsSurface();
    return surface != nullptr ? surface->GetControlPointsCount() : 0;
}

KgeTVector* KDuzTrimNurbsSurface::GetControlPoints() {
    KDuzNurbsSurface* surface = GetNurbsSurface();
    if (surface == nullptr) {
        GetError().SetLastError(eNoNurbsSurface);
        return nullptr;
    }
    return surface->GetControlPoints();
}

// Unlike the non-const overload, this one records no error when the surface is absent; it just
// yields null.
const KgeTVector* KDuzTrimNurbsSurface::GetControlPoints() const {
    const KDuzNurbsSurface* surface = GetNurbsSurface();
    return surface != nullptr ? surface->GetControlPoints() : nullptr;
}

int KDuzTrimNurbsSurface::AddShape(KDuzShape* shape, const char* name) {
    // Adds the shape to the connected surface. It then gives this geometry a property named after
    // the shape and, in every take, a child curve node of that name holding a curve, creating the
    // curve only where the channel has none. Returns -1 when there is no surface, when the surface
    // refuses the shape, or when no node is attached; otherwise returns the surface's index.
    KDuzNurbsSurface* surface = GetNurbsSurface();
    if (surface == nullptr) {
        GetError().SetLastError(eNoNurbsSurface);
        return -1;
    }
    const int index = surface->AddShape(shape, name);
    if (index < 0 || GetNode() == nullptr) return -1;
    AddShapeProperty(name);
    if (KDuzTakeNodeContainer* container = GetNodeContainer()) {
        for (int t = 0; t < container->GetTakeNodeCount(); ++t) {
            KDuzTakeNode* take = container->GetTakeNodeAt(t);
            KFCurveNode* root = take != nullptr ? take->GetCurveNode() : nullptr;
            KFCurveNode* channel = root != nullptr ? root->FindOrCreateChild(name, true) : nullptr;
            if (channel != nullptr && channel->GetCurve() == nullptr) channel->SetCurve(KFCurveCreate());
        }
    }
    return index;
}

void KDuzTrimNurbsSurface::ClearShape() {
    if (KDuzNurbsSurface* surface = GetNurbsSurface()) {
        surface->ClearShape();
    } else {
        GetError().SetLastError(eNoNurbsSurface);
    }
}

int KDuzTrimNurbsSurface::GetShapeCount() const {
    const KDuzNurbsSurface* surface = GetNurbsSurface();
    if (surface == nullptr) {
        // The const method still records the error, so it casts away const to reach the error
        // state.
        const_cast<KDuzTrimNurbsSurface*>(this)->GetError().SetLastError(eNoNurbsSurface);
        return 0;
    }
    return surface->GetShapeCount();
}

KDuzShape* KDuzTrimNurbsSurface::GetShape(int index) {
    KDuzNurbsSurface* surface = GetNurbsSurface();
    if (surface == nullptr) {
        GetError().SetLastError(eNoNurbsSurface);
        return nullptr;
    }
    return surface->GetShape(index);
}

const char* KDuzTrimNurbsSurface::GetShapeName(int index) {
    KDuzNurbsSurface* surface = GetNurbsSurface();
    if (surface == nullptr) {
        GetError().SetLastError(eNoNurbsSurface);
        return nullptr;
    }
    return surface->GetShapeName(index);
}

KFCurve* KDuzTrimNurbsSurface::GetShapeChannel(KDuzTakeNode* takeNode, int index) {
    KDuzNurbsSurface* surface = GetNurbsSurface();
    if (surface == nullptr) {
        GetError().SetLastError(eNoNurbsSurface);
        return nullptr;
    }
    return surface->GetShapeChannel(takeNode, index);
}

// ---- surface and boundaries ----------------------------------------------------------------

void KDuzTrimNurbsSurface::SetNurbsSurface(KDuzNurbsSurface* surface) {
    // Detaches every connected NURBS surface first, so GetNurbsSurface, which reads source index
    // 0, sees only the new one. A null argument leaves the geometry with no surface.
    DisconnectAllSrcObjects(KDuzNurbsSurface::ClassId());
    if (surface != nullptr) ConnectSrcObject(surface);
}

KDuzNurbsSurface* KDuzTrimNurbsSurface::GetNurbsSurface() const {
    return dynamic_cast<KDuzNurbsSurface*>(GetSrcObject(KDuzNurbsSurface::ClassId(), 0));
}

std::vector<KDuzBoundary*> KDuzTrimNurbsSurface::Boundaries() const {
    // Collects the connected boundaries in connection order, which is the order region indices
    // count in. An entry is null when the source at that index is not a KDuzBoundary.
    std::vector<KDuzBoundary*> boundaries;
    const int count = GetSrcObjectCount(KDuzBoundary::ClassId());
    boundaries.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        boundaries.push_back(dynamic_cast<KDuzBoundary*>(GetSrcObject(KDuzBoundary::ClassId(), i)));
    return boundaries;
}

int KDuzTrimNurbsSurface::GetBoundaryCount(int region) const {
    if (region < 0 || region >= GetRegionCount()) return -1;
    const size_t r = static_cast<size_t>(region);
    // With ends [1, 4], region 0 holds 1 + 1 = 2 boundaries and region 1 holds 4 - 1 = 3. A region
    // outside the table gives -1.
    return region == 0 ? mRegionEnds[0] + 1 : mRegionEnds[r] - mRegionEnds[r - 1];
}

KDuzBoundary* KDuzTrimNurbsSurface::GetBoundary(int index, int region) const {
    // An index past its region would otherwise reach the next region.
    if (index < 0 || index >= GetBoundaryCount(region)) return nullptr;
    // Region r starts after the previous region's end: with ends [1, 4], index 1 of region 1 is
    // connection index 1 + 1 + 1 = 3.
    const int position = region > 0 ? index + mRegionEnds[static_cast<size_t>(region) - 1] + 1 : index;
    return dynamic_cast<KDuzBoundary*>(GetSrcObject(KDuzBoundary::ClassId(), position));
}

bool KDuzTrimNurbsSurface::AddBoundary(KDuzBoundary* boundary) {
    bool outer = false;
    // Only a boundary that carries the outer flag property is accepted. The value read is not
    // used, because the flag is rewritten below.
    if (boundary == nullptr || !ReadOuter(boundary, outer)) return false;
    if (!ConnectSrcObject(boundary)) return false;
    // The first boundary added while mNewRegion is set becomes the outer boundary of a new region.
    // Later ones are inner until mNewRegion is set again.
    WriteOuter(boundary, mNewRegion);
    if (mNewRegion) {
        // A new region starts from the previous end, or from -1 for the first region, so the
        // increment below makes its end this boundary's index: ends [1] become [1, 2].
        mRegionEnds.push_back(mRegionEnds.empty() ? -1 : mRegionEnds.back());
        mNewRegion = false;
    }
    ++mRegionEnds.back();
    return true;
}

void KDuzTrimNurbsSurface::ClearBoundaries() {
    // Every region's boundaries: clearing only the first would leave the
    // later ones connected behind a table that no longer describes them.
    std::vector<KDuzBoundary*> boundaries = Boundaries();
    // Works on a snapshot taken before any destruction, because destroying a boundary changes the
    // connection list being counted. It goes from the last boundary to the first.
    for (auto it = boundaries.rbegin(); it != boundaries.rend(); ++it) {
        if (*it != nullptr) (*it)->Destroy(false, false);
    }
    mRegionEnds.clear();
    // The next AddBoundary opens region 0 afresh.
    mNewRegion = true;
}

void KDuzTrimNurbsSurface::CopyBoundaries(const KDuzTrimNurbsSurface& other) {
    for (KDuzBoundary* boundary : other.Boundaries()) {
        bool outer = false;
        if (boundary == nullptr || !ReadOuter(boundary, outer)) continue;
        // Each clone gets the source boundary's outer flag set explicitly, so the rebuilt table
        // follows the other's regions. A clone that fails to connect is destroyed rather than
        // kept.
        auto* clone = dynamic_cast<KDuzBoundary*>(boundary->Clone(2));
        if (clone == nullptr) continue;
        WriteOuter(clone, outer);
        if (!ConnectSrcObject(clone)) clone->Destroy(false, false);
    }
    RebuildRegions();
}

// Walks the boundaries in connection order. The first always opens region 0 and is made outer if
// it was not. Each later outer boundary opens a region ending at the previous end + 1, and each
// inner one, or a null entry, which reads as inner, extends the last region. Flags outer, inner,
// outer, inner, inner give [0], [1], [1, 2], [1, 3], [1, 4].
void KDuzTrimNurbsSurface::RebuildRegions() {
    mRegionEnds.clear();
    int position = 0;
    for (KDuzBoundary* boundary : Boundaries()) {
        bool outer = false;
        if (boundary != nullptr) ReadOuter(boundary, outer);
        if (position == 0) {
            mRegionEnds.push_back(0);
            if (!outer && boundary != nullptr) WriteOuter(boundary, true);
        } else if (outer) {
            mRegionEnds.push_back(mRegionEnds.back() + 1);
        } else {
            ++mRegionEnds.back();
        }
        ++position;
    }
}

bool KDuzTrimNurbsSurface::Copy(const KDuzTrimNurbsSurface& other) {
    // Copying onto itself changes nothing and counts as success.
    if (&other == this) return true;
    ClearBoundaries();
    CopyBoundaries(other);
    // Connects the other's surface object itself, so both trim the same surface rather than
    // separate copies.
    SetNurbsSurface(other.GetNurbsSurface());
    mFlipNormals = other.mFlipNormals;
    // The other's table holds as long as every boundary could be cloned.
    if (GetSrcObjectCount(KDuzBoundary::ClassId()) == other.GetSrcObjectCount(KDuzBoundary::ClassId()))
        mRegionEnds = other.mRegionEnds;
    // After the copy, the next AddBoundary opens a new region.
    mNewRegion = true;
    // The shapes are those of the surface both now trim: copying them would
    // clear that surface's list through the forwarded operations and
    // destroy the shapes it holds.
    bool copied = KDuzGeometryBase::CopyFrom(other);
    // CopyDeformers is called first so it runs even when the base copy failed; the result is true
    // only when both succeeded.
    copied = CopyDeformers(other) && copied;
    CopyPivot(other);
    return copied;
}

}  // namespace duzsdk
