// Curved-geometry bodies: NURBs and patches inside their model records,
// NURBS surfaces, NURBS curves, trimmed surfaces and boundaries in
// "Geometry" records. Every point goes through the geometry's pivot.
#include "sdk/base/KgeMatrix.h"
#include "sdk/duz/KDuzWriterDuz6.h"
#include "sdk/geometry/KDuzBoundary.h"
#include "sdk/geometry/KDuzGeometryConverter.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzNurb.h"
#include "sdk/geometry/KDuzNurbsCurve.h"
#include "sdk/geometry/KDuzNurbsSurface.h"
#include "sdk/geometry/KDuzPatch.h"
#include "sdk/geometry/KDuzTrimNurbsSurface.h"
#include "sdk/io/KDuz.h"
#include "sdk/scene/KDuzNode.h"

#include <algorithm>
#include <initializer_list>
#include <new>

namespace duzsdk {

namespace {

// Any form other than periodic or closed, including an unknown value, is written as "Open".
const char* NurbFormName(int type) {
    return type == eNurbPeriodic ? "Periodic" : type == eNurbClosed ? "Closed" : "Open";
}

// This is the same mapping as NurbFormName, but it uses the curve's own enumerators, so the two
// cannot be swapped.
const char* CurveFormName(int type) {
    return type == eNurbsCurvePeriodic ? "Periodic" : type == eNurbsCurveClosed ? "Closed" : "Open";
}

const char* PatchTypeName(int type) {
    // Types 0 to 4 index this table directly. A value outside that range is written as "Linear",
    // the same as type 4.
    static const char* const kNames[] = {"Bezier", "BezierQuadric", "Cardinal", "BSpline", "Linear"};
    return type >= 0 && type <= 4 ? kNames[type] : "Linear";
}

// Each value becomes one entry of a single named field, in list order. An empty list still writes
// the field, with no values in it.
void WriteInts(KDuz& duz, const char* name, std::initializer_list<int> values) {
    duz.FieldWriteBegin(name);
    for (int value : values) duz.FieldWriteInt(value);
    duz.FieldWriteEnd();
}

// Reads exactly count doubles from values. A count of zero or less writes an empty field and reads
// nothing.
void WriteDoubles(KDuz& duz, const char* name, const double* values, int count) {
    duz.FieldWriteBegin(name);
    for (int i = 0; i < count; ++i) duz.FieldWriteDouble(values[i]);
    duz.FieldWriteEnd();
}

// The points through the pivot: x, y, z and, with weights, the weight.
void WritePoints(KDuz& duz, const KDuzGeometry& geometry, bool weights) {
    // The pivot is read as sixteen doubles with the translation in 12 to 14. For example, a pivot
    // that only translates by 5 along x (p[12] = 5, p[0] = p[5] = p[10] = 1) writes the point (1,
    // 2, 3) as 6, 2, 3.
    KgeMatrix pivot;
    geometry.GetPivot(pivot);
    const double* p = pivot.Data();
    const KgeTVector* points = geometry.GetControlPoints();
    duz.FieldWriteBegin("Points");
    for (int i = 0; i < geometry.GetControlPointsCount(); ++i) {
        const double x = points[i][0];
        const double y = points[i][1];
        const double z = points[i][2];
        duz.FieldWriteDouble(x * p[0] + y * p[4] + z * p[8] + p[12]);
        duz.FieldWriteDouble(x * p[1] + y * p[5] + z * p[9] + p[13]);
        duz.FieldWriteDouble(x * p[2] + y * p[6] + z * p[10] + p[14]);
        // The weight is written as stored and does not go through the pivot. With weights each
        // point takes four values, without them three.
        if (weights) duz.FieldWriteDouble(points[i][3]);
    }
    duz.FieldWriteEnd();
}

// A geometry that asks for a flipped export is written as its flipped copy;
// null when it asks for none or the copy cannot be made. A converter
// memory cannot make fails the write rather than leave the flip out.
template <class Geometry>
Geometry* FlippedCopy(KDuzSdkManager* manager, Geometry* geometry,
                      Geometry* (KDuzGeometryConverter::*swap)(const Geometry*, bool, bool)) {
    // With neither flag set, no converter is made, and the caller writes the geometry itself.
    if (!geometry->GetSwapUVFlag() && !geometry->GetSwapLinksFlag()) return nullptr;
    KDuzGeometryConverter* converter = KDuzGeometryConverter::Create(manager, "");
    if (converter == nullptr) throw std::bad_alloc();
    Geometry* flipped = (converter->*swap)(geometry, geometry->GetSwapUVFlag(), geometry->GetSwapLinksFlag());
    const bool outOfMemory = converter->RanOutOfMemory();
    // The converter is destroyed before the memory check, so throwing does not leave it behind.
    // The flipped copy is a separate object that the caller destroys.
    converter->Destroy();
    if (outOfMemory) throw std::bad_alloc();
    // This can be null if the swap returned nothing. The callers then fall back to the original
    // geometry.
    return flipped;
}

}  // namespace

bool KDuzWriterDuz6::WriteNurbBody(KDuzNurb* nurb) {
    // A NURB with no control points writes no fields and reports false.
    if (nurb->GetControlPointsCount() <= 0) return false;
    KDuzNurb* flipped = FlippedCopy(GetSdkManager(), nurb, &KDuzGeometryConverter::SwapNurbUV);
    // From here on every field, including the points and knots, comes from the flipped copy when
    // one exists.
    KDuzNurb* source = flipped != nullptr ? flipped : nurb;
    KDuz& duz = *GetFieldFile();
    // The version number is fixed here, unlike the record versions taken from duz6 constants.
    WriteInts(duz, "NurbVersion", {200});
    // The U and V steps appear here and again in "Step".
    WriteInts(duz, "SurfaceDisplay", {source->GetSurfaceDisplay(), source->GetUStep(), source->GetVStep()});
    WriteInts(duz, "NurbOrder", {source->GetUOrder(), source->GetVOrder()});
    WriteInts(duz, "Dimensions", {source->GetUCount(), source->GetVCount()});
    WriteInts(duz, "Step", {source->GetUStep(), source->GetVStep()});
    duz.FieldWriteBegin("Form");
    duz.FieldWriteString(NurbFormName(source->GetNurbUType()));
    duz.FieldWriteString(NurbFormName(source->GetNurbVType()));
    duz.FieldWriteEnd();
    WritePoints(duz, *source, true);
    duz.FieldWriteBegin("MultiplicityU");
    // Each multiplicity array is read for as many entries as the U or V count.
    for (int i = 0; i < source->GetUCount(); ++i) duz.FieldWriteInt(source->GetUMultiplicityVector()[i]);
    duz.FieldWriteEnd();
    duz.FieldWriteBegin("MultiplicityV");
    for (int i = 0; i < source->GetVCount(); ++i) duz.FieldWriteInt(source->GetVMultiplicityVector()[i]);
    duz.FieldWriteEnd();
    // The arrays as sized: a count that changed with the orders afterwards
    // never sends the writer past them.
    WriteDoubles(duz, "KnotVectorU", source->GetUKnotVector(), std::min(source->GetUKnotCount(), source->GetUKnotArrayCount()));
    WriteDoubles(duz, "KnotVectorV", source->GetVKnotVector(), std::min(source->GetVKnotCount(), source->GetVKnotArrayCount()));
    // The shared geometry fields follow the NURB's own fields. Their result is the one returned,
    // and the copy is destroyed only after they are written.
    const bool written = WriteGeometryBody(source);
    if (flipped != nullptr) flipped->Destroy();
    return written;
}

bool KDuzWriterDuz6::WriteNurbsSurfaceBody(KDuzNurbsSurface* surface) {
    // Empty surfaces write nothing and report false, the same as NURBs. Unlike a NURB, a surface
    // writes "Type" first and has no multiplicity fields.
    if (surface->GetControlPointsCount() <= 0) return false;
    KDuzNurbsSurface* flipped = FlippedCopy(GetSdkManager(), surface, &KDuzGeometryConverter::SwapNurbsSurfaceUV);
    KDuzNurbsSurface* source = flipped != nullptr ? flipped : surface;
    KDuz& duz = *GetFieldFile();
    duz.FieldWriteNamedString("Type", "NurbsSurface");
    WriteInts(duz, "NurbsSurfaceVersion", {100});
    WriteInts(duz, "SurfaceDisplay", {source->GetSurfaceDisplay(), source->GetUStep(), source->GetVStep()});
    WriteInts(duz, "NurbsSurfaceOrder", {source->GetUOrder(), source->GetVOrder()});
    WriteInts(duz, "Dimensions", {source->GetUCount(), source->GetVCount()});
    WriteInts(duz, "Step", {source->GetUStep(), source->GetVStep()});
    duz.FieldWriteBegin("Form");
    duz.FieldWriteString(NurbFormName(source->GetNurbUType()));
    duz.FieldWriteString(NurbFormName(source->GetNurbVType()));
    duz.FieldWriteEnd();
    WritePoints(duz, *source, true);
    WriteDoubles(duz, "KnotVectorU", source->GetUKnotVector(), std::min(source->GetUKnotCount(), source->GetUKnotArrayCount()));
    WriteDoubles(duz, "KnotVectorV", source->GetVKnotVector(), std::min(source->GetVKnotCount(), source->GetVKnotArrayCount()));
    const bool written = WriteGeometryBody(source);
    // For this body "FlipNormals" comes after the shared geometry fields. A trimmed surface writes
    // it before them.
    WriteInts(duz, "FlipNormals", {source->GetFlipNormals() ? 1 : 0});
    if (flipped != nullptr) flipped->Destroy();
    return written;
}

// A patch is never flipped and has no empty check. Its points carry no weight, so each point is
// three values.
bool KDuzWriterDuz6::WritePatchBody(KDuzPatch* patch) {
    KDuz& duz = *GetFieldFile();
    WriteInts(duz, "PatchVersion", {100});
    WriteInts(duz, "SurfaceDisplay", {patch->GetSurfaceDisplay(), patch->GetUStep(), patch->GetVStep()});
    duz.FieldWriteBegin("PatchType");
    duz.FieldWriteString(PatchTypeName(patch->GetPatchUType()));
    duz.FieldWriteString(PatchTypeName(patch->GetPatchVType()));
    duz.FieldWriteEnd();
    WriteInts(duz, "Dimensions", {patch->GetUCount(), patch->GetVCount()});
    WriteInts(duz, "Step", {patch->GetUStep(), patch->GetVStep()});
    // Each flag is written as 1 or 0, with bottom before top for the caps.
    WriteInts(duz, "Closed", {patch->GetUClosed() ? 1 : 0, patch->GetVClosed() ? 1 : 0});
    WriteInts(duz, "UCapped", {patch->GetUCappedBottom() ? 1 : 0, patch->GetUCappedTop() ? 1 : 0});
    WriteInts(duz, "VCapped", {patch->GetVCappedBottom() ? 1 : 0, patch->GetVCappedTop() ? 1 : 0});
    WritePoints(duz, *patch, false);
    return WriteGeometryBody(patch);
}

bool KDuzWriterDuz6::WriteNurbsCurveBody(KDuzNurbsCurve* curve) {
    // A curve also has no flipped copy. Its points are written with a weight even when IsRational
    // is false.
    if (curve->GetControlPointsCount() <= 0) return false;
    KDuz& duz = *GetFieldFile();
    duz.FieldWriteNamedString("Type", "NurbsCurve");
    WriteInts(duz, "NurbsCurveVersion", {100});
    WriteInts(duz, "Order", {curve->GetOrder()});
    WriteInts(duz, "Dimension", {curve->GetDimension()});
    duz.FieldWriteNamedString("Form", CurveFormName(curve->GetCurveType()));
    WriteInts(duz, "Rational", {curve->IsRational() ? 1 : 0});
    WritePoints(duz, *curve, true);
    // The knot count is clipped to the array size, as it is for the surfaces.
    WriteDoubles(duz, "KnotVector", curve->GetKnotVector(), std::min(curve->GetKnotCount(), curve->GetKnotArrayCount()));
    return WriteGeometryBody(curve);
}

bool KDuzWriterDuz6::WriteTrimNurbsSurfaceBody(KDuzTrimNurbsSurface* surface) {
    KDuzBoundary* first = surface->GetBoundary(0, 0);
    // The check needs an underlying surface, at least one region, and a first boundary in region 0
    // with a curve. Otherwise nothing is written and false is returned.
    if (surface->GetNurbsSurface() == nullptr || surface->GetRegionCount() == 0 || first == nullptr ||
        first->GetCurveCount() == 0)
        return false;
    KDuz& duz = *GetFieldFile();
    WriteInts(duz, "TrimmedNurbVersion", {100});
    duz.FieldWriteNamedString("Type", "TrimNurbsSurface");
    WriteInts(duz, "FlipNormals", {surface->GetFlipNormals() ? 1 : 0});
    // Only the flip flag is written here; the trimmed surface writes no points or knots of its
    // own.
    return WriteGeometryBody(surface);
}

bool KDuzWriterDuz6::WriteBoundaryBody(KDuzBoundary* boundary) {
    if (boundary->GetCurveCount() == 0) return false;
    KDuz& duz = *GetFieldFile();
    // Unlike the other bodies, a boundary writes the shared geometry fields before "Type" and its
    // version, and its properties last.
    const bool written = WriteGeometryBody(boundary);
    duz.FieldWriteNamedString("Type", "Boundary");
    WriteInts(duz, "BoundaryVersion", {100});
    WriteProperties(boundary);
    return written;
}

bool KDuzWriterDuz6::WriteSeparateGeometryBody(KDuzObject* geometry) {
    // The static casts below rely on the reported attribute type matching the object's class.
    switch (KDuzNode::GetAttributeTypeOf(geometry)) {
        case KDuzNodeAttribute::eMesh:
            return WriteMeshBody(static_cast<KDuzMesh*>(geometry));
        case KDuzNodeAttribute::eNurb:
            return WriteNurbBody(static_cast<KDuzNurb*>(geometry));
        case KDuzNodeAttribute::ePatch:
            return WritePatchBody(static_cast<KDuzPatch*>(geometry));
        case KDuzNodeAttribute::eNurbsSurface:
            return WriteNurbsSurfaceBody(static_cast<KDuzNurbsSurface*>(geometry));
        case KDuzNodeAttribute::eNurbsCurve:
            return WriteNurbsCurveBody(static_cast<KDuzNurbsCurve*>(geometry));
        case KDuzNodeAttribute::eTrimNurbsSurface:
            return WriteTrimNurbsSurfaceBody(static_cast<KDuzTrimNurbsSurface*>(geometry));
        case KDuzNodeAttribute::eBoundary:
            return WriteBoundaryBody(static_cast<KDuzBoundary*>(geometry));
        // Any other attribute type writes nothing and reports false, the same result as an empty
        // body.
        default:
            return false;
    }
}

}  // namespace duzsdk
