#include "sdk/formats/3ds/KDuz3dsTcb.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace duzsdk {

KDuz3dsTcb::Weights KDuz3dsTcb::WeightsOver(double spanBefore, double spanAfter) const {
    // Each side's share of the two spans, drawn towards an even share by the
    // continuity's size.
    const double half = 0.5 * (spanBefore + spanAfter);
    double before = half > 0.0 ? spanBefore / half : 1.0;
    double after = half > 0.0 ? spanAfter / half : 1.0;
    const double c = std::fabs(static_cast<double>(continuity));
    before += c - c * before;
    after += c - c * after;
    const double t = tension, k = continuity, b = bias;
    const double shared = 0.5 * (1.0 - t);
    Weights w;
    w.inBefore = shared * (1.0 - k) * (1.0 + b) * before;
    w.inAfter = shared * (1.0 + k) * (1.0 - b) * before;
    w.outBefore = shared * (1.0 + k) * (1.0 + b) * after;
    w.outAfter = shared * (1.0 - k) * (1.0 - b) * after;
    return w;
}

namespace {

// Values are written on this grid (2^-16).
constexpr double kGrid = 65536.0;
// Tangents within this share of the chords' and tangents' size are met: the
// slopes a scene holds are floats.
constexpr double kMet = 1e-5;
// Continuities tried across -1 to 1 before the best is narrowed down.
constexpr int kSearchSteps = 40;
constexpr int kNarrowingSteps = 60;

// With the continuity c, the tangents are linear in P = (1 - T)(1 + B) / 2
// and Q = (1 - T)(1 - B) / 2: P weighs the chord before in the tangent in
// and the one after in the tangent out, Q the others.
struct Candidate {
    double continuity = 0.0;
    double p = 0.0;
    double q = 0.0;
    double residual = std::numeric_limits<double>::infinity();
};

class Problem {
public:
    Problem(int count, const double* before, const double* after, const double* in, const double* out,
            double spanBefore, double spanAfter)
        : mCount(count), mBefore(before), mAfter(after), mIn(in), mOut(out) {
        const KDuz3dsTcb none;
        const KDuz3dsTcb::Weights even = none.WeightsOver(spanBefore, spanAfter);
        // The spans' shares: twice the weights of no tension, continuity or bias.
        mShareBefore = 2.0 * even.inBefore;
        mShareAfter = 2.0 * even.outAfter;
    }

    // The best P and Q for continuity c; `tied`: with no bias (P = Q).
    Candidate Solve(double c, bool tied) const {
        const double a = std::fabs(c);
        const double before = mShareBefore + a - a * mShareBefore;
        const double after = mShareAfter + a - a * mShareAfter;
        // Columns of P and Q: the tangent in over the tangent out.
        const double pIn = before * (1.0 - c), pOut = after * (1.0 + c);
        const double qIn = before * (1.0 + c), qOut = after * (1.0 - c);
        double pp = 0.0, pq = 0.0, qq = 0.0, py = 0.0, qy = 0.0;
        for (int i = 0; i < mCount; ++i) {
            const double p0 = pIn * mBefore[i], p1 = pOut * mBefore[i];
            const double q0 = qIn * mAfter[i], q1 = qOut * mAfter[i];
            pp += p0 * p0 + p1 * p1;
            pq += p0 * q0 + p1 * q1;
            qq += q0 * q0 + q1 * q1;
            py += p0 * mIn[i] + p1 * mOut[i];
            qy += q0 * mIn[i] + q1 * mOut[i];
        }
        Candidate out;
        out.continuity = c;
        if (tied) {
            const double ss = pp + 2.0 * pq + qq;
            out.p = out.q = ss > 0.0 ? (py + qy) / ss : 0.0;
        } else {
            const double det = pp * qq - pq * pq;
            if (det > 1e-12 * pp * qq && det > 0.0) {
                out.p = (qq * py - pq * qy) / det;
                out.q = (pp * qy - pq * py) / det;
            } else if (pp + qq > 0.0) {
                // The columns lie along one line: the smallest P and Q that
                // reach the tangents' part along it.
                out.p = py / (pp + qq);
                out.q = qy / (pp + qq);
            }
        }
        double residual = 0.0;
        for (int i = 0; i < mCount; ++i) {
            const double dIn = mIn[i] - out.p * pIn * mBefore[i] - out.q * qIn * mAfter[i];
            const double dOut = mOut[i] - out.p * pOut * mBefore[i] - out.q * qOut * mAfter[i];
            residual += dIn * dIn + dOut * dOut;
        }
        out.residual = residual;
        return out;
    }

