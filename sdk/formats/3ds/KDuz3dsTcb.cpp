#include "sdk/formats/3ds/KDuz3dsTcb.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "sdk/formats/3ds/KDuz3dsGoldenSection.h"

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

// Values are written on the coarsest of these grids (2^-8, 2^-12, 2^-16)
// where they meet the slopes.
constexpr int kGridCount = 3;
constexpr double kGrids[kGridCount] = {256.0, 4096.0, 65536.0};
// Tangents within this share of the chords' and tangents' size are met: the
// slopes a scene holds are floats.
constexpr double kMet = 1e-5;
// Tangents this near are alike but for the rounding of the slopes.
constexpr double kNoise = 1e-9;
// Continuities tried across -1 to 1 before the best is narrowed down.
constexpr int kSearchSteps = 40;
constexpr int kNarrowingSteps = 60;
constexpr double kFramesPerSecond = 30.0;
// Values a key holds at most.
constexpr int kMaxCount = 9;
// Points around the values tried for slopes of their own making, on grids
// where each try costs more; and half steps of the finest grid tried along
// the line the tangents leave free.
constexpr size_t kAlikeChecks = 12;
constexpr int kLineSteps = 64;
constexpr int kLineCoarseSteps = 16;
// Columns of P and Q whose lesser spread is at most this share of the
// greater lie (nearly) along one line.
constexpr double kAlongOneLine = 1e-4;
// Grid steps looked at on each side of the values found.
constexpr int kGridReach = 2;
// Tangents whose nearest values miss them by a hundred times what meets
// them (squared) were made otherwise: a thousandth of their size.
constexpr double kMadeOtherwise = 1e4;

// With the continuity c, the tangents are linear in P = (1 - T)(1 + B) / 2
// and Q = (1 - T)(1 - B) / 2: P weighs the chord before in the tangent in
// and the one after in the tangent out, Q the others.
struct Candidate {
    double continuity = 0.0;
    double p = 0.0;
    double q = 0.0;
    double residual = std::numeric_limits<double>::infinity();
    // What the search narrows: the residual, and of values that meet the
    // tangents to their rounding, the smallest (those the tangents leave free
    // are none).
    double score = std::numeric_limits<double>::infinity();

    // Values the way found them held at.
    bool heldTension = false;
    bool heldContinuity = false;
    bool heldBias = false;

    double Tension() const { return 1.0 - (p + q); }
    double Bias() const { return std::fabs(p + q) > 1e-12 ? (p - q) / (p + q) : 0.0; }
};

class Problem {
public:
    Problem(int count, const double* before, const double* after, const double* in, const double* out,
            double spanBefore, double spanAfter, double slack)
        : mCount(count), mBefore(before), mAfter(after), mIn(in), mOut(out), mSpanBefore(spanBefore),
          mSpanAfter(spanAfter) {
        const KDuz3dsTcb none;
        const KDuz3dsTcb::Weights even = none.WeightsOver(spanBefore, spanAfter);
        // The spans' shares: twice the weights of no tension, continuity or bias.
        mShareBefore = 2.0 * even.inBefore;
        mShareAfter = 2.0 * even.outAfter;
        double size = 0.0;
        for (int i = 0; i < count; ++i)
            size += before[i] * before[i] + after[i] * after[i] + in[i] * in[i] + out[i] * out[i];
        mMet = kMet * kMet * size + slack * slack;
        mNoise = kNoise * kNoise * size;
    }

    double Met() const { return mMet; }
    double Noise() const { return mNoise; }

