/*
 * Holds the records and arithmetic a node uses to turn its local translation, rotation and scaling
 * into a global matrix. Limit records clamp values per axis. The pre/post record wraps the Euler
 * conversion of the rotation order. The evaluation record adds pivot and offset terms to the
 * translation, builds the global scaling for each inherit type and composes the global matrix from
 * Tg, Rg and Sg. Reset and Copy set records to defaults or to another record's values, and the
 * bitwise comparisons tell whether a record changed. Matrices are 16 row-major doubles with the
 * translation in row 3, and vectors multiply as rows.
 */
#include "sdk/scene/KDuzNodeTransform.h"

#include "sdk/base/KgeMath.h"

#include <cmath>
#include <cstring>

namespace duzsdk {

// Indices follow ERotationOrder, so 0 gives "Euler XYZ" and 6 the spheric order; 7 or any negative
// value gives null.
const char* ERotationOrderName(int order) {
    static constexpr const char* kNames[] = {"Euler XYZ", "Euler XZY", "Euler YZX",  "Euler YXZ",
                                             "Euler ZXY", "Euler ZYX", "Spheric XYZ"};
    return order >= 0 && order < 7 ? kNames[order] : nullptr;
}

// Indices follow ETransformInheritType; -1 or 3 gives null.
const char* ETransformInheritTypeName(int type) {
    static constexpr const char* kNames[] = {"RrSs", "RrSs", "Rrs"};
    return type >= 0 && type < 3 ? kNames[type] : nullptr;
}

// ---- limit records ------------------------------------------------------------------

void KDuzNodeLimitRecord::Reset(double initial) {
    // With initial 1.0, as the scaling limits use, both bounds sit at a neutral scale of one;
    // extra restarts at zero whatever initial is.
    flags = 0;
    min.SetXYZW(initial, initial, initial, 1.0);
    max.SetXYZW(initial, initial, initial, 1.0);
    extra.SetXYZW(0.0, 0.0, 0.0, 1.0);
}

// Copies x, y and z of each vector; the w of this record's vectors keeps its own value.
void KDuzNodeLimitRecord::Copy(const KDuzNodeLimitRecord& other) {
    flags = other.flags;
    for (int c = 0; c < 3; ++c) {
        min[c] = other.min[c];
        max[c] = other.max[c];
        extra[c] = other.extra[c];
    }
}

void KDuzLimitRecordApply(const KDuzNodeLimitRecord& record, const double* in, double* out) {
    if (in == nullptr || out == nullptr) return;
    // With no minimum or maximum bit set, in goes to out unchanged; memmove is used because out
    // may overlap in.
    if ((record.flags & kDuzLimitAxisMask) == 0) {
        if (out != in) std::memmove(out, in, 3 * sizeof(double));
        return;
    }
    // The minimum test runs before the maximum test, so with min 5, max 3 and value 4 the value
    // rises to 5 and then falls to 3. Each axis is read before it is written, so out may equal in.
    for (int axis = 0; axis < 3; ++axis) {
        double value = in[axis];
        // Shifting by axis gives the Y and Z minimum bits 0x04 and 0x08; the maximum bits shift
        // the same way from 0x10.
        if ((record.flags & (kDuzLimitMinX << axis)) && value < record.min[axis]) value = record.min[axis];
        if ((record.flags & (kDuzLimitMaxX << axis)) && value > record.max[axis]) value = record.max[axis];
        out[axis] = value;
    }
}

// ---- pivot sets ---------------------------------------------------------------------

void KDuzNodePivotSet::Reset() {
    // Offsets, pivots and the pre, post and geometric rotations go to zero, while geometric
    // scaling goes to one.
    const KgeTVector zero(0.0, 0.0, 0.0, 1.0);
    rotationOffset = rotationPivot = preRotation = postRotation = zero;
    scalingOffset = scalingPivot = geometricTranslation = geometricRotation = zero;
    geometricScaling.SetXYZW(1.0, 1.0, 1.0, 1.0);
    rotationOrder = 0;
    rotationSpaceForLimitOnly = false;
    quaternionInterpolate = false;
    state = 1;
}

// ---- pre- and post-rotation -----------------------------------------------------------

void KDuzNodePrePostRotation::Reset() {
    flags = 0;
    preMatrix.SetIdentity();
    postMatrix.SetIdentity();
    reserved = 0;
    rotationOrder.SetOrderIndex(0);
}

void KDuzNodePrePostRotation::Copy(const KDuzNodePrePostRotation& other) {
    flags = other.flags;
    // Copies only the 3x3 rotation part of each matrix; the fourth row and column keep this
    // record's values.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            preMatrix.SetElement(r, c, other.preMatrix.GetElement(r, c));
            postMatrix.SetElement(r, c, other.postMatrix.GetElement(r, c));
        }
    }
    reserved = other.reserved;
    rotationOrder.SetOrderIndex(other.rotationOrder.GetOrderIndex());
}