    // The continuity that brings the tangents nearest: the best of an even
    // sweep, narrowed down by golden sections between its neighbours.
    Candidate Search(bool tied) const {
        Candidate best;
        int bestStep = 0;
        for (int s = 0; s <= kSearchSteps; ++s) {
            const Candidate tried = Solve(-1.0 + 2.0 * s / kSearchSteps, tied);
            if (tried.residual < best.residual) {
                best = tried;
                bestStep = s;
            }
        }
        double lo = -1.0 + 2.0 * std::max(bestStep - 1, 0) / kSearchSteps;
        double hi = -1.0 + 2.0 * std::min(bestStep + 1, kSearchSteps) / kSearchSteps;
        const double ratio = 0.5 * (std::sqrt(5.0) - 1.0);
        Candidate left = Solve(hi - ratio * (hi - lo), tied);
        Candidate right = Solve(lo + ratio * (hi - lo), tied);
        for (int step = 0; step < kNarrowingSteps; ++step) {
            if (left.residual <= right.residual) {
                hi = right.continuity;
                right = left;
                left = Solve(hi - ratio * (hi - lo), tied);
            } else {
                lo = left.continuity;
                left = right;
                right = Solve(lo + ratio * (hi - lo), tied);
            }
        }
        for (const Candidate& c : {left, right})
            if (c.residual < best.residual) best = c;
        return best;
    }

private:
    int mCount;
    const double* mBefore;
    const double* mAfter;
    const double* mIn;
    const double* mOut;
    double mShareBefore = 1.0;
    double mShareAfter = 1.0;
};

float OnGrid(double value) {
    const double inRange = std::clamp(value, -1.0, 1.0);
    // No negative zero: none is written as none.
    return static_cast<float>(std::nearbyint(inRange * kGrid) / kGrid + 0.0);
}

}  // namespace

KDuz3dsTcb KDuz3dsTcb::Fit(int count, const double* before, const double* after, const double* in, const double* out,
                           double spanBefore, double spanAfter) {
    double chords = 0.0, size = 0.0;
    for (int i = 0; i < count; ++i) {
        chords += before[i] * before[i] + after[i] * after[i];
        size += in[i] * in[i] + out[i] * out[i];
    }
    size += chords;
    // Without chords the tangents are none whatever the values; slopes that
    // are no numbers say nothing.
    if (!(chords > 0.0) || !std::isfinite(size) || !(spanBefore > 0.0) || !(spanAfter > 0.0)) return KDuz3dsTcb();
    const Problem problem(count, before, after, in, out, spanBefore, spanAfter);
    const double met = kMet * kMet * size;
    // The plainest values first: tension alone, then with bias, then a
    // continuity (a kink) without bias, then all three.
    Candidate best = problem.Solve(0.0, true);
    if (best.residual > met) {
        for (int step = 0; step < 3; ++step) {
            const Candidate tried = step == 0 ? problem.Solve(0.0, false) : problem.Search(step == 1);
            if (tried.residual < best.residual) best = tried;
            if (best.residual <= met) break;
        }
    }
    KDuz3dsTcb tcb;
    const double sum = best.p + best.q;
    tcb.tension = OnGrid(1.0 - sum);
    tcb.continuity = OnGrid(best.continuity);
    tcb.bias = OnGrid(std::fabs(sum) > 1e-12 ? (best.p - best.q) / sum : 0.0);
    return tcb;
}

}  // namespace duzsdk