    // Whether the tangents of the values make the very slopes given, held
    // as the 3DS reader's curves hold them: per second (30 frames), in
    // floats.
    bool HeldAlike(const KDuz3dsTcb& tcb) const {
        const KDuz3dsTcb::Weights w = tcb.WeightsOver(mSpanBefore, mSpanAfter);
        const auto held = [](double tangent, double span) {
            return static_cast<float>(tangent / span * kFramesPerSecond + 0.0);
        };
        for (int i = 0; i < mCount; ++i) {
            const double in = w.inBefore * mBefore[i] + w.inAfter * mAfter[i];
            const double out = w.outBefore * mBefore[i] + w.outAfter * mAfter[i];
            if (held(in, mSpanBefore) != held(mIn[i], mSpanBefore) || held(out, mSpanAfter) != held(mOut[i], mSpanAfter))
                return false;
        }
        return true;
    }

    // The direction (a unit of tension, continuity and bias) along which
    // the tangents move least at the values, where they move far less
    // along it than along the others.
    bool FreeLine(const double at[3], double line[3]) const {
        const KDuz3dsTcb here{static_cast<float>(at[0]), static_cast<float>(at[1]), static_cast<float>(at[2])};
        double columns[3][kMaxCount * 2];
        const int rows = 2 * mCount;
        for (int which = 0; which < 3; ++which) {
            const Step step = StepOf(here, which);
            const KDuz3dsTcb::Weights& w = step.moved;
            for (int i = 0; i < mCount; ++i) {
                columns[which][2 * i] = (w.inBefore * mBefore[i] + w.inAfter * mAfter[i]) / step.width;
                columns[which][2 * i + 1] = (w.outBefore * mBefore[i] + w.outAfter * mAfter[i]) / step.width;
            }
        }
        // The eigenvector of the smallest eigenvalue of the 3 x 3 normal
        // matrix: the cross product of two rows of the matrix less that
        // eigenvalue, found by a few inverse iterations.
        double m[3][3];
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                m[a][b] = 0.0;
                for (int r = 0; r < rows; ++r) m[a][b] += columns[a][r] * columns[b][r];
            }
        const double trace = m[0][0] + m[1][1] + m[2][2];
        if (!(trace > 0.0) || !std::isfinite(trace)) return false;
        double v[3] = {0.577, 0.577, 0.577};
        for (int iteration = 0; iteration < 32; ++iteration) {
            // v = (m + eps I)^-1 v by Cramer's rule.
            double a[3][3];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) a[i][j] = m[i][j] + (i == j ? 1e-12 * trace : 0.0);
            const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                               a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
            if (!(std::fabs(det) > 0.0)) return false;
            double x[3];
            for (int k = 0; k < 3; ++k) {
                double b[3][3];
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) b[i][j] = j == k ? v[i] : a[i][j];
                x[k] = (b[0][0] * (b[1][1] * b[2][2] - b[1][2] * b[2][1]) - b[0][1] * (b[1][0] * b[2][2] - b[1][2] * b[2][0]) +
                        b[0][2] * (b[1][0] * b[2][1] - b[1][1] * b[2][0])) /
                       det;
            }
            const double length = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
            if (!(length > 0.0) || !std::isfinite(length)) return false;
            for (int i = 0; i < 3; ++i) v[i] = x[i] / length;
        }
        double mv[3];
        for (int i = 0; i < 3; ++i) mv[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
        const double least = v[0] * mv[0] + v[1] * mv[1] + v[2] * mv[2];
        // Free enough to follow only where it is far the least.
        if (!(least < 1e-6 * trace)) return false;
        std::copy(v, v + 3, line);
        return true;
    }

    // How far the tangents move for a unit of value `which` (tension,
    // continuity, bias) at the values.
    double Feel(const KDuz3dsTcb& tcb, int which) const {
        const Step step = StepOf(tcb, which);
        const KDuz3dsTcb::Weights& w = step.moved;
        double moved = 0.0;
        for (int i = 0; i < mCount; ++i) {
            const double in = w.inBefore * mBefore[i] + w.inAfter * mAfter[i];
            const double out = w.outBefore * mBefore[i] + w.outAfter * mAfter[i];
            moved += in * in + out * out;
        }
        return step.width > 0.0 ? std::sqrt(moved) / step.width : 0.0;
    }

    // How the weights move over a small step of value `which` (tension,
    // continuity, bias) about the values, and the step's width as floats
    // hold it.
    struct Step {
        KDuz3dsTcb::Weights moved;
        double width;
    };
    Step StepOf(const KDuz3dsTcb& tcb, int which) const {
        constexpr double h = 1e-4;
        KDuz3dsTcb up = tcb, down = tcb;
        float* u[3] = {&up.tension, &up.continuity, &up.bias};
        float* d[3] = {&down.tension, &down.continuity, &down.bias};
        *u[which] += static_cast<float>(h);
        *d[which] -= static_cast<float>(h);
        const KDuz3dsTcb::Weights wu = up.WeightsOver(mSpanBefore, mSpanAfter);
        const KDuz3dsTcb::Weights wd = down.WeightsOver(mSpanBefore, mSpanAfter);
        return {{wu.inBefore - wd.inBefore, wu.inAfter - wd.inAfter, wu.outBefore - wd.outBefore, wu.outAfter - wd.outAfter},
                static_cast<double>(*u[which]) - static_cast<double>(*d[which])};
    }

    // How far the tangents of the values are from the slopes.
    double Residual(const KDuz3dsTcb& tcb) const {
        const KDuz3dsTcb::Weights w = tcb.WeightsOver(mSpanBefore, mSpanAfter);
        double residual = 0.0;
        for (int i = 0; i < mCount; ++i) {
            const double dIn = mIn[i] - w.inBefore * mBefore[i] - w.inAfter * mAfter[i];
            const double dOut = mOut[i] - w.outBefore * mBefore[i] - w.outAfter * mAfter[i];
            residual += dIn * dIn + dOut * dOut;
        }
        return residual;
    }

    // How P and Q are found: with the bias held (at `held`), with the
    // tension held, or free.
    enum class Way { eBias, eTension, eFree };

    // The best P and Q for continuity c.
    Candidate Solve(double c, Way way, double held = 0.0) const {
        const bool tied = way == Way::eBias;
        const double a = std::fabs(c);
        const double before = mShareBefore + a - a * mShareBefore;
        const double after = mShareAfter + a - a * mShareAfter;
        // Columns of P and Q: the tangent in over the tangent out.
        const double pIn = before * (1.0 - c), pOut = after * (1.0 + c);
        const double qIn = before * (1.0 + c), qOut = after * (1.0 - c);
        double pp = 0.0, pq = 0.0, qq = 0.0, py = 0.0, qy = 0.0, yy = 0.0;
        for (int i = 0; i < mCount; ++i) {
            yy += mIn[i] * mIn[i] + mOut[i] * mOut[i];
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
        out.heldBias = tied;
        out.heldTension = way == Way::eTension;
        if (tied) {
            // P = m (1 + b), Q = m (1 - b): the tangents are linear in m.
            const double up = 1.0 + held, down = 1.0 - held;
            const double ss = up * up * pp + 2.0 * up * down * pq + down * down * qq;
            const double m = ss > 0.0 ? (up * py + down * qy) / ss : 0.0;
            out.p = m * up;
            out.q = m * down;
        } else if (way == Way::eTension) {
            // P = m (1 + B), Q = m (1 - B) with m held: linear in B.
            const double m = 0.5 * (1.0 - held);
            const double dd = pp - 2.0 * pq + qq;
            const double bias =
                dd > 0.0 && m > 0.0 ? std::clamp((py - qy - m * (pp - qq)) / (m * dd), -1.0, 1.0) : 0.0;
            out.p = m * (1.0 + bias);
            out.q = m * (1.0 - bias);
        } else {
            // Where the columns (nearly) lie along one line, P and Q apart
            // are found from the last bits of the tangents, which a trip
            // moves; the part along the line is found again whatever they
            // are: there that part alone, unless it misses the tangents.
            const double half = 0.5 * (pp + qq);
            const double spread = std::sqrt(0.25 * (pp - qq) * (pp - qq) + pq * pq);
            const double major = half + spread;
            double ep = 1.0, eq = 0.0;
            if (spread > 0.0) {
                // The main eigenvector of [pp pq; pq qq].
                if (pp >= qq) {
                    ep = major - qq;
                    eq = pq;
                } else {
                    ep = pq;
                    eq = major - pp;
                }
                const double length = std::sqrt(ep * ep + eq * eq);
                ep /= length;
                eq /= length;
            }
            if (major > 0.0) {
                const double along = (ep * py + eq * qy) / major;
                out.p = along * ep;
                out.q = along * eq;
            }
            const double det = pp * qq - pq * pq;
            const double missed = yy - 2.0 * (out.p * py + out.q * qy) +
                                  (out.p * out.p * pp + 2.0 * out.p * out.q * pq + out.q * out.q * qq);
            const double minor = half - spread;
            if ((missed > mMet || minor > kAlongOneLine * major) && det > 1e-12 * pp * qq && det > 0.0) {
                out.p = (qq * py - pq * qy) / det;
                out.q = (pp * qy - pq * py) / det;
            }
        }
        // Within 3DS's range: a bias past it held at its end, the tension
        // then found for it; a tension past it held at its end, the bias
        // then found for it.
        double tm = 0.5 * (out.p + out.q);
        double bias = tm > 0.0 ? (out.p - out.q) / (out.p + out.q) : 0.0;
        const auto along = [&](double b) {
            // The tangents' best share along the columns for bias b.
            double ss = 0.0, sy = 0.0;
            for (int i = 0; i < mCount; ++i) {
                const double s0 = (1.0 + b) * pIn * mBefore[i] + (1.0 - b) * qIn * mAfter[i];
                const double s1 = (1.0 + b) * pOut * mBefore[i] + (1.0 - b) * qOut * mAfter[i];
                ss += s0 * s0 + s1 * s1;
                sy += s0 * mIn[i] + s1 * mOut[i];
            }
            return ss > 0.0 ? sy / ss : 0.0;
        };
        if (way == Way::eFree && std::fabs(bias) > 1.0) {
            bias = std::clamp(bias, -1.0, 1.0);
            tm = along(bias);
        }
        if (tm < 0.0 || tm > 1.0) {
            tm = std::clamp(tm, 0.0, 1.0);
            if (way == Way::eFree && tm > 0.0) {
                // The bias for this tension: the tangents are linear in it.
                double dd = 0.0, dy = 0.0;
                for (int i = 0; i < mCount; ++i) {
                    const double base0 = tm * (pIn * mBefore[i] + qIn * mAfter[i]);
                    const double base1 = tm * (pOut * mBefore[i] + qOut * mAfter[i]);
                    const double d0 = tm * (pIn * mBefore[i] - qIn * mAfter[i]);
                    const double d1 = tm * (pOut * mBefore[i] - qOut * mAfter[i]);
                    dd += d0 * d0 + d1 * d1;
                    dy += d0 * (mIn[i] - base0) + d1 * (mOut[i] - base1);
                }
                bias = std::clamp(dd > 0.0 ? dy / dd : 0.0, -1.0, 1.0);
            }
        }
        out.p = tm * (1.0 + bias);
        out.q = tm * (1.0 - bias);
        double residual = 0.0;
        for (int i = 0; i < mCount; ++i) {
            const double dIn = mIn[i] - out.p * pIn * mBefore[i] - out.q * qIn * mAfter[i];
            const double dOut = mOut[i] - out.p * pOut * mBefore[i] - out.q * qOut * mAfter[i];
            residual += dIn * dIn + dOut * dOut;
        }
        out.residual = residual;
        const double t = out.Tension(), b = out.Bias();
        out.score = std::max(residual, mNoise) * (1.0 + t * t + c * c + b * b);
        return out;
    }

    // The best values with value `which` (tension, continuity, bias) held,
    // near continuity `near` (values on the line the tangents leave free lie
    // in a trough of the continuity too narrow for an even sweep to find).
    Candidate HeldOn(int which, double held, double near) const {
        Candidate out = which == 1 ? Solve(held, Way::eFree)
                                   : Search(which == 0 ? Way::eTension : Way::eBias, held, &near);
        out.heldContinuity = which == 1;
        return out;
    }

    // The continuity of the best score: the best of an even sweep (and of
    // the steps around `near`), narrowed down by golden sections between its
    // neighbours.
    Candidate Search(Way way, double held = 0.0, const double* near = nullptr) const {
        constexpr double kStep = 2.0 / kSearchSteps;
        Candidate best;
        double bestAt = 0.0;
        for (int s = 0; s <= kSearchSteps; ++s) {
            const Candidate tried = Solve(-1.0 + s * kStep, way, held);
            if (tried.score < best.score) {
                best = tried;
                bestAt = tried.continuity;
            }
        }
        const auto narrow = [&](double lo, double hi) {
            lo = std::max(lo, -1.0);
            hi = std::min(hi, 1.0);
            const auto [left, right] = KDuz3dsGoldenSection(
                lo, hi, kNarrowingSteps, [&](double c) { return Solve(c, way, held); },
                [](const Candidate& c) { return c.score; });
            for (const Candidate& c : {left, right})
                if (c.score < best.score) best = c;
        };
        narrow(bestAt - kStep, bestAt + kStep);
        if (near != nullptr && std::isfinite(*near)) {
            const Candidate at = Solve(std::clamp(*near, -1.0, 1.0), way, held);
            if (at.score < best.score) best = at;
            narrow(*near - kStep, *near + kStep);
        }
        return best;
    }

private:
    int mCount;
    const double* mBefore;
    const double* mAfter;
    const double* mIn;
    const double* mOut;
    double mSpanBefore;
    double mSpanAfter;
    double mShareBefore = 1.0;
    double mShareAfter = 1.0;
    double mMet = 0.0;
    double mNoise = 0.0;
};