void KDuzNodePrePostRotation::EulerToMatrix(KgeMatrix& out, const KgeTVector& angles) const {
    out.SetIdentity();
    rotationOrder.EulerToMatrix(out.Data(), angles.Data());
    // Row vectors: out x pre applies R first, then the pre-rotation.
    if (flags & 1) KgeMatrixMultiply3x3(out.Data(), preMatrix.Data(), out.Data());
    // post^T x out: the inverse post-rotation applies first.
    if (flags & 2) {
        KgeMatrix postT;
        KgeMatrixTranspose3x3(postT.Data(), postMatrix.Data());
        KgeMatrixMultiply3x3(out.Data(), out.Data(), postT.Data());
    }
}

// Removes the pre- and post-rotations in the reverse of EulerToMatrix, taking the pre matrix's
// transpose as its inverse (which holds for a pure rotation), before reading angles with the
// rotation order.
void KDuzNodePrePostRotation::MatrixToEuler(KgeTVector& angles, const KgeMatrix& m) const {
    KgeMatrix work = m;
    if (flags & 1) {
        KgeMatrix preT;
        KgeMatrixTranspose3x3(preT.Data(), preMatrix.Data());
        KgeMatrixMultiply3x3(work.Data(), preT.Data(), work.Data());
    }
    if (flags & 2) KgeMatrixMultiply3x3(work.Data(), work.Data(), postMatrix.Data());
    double result[3] = {0.0, 0.0, 0.0};
    rotationOrder.MatrixToEuler(result, work.Data());
    // Only x, y and z are replaced; the caller's w is kept.
    angles.SetXYZW(result[0], result[1], result[2], angles[3]);
}

// ---- evaluation record ----------------------------------------------------------------

void KDuzNodeTransformEvaluation::Reset() {
    // All flags start clear, so no pivot or offset term is added and KDuzLimitRecordApply clamps
    // nothing until bits are set; scaling limits start at 1, the others at 0.
    flags = 0;
    inheritType = 0;
    const KgeTVector zero(0.0, 0.0, 0.0, 1.0);
    rotationOffset = rotationPivot = scalingOffset = scalingPivot = zero;
    rotationSpaceForLimitOnly = false;
    prePost.Reset();
    rotationLimits.Reset(0.0);
    translationLimits.Reset(0.0);
    scalingLimits.Reset(1.0);
}

void KDuzNodeTransformEvaluation::Copy(const KDuzNodeTransformEvaluation& other) {
    if (&other == this) return;
    flags = other.flags;
    inheritType = other.inheritType;
    // Only x, y and z of the four vectors are copied, as in the limit record copy.
    for (int c = 0; c < 3; ++c) {
        rotationOffset[c] = other.rotationOffset[c];
        rotationPivot[c] = other.rotationPivot[c];
        scalingOffset[c] = other.scalingOffset[c];
        scalingPivot[c] = other.scalingPivot[c];
    }
    rotationSpaceForLimitOnly = other.rotationSpaceForLimitOnly;
    prePost.Copy(other.prePost);
    rotationLimits.Copy(other.rotationLimits);
    translationLimits.Copy(other.translationLimits);
    scalingLimits.Copy(other.scalingLimits);
}

