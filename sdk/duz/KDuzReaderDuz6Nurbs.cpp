// Curved-geometry bodies of version 6 "Geometry" records (and of "Model"
// records of sub-types "Nurb" and "Patch"): NURBs, NURBS surfaces,
// patches, NURBS curves, trimmed surfaces and boundaries.
#include "sdk/duz/KDuzReaderDuz6Records.h"

#include <strings.h>

#include <climits>
#include <cstring>
#include <type_traits>
#include <vector>

#include "sdk/duz/KDuz6FieldHelpers.h"
#include "sdk/geometry/KDuzBoundary.h"
#include "sdk/geometry/KDuzNurb.h"
#include "sdk/geometry/KDuzNurbsCurve.h"
#include "sdk/geometry/KDuzNurbsSurface.h"
#include "sdk/geometry/KDuzPatch.h"
#include "sdk/geometry/KDuzTrimNurbsSurface.h"
#include "sdk/io/KDuz.h"

namespace duzsdk {

namespace {

constexpr int kErrorCount = 9;     // the field file's "Count error"
constexpr int kErrorInvalid = 10;  // the field file's "Invalid data"
// Weights must be strictly greater than this. The `!(w > kMinWeight)` tests below also catch a NaN
// weight, because a NaN fails every comparison.
constexpr double kMinWeight = 0.00001;

// The match ignores case, so "open" and "OPEN" both match "Open". A null text never matches
// anything.
bool SameText(const char* a, const char* b) { return a != nullptr && strcasecmp(a, b) == 0; }

// Records the code and text as the file's last error and clears ok. Nothing ever sets ok back to
// true, so one failure marks the whole body as failed while reading goes on.
void Report(KDuz& file, int code, const char* text, bool& ok) {
    file.GetError().SetLastErrorWithText(code, text);
    ok = false;
}

// Reads up to count ints of a field, 0 where the field has fewer.
void ReadInts(KDuz& file, const char* name, int* out, int count) {
    // A missing field leaves out untouched. Callers preset out with defaults or current values,
    // and those stand when the field is absent.
    if (!file.FieldReadBegin(name)) return;
    for (int i = 0; i < count; ++i) out[i] = file.FieldReadInt();
    file.FieldReadEnd();
}

// The number of values a field holds; 0 when the file has no such field.
long long FieldValueCount(KDuz& file, const char* name) {
    if (!file.FieldReadBegin(name)) return 0;
    const long long count = file.FieldReadGetValueCount();
    file.FieldReadEnd();
    return count;
}

// Large grids and knot vectors are made only when the file holds their
// values: a few digits of dimensions or order could otherwise ask for
// gigabytes that no field fills. Small ones are made whatever the fields
// hold, and their fields then read as count errors.
constexpr long long kValuesMadeUnread = 1 << 16;

bool FileHoldsValues(KDuz& file, const char* name, long long needed) {
    // Example: needed = 65536 passes without opening the field. needed = 65537 passes only if
    // "Points" holds at least 65537 values. A LLONG_MAX need from GridValues can never pass.
    return needed <= kValuesMadeUnread || FieldValueCount(file, name) >= needed;
}

// The values of "Points" a grid needs; grids past the largest allowed need
// more than any file holds.
long long GridValues(int uCount, int vCount, int valuesPerPoint) {
    // The product is taken in long long, so 100000 × 100000 cannot overflow int. The
    // multiplication by valuesPerPoint happens only once points is within kMaxControlPoints.
    const long long points = static_cast<long long>(uCount) * vCount;
    return points > KDuzGeometryBase::kMaxControlPoints ? LLONG_MAX : valuesPerPoint * points;
}

// A field of exactly count doubles into out; a field of another length is
// reported and not read.
void ReadExactDoubles(KDuz& file, const char* name, double* out, int count, const char* error, bool& ok) {
    if (!file.FieldReadBegin(name)) return;
    // A field of zero values with count 0 passes even when out is null, and reads nothing.
    if (file.FieldReadGetValueCount() != count || (count > 0 && out == nullptr)) {
        Report(file, kErrorCount, error, ok);
    } else if (count > 0) {
        file.FieldReadDoubles(out, count);
    }
    file.FieldReadEnd();
}

void ReadExactInts(KDuz& file, const char* name, int* out, int count, const char* error, bool& ok) {
    if (!file.FieldReadBegin(name)) return;
    // Same rule as ReadExactDoubles, but ints are read one by one.
    if (file.FieldReadGetValueCount() != count || (count > 0 && out == nullptr)) {
        Report(file, kErrorCount, error, ok);
    } else {
        for (int i = 0; i < count; ++i) out[i] = file.FieldReadInt();
    }
    file.FieldReadEnd();
}

// "Points": exactly four doubles per control point; weights at or below
// 0.00001 are kept as read and reported.
void ReadWeightedPoints(KDuz& file, KDuzGeometryBase& geometry, bool& ok) {
    if (!file.FieldReadBegin("Points")) return;
    const int count = geometry.GetControlPointsCount();
    // The count is widened before multiplying, so a huge point count cannot overflow. Example: 6
    // control points need exactly 24 values; 23 or 25 values report an error and read nothing.
    if (file.FieldReadGetValueCount() != 4 * static_cast<long long>(count)) {
        Report(file, kErrorCount, "Control point definition error (wrong number of data).", ok);
    } else {
        KgeTVector* points = geometry.GetControlPoints();
        bool weightReported = false;
        // Every point is read even after a bad weight. Only the first bad weight in the field is
        // reported, so one error stands for all of them.
        for (int i = 0; i < count; ++i) {
            file.FieldReadDoubles(points[i].Data(), 4);
            if (!(points[i][3] > kMinWeight) && !weightReported) {
                Report(file, kErrorInvalid, "Weight of control point must be greater than 0 (invalid data).", ok);
                weightReported = true;
            }
        }
    }
    file.FieldReadEnd();
}

// The NURB and NURBS surface bodies differ in their field names, in how
// "Closed" reads and in the multiplicities.
template <class Surface>
bool ReadNurbsBody(const KDuz6RecordContext& context, Surface* surface, const char* versionName,
                   const char* orderName, bool withMultiplicities) {
    if (surface == nullptr || context.file == nullptr) return false;
    KDuz& file = *context.file;
    bool ok = true;
    // The version matters only for "Closed" when withMultiplicities is true. A missing version
    // field reads as 0.
    const int version = file.FieldReadIntOrDefault(versionName, 0);
    int order[2] = {0, 0};
    ReadInts(file, orderName, order, 2);
    // The order must be set before InitControlPoints and the knot-count checks below, since those
    // take their counts from GetUOrder and GetVOrder.
    surface->SetOrder(order[0], order[1]);
    int types[2] = {eNurbPeriodic, eNurbPeriodic};
    // "Form" holds two words, U then V. With no field both stay periodic. An unknown word gives
    // periodic plus an invalid-data report.
    if (file.FieldReadBegin("Form")) {
        for (int& type : types) {
            const KString form(file.FieldReadString());
            if (SameText(form.Buffer(), "Periodic")) {
                type = eNurbPeriodic;
            } else if (SameText(form.Buffer(), "Closed")) {
                // Example: a NURB with NurbVersion 100 turns "Closed" into eNurbPeriodic, and with
                // 101 into eNurbClosed. A NURBS surface passes false, so its "Closed" is always
                // eNurbClosed.
                type = !withMultiplicities || version > 100 ? eNurbClosed : eNurbPeriodic;
            } else if (SameText(form.Buffer(), "Open")) {
                type = eNurbOpen;
            } else {
                type = eNurbPeriodic;
                Report(file, kErrorInvalid, "Type of nurb unknown (invalid data).", ok);
            }
        }
        file.FieldReadEnd();
    }
    // Starts from the current values so an absent field changes nothing. "Step" is read
    // afterwards, so when both fields appear, the steps from "Step" win.
    int display[3] = {surface->GetSurfaceDisplay(), surface->GetUStep(), surface->GetVStep()};
    if (file.FieldGetInstanceCount("SurfaceDisplay") > 0) {
        ReadInts(file, "SurfaceDisplay", display, 3);
        surface->SetSurfaceDisplay(display[0]);
        surface->SetStep(display[1], display[2]);
    }
    int step[2] = {surface->GetUStep(), surface->GetVStep()};
    ReadInts(file, "Step", step, 2);
    surface->SetStep(step[0], step[1]);
    int dimensions[2] = {0, 0};
    ReadInts(file, "Dimensions", dimensions, 2);
    // A refused grid (negative, too large, more than the file holds) leaves
    // counts 0: every field sized from it then reads as a count error.
    if (dimensions[0] < 0 || dimensions[1] < 0) {
        surface->InitControlPoints(dimensions[0], types[0], dimensions[1], types[1]);   // refused
    } else if (!FileHoldsValues(file, "Points", GridValues(dimensions[0], dimensions[1], 4))) {
        Report(file, kErrorCount, "Control point definition error (wrong number of data).", ok);
    } else if (!FileHoldsValues(file, "KnotVectorU", KDuzNurbKnotCount(types[0], surface->GetUOrder(), dimensions[0]))) {
        Report(file, kErrorCount, "U knot vector definition error (wrong number of data).", ok);
    } else if (!FileHoldsValues(file, "KnotVectorV", KDuzNurbKnotCount(types[1], surface->GetVOrder(), dimensions[1]))) {
        Report(file, kErrorCount, "V knot vector definition error (wrong number of data).", ok);
    } else {
        surface->InitControlPoints(dimensions[0], types[0], dimensions[1], types[1]);
    }
    // This must follow InitControlPoints, because it sizes its check from GetControlPointsCount.
    ReadWeightedPoints(file, *surface, ok);
    // `if constexpr` compiles the multiplicity reads only for KDuzNurb, the only type these
    // getters are called on. There each vector must hold exactly one int per control point in its
    // direction.
    if constexpr (std::is_same_v<Surface, KDuzNurb>) {
        if (withMultiplicities) {
            ReadExactInts(file, "MultiplicityU", surface->GetUMultiplicityVector(), surface->GetUCount(),
                          "Multiplicity U definition error (wrong number of data).", ok);
            ReadExactInts(file, "MultiplicityV", surface->GetVMultiplicityVector(), surface->GetVCount(),
                          "Multiplicity V definition error (wrong number of data).", ok);
        }
    }
    // The knot arrays were sized by InitControlPoints. A missing field leaves them as
    // InitControlPoints made them, without any report.
    ReadExactDoubles(file, "KnotVectorU", surface->GetUKnotVector(), surface->GetUKnotArrayCount(),
                     "U knot vector definition error (wrong number of data).", ok);
    ReadExactDoubles(file, "KnotVectorV", surface->GetVKnotVector(), surface->GetVKnotArrayCount(),
                     "V knot vector definition error (wrong number of data).", ok);
    if constexpr (std::is_same_v<Surface, KDuzNurbsSurface>) {
        // Only a nonzero value sets the flag. Zero or an absent field never clears a flag already
        // set.
        if (file.FieldReadIntOrDefault("FlipNormals", 0) != 0) surface->SetFlipNormals(true);
    }
    // Layers, links and shapes are read even after errors. Failure shows only in the returned ok.
    KDuz6ReadLayers(context, surface);
    KDuz6ReadLinks(context, surface);
    KDuz6ReadShapes(context, surface);
    return ok;
}

int PatchTypeOf(const char* text) {
    // The position of a name in kNames is the returned type value, so "Cardinal" gives 2. Unknown
    // or null text gives ePatchLinear, and no error is set.
    static const char* const kNames[] = {"Bezier", "BezierQuadric", "Cardinal", "BSpline"};
    for (int i = 0; i < 4; ++i) {
        if (SameText(text, kNames[i])) return i;
    }
    return ePatchLinear;
}

}  // namespace

bool KDuz6ReadNurb(const KDuz6RecordContext& context, KDuzNurb* nurb) {
    // NURBs read multiplicities and map "Closed" by version.
    return ReadNurbsBody(context, nurb, "NurbVersion", "NurbOrder", true);
}

bool KDuz6ReadNurbsSurface(const KDuz6RecordContext& context, KDuzNurbsSurface* surface) {
    // NURBS surfaces read no multiplicities, and "Closed" always stays closed.
    return ReadNurbsBody(context, surface, "NurbsSurfaceVersion", "NurbsSurfaceOrder", false);
}

bool KDuz6ReadPatch(const KDuz6RecordContext& context, KDuzPatch* patch) {
    if (patch == nullptr || context.file == nullptr) return false;
    KDuz& file = *context.file;
    // The version is read but changes nothing below.
    file.FieldReadIntOrDefault("PatchVersion", 100);
    int types[2] = {ePatchLinear, ePatchLinear};
    if (file.FieldReadBegin("PatchType")) {
        for (int& type : types) type = PatchTypeOf(KString(file.FieldReadString()).Buffer());
        file.FieldReadEnd();
    }
    int dimensions[2] = {0, 0};
    ReadInts(file, "Dimensions", dimensions, 2);
    // Negative dimensions still go to InitControlPoints. Only a grid larger than the file can fill
    // is refused, with three values per point. That error does not change the result, because a
    // patch read always returns true.
    if (dimensions[0] >= 0 && dimensions[1] >= 0 &&
        !FileHoldsValues(file, "Points", GridValues(dimensions[0], dimensions[1], 3)))
        file.GetError().SetLastErrorWithText(kErrorCount, "Control point definition error (wrong number of data).");
    else
        patch->InitControlPoints(dimensions[0], types[0], dimensions[1], types[1]);
    if (file.FieldGetInstanceCount("SurfaceDisplay") > 0) {
        // Unlike the NURB bodies this starts from zeros. The later "Step" field still overrides
        // the steps.
        int display[3] = {0, 0, 0};
        ReadInts(file, "SurfaceDisplay", display, 3);
        patch->SetSurfaceDisplay(display[0]);
        patch->SetStep(display[1], display[2]);
    }
    int step[2] = {patch->GetUStep(), patch->GetVStep()};
    ReadInts(file, "Step", step, 2);
    patch->SetStep(step[0], step[1]);
    int pair[2] = {0, 0};
    // Each pair is set only when its field appears; a nonzero value means true. The one buffer is
    // reused for all three fields.
    if (file.FieldGetInstanceCount("Closed") > 0) {
        ReadInts(file, "Closed", pair, 2);
        patch->SetClosed(pair[0] != 0, pair[1] != 0);
    }
    if (file.FieldGetInstanceCount("UCapped") > 0) {
        ReadInts(file, "UCapped", pair, 2);
        patch->SetUCapped(pair[0] != 0, pair[1] != 0);
    }
    if (file.FieldGetInstanceCount("VCapped") > 0) {
        ReadInts(file, "VCapped", pair, 2);
        patch->SetVCapped(pair[0] != 0, pair[1] != 0);
    }
    // Example: 10 values give 3 points. A patch of 4 points gets its first 3 from the file, and
    // the fourth stays as InitControlPoints made it. Leftover values are ignored. Every weight is
    // forced to 1.0.
    if (file.FieldReadBegin("Points")) {
        // Never more points than the patch has, whatever the field holds.
        const int available = file.FieldReadGetValueCount() / 3;
        const int count = available < patch->GetControlPointsCount() ? available : patch->GetControlPointsCount();
        KgeTVector* points = patch->GetControlPoints();
        for (int i = 0; i < count; ++i) {
            double xyz[3];
            file.FieldReadDoubles(xyz, 3);
            points[i] = KgeTVector(xyz[0], xyz[1], xyz[2], 1.0);
        }
        file.FieldReadEnd();
    }
    KDuz6ReadLayers(context, patch);
    KDuz6ReadLinks(context, patch);
    KDuz6ReadShapes(context, patch);
    return true;
}

bool KDuz6ReadNurbsCurve(const KDuz6RecordContext& context, KDuzNurbsCurve* curve) {
    if (curve == nullptr || context.file == nullptr) return false;
    KDuz& file = *context.file;
    bool ok = true;
    file.FieldReadIntOrDefault("NurbsCurveVersion", 0);
    // The order is changed only when the field is present. It must be in place before "Points",
    // whose knot count depends on it.
    if (file.FieldGetInstanceCount("Order") > 0) curve->SetOrder(file.FieldReadIntOrDefault("Order", 0));
    // -1 stays when "Form" is absent. An unknown word clears ok, and every step below is then
    // skipped.
    int form = -1;
    if (file.FieldReadBegin("Form")) {
        const KString text(file.FieldReadString());
        if (SameText(text.Buffer(), "Open")) {
            form = eNurbsCurveOpen;
        } else if (SameText(text.Buffer(), "Closed")) {
            form = eNurbsCurveClosed;
        } else if (SameText(text.Buffer(), "Periodic")) {
            form = eNurbsCurvePeriodic;
        } else {
            Report(file, kErrorInvalid, "Type of nurbs curve unknown (invalid data).", ok);
        }
        file.FieldReadEnd();
    }
    // Dimension and rational flag are set only when their fields appear, so the curve's own values
    // stand otherwise.
    if (file.FieldGetInstanceCount("Dimension") > 0) curve->SetDimension(file.FieldReadIntOrDefault("Dimension", 3));
    if (file.FieldGetInstanceCount("Rational") > 0) curve->SetRationalFlag(file.FieldReadIntOrDefault("Rational", 0) != 0);
    if (ok && file.FieldReadBegin("Points")) {
        // Example: 20 values make 5 points, and the knot count follows from form, order and 5. A
        // count not divisible by 4, too few knot values in the file, or a failed InitControlPoints
        // all report the same count error and read no points.
        const int values = file.FieldReadGetValueCount();
        // The knots follow from the order: made only when the file holds them.
        const long long knots = KDuzNurbsCurve::KnotCount(form, curve->GetOrder(), values / 4);
        if (values % 4 != 0 || !FileHoldsValues(file, "KnotVector", knots) ||
            !curve->InitControlPoints(values / 4, form)) {
            Report(file, kErrorCount, "Control point definition error (wrong number of data).", ok);
        } else {
            KgeTVector* points = curve->GetControlPoints();
            bool weightReported = false;
            for (int i = 0; i < values / 4; ++i) {
                file.FieldReadDoubles(points[i].Data(), 4);
                if (!(points[i][3] > kMinWeight) && !weightReported) {
                    Report(file, kErrorInvalid, "Weight of control point must be greater than 0 (invalid data).", ok);
                    weightReported = true;
                }
            }
        }
        file.FieldReadEnd();
    }
    if (ok && file.FieldReadBegin("KnotVector")) {
        // The field must match the array size, and the array must match the count the curve
        // expects. Otherwise this is reported as invalid data, not as a count error.
        if (file.FieldReadGetValueCount() != curve->GetKnotArrayCount() || curve->GetKnotCount() != curve->GetKnotArrayCount()) {
            Report(file, kErrorInvalid, "Knot vector definition error (wrong number of data).", ok);
        } else if (curve->GetKnotArrayCount() > 0) {
            file.FieldReadDoubles(curve->GetKnotVector(), curve->GetKnotArrayCount());
        }
        file.FieldReadEnd();
    }
    // The writer follows the knots with the body every geometry has: its
    // layers and shapes would be lost otherwise.
    if (ok) {
        KDuz6ReadLayers(context, curve);
        KDuz6ReadLinks(context, curve);
        KDuz6ReadShapes(context, curve);
    }
    // False when any step failed. In that case the geometry body was not read either.
    return ok;
}

bool KDuz6ReadTrimNurbsSurface(const KDuz6RecordContext& context, KDuzTrimNurbsSurface* surface) {
    if (surface == nullptr || context.file == nullptr) return false;
    KDuz& file = *context.file;
    // Only flip-normals and layers are read here; links and shapes are not. The instance check
    // keeps an absent field from being read at all.
    file.FieldReadIntOrDefault("TrimmedNurbVersion", 0);
    if (file.FieldGetInstanceCount("FlipNormals") > 0 && file.FieldReadIntOrDefault("FlipNormals", 0) != 0)
        surface->SetFlipNormals(true);
    KDuz6ReadLayers(context, surface);
    return true;
}

bool KDuz6ReadBoundary(const KDuz6RecordContext& context, KDuzBoundary* boundary) {
    if (boundary == nullptr || context.file == nullptr) return false;
    // The version is read but not used. Any further properties come only through the context's
    // callback, when one is set, with an empty second argument.
    context.file->FieldReadIntOrDefault("BoundaryVersion", 0);
    if (context.readProperties60) context.readProperties60(boundary, {});
    return true;
}

// Makes an unnamed object with no fields read. "Nurb" and "Patch" are not handled here and give
// nullptr, as does any other name. subType must not be null, since strcmp is called on it.
KDuzObject* KDuz6CreateEmptyGeometry(KDuzSdkManager* manager, const char* subType) {
    if (std::strcmp(subType, "NurbsSurface") == 0) return KDuzMade(KDuzNurbsSurface::Create(manager, ""));
    if (std::strcmp(subType, "NurbsCurve") == 0) return KDuzMade(KDuzNurbsCurve::Create(manager, ""));
    if (std::strcmp(subType, "TrimNurbsSurface") == 0) return KDuzMade(KDuzTrimNurbsSurface::Create(manager, ""));
    if (std::strcmp(subType, "Boundary") == 0) return KDuzMade(KDuzBoundary::Create(manager, ""));
    return nullptr;
}

KDuzObject* KDuz6ReadCurvedGeometry(const KDuz6RecordContext& context, const char* subType, const char* name) {
    KDuzSdkManager* manager = context.manager;
    // The reader's bool is discarded. The object is returned even when reading failed, so a partly
    // read body still reaches the caller.
    auto read = [&](auto* object, auto reader) -> KDuzObject* {
        reader(context, KDuzMade(object));
        return object;
    };
    if (std::strcmp(subType, "Nurb") == 0) return read(KDuzNurb::Create(manager, name), &KDuz6ReadNurb);
    if (std::strcmp(subType, "NurbsSurface") == 0)
        return read(KDuzNurbsSurface::Create(manager, name), &KDuz6ReadNurbsSurface);
    if (std::strcmp(subType, "Patch") == 0) return read(KDuzPatch::Create(manager, name), &KDuz6ReadPatch);
    if (std::strcmp(subType, "NurbsCurve") == 0)
        return read(KDuzNurbsCurve::Create(manager, name), &KDuz6ReadNurbsCurve);
    if (std::strcmp(subType, "TrimNurbsSurface") == 0)
        return read(KDuzTrimNurbsSurface::Create(manager, name), &KDuz6ReadTrimNurbsSurface);
    if (std::strcmp(subType, "Boundary") == 0) return read(KDuzBoundary::Create(manager, name), &KDuz6ReadBoundary);
    // An unknown sub-type creates nothing and gives nullptr.
    return nullptr;
}

}  // namespace duzsdk
