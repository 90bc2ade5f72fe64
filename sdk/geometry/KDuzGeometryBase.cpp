/*
 * Keeps a geometry's control points in its own array and its normals in layer 0's normal element,
 * which is made on demand. SetControlPointAt writes a point and its normal at the same index,
 * growing both arrays as needed. InitNormals sizes the normals from the current control-point
 * count, so points are sized first. CopyFrom brings over the layers and then the points.
 */
#include "sdk/geometry/KDuzGeometryBase.h"

#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"

#include <new>

namespace duzsdk {

KDuzGeometryBase::KDuzGeometryBase(KDuzSdkManager* manager, const char* name)
    : KDuzLayerContainer(manager, name) {
    mControlPoints.Untyped().SetSmallStorageInPool(true);
}

KDuzGeometryBase::~KDuzGeometryBase() = default;

KDuzPlug* KDuzGeometryBase::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzGeometryBase(manager, name); });
}

KClassId KDuzGeometryBase::ClassId() { return KDuzClassIdOf(eDuzClassGeometryBase); }

KClassId KDuzGeometryBase::GetClassId() const { return ClassId(); }

bool KDuzGeometryBase::InitControlPoints(int count) {
    mControlPoints.Empty();
    if (count < 0 || count > kMaxControlPoints) return false;
    return mControlPoints.Resize(count);
}

bool KDuzGeometryBase::InitControlPointsForOverwrite(int count) {
    mControlPoints.Empty();
    if (count < 0 || count > kMaxControlPoints) return false;
    return mControlPoints.ResizeForOverwrite(count);
}

KgeTVector* KDuzGeometryBase::SetControlPointAt(const KgeTVector& point, const KgeTVector& normal,
                                                int index) {
    if (index < 0 || index >= kMaxControlPoints) return nullptr;
    // A geometry without normals gets them here, as InitNormals makes them,
    // when a normal is given: the point is never dropped for want of a place
    // for its normal. A zero normal (none known) makes no normals that
    // writers would then write.
    const KDuzLayer* layer = GetLayer(0);
    if (layer == nullptr || layer->GetNormals() == nullptr) {
        if (normal[0] == 0.0 && normal[1] == 0.0 && normal[2] == 0.0) {
            // With no normals and a zero normal, only the points array is grown and written. Layer
            // 0 stays without a normal element.
            if (index >= mControlPoints.Count() && !mControlPoints.SetCount(index + 1)) return nullptr;
            mControlPoints[index] = point;
            return &mControlPoints[index];
        }
        if (!InitNormals()) return nullptr;
        // InitNormals may have made layer 0 just now, so the layer is fetched again; the earlier
        // pointer may have been null.
        layer = GetLayer(0);
    }
    KDuzLayerElementNormal* element = layer != nullptr ? layer->GetNormals() : nullptr;
    if (element == nullptr) return nullptr;
    KgeTVectorArray& normals = element->GetDirectArray();
    if (index >= mControlPoints.Count() && !mControlPoints.SetCount(index + 1)) return nullptr;
    // The normals can be shorter than the points (sized by InitNormals before the points grew), so
    // each array is grown on its own.
    if (index >= normals.Count() && !normals.SetCount(index + 1)) return nullptr;
    mControlPoints[index] = point;
    normals[index] = normal;
    return &normals[index];
}

KgeTVector* KDuzGeometryBase::GetNormals() const {
    const KDuzLayer* layer = GetLayer(0);
    KDuzLayerElementNormal* element = layer != nullptr ? layer->GetNormals() : nullptr;
    return element != nullptr ? element->GetDirectArray().Data() : nullptr;
}

bool KDuzGeometryBase::InitNormals(int count) {
    if (count < 0 || count > kMaxControlPoints) return false;
    KDuzLayer* layer = GetOrCreateLayer(0);
    if (layer == nullptr) return false;
    KDuzLayerElementNormal* element = layer->GetNormals();
    if (element == nullptr) {
        element = layer->SetNormals(KDuzCreateLayerElementNormal(GetSdkManager(), ""));
        if (element == nullptr) return false;
    }
    const int points = GetControlPointsCount();
    // With 4 control points, a count of 6 gives 6 normals by polygon vertex. A count of 0 or 4
    // gives 4 normals by control point.
    element->SetMappingMode(count > 0 && count != points ? KDuzLayerElement::eByPolygonVertex
                                                         : KDuzLayerElement::eByControlPoint);
    element->SetReferenceMode(KDuzLayerElement::eDirect);
    KgeTVectorArray& normals = element->GetDirectArray();
    // Any normals already there are dropped, not kept, before the array is sized again.
    normals.Empty();
    return normals.Resize(count > 0 ? count : points);
}

bool KDuzGeometryBase::CopyFrom(const KDuzGeometryBase& other) {
    if (&other == this) return true;
    // The layer result is kept and the points are still copied when the layers fail. True only
    // when both succeed.
    const bool layers = CopyLayers(other);
    return mControlPoints.AssignFrom(other.mControlPoints) && layers;
}

}  // namespace duzsdk