// The point `step` grid steps from the one nearest the value, within -1 to
// 1 (no negative zero: none is written as none).
double GridStep(double value, int step, double grid) {
    return std::clamp((std::nearbyint(std::clamp(value, -1.0, 1.0) * grid) + step) / grid, -1.0, 1.0) + 0.0;
}

double Distance(const KDuz3dsTcb& tcb, const double found[3]) {
    const double dt = tcb.tension - found[0], dc = tcb.continuity - found[1], db = tcb.bias - found[2];
    return dt * dt + dc * dc + db * db;
}

// Each value on the coarsest grid whose step the tangents feel little
// (none at all where its whole range moves them little; values held as
// found kept), the grid point of the tangents nearest the slopes: a step of
// each grid moves the tangents well past the float rounding of the slopes,
// so that values found again from the slopes they gave are those values.
// Half the room the tangents have goes to any one value's rounding.
KDuz3dsTcb Snapped(const Problem& problem, const Candidate& from) {
    const double found[3] = {from.Tension(), from.continuity, from.Bias()};
    const double budget = 0.5 * std::sqrt(problem.Met());
    const KDuz3dsTcb at{static_cast<float>(found[0]), static_cast<float>(found[1]), static_cast<float>(found[2])};
    int levels[3];
    const bool held[3] = {from.heldTension, from.heldContinuity, from.heldBias};
    for (int i = 0; i < 3; ++i) {
        const double feel = problem.Feel(at, i);
        levels[i] = kGridCount - 1;
        if (held[i]) {
            levels[i] = -2;   // the value as held (on a grid already)
            continue;
        }
        if (feel <= budget) {
            levels[i] = -1;   // no value at all
            continue;
        }
        for (int level = 0; level + 1 < kGridCount; ++level)
            if (0.5 * feel / kGrids[level] <= budget) {
                levels[i] = level;
                break;
            }
    }
    KDuz3dsTcb chosen;
    double chosenResidual = std::numeric_limits<double>::infinity();
    int chosenSteps = 0;
    const auto reach = [&levels](int i) { return levels[i] < 0 ? 0 : kGridReach; };
    const auto valueAt = [&](int i, int step) {
        if (levels[i] == -2) return static_cast<float>(found[i]);
        if (levels[i] < 0) return 0.0f;
        return static_cast<float>(GridStep(found[i], step, kGrids[levels[i]]));
    };
    for (int t = -reach(0); t <= reach(0); ++t)
        for (int c = -reach(1); c <= reach(1); ++c)
            for (int b = -reach(2); b <= reach(2); ++b) {
                const int steps[3] = {t, c, b};
                KDuz3dsTcb tried;
                float* values[3] = {&tried.tension, &tried.continuity, &tried.bias};
                for (int i = 0; i < 3; ++i) *values[i] = valueAt(i, steps[i]);
                const double residual = problem.Residual(tried);
                const int moved = t * t + c * c + b * b;
                if (residual < chosenResidual || (residual == chosenResidual && moved < chosenSteps)) {
                    chosen = tried;
                    chosenResidual = residual;
                    chosenSteps = moved;
                }
            }
    return chosen;
}

}  // namespace