namespace {

// Bit for bit: a record set to -0 or to a NaN is not the record it was.
bool SameDoubles(const double* a, const double* b, int count) {
    // Because raw bytes are compared, 0.0 and -0.0 differ, and a NaN matches another NaN only with
    // identical bits.
    return std::memcmp(a, b, static_cast<size_t>(count) * sizeof(double)) == 0;
}

bool SameVector4(const KgeTVector& a, const KgeTVector& b) { return SameDoubles(a.Data(), b.Data(), 4); }

bool SameLimits(const KDuzNodeLimitRecord& a, const KDuzNodeLimitRecord& b) {
    return a.flags == b.flags && SameVector4(a.min, b.min) && SameVector4(a.max, b.max) &&
           SameVector4(a.extra, b.extra);
}

}  // namespace

// Unlike Copy, this compares all four components of every vector, w included.
bool KDuzSamePivotSet(const KDuzNodePivotSet& a, const KDuzNodePivotSet& b) {
    return SameVector4(a.rotationOffset, b.rotationOffset) && SameVector4(a.rotationPivot, b.rotationPivot) &&
           SameVector4(a.preRotation, b.preRotation) && SameVector4(a.postRotation, b.postRotation) &&
           SameVector4(a.scalingOffset, b.scalingOffset) && SameVector4(a.scalingPivot, b.scalingPivot) &&
           SameVector4(a.geometricTranslation, b.geometricTranslation) &&
           SameVector4(a.geometricRotation, b.geometricRotation) &&
           SameVector4(a.geometricScaling, b.geometricScaling) && a.rotationOrder == b.rotationOrder &&
           a.rotationSpaceForLimitOnly == b.rotationSpaceForLimitOnly &&
           a.quaternionInterpolate == b.quaternionInterpolate && a.state == b.state;
}

// The pre and post matrices are compared in all 16 doubles, so records whose 3x3 parts agree still
// differ when their fourth rows or columns do.
bool KDuzSameEvaluation(const KDuzNodeTransformEvaluation& a, const KDuzNodeTransformEvaluation& b) {
    return a.flags == b.flags && a.inheritType == b.inheritType && SameVector4(a.rotationOffset, b.rotationOffset) &&
           SameVector4(a.rotationPivot, b.rotationPivot) && SameVector4(a.scalingOffset, b.scalingOffset) &&
           SameVector4(a.scalingPivot, b.scalingPivot) && a.rotationSpaceForLimitOnly == b.rotationSpaceForLimitOnly &&
           a.prePost.flags == b.prePost.flags && SameDoubles(a.prePost.preMatrix.Data(), b.prePost.preMatrix.Data(), 16) &&
           SameDoubles(a.prePost.postMatrix.Data(), b.prePost.postMatrix.Data(), 16) &&
           a.prePost.reserved == b.prePost.reserved &&
           a.prePost.rotationOrder.GetOrderIndex() == b.prePost.rotationOrder.GetOrderIndex() &&
           SameLimits(a.rotationLimits, b.rotationLimits) && SameLimits(a.translationLimits, b.translationLimits) &&
           SameLimits(a.scalingLimits, b.scalingLimits);
}

// The record keeps rotation, translation, scaling in that order while the
// kinds number translation first: map them by name, never by position.
KDuzNodeLimitRecord* KDuzNodeTransformEvaluation::LimitsOfKind(int kind) {
    switch (kind) {
        case 0:
            return &translationLimits;
        case 1:
            return &rotationLimits;
        case 2:
            return &scalingLimits;
        default:
            return nullptr;
    }
}

const KDuzNodeLimitRecord* KDuzNodeTransformEvaluation::LimitsOfKind(int kind) const {
    // Reuses the non-const lookup, which only returns an address and changes nothing.
    return const_cast<KDuzNodeTransformEvaluation*>(this)->LimitsOfKind(kind);
}

