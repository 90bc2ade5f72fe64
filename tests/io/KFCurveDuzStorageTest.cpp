/*
 * Round-trip and robustness tests for storing a KFCurve in a KDuz file, run in both the binary and
 * ASCII encodings except where a test is pinned to one. CurveFile wraps any writer in a "Curve"
 * block. StoreCurve fills that block with KFCurveDuzStore, InCurveBlock reopens the bytes and
 * positions the reader inside the block, and LoadCurve reads it back with KFCurveDuzRetrieve and
 * returns the file's last error ID, which the tests expect to be -1 when loading succeeds. The
 * later groups bypass the writer: WriteKeyFields and LinearKey hand-build "Default", "KeyVer",
 * "KeyCount" and "Key" fields so that bad counts, versions, letters and old key forms can be fed
 * to the reader.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "CurveDuzTestSupport.h"
#include "DuzTestSupport.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/io/KDuz.h"
#include "sdk/io/KFCurveDuzStorage.h"

using namespace duzsdk;
using curvetest::Bytes;

namespace {

using curvetest::kSecond;

// A file whose main section holds one "Curve" block written by `fill`.
Bytes CurveFile(bool binary, const std::function<void(KDuz&)>& fill, int version = 6100)
{
    // Begin and end calls nest: field, then block, then the caller's fields, then close in reverse
    // order; InCurveBlock opens the same two levels when reading. The version argument goes to
    // WriteFile and defaults to 6100.
    return curvetest::WriteFile(
        binary,
        [&](KDuz& duz) {
            duz.FieldWriteBegin("Curve");
            duz.FieldWriteBlockBegin();
            fill(duz);
            duz.FieldWriteBlockEnd();
            duz.FieldWriteEnd();
        },
        version);
}

Bytes StoreCurve(bool binary, const KFCurve& curve, bool defaultOnly = false, bool withColor = true,
                 bool derivativeForm = false)
{
    return CurveFile(binary, [&](KDuz& duz) {
        // The check sits inside the writer so a failed store is reported while the bytes written
        // so far are still returned.
        EXPECT_TRUE(KFCurveDuzStore(curve, duz, defaultOnly, withColor, derivativeForm));
    });
}

// Opens the "Curve" block and hands it to `use`; the file's error comes back.
int InCurveBlock(const Bytes& bytes, const std::function<void(KDuz&)>& use)
{
    // The block and field are closed even after a failing `use`, and the error ID is taken only
    // after both ends, so an error raised while closing is also returned.
    KDuz duz;
    EXPECT_TRUE(curvetest::OpenFile(duz, bytes)) << duz.GetLastErrorString();
    EXPECT_TRUE(duz.FieldReadBegin("Curve"));
    EXPECT_TRUE(duz.FieldReadBlockBegin());
    use(duz);
    duz.FieldReadBlockEnd();
    duz.FieldReadEnd();
    return duz.GetLastErrorID();
}

int LoadCurve(const Bytes& bytes, KFCurve& curve, bool withColor = true)
{
    // The third argument is the default-only switch (RetrieveEntries shows true dropping keys);
    // the call must hand back the same curve it was given.
    return InCurveBlock(bytes, [&](KDuz& duz) { EXPECT_EQ(KFCurveDuzRetrieve(duz, &curve, false, withColor), &curve); });
}

// Every key kind the writer has a letter for, in one curve whose auto keys are
// continuous (an auto key whose two sides disagree reads back broken).
void FillEveryKind(KFCurve& c)
{
    c.SetDefaultValue(2.5f);
    int i = 0;
    // Key i sits at i half-seconds plus 1000 ticks, so times rise strictly and no key lands at
    // zero.
    auto time = [&i]() { return KTime(static_cast<std::int64_t>(i) * kSecond / 2 + 1000); };
    // Constant keys with and without kFCurveConstantNext, so the round trip must keep that flag.
    c.KeySet(i, time(), 1.0f, kFCurveInterpolationConstant, 0);
    ++i;
    c.KeySet(i, time(), 2.0f, kFCurveInterpolationConstant, kFCurveConstantNext);
    ++i;
    c.KeySet(i, time(), -3.0f, kFCurveInterpolationLinear, 0);
    ++i;
    // Auto keys: one clamped with no parameters, and two carrying a nonzero auto parameter on one
    // side.
    c.KeySet(i, time(), 4.0f, kFCurveInterpolationCubic, kFCurveTangentAuto | kFCurveTangentClamp);
    ++i;
    c.KeySet(i, time(), 5.0f, kFCurveInterpolationCubic, kFCurveTangentAuto, 0.0f, 30.0f);
    ++i;
    c.KeySet(i, time(), 6.25f, kFCurveInterpolationCubic, kFCurveTangentAuto, -30.0f, 0.0f);
    ++i;
    // A broken auto key with clamp and unequal sides, 10 and 5.
    c.KeySet(i, time(), 7.0f, kFCurveInterpolationCubic, kFCurveTangentAutoBreak | kFCurveTangentClamp, 10.0f, 5.0f);
    ++i;
    // The third TCB value is the one ExpectSameKeys compares through GetData2.
    c.KeySetTCB(i, time(), 8.0f, 0.5f, -0.25f, 0.75f);
    ++i;
    c.KeySet(i, time(), 9.0f, kFCurveInterpolationCubic, kFCurveTangentUser, 1.5f, -2.5f);
    ++i;
    // User keys covering each weight choice: right only, all, and next-left only with the default
    // right weight.
    c.KeySet(i, time(), 10.0f, kFCurveInterpolationCubic, kFCurveTangentUserBreak, 0.5f, 0.25f, kFCurveWeightedRight,
             0.25f);
    ++i;
    c.KeySet(i, time(), 11.0f, kFCurveInterpolationCubic, kFCurveTangentUser, -1.0f, 2.0f, kFCurveWeightedAll, 0.4f,
             0.6f);
    ++i;
    c.KeySet(i, time(), 12.0f, kFCurveInterpolationCubic, kFCurveTangentUser, 3.0f, 4.0f, kFCurveWeightedNextLeft,
             kFCurveDefaultWeight, 0.2f);
    ++i;
    c.KeySet(i, time(), 13.0f, kFCurveInterpolationCubic, kFCurveTangentUser, 0.0f, 0.0f);
    // Non-default extrapolation on both ends; the post count of -1 must also come back as -1.
    c.SetPreExtrapolation(kFCurveExtrapolationMirrorRepetition);
    c.SetPreExtrapolationCount(3);
    c.SetPostExtrapolation(kFCurveExtrapolationRepetition);
    c.SetPostExtrapolationCount(-1);
    const float color[3] = {0.25f, 0.5f, 0.75f};
    c.SetColor(color);
}

// Compares only what each key kind stores: the constant-next flag only for constant keys, tangent
// data only for cubic keys, GetData2 for TCB keys, and each weight only when its flag is set. Mode
// is read with true so bits such as clamp also take part.
void ExpectSameKeys(const KFCurve& a, const KFCurve& b)
{
    // ASSERT stops the test here so the loop never indexes past the shorter curve.
    ASSERT_EQ(a.KeyGetCount(), b.KeyGetCount());
    for (int i = 0; i < a.KeyGetCount(); ++i) {
        SCOPED_TRACE("key " + std::to_string(i));
        const KFCurveKey& x = a.KeyRecord(i);
        const KFCurveKey& y = b.KeyRecord(i);
        EXPECT_EQ(x.mTime, y.mTime);
        EXPECT_EQ(x.mValue, y.mValue);
        EXPECT_EQ(x.GetInterpolation(), y.GetInterpolation());
        if (x.GetInterpolation() == kFCurveInterpolationConstant) {
            EXPECT_EQ(x.mFlags & kFCurveConstantNext, y.mFlags & kFCurveConstantNext);
        }
        if (!x.IsCubic()) continue;
        EXPECT_EQ(x.GetTangentMode(true), y.GetTangentMode(true));
        EXPECT_EQ(x.mFlags & kFCurveWeightedAll, y.mFlags & kFCurveWeightedAll);
        EXPECT_EQ(x.mData[0], y.mData[0]);
        EXPECT_EQ(x.mData[1], y.mData[1]);
        if (x.GetTangentMode() == kFCurveTangentTCB) {
            EXPECT_EQ(x.GetData2(), y.GetData2());
        } else {
            if (x.mFlags & kFCurveWeightedRight) {
                EXPECT_EQ(x.mWeight[0], y.mWeight[0]);
            }
            if (x.mFlags & kFCurveWeightedNextLeft) {
                EXPECT_EQ(x.mWeight[1], y.mWeight[1]);
            }
        }
    }
}

// The bool parameter selects the binary (true) or ASCII (false) encoding in every TEST_P below.
class CurveStorage : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(Encodings, CurveStorage, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Test names use the encoding's name instead of 0 and 1.
                             return std::string(curvetest::EncodingName(info.param));
                         });

TEST_P(CurveStorage, EveryKeyKindReadsBackAsWritten)
{
    KFCurve written;
    FillEveryKind(written);
    KFCurve read;
    // Store then load through the helpers; -1 means no error was recorded.
    EXPECT_EQ(LoadCurve(StoreCurve(GetParam(), written), read), -1);
    ExpectSameKeys(written, read);
    EXPECT_EQ(read.GetDefaultValue(), 2.5f);
    EXPECT_EQ(read.GetPreExtrapolation(), kFCurveExtrapolationMirrorRepetition);
    EXPECT_EQ(read.GetPreExtrapolationCount(), 3);
    EXPECT_EQ(read.GetPostExtrapolation(), kFCurveExtrapolationRepetition);
    EXPECT_EQ(read.GetPostExtrapolationCount(), -1);
    EXPECT_EQ(read.GetColor()[0], 0.25f);
    EXPECT_EQ(read.GetColor()[2], 0.75f);
}

TEST_P(CurveStorage, FieldsPresentFollowKeysAndOptions)
{
    // Each case lists field names that must occur exactly once in the block and names that must
    // not occur.
    struct Case {
        const char* name;
        bool keys, defaultOnly, withColor, constantExtrapolation;
        std::vector<const char*> present, absent;
    };
    const std::vector<Case> cases = {
        {"no keys", false, false, true, true, {"Default", "Color"}, {"KeyVer", "KeyCount", "Key", "Pre-Extrapolation"}},
        {"default only", true, true, false, true, {"Default"}, {"KeyVer", "Color"}},
        {"keys, constant ends", true, false, false, true, {"KeyVer", "KeyCount", "Key"},
         {"Pre-Extrapolation", "Post-Extrapolation", "Color"}},
        {"keys, repeated post", true, false, false, false, {"Post-Extrapolation"}, {"Pre-Extrapolation"}},
        {"keys, default only", true, true, true, false, {"Default"},
         {"KeyVer", "Key", "Post-Extrapolation", "Color"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KFCurve curve;
        if (c.keys) {
            curve.KeySet(0, KTime(0), 1.0f);
            curve.KeySet(1, KTime(kSecond), 2.0f);
        }
        if (!c.constantExtrapolation) {
            curve.SetPostExtrapolation(kFCurveExtrapolationRepetition);
            curve.SetPostExtrapolationCount(-1);
        }
        InCurveBlock(StoreCurve(GetParam(), curve, c.defaultOnly, c.withColor), [&](KDuz& duz) {
            // FieldGetInstanceCount counts within the open "Curve" block.
            for (const char* name : c.present) EXPECT_EQ(duz.FieldGetInstanceCount(name), 1) << name;
            for (const char* name : c.absent) EXPECT_EQ(duz.FieldGetInstanceCount(name), 0) << name;
            // Only cases with a repeating post end have this block; its type letter must be 'R'
            // and its count must be -1.
            if (duz.FieldReadBegin("Post-Extrapolation")) {
                ASSERT_TRUE(duz.FieldReadBlockBegin());
                EXPECT_EQ(duz.FieldReadCharOrDefault("Type", 0), 'R');
                EXPECT_EQ(duz.FieldReadIntOrDefault("Repetition", 0), -1);
                duz.FieldReadBlockEnd();
            }
        });
    }
}

TEST_P(CurveStorage, KeyLettersOfAutoClampAndWeightedUserKeys)
{
    KFCurve curve;
    curve.KeySet(0, KTime(0), 1.0f, kFCurveInterpolationCubic, kFCurveTangentAuto | kFCurveTangentClamp);
    curve.KeySet(1, KTime(kSecond), 2.0f, kFCurveInterpolationCubic, kFCurveTangentUser, 0.5f, -0.5f,
                 kFCurveWeightedAll, 0.25f, 0.5f);
    curve.KeySet(2, KTime(2 * kSecond), 3.0f, kFCurveInterpolationLinear, 0);
    InCurveBlock(StoreCurve(GetParam(), curve), [&](KDuz& duz) {
        EXPECT_EQ(duz.FieldReadIntOrDefault("KeyVer", 0), 4005);
        EXPECT_EQ(duz.FieldReadIntOrDefault("KeyCount", 0), 3);
        ASSERT_TRUE(duz.FieldReadBegin("Key"));
        // 5 values for key 0 (time, value, U, a, c), 9 for key 1 (time, value, U, s, two slopes,
        // a, two weights), and 3 for the linear key.
        EXPECT_EQ(duz.FieldReadGetValueCount(), 5 + 9 + 3);
        EXPECT_EQ(duz.FieldReadTime().Get(), 0);
        EXPECT_EQ(duz.FieldReadDouble(), 1.0);
        EXPECT_EQ(duz.FieldReadChar(), 'U');
        EXPECT_EQ(duz.FieldReadChar(), 'a');
        EXPECT_EQ(duz.FieldReadChar(), 'c');
        EXPECT_EQ(duz.FieldReadTime().Get(), kSecond);
        EXPECT_EQ(duz.FieldReadDouble(), 2.0);
        EXPECT_EQ(duz.FieldReadChar(), 'U');
        EXPECT_EQ(duz.FieldReadChar(), 's');
        EXPECT_EQ(duz.FieldReadDouble(), 0.5);
        EXPECT_EQ(duz.FieldReadDouble(), -0.5);
        // The 'a' after the slopes is the weight part for kFCurveWeightedAll; its two weights are
        // compared with a tolerance, not exactly.
        EXPECT_EQ(duz.FieldReadChar(), 'a');
        EXPECT_NEAR(duz.FieldReadDouble(), 0.25, 1e-4);
        EXPECT_NEAR(duz.FieldReadDouble(), 0.5, 1e-4);
        // The third key's time and value are skipped; only its 'L' letter is checked.
        duz.FieldReadTime();
        duz.FieldReadDouble();
        EXPECT_EQ(duz.FieldReadChar(), 'L');
        // Nothing may follow the linear key's letter.
        EXPECT_EQ(duz.FieldReadGetRemainingValueCount(), 0);
        duz.FieldReadEnd();
    });
}

// The derivative form writes no clamp letters; its key version must say so,
// or every key after an auto key would be misread.
TEST_P(CurveStorage, DerivativeFormWritesSlopesInsteadOfAutoParameters)
{
    KFCurve curve;
    // Keys 0 to 5 take these values; only key 3 is a user key with slopes 1 and -1, and the rest
    // are clamped auto keys with zero parameters.
    const float values[] = {0.0f, 3.0f, 1.0f, 4.0f, 4.0f, -2.0f};
    for (int i = 0; i < 6; ++i) {
        const bool user = i == 3;
        curve.KeySet(i, KTime(i * kSecond), values[i], kFCurveInterpolationCubic,
                     user ? kFCurveTangentUser : kFCurveTangentAuto | kFCurveTangentClamp, user ? 1.0f : 0.0f,
                     user ? -1.0f : 0.0f);
    }
    // Gives key 1 a nonzero right auto parameter, which the derivative form must write as a slope.
    curve.KeySetRightAuto(1, 40.0f);
    KFCurve read;
    const Bytes bytes = StoreCurve(GetParam(), curve, false, false, true);
    // The derivative form must label its keys with version 4004, not 4005.
    InCurveBlock(bytes, [](KDuz& duz) { EXPECT_EQ(duz.FieldReadIntOrDefault("KeyVer", 0), 4004); });
    EXPECT_EQ(LoadCurve(bytes, read), -1);
    ASSERT_EQ(read.KeyGetCount(), curve.KeyGetCount());
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(read.KeyGetTime(i).Get(), curve.KeyGetTime(i).Get());
        EXPECT_EQ(read.KeyGetValue(i), curve.KeyGetValue(i));
    }
    struct Expected {
        int key;
        std::uint32_t mode;
        int slot;
        float value;
    };
    const Expected expected[] = {
        {0, kFCurveTangentAuto, 0, 0.0f},                                   // "a"
        {1, kFCurveTangentUser, 0, curve.ComputeRightDerivative(1)},        // "s": its own auto was not 0
        {1, kFCurveTangentUser, 1, 0.0f},                                   // the auto key after reads an auto
        {2, kFCurveTangentAuto, 1, curve.ComputeLeftDerivative(3)},         // "d": a user key follows
        {3, kFCurveTangentUser, 0, 1.0f},                                   // user keys as they are, but
        {3, kFCurveTangentUser, 1, curve.ComputeLeftDerivative(4)},         // the next one turns user: a slope
        {4, kFCurveTangentUser, 0, curve.ComputeRightDerivative(4)},        // the user key before left an auto
        {5, kFCurveTangentAuto, 0, 0.0f},                                   // "a"
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.key);
        // Each row names a key, the tangent mode it must read back with (clamp bits included), and
        // the value expected in one data slot; slopes are compared with EXPECT_FLOAT_EQ against
        // the written curve's own derivatives.
        EXPECT_EQ(read.KeyGetTangentMode(e.key, true), e.mode);
        EXPECT_FLOAT_EQ(read.KeyGetDataFloat(e.key, e.slot), e.value);
    }
}

// Whatever keys a curve holds, the derivative form reads back as a curve of
// the same shape, and writing that curve again gives the same bytes. Curves
// of every key kind in random order (seeded), with random auto parameters,
// weights, breaks and clamps, and runs of equal values for the clamps.
TEST_P(CurveStorage, DerivativeFormReadsBackTheSameShapeAndWritesAlike)
{
    // A fixed seed makes all 300 curves the same on every run, so a failure can be repeated.
    std::uint32_t state = 12345;
    auto next = [&state](std::uint32_t range) {
        // Linear congruential step; the low 8 bits are dropped before taking the range.
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % range;
    };
    // next(2001) gives 0..2000, mapped to [-1, 1] times scale; for example 1500 gives 0.5 times
    // scale.
    auto number = [&](float scale) { return (static_cast<float>(next(2001)) - 1000.0f) / 1000.0f * scale; };
    const std::uint32_t autoModes[] = {kFCurveTangentAuto, kFCurveTangentAutoBreak, kFCurveTangentAuto | kFCurveTangentClamp};
    // Both writes in the same millisecond, as far as their time stamps go.
    duzplatform::ScopedFixedLocalDateTime still(duztest::FixedTime());
    for (int n = 0; n < 300; ++n) {
        SCOPED_TRACE("curve " + std::to_string(n));
        KFCurve curve;
        // Between 2 and 8 keys per curve.
        const int count = 2 + static_cast<int>(next(7));
        float value = 0.0f;
        for (int i = 0; i < count; ++i) {
            // Key i sits at i seconds plus a random 0 to 999 thousand ticks.
            const KTime time(static_cast<std::int64_t>(i) * kSecond + static_cast<std::int64_t>(next(1000)) * 1000);
            // Two draws in three pick a new value; the third repeats the previous one, making the
            // flat runs that clamping reacts to.
            if (next(3) != 0) value = number(5.0f);   // else the same value again
            // Draws 0 to 3 pick the fixed kinds, and 4 to 7 all fall to the default branch, so
            // about half the keys are auto keys.
            switch (next(8)) {
            case 0: curve.KeySet(i, time, value, kFCurveInterpolationLinear, 0); break;
            case 1: curve.KeySet(i, time, value, kFCurveInterpolationConstant, 0); break;
            case 2: curve.KeySetTCB(i, time, value, number(0.5f), number(0.5f), number(0.5f)); break;
            case 3:
                curve.KeySet(i, time, value, kFCurveInterpolationCubic,
                             next(2) ? kFCurveTangentUser : kFCurveTangentUserBreak, number(3.0f), number(3.0f));
                break;
            default:
                // Each side's auto parameter is zero half the time, so both the plain and the
                // parameter-carrying auto forms occur.
                curve.KeySet(i, time, value, kFCurveInterpolationCubic, autoModes[next(3)],
                             next(2) ? 0.0f : number(100.0f), next(2) ? 0.0f : number(100.0f));
                break;
            }
        }
        for (int i = 0; i + 1 < count; ++i) {
            // About one span in six gets a right weight on its first key and, separately, a left
            // weight on its second key, each near 0.2 or 0.3.
            if (next(6) == 0) curve.KeySetRightWeight(i, 0.2f + number(0.1f));
            if (next(6) == 0) curve.KeySetLeftWeight(i + 1, 0.3f + number(0.1f));
        }
        const Bytes first = StoreCurve(GetParam(), curve, false, false, true);
        KFCurve read;
        EXPECT_EQ(LoadCurve(first, read), -1);
        ASSERT_EQ(read.KeyGetCount(), count);
        const std::int64_t end = static_cast<std::int64_t>(count) * kSecond;
        // 65 evenly spaced samples from 0 to count seconds; the loaded curve must match the
        // written one to within 1e-5 at each.
        for (int step = 0; step <= 64; ++step) {
            const KTime at(end * step / 64);
            EXPECT_NEAR(read.Evaluate(at), curve.Evaluate(at), 1e-5) << "at step " << step;
        }
        // Storing the loaded curve again must produce byte-identical output to the first store.
        EXPECT_TRUE(StoreCurve(GetParam(), read, false, false, true) == first);
    }
}

// An auto key without auto parameters is written with the short letter, which
// holds no weights; reading it switches off the weight of the key before. A
// TCB key keeps its bias where other keys keep their weights, so that
// switch must leave it alone.
TEST_P(CurveStorage, WeightsAndTCBBiasNextToPlainAutoKeysReadBack)
{
    KFCurve curve;
    const std::int64_t s = kSecond;
    // Key 0 is a user key with only a next-left weight of 0.4, and key 1 is an auto key with zero
    // parameters and a right weight of 0.25.
    curve.KeySet(0, KTime(0), 0.0f, kFCurveInterpolationCubic, kFCurveTangentUser, 1.0f, 0.5f, kFCurveWeightedNextLeft,
                 kFCurveDefaultWeight, 0.4f);
    curve.KeySet(1, KTime(s), 2.0f, kFCurveInterpolationCubic, kFCurveTangentAuto, 0.0f, 0.0f, kFCurveWeightedRight,
                 0.25f);
    // The TCB key sits right after the plain auto key; its third value, 0.6, must survive.
    curve.KeySetTCB(2, KTime(2 * s), 1.0f, 0.25f, -0.5f, 0.6f);
    // A key with the default interpolation, followed by a linear end key.
    curve.KeySet(3, KTime(3 * s), 3.0f);
    curve.KeySet(4, KTime(4 * s), 2.5f, kFCurveInterpolationLinear, 0);
    for (const bool derivativeForm : {false, true}) {
        SCOPED_TRACE(derivativeForm ? "derivative form" : "current form");
        KFCurve read;
        EXPECT_EQ(LoadCurve(StoreCurve(GetParam(), curve, false, false, derivativeForm), read), -1);
        ASSERT_EQ(read.KeyGetCount(), 5);
        EXPECT_EQ(read.KeyRecord(2).GetData2(), 0.6f);
        // Key 1's weights are compared with whatever the written curve reports, in both forms.
        EXPECT_EQ(read.KeyGetLeftWeight(1), curve.KeyGetLeftWeight(1));
        EXPECT_EQ(read.KeyGetRightWeight(1), curve.KeyGetRightWeight(1));
        // 33 samples across the four seconds must match to within 1e-6.
        for (int step = 0; step <= 32; ++step) {
            const KTime at(4 * s * step / 32);
            EXPECT_NEAR(read.Evaluate(at), curve.Evaluate(at), 1e-6) << step;
        }
    }
}

TEST_P(CurveStorage, RetrieveEntries)
{
    KFCurve curve;
    curve.SetDefaultValue(7.0f);
    curve.KeySet(0, KTime(0), 1.0f);
    const Bytes bytes = StoreCurve(GetParam(), curve);
    InCurveBlock(bytes, [](KDuz& duz) {
        // This overload takes no target; it creates the curve, which the test frees with
        // KFCurveObjectDelete.
        KFCurve* created = KFCurveDuzRetrieve(duz, false, false);
        ASSERT_NE(created, nullptr);
        EXPECT_EQ(created->KeyGetCount(), 1);
        EXPECT_EQ(created->GetDefaultValue(), 7.0f);
        KFCurveObjectDelete(created);
    });
    // Default only: keys of the target are dropped and none read.
    KFCurve target;
    target.KeySet(0, KTime(5), 9.0f);
    target.KeySet(1, KTime(6), 9.0f);
    // Default-only with an existing target: its two keys are dropped, nothing is read from the
    // file, and the same pointer comes back.
    InCurveBlock(bytes, [&](KDuz& duz) { EXPECT_EQ(KFCurveDuzRetrieve(duz, &target, true, false), &target); });
    EXPECT_EQ(target.KeyGetCount(), 0);
    EXPECT_EQ(target.GetDefaultValue(), 7.0f);
    // No "Default" field: nothing is read.
    const Bytes empty = CurveFile(GetParam(), [](KDuz& duz) { duz.FieldWriteNamedString("Other", "x"); });
    InCurveBlock(empty, [](KDuz& duz) { EXPECT_EQ(KFCurveDuzRetrieve(duz, false, false), nullptr); });
}

// Counts calls made to CountCall; it is reset before the load.
int gCallbackCalls = 0;
void CountCall(KFCurve*, KFCurveChange*, void*) { ++gCallbackCalls; }

TEST_P(CurveStorage, LoadingItselfReportsNothing)
{
    KFCurve written;
    FillEveryKind(written);
    KFCurve read;
    read.KeySet(0, KTime(3), 1.0f);
    read.CallbackRegister(CountCall, nullptr);
    gCallbackCalls = 0;
    // The target already holds one key, so loading has old keys to drop.
    LoadCurve(StoreCurve(GetParam(), written), read);
    // Dropping the old keys is reported; the keys loaded are not.
    EXPECT_EQ(gCallbackCalls, 1);
    // After loading, the callback is still registered and fires for later edits.
    read.SetDefaultValue(1.0f);
    EXPECT_EQ(gCallbackCalls, 2);
}

// ---------------------------------------------------------------- malformed

void WriteKeyFields(KDuz& duz, int version, int count, const std::function<void(KDuz&)>& keys)
{
    // Default 0.5 comes first. A version of 0 omits KeyVer, which OldBezierFormsBecomeSlopes uses.
    // A null `keys` writes KeyCount with no Key field at all.
    duz.FieldWriteBegin("Default");
    duz.FieldWriteDouble(0.5);
    duz.FieldWriteEnd();
    if (version != 0) {
        duz.FieldWriteBegin("KeyVer");
        duz.FieldWriteInt(version);
        duz.FieldWriteEnd();
    }
    duz.FieldWriteBegin("KeyCount");
    duz.FieldWriteInt(count);
    duz.FieldWriteEnd();
    if (keys) {
        duz.FieldWriteBegin("Key");
        keys(duz);
        duz.FieldWriteEnd();
    }
}

void LinearKey(KDuz& duz, std::int64_t ticks, double value)
{
    // A linear key takes three values: time, value and the letter 'L'.
    duz.FieldWriteTime(KTime(ticks));
    duz.FieldWriteDouble(value);
    duz.FieldWriteChar('L');
}

TEST_P(CurveStorage, EachKeyVersionReadsItsOwnGrammar)
{
    // The same four keys in the letter grammar of each version: constant-mode
    // letters from 4004, weight parts from 4002, clamp letters from 4005, and
    // the extra auto value of 4000.
    for (int version = 4000; version <= 4005; ++version) {
        SCOPED_TRACE(version);
        // The loop covers each version from 4000 to 4005.
        KFCurve read;
        const Bytes bytes = CurveFile(GetParam(), [&](KDuz& duz) {
            WriteKeyFields(duz, version, 4, [&](KDuz& d) {
                d.FieldWriteTime(KTime(0));
                d.FieldWriteDouble(1.0);
                d.FieldWriteChar('C');
                if (version >= 4004) d.FieldWriteChar('n');
                d.FieldWriteTime(KTime(kSecond));
                d.FieldWriteDouble(2.0);
                d.FieldWriteChar('U');
                d.FieldWriteChar('a');
                if (version == 4000) d.FieldWriteDouble(7.0);
                if (version >= 4005) d.FieldWriteChar('c');
                d.FieldWriteTime(KTime(2 * kSecond));
                d.FieldWriteDouble(3.0);
                d.FieldWriteChar('U');
                d.FieldWriteChar('s');
                d.FieldWriteDouble(0.5);
                d.FieldWriteDouble(-0.5);
                if (version >= 4002) {
                    d.FieldWriteChar('r');
                    d.FieldWriteDouble(0.25);
                }
                LinearKey(d, 3 * kSecond, 4.0);
            });
        });
        EXPECT_EQ(LoadCurve(bytes, read), -1);
        ASSERT_EQ(read.KeyGetCount(), 4);
        // Expected results: only 4004 and later keep constant-next, only 4005 keeps the clamp, the
        // extra auto value (7) lands in slot 1 only at 4000, and the right weight appears from
        // 4002.
        EXPECT_EQ(read.KeyGetConstantMode(0), version >= 4004 ? kFCurveConstantNext : 0u);
        EXPECT_EQ(read.KeyGetTangentMode(1, true), version >= 4005 ? kFCurveTangentAuto | kFCurveTangentClamp
                                                                   : kFCurveTangentAuto);
        EXPECT_EQ(read.KeyGetDataFloat(1, 1), version == 4000 ? 7.0f : 0.0f);
        EXPECT_EQ(read.KeyGetTangentMode(2), kFCurveTangentUser);
        EXPECT_EQ(read.KeyGetDataFloat(2, 0), 0.5f);
        EXPECT_EQ(read.KeyGetWeightMode(2), version >= 4002 ? kFCurveWeightedRight : 0u);
        EXPECT_EQ(read.KeyGetInterpolation(3), kFCurveInterpolationLinear);
        EXPECT_EQ(read.KeyGetValue(3), 4.0f);
    }
}

TEST_P(CurveStorage, MalformedKeyFields)
{
    // `keysLoaded` is how many keys must survive, and `corrupted` whether the file error must be
    // kErrorCorrupted instead of -1.
    struct Case {
        const char* name;
        int count;
        std::function<void(KDuz&)> keys;
        int keysLoaded;
        bool corrupted;
    };
    const auto twoKeys = [](KDuz& duz) {
        LinearKey(duz, 0, 1.0);
        LinearKey(duz, kSecond, 2.0);
    };
    const std::vector<Case> cases = {
        {"count far beyond the values", 1 << 30, twoKeys, 2, true},
        {"largest count", 0x7FFFFFFF, twoKeys, 2, true},
        {"negative count", -5, twoKeys, 0, true},
        {"count without a Key field", 3, nullptr, 0, true},
        {"truncated last key", 3,
         [&](KDuz& duz) {
             twoKeys(duz);
             duz.FieldWriteTime(KTime(2 * kSecond));
             duz.FieldWriteDouble(3.0);
             duz.FieldWriteChar('U');
             duz.FieldWriteChar('s');
             duz.FieldWriteDouble(1.0);
         },
         2, true},
        {"time not after the previous", 3,
         [&](KDuz& duz) {
             // A third key at the same time as the second is dropped without an error.
             twoKeys(duz);
             LinearKey(duz, kSecond, 5.0);
         },
         2, false},
        {"unknown letters", 4,
         [&](KDuz& duz) {
             // Keys with letter 'X' and with 'U' followed by '?' are dropped; the two linear keys
             // load and the file is not marked corrupted.
             LinearKey(duz, 0, 1.0);
             duz.FieldWriteTime(KTime(kSecond));
             duz.FieldWriteDouble(2.0);
             duz.FieldWriteChar('X');
             duz.FieldWriteTime(KTime(2 * kSecond));
             duz.FieldWriteDouble(2.0);
             duz.FieldWriteChar('U');
             duz.FieldWriteChar('?');
             LinearKey(duz, 3 * kSecond, 4.0);
         },
         2, false},
        {"smaller count reads the first keys", 1, twoKeys, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KFCurve read;
        const Bytes bytes = CurveFile(GetParam(), [&](KDuz& duz) { WriteKeyFields(duz, 4005, c.count, c.keys); });
        const int error = LoadCurve(bytes, read);
        EXPECT_EQ(error, c.corrupted ? KDuz::kErrorCorrupted : -1);
        EXPECT_EQ(read.KeyGetCount(), c.keysLoaded);
        // A huge count must not reserve capacity for itself; capacity must stay within a fixed
        // bound.
        EXPECT_LE(read.KeyGetCapacity(), 1600);
        // Whatever survives must have strictly increasing times.
        for (int i = 1; i < read.KeyGetCount(); ++i) EXPECT_GT(read.KeyRecord(i).mTime, read.KeyRecord(i - 1).mTime);
    }
}

TEST_P(CurveStorage, AbsurdKeyVersionsStillLoadSafely)
{
    // Versions the reader has no grammar for, including negatives and INT_MAX; nothing is checked
    // for errors, only that a key loads and its data is finite.
    for (int version : {-7, 1, 3999, 4001, 4003, 99999, 0x7FFFFFFF}) {
        SCOPED_TRACE(version);
        KFCurve read;
        const Bytes bytes = CurveFile(GetParam(), [&](KDuz& duz) {
            WriteKeyFields(duz, version, 3, [](KDuz& d) {
                LinearKey(d, 0, 1.0);
                d.FieldWriteTime(KTime(kSecond));
                d.FieldWriteDouble(2.0);
                d.FieldWriteChar('U');
                // An auto key followed by a constant-mode letter, a combination whose meaning
                // depends on the version.
                d.FieldWriteChar('a');
                d.FieldWriteChar('n');
                LinearKey(d, 2 * kSecond, 3.0);
            });
        });
        LoadCurve(bytes, read);
        EXPECT_GE(read.KeyGetCount(), 1);
        for (int i = 0; i < read.KeyGetCount(); ++i) {
            EXPECT_TRUE(std::isfinite(read.KeyRecord(i).mData[0]));
            EXPECT_TRUE(std::isfinite(read.KeyRecord(i).mData[1]));
        }
    }
}

TEST(CurveStorageBinary, JunkValuesBetweenKeysAreSkipped)
{
    // After a bad key the reader looks for the next value of the type the
    // first time had, so one broken key costs only itself.
    KFCurve read;
    const Bytes bytes = CurveFile(true, [](KDuz& duz) {
        WriteKeyFields(duz, 4005, 3, [](KDuz& d) {
            LinearKey(d, 0, 1.0);
            d.FieldWriteTime(KTime(kSecond));
            // An int where the key's value belongs, then a stray 'L' and a string; the key at one
            // second is lost and reading picks up at the next time value.
            d.FieldWriteInt(12);  // a value where the key's value belongs
            d.FieldWriteChar('L');
            d.FieldWriteString("junk");
            LinearKey(d, 2 * kSecond, 3.0);
        });
    });
    EXPECT_EQ(LoadCurve(bytes, read), -1);
    ASSERT_EQ(read.KeyGetCount(), 2);
    // Key 1 is the key written third.
    EXPECT_EQ(read.KeyGetValue(1), 3.0f);
}

TEST(CurveStorageBinary, ManyBadKeysAreDroppedInLinearTime)
{
    // Every other key repeats the previous time: half the keys are bad.
    constexpr int kCount = 200000;
    KFCurve read;
    const Bytes bytes = CurveFile(true, [](KDuz& duz) {
        WriteKeyFields(duz, 4005, kCount, [](KDuz& d) {
            // Keys i and i+1 share the time (i / 2) * 1000 and take value i, so each odd key
            // repeats the time before it and only even keys survive; key 1 therefore has value 2.
            for (int i = 0; i < kCount; ++i) LinearKey(d, (i / 2) * 1000, i);
        });
    });
    EXPECT_EQ(LoadCurve(bytes, read), -1);
    ASSERT_EQ(read.KeyGetCount(), kCount / 2);
    EXPECT_EQ(read.KeyGetValue(1), 2.0f);
    // The last survivor is key 199998, at (kCount / 2 - 1) * 1000 ticks.
    EXPECT_EQ(read.KeyRecord(kCount / 2 - 1).mTime, (kCount / 2 - 1) * 1000);
}

TEST(CurveStorageBinary, CubicKeyWithoutTangentLetterIsAuto)
{
    KFCurve read;
    const Bytes bytes = CurveFile(true, [](KDuz& duz) {
        WriteKeyFields(duz, 4005, 2, [](KDuz& d) {
            d.FieldWriteTime(KTime(0));
            d.FieldWriteDouble(1.0);
            // A 'U' followed directly by the next key's time has no tangent letter and must load
            // as a plain auto key.
            d.FieldWriteChar('U');
            LinearKey(d, kSecond, 2.0);
        });
    });
    EXPECT_EQ(LoadCurve(bytes, read), -1);
    ASSERT_EQ(read.KeyGetCount(), 2);
    EXPECT_EQ(read.KeyGetTangentMode(0, true), kFCurveTangentAuto);
    EXPECT_EQ(read.KeyGetInterpolation(1), kFCurveInterpolationLinear);
}

TEST_P(CurveStorage, ExtrapolationBlockWithoutTypeGivesModeZero)
{
    KFCurve read;
    const Bytes bytes = CurveFile(GetParam(), [](KDuz& duz) {
        WriteKeyFields(duz, 4005, 1, [](KDuz& d) { LinearKey(d, 0, 1.0); });
        // A pre-extrapolation block that holds a count but no "Type" field.
        duz.FieldWriteBegin("Pre-Extrapolation");
        duz.FieldWriteBlockBegin();
        duz.FieldWriteBegin("Repetition");
        duz.FieldWriteInt(4);
        duz.FieldWriteEnd();
        duz.FieldWriteBlockEnd();
        duz.FieldWriteEnd();
    });
    EXPECT_EQ(LoadCurve(bytes, read), -1);
    // The missing type reads as 0 while the count 4 is kept, and the absent post block leaves the
    // post end constant.
    EXPECT_EQ(read.GetPreExtrapolation(), 0);
    EXPECT_EQ(read.GetPreExtrapolationCount(), 4);
    EXPECT_EQ(read.GetPostExtrapolation(), kFCurveExtrapolationConstant);
}

// ---------------------------------------------------------- old key forms

TEST_P(CurveStorage, OldFormsConvertToCurrentModes)
{
    // Version 3000: a TCB key, a user key after it, two auto keys, a key after
    // a constant one.
    KFCurve read;
    const Bytes bytes = CurveFile(
        GetParam(),
        [](KDuz& duz) {
            // Version 3000 is passed both as KeyVer and as the file version.
            WriteKeyFields(duz, 3000, 5, [](KDuz& d) {
                d.FieldWriteTime(KTime(0));
                d.FieldWriteDouble(0.0);
                // The old TCB form takes three values after 'T'.
                d.FieldWriteChar('T');
                d.FieldWriteDouble(0.0);
                d.FieldWriteDouble(0.0);
                d.FieldWriteDouble(0.0);
                d.FieldWriteTime(KTime(kSecond));
                d.FieldWriteDouble(1.0);
                d.FieldWriteChar('U');
                d.FieldWriteChar('s');
                d.FieldWriteDouble(2.0);
                d.FieldWriteDouble(2.0);
                d.FieldWriteTime(KTime(2 * kSecond));
                d.FieldWriteDouble(3.0);
                d.FieldWriteChar('U');
                d.FieldWriteChar('a');
                d.FieldWriteTime(KTime(3 * kSecond));
                d.FieldWriteDouble(2.0);
                d.FieldWriteChar('C');
                d.FieldWriteTime(KTime(4 * kSecond));
                d.FieldWriteDouble(5.0);
                d.FieldWriteChar('U');
                d.FieldWriteChar('a');
            });
        },
        3000);
    EXPECT_EQ(LoadCurve(bytes, read), -1);
    ASSERT_EQ(read.KeyGetCount(), 5);
    EXPECT_EQ(read.KeyGetTangentMode(0), kFCurveTangentTCB);
    EXPECT_EQ(read.KeyGetTangentMode(1), kFCurveTangentUserBreak);  // user after TCB
    EXPECT_EQ(read.KeyGetTangentMode(2), kFCurveTangentUser);       // auto after user
    // The old auto key cleared the user key's next-left slope before it.
    EXPECT_EQ(read.KeyGetDataFloat(2, 0), 0.0f);
    EXPECT_EQ(read.KeyGetInterpolation(3), kFCurveInterpolationConstant);
    // The last key, following a constant key, must load as a user key with a zero slot 0.
    EXPECT_EQ(read.KeyGetTangentMode(4), kFCurveTangentUser);  // last key, after a constant
    EXPECT_EQ(read.KeyGetDataFloat(4, 0), 0.0f);
    // Whatever the old forms convert to, no key may hold a non-finite value.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(std::isfinite(read.KeyGetDataFloat(i, 0)));
        EXPECT_TRUE(std::isfinite(read.KeyGetDataFloat(i, 1)));
    }
}

TEST_P(CurveStorage, OldBezierFormsBecomeSlopes)
{
    // "B" keys hold control values; the pair at one time must not divide by a
    // zero span into the good key before it.
    struct Case {
        // A second time of zero puts both keys at the same time, so the second is dropped and only
        // one key is expected.
        std::int64_t secondTime;
        int keys;
    };
    for (const Case& c : {Case{kSecond, 2}, Case{0, 1}}) {
        SCOPED_TRACE(c.secondTime);
        KFCurve read;
        const Bytes bytes = CurveFile(GetParam(), [&](KDuz& duz) {
            // Version 0 omits KeyVer, so the 'B' keys are read in their old form.
            WriteKeyFields(duz, 0, 2, [&](KDuz& d) {
                d.FieldWriteTime(KTime(0));
                d.FieldWriteDouble(0.0);
                d.FieldWriteChar('B');
                d.FieldWriteChar('b');
                d.FieldWriteDouble(0.0);
                d.FieldWriteDouble(1.0);  // right control value of key 0
                d.FieldWriteTime(KTime(c.secondTime));
                d.FieldWriteDouble(3.0);
                d.FieldWriteChar('B');
                d.FieldWriteChar('b');
                d.FieldWriteDouble(2.0);  // left control value of key 1
                d.FieldWriteDouble(0.0);
            });
        });
        LoadCurve(bytes, read);
        ASSERT_EQ(read.KeyGetCount(), c.keys);
        // (1 - 0) x 3 / 1 s as the right slope of key 0; (2 - 3) x -3 / 1 s left of key 1.
        if (c.keys == 2) {
            EXPECT_FLOAT_EQ(read.KeyGetDataFloat(0, 0), 3.0f);
            EXPECT_FLOAT_EQ(read.KeyGetDataFloat(0, 1), 3.0f);
        }
        for (int i = 0; i < read.KeyGetCount(); ++i) EXPECT_TRUE(std::isfinite(read.KeyGetDataFloat(i, 0)));
    }
}

// The ASCII text is written by hand, so the reader is checked against a layout the writer did not
// produce.
TEST(CurveStorageAscii, HandWrittenCurrentForm)
{
    const Bytes bytes = curvetest::AsciiFile(
        "Curve:  {\n"
        "    Default: 1.5\n"
        "    KeyVer: 4005\n"
        "    KeyCount: 3\n"
        "    Key: 0,1,C,n,46186158000,2,U,q,1,2,r,0.5,n,92372316000,3,U,t,0.1,0.2,0.3\n"
        "    Color: 1,0,0\n"
        "}\n");
    KFCurve read;
    EXPECT_EQ(LoadCurve(bytes, read), -1);
    ASSERT_EQ(read.KeyGetCount(), 3);
    EXPECT_EQ(read.KeyGetConstantMode(0), kFCurveConstantNext);
    // 'q' must read as a broken auto key, with clamp bits taken into account.
    EXPECT_EQ(read.KeyGetTangentMode(1, true), kFCurveTangentAutoBreak);
    EXPECT_EQ(read.KeyGetWeightMode(1), kFCurveWeightedRight);
    EXPECT_NEAR(read.KeyGetDataDouble(1, kFCurveDataWeightRight), 0.5, 1e-4);
    EXPECT_EQ(read.KeyGetTangentMode(2), kFCurveTangentTCB);
    // The third value after 't' lands in data slot 2.
    EXPECT_FLOAT_EQ(read.KeyGetDataFloat(2, 2), 0.3f);
    EXPECT_EQ(read.GetColor()[1], 0.0f);
}

}  // namespace