KDuz3dsTcb KDuz3dsTcb::Fit(int count, const double* before, const double* after, const double* in, const double* out,
                           double spanBefore, double spanAfter, double slack, bool heldSlopes,
                           const std::function<bool(const KDuz3dsTcb&)>* alike,
                           const std::function<void(double[3])>* refine) {
    double chords = 0.0, size = 0.0;
    for (int i = 0; i < count; ++i) {
        chords += before[i] * before[i] + after[i] * after[i];
        size += in[i] * in[i] + out[i] * out[i];
    }
    // Without chords the tangents are none whatever the values; slopes that
    // are no numbers say nothing.
    if (!(chords > 0.0) || !std::isfinite(size + chords) || !(spanBefore > 0.0) || !(spanAfter > 0.0))
        return KDuz3dsTcb();
    const Problem problem(count, before, after, in, out, spanBefore, spanAfter, std::isfinite(slack) ? slack : 0.0);
    // The plainest values first: tension alone, then with bias, then a
    // continuity (a kink) without bias, then one without tension, then all
    // three; of values that meet the tangents alike, the smallest. Where the
    // chords leave the three a line of values that meet the tangents, one
    // held to a plane is found again from the slopes it gives.
    using Way = Problem::Way;
    Candidate best = problem.Solve(0.0, Way::eBias);
    best.heldContinuity = true;
    for (int step = 0; step < 4 && best.residual > problem.Met(); ++step) {
        Candidate tried = step == 0   ? problem.Solve(0.0, Way::eFree)
                          : step == 1 ? problem.Search(Way::eBias)
                          : step == 2 ? problem.Search(Way::eTension)
                                      : problem.Search(Way::eFree);
        tried.heldContinuity = step == 0;
        if (tried.residual < best.residual) best = tried;
    }
    // All three free, where the chords leave a line of values that meet the
    // tangents: the value the line follows most held on the coarsest grid,
    // the other two found for it.
    double line[3];
    const double plain[3] = {best.Tension(), best.continuity, best.Bias()};
    if (best.residual <= problem.Met() && !best.heldTension && !best.heldContinuity && !best.heldBias &&
        problem.FreeLine(plain, line)) {
        int most = 0;
        for (int i = 1; i < 3; ++i)
            if (std::fabs(line[i]) > std::fabs(line[most])) most = i;
        const Candidate tried = problem.HeldOn(most, GridStep(plain[most], 0, kGrids[0]), plain[1]);
        if (tried.residual <= problem.Met()) best = tried;
    }
    // The values that come nearest the tangents, of those the smallest.
    const Candidate nearest = best.residual <= problem.Noise() ? best : problem.Search(Way::eFree);
    // Slopes that no values come near were not made from values (but by
    // hand, or from another format's curves): none make them to the bit,
    // and the search for those is not begun.
    if (nearest.residual > kMadeOtherwise * problem.Met()) return Snapped(problem, best);
    double exact[3] = {nearest.Tension(), nearest.continuity, nearest.Bias()};
    if (refine != nullptr && *refine) (*refine)(exact);
    const int none[3] = {0, 0, 0};
    const auto onGrids = [](const int levels[3], const int steps[3], const double* at) {
        KDuz3dsTcb tcb;
        tcb.tension = static_cast<float>(GridStep(at[0], steps[0], kGrids[levels[0]]));
        tcb.continuity = static_cast<float>(GridStep(at[1], steps[1], kGrids[levels[1]]));
        tcb.bias = static_cast<float>(GridStep(at[2], steps[2], kGrids[levels[2]]));
        return tcb;
    };
    // Values that make the very slopes held (those the slopes were made
    // from, on a trip) before any other: of the points around the values on
    // each grid (coarsest first), and along the line the tangents leave
    // nearly free, the nearest.
    if (heldSlopes || alike != nullptr) {
        const auto isAlike = [&](const KDuz3dsTcb& tcb) {
            return heldSlopes ? problem.HeldAlike(tcb) : (*alike)(tcb);
        };
        // The values written for the values found, as found again.
        const KDuz3dsTcb written = Snapped(problem, best);
        if (isAlike(written)) return written;
        struct Near {
            double distance;
            KDuz3dsTcb tcb;
        };
        std::vector<Near> around;
        for (int level = 0; level < kGridCount; ++level) {
            const int levels[3] = {level, level, level};
            around.clear();
            for (int t = -kGridReach; t <= kGridReach; ++t)
                for (int c = -kGridReach; c <= kGridReach; ++c)
                    for (int b = -kGridReach; b <= kGridReach; ++b) {
                        const int steps[3] = {t, c, b};
                        const KDuz3dsTcb tried = onGrids(levels, steps, exact);
                        around.push_back({Distance(tried, exact), tried});
                    }
            std::sort(around.begin(), around.end(), [](const Near& a, const Near& b) { return a.distance < b.distance; });
            const size_t checks = std::min(around.size(), heldSlopes ? around.size() : kAlikeChecks);
            for (size_t i = 0; i < checks; ++i)
                if (isAlike(around[i].tcb)) return around[i].tcb;
        }
        double along[3];
        if (problem.FreeLine(exact, along)) {
            const int finest[3] = {kGridCount - 1, kGridCount - 1, kGridCount - 1};
            const double step = 0.5 / kGrids[kGridCount - 1];
            for (int j = 1; j <= kLineSteps; ++j)
                for (const double side : {1.0, -1.0}) {
                    double point[3];
                    for (int i = 0; i < 3; ++i) point[i] = exact[i] + side * j * step * along[i];
                    const KDuz3dsTcb tried = onGrids(finest, none, point);
                    if (isAlike(tried)) return tried;
                }
            // Values found with the one the line follows most held on the
            // coarsest grid (see below), as far along the line as they lie.
            int most = 0;
            for (int i = 1; i < 3; ++i)
                if (std::fabs(along[i]) > std::fabs(along[most])) most = i;
            for (int j = 0; j <= kLineCoarseSteps; ++j)
                for (const int side : {1, -1}) {
                    if (j == 0 && side < 0) continue;
                    const Candidate held = problem.HeldOn(most, GridStep(exact[most], side * j, kGrids[0]), exact[1]);
                    const double point[3] = {held.Tension(), held.continuity, held.Bias()};
                    const KDuz3dsTcb tried = onGrids(finest, none, point);
                    if (isAlike(tried)) return tried;
                    const KDuz3dsTcb snapped = Snapped(problem, held);
                    if (isAlike(snapped)) return snapped;
                }
        }
    }
    return Snapped(problem, best);
}

}  // namespace duzsdk