void KDuzNodeTransformEvaluation::LocalRotationMatrix(KgeMatrix& out, const KgeTVector& r) const {
    if (RotationActive() && !rotationSpaceForLimitOnly) {
        prePost.EulerToMatrix(out, r);
    } else {
        // The fallback is plain XYZ Euler angles, ignoring the pre/post matrices and the record's
        // rotation order.
        out.SetIdentity();
        KgeEulerXYZToMatrix(out.Data(), r[0], r[1], r[2]);
    }
}

KgeTVector KDuzNodeTransformEvaluation::GetPivotTranslation(const KgeMatrix& rl, const KgeMatrix& sl) const {
    // Builds the term in the order scaling pivot, scaling offset, rotation about the pivot,
    // rotation offset; with no flag set the result is (0, 0, 0, 1).
    double v[3] = {0.0, 0.0, 0.0};
    if (flags & kDuzEvalScalingPivot) {
        // With sl scaling x by 2 and scalingPivot (1, 0, 0), v.x = (1 - 2) * 1 = -1, the shift
        // that makes scaling about the origin equal scaling about the pivot.
        for (int i = 0; i < 3; ++i) v[i] = (1.0 - sl.GetElement(i, i)) * scalingPivot[i];
    }
    if (flags & kDuzEvalScalingOffset) {
        for (int i = 0; i < 3; ++i) v[i] += scalingOffset[i];
    }
    // The scaling terms are made pivot-relative, rotated by rl and moved back; with rl the
    // identity the pivot cancels and v is unchanged.
    if (flags & kDuzEvalRotationPivot) {
        for (int i = 0; i < 3; ++i) v[i] -= rotationPivot[i];
        KgeVectorTimesMatrix3x3(v, v, rl.Data());
        for (int i = 0; i < 3; ++i) v[i] += rotationPivot[i];
    } else if (flags & (kDuzEvalScalingOffset | kDuzEvalScalingPivot)) {
        // Without a rotation pivot the scaling terms are still rotated, since they sit inside the
        // rotation.
        KgeVectorTimesMatrix3x3(v, v, rl.Data());
    }
    if (flags & kDuzEvalRotationOffset) {
        // The rotation offset is added last and is not rotated.
        for (int i = 0; i < 3; ++i) v[i] += rotationOffset[i];
    }
    return KgeTVector(v[0], v[1], v[2], 1.0);
}

KgeTVector KDuzNodeTransformEvaluation::GetTranslation(const KgeTVector& t, const KgeMatrix& rl,
                                                       const KgeMatrix& sl) const {
    const KgeTVector v = GetPivotTranslation(rl, sl);
    // Whatever w of t holds, the result has w 1.
    return KgeTVector(t[0] + v[0], t[1] + v[1], t[2] + v[2], 1.0);
}

void KDuzNodeTransformEvaluation::GetGlobalScaling(KgeMatrix& sg, const KgeMatrix& parentSg,
                                                   const KgeMatrix& sl, const KgeMatrix& rl,
                                                   const KgeTVector& parentLocalS) const {
    // Types outside 0..2 come only from malformed files; they act as 0.
    const int type = inheritType >= 0 && inheritType <= 2 ? inheritType : 0;
    // Type 0 keeps only the diagonal: a parent diagonal (2, 2, 2) with an sl diagonal (3, 1, 1)
    // gives (6, 2, 2) and zero elsewhere, so no shear reaches the child.
    if (type == 0) {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                sg.SetElement(r, c, r == c ? parentSg.GetElement(r, r) * sl.GetElement(r, r) : 0.0);
            }
        }
        return;
    }
    // Works on a copy so parentSg stays as given.
    KgeMatrix parent = parentSg;
    if (type == 2) {
        // Remove the parent's own scaling; an axis scaled to 0 contributes 0
        // instead of an infinite factor (which would give NaN below).
        for (int r = 0; r < 3; ++r) {
            const double s = parentLocalS[r];
            // A parent scaled by 2 on an axis gives factor 0.5, undoing that scale on its row.
            const double factor = std::fabs(s) < 1e-12 ? 0.0 : 1.0 / s;
            for (int c = 0; c < 3; ++c) parent.SetElement(r, c, parent.GetElement(r, c) * factor);
        }
    }
    // Sg = Sl x Rl x parent x Rl^T
    KgeMatrix work;
    KgeMatrixMultiply3x3ByTranspose(work.Data(), rl.Data(), parent.Data());  // parent x Rl^T
    KgeMatrixMultiply3x3(work.Data(), work.Data(), rl.Data());               // Rl x (parent x Rl^T)
    KgeMatrixMultiply3x3(work.Data(), work.Data(), sl.Data());               // Sl x ...
    // Only the 3x3 part of sg is written; its fourth row and column keep what the caller passed
    // in.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) sg.SetElement(r, c, work.GetElement(r, c));
    }
}

void KDuzNodeTransformEvaluation::ComposeGlobal(KgeMatrix& g, const KgeTVector& tg, const KgeMatrix& rg,
                                                const KgeMatrix& sg) const {
    const int type = inheritType >= 0 && inheritType <= 2 ? inheritType : 0;
    // SetRotationScaleTranslation writes only the 3x3 part and row 3, so the fourth column comes
    // from this identity.
    g.SetIdentity();
    if (type == 0) {
        // Type 0 reads only the diagonal of sg, so each row of rg is scaled by its axis factor.
        const double s[3] = {sg.GetElement(0, 0), sg.GetElement(1, 1), sg.GetElement(2, 2)};
        KgeMatrixSetRotationScaleTranslation(g.Data(), tg.Data(), rg.Data(), s);
        return;
    }
    // Types 1 and 2 take the full Sg from GetGlobalScaling, shear included.
    KgeMatrixMultiply3x3(g.Data(), rg.Data(), sg.Data());  // Sg x Rg
    // The translation goes in row 3, as row vectors need.
    for (int c = 0; c < 3; ++c) g.SetElement(3, c, tg[c]);
}

// ---- caches ---------------------------------------------------------------------------

void KDuzNodeTransformCache::Reset() { *this = KDuzNodeTransformCache(); }

// Forgets what is cached but keeps the stored times, values and epoch; Reset instead restores
// every field to its default.
void KDuzNodeTransformCache::Drop() {
    for (int i = 0; i < 3; ++i) {
        hints[i] = 0;
        cached[i] = false;
    }
    globalCached = false;
}

// ---- matrix helpers ---------------------------------------------------------------------

void KgeMatrixMultiply4x4(double* out, const double* a, const double* b) {
    // Summing into a local array first lets out be the same buffer as a or b.
    double result[16];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) sum += a[4 * r + k] * b[4 * k + c];
            result[4 * r + c] = sum;
        }
    }
    std::memcpy(out, result, sizeof(result));
}

void KgeVectorTimesMatrix3x3(double* out, const double* v, const double* m) {
    // x, y and z are read before any write, so out may be v, as GetPivotTranslation uses it;
    // element c sums v[k] * m[4 * k + c].
    const double x = v[0], y = v[1], z = v[2];
    for (int c = 0; c < 3; ++c) out[c] = x * m[c] + y * m[4 + c] + z * m[8 + c];
}

void KgeMatrixSetRotationScaleTranslation(double* out, const double* t, const double* r, const double* s) {
    for (int row = 0; row < 3; ++row) {
        // Scales each row of r by s: with s (2, 1, 1) the first row doubles. Entries 3, 7, 11 and
        // 15 are not written, so the caller must set them.
        for (int c = 0; c < 3; ++c) out[4 * row + c] = s[row] * r[4 * row + c];
    }
    for (int c = 0; c < 3; ++c) out[12 + c] = t[c];
}

void KgeMatrixSetTranslationOnly(double* out, const double* t) {
    // Starts from a default-constructed KgeMatrix, then puts t in row 3.
    KgeMatrix identity;
    std::memcpy(out, identity.Data(), 16 * sizeof(double));
    for (int c = 0; c < 3; ++c) out[12 + c] = t[c];
}

}  // namespace duzsdk
