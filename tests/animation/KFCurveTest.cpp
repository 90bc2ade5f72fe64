// Key storage, key setters, removal and change notification of KFCurve.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "KFCurveTestUtil.h"
#include "platform/ObjectPool.h"
#include "sdk/base/KMemory.h"

namespace duzsdk {
namespace {

using test::ChangeLog;
using test::Fill;
using test::Sec;

TEST(KFCurveTest, NewCurveIsEmptyWithDefaults)
{
    // A new curve has no keys, a default of 0, extrapolation 1 on both sides and a colour whose
    // first part is 1.
    KFCurve curve;
    EXPECT_EQ(curve.KeyGetCount(), 0);
    EXPECT_EQ(curve.GetDefaultValue(), 0.0f);
    EXPECT_EQ(curve.GetPreExtrapolation(), 1);
    EXPECT_EQ(curve.GetPostExtrapolation(), 1);
    EXPECT_EQ(curve.GetColor()[0], 1.0f);
    // On an empty curve KeyRemove fails and KeyFind gives -1.
    EXPECT_FALSE(curve.KeyRemove(0));
    EXPECT_EQ(curve.KeyFind(Sec(1)), -1.0);
    curve.SetDefaultValue(4.5f);
    // A curve without keys gives its default at any time.
    EXPECT_EQ(curve.Evaluate(Sec(3)), 4.5f);
}

TEST(KFCurveTest, ReserveSizesTheBlockTableInStepsOf1600Keys)
{
    KFCurve curve;
    // Capacity grows in whole steps of 1600 keys: 1 key needs 1600, and 1601 keys need 3200. A
    // negative count is refused.
    ASSERT_TRUE(curve.ReserveKeys(1));
    EXPECT_EQ(curve.KeyGetCapacity(), 1600);
    ASSERT_TRUE(curve.ReserveKeys(1601));
    EXPECT_EQ(curve.KeyGetCapacity(), 3200);
    EXPECT_FALSE(curve.ReserveKeys(-1));
}

TEST(KFCurveTest, KeysSpanningBlocksKeepTheirOrderThroughInsertAndRemove)
{
    KFCurve curve;
    // The curve gets 60 keys at 1..60 s, with values 1..60.
    for (int i = 0; i < 60; ++i) curve.KeyAppendFast(Sec(i + 1), static_cast<float>(i + 1));
    // Insert before key 24: key 24 moves into slot 0 of block 1.
    KFCurveKey key = curve.KeyGet(0);
    const int index = curve.KeyAdd(Sec(24.5), key);
    EXPECT_EQ(index, 24);
    ASSERT_EQ(curve.KeyGetCount(), 61);
    for (int i = 0; i < 61; ++i) {
        // Keys before 24 are unchanged (time i + 1). Index 24 is the new 24.5 s key, and each
        // later key sat one place lower before, so its time is i.
        const double expected = i < 24 ? i + 1 : (i == 24 ? 24.5 : i);
        EXPECT_EQ(curve.KeyGetTime(i), Sec(expected)) << i;
    }
    // Index 25 holds the old key 24, whose value is 25.
    EXPECT_EQ(curve.KeyGetValue(25), 25.0f);
    ASSERT_TRUE(curve.KeyRemove(24));
    for (int i = 0; i < 60; ++i) EXPECT_EQ(curve.KeyGetValue(i), static_cast<float>(i + 1)) << i;
    // A run across two block boundaries.
    ASSERT_TRUE(curve.KeyRemove(10, 54));
    ASSERT_EQ(curve.KeyGetCount(), 15);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(curve.KeyGetValue(i), static_cast<float>(i + 1));
    for (int i = 10; i < 15; ++i) EXPECT_EQ(curve.KeyGetValue(i), static_cast<float>(i + 46));
}

TEST(KFCurveTest, RemovingARunReleasesWholeBlocks)
{
    const std::int64_t before = KFCurveGetMemoryUsage();
    {
        KFCurve curve;
        for (int i = 0; i < 100; ++i) curve.KeyAppendFast(Sec(i), 0.0f);
        const std::int64_t full = KFCurveGetMemoryUsage();
        // Holding 100 keys costs four key blocks plus 64 pointer slots.
        EXPECT_EQ(full - before, 4 * KFCurve::kBlockBytes + 64 * static_cast<std::int64_t>(sizeof(void*)));
        curve.KeyRemove(10, 99);
        // Keeping 10 keys frees three whole blocks, while the pointer table stays.
        EXPECT_EQ(full - KFCurveGetMemoryUsage(), 3 * KFCurve::kBlockBytes);
    }
    // When the curve goes out of scope, all of its memory is returned.
    EXPECT_EQ(KFCurveGetMemoryUsage(), before);
}

TEST(KFCurveTest, RemoveRejectsBadRuns)
{
    KFCurve curve;
    Fill(curve, {{0, 1}, {1, 2}, {2, 3}});
    // The rejected cases are a negative index, an index equal to the count, a run ending past the
    // last key, a reversed run and a negative start. None of them removes anything.
    EXPECT_FALSE(curve.KeyRemove(-1));
    EXPECT_FALSE(curve.KeyRemove(3));
    EXPECT_FALSE(curve.KeyRemove(0, 3));
    EXPECT_FALSE(curve.KeyRemove(2, 1));
    EXPECT_FALSE(curve.KeyRemove(-1, 1));
    EXPECT_EQ(curve.KeyGetCount(), 3);
}

TEST(KFCurveTest, RemovingTheLastKeysLeavesTheirValueAsDefault)
{
    KFCurve single;
    Fill(single, {{1, 7.0f}});
    // Removing the only key makes its value 7 the default, and removing a whole run makes the
    // first key's value the default.
    ASSERT_TRUE(single.KeyRemove(0));
    EXPECT_EQ(single.KeyGetCount(), 0);
    EXPECT_EQ(single.GetDefaultValue(), 7.0f);

    KFCurve several;
    Fill(several, {{0, 3.0f}, {1, 4.0f}, {2, 5.0f}});
    ASSERT_TRUE(several.KeyRemove(0, 2));
    EXPECT_EQ(several.KeyGetCount(), 0);
    EXPECT_EQ(several.GetDefaultValue(), 3.0f);
}

TEST(KFCurveTest, RemoveBetweenKeepsKeysOnTheBounds)
{
    KFCurve curve;
    Fill(curve, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}});
    // Both bounds are excluded, so only the key at 2 s goes and the count drops from 5 to 4.
    curve.KeyRemoveBetween(Sec(1), Sec(3));
    ASSERT_EQ(curve.KeyGetCount(), 4);
    EXPECT_EQ(curve.KeyGetTime(1), Sec(1));
    EXPECT_EQ(curve.KeyGetTime(2), Sec(3));
    // From 0.5 s to 10 s, the keys at 1, 3 and 4 s go, leaving only the key at 0 s.
    curve.KeyRemoveBetween(Sec(0.5), Sec(10));
    ASSERT_EQ(curve.KeyGetCount(), 1);
    EXPECT_EQ(curve.KeyGetValue(0), 0.0f);
}

TEST(KFCurveTest, KeyAddAtAnExistingTimeReplacesThatKey)
{
    KFCurve curve;
    Fill(curve, {{0, 0}, {1, 1}, {2, 2}});
    KFCurveKey key;
    key.Set(0, 9.0f, kFCurveInterpolationLinear, 0);
    // Adding at 1 s, where a key already exists, replaces that key in place, so the count stays 3.
    EXPECT_EQ(curve.KeyAdd(Sec(1), key), 1);
    EXPECT_EQ(curve.KeyGetCount(), 3);
    EXPECT_EQ(curve.KeyGetValue(1), 9.0f);
    EXPECT_EQ(curve.KeyGetInterpolation(1), kFCurveInterpolationLinear);
    // Before the first and after the last key.
    EXPECT_EQ(curve.KeyAdd(Sec(-1), key), 0);
    EXPECT_EQ(curve.KeyAdd(Sec(5), key), 4);
    EXPECT_EQ(curve.KeyGetCount(), 5);
}

TEST(KFCurveTest, KeyAddWithoutRecordTakesTheCurveValue)
{
    KFCurve curve;
    Fill(curve, {{0, 0, kFCurveInterpolationLinear, 0}, {1, 10, kFCurveInterpolationLinear, 0}});
    // The new key at 0.25 s takes the curve's value there, 2.5 on the linear ramp from 0 to 10,
    // and it becomes cubic with automatic tangents.
    const int index = curve.KeyAdd(Sec(0.25));
    EXPECT_EQ(index, 1);
    EXPECT_FLOAT_EQ(curve.KeyGetValue(1), 2.5f);
    EXPECT_EQ(curve.KeyGetInterpolation(1), kFCurveInterpolationCubic);
    EXPECT_EQ(curve.KeyGetTangentMode(1), kFCurveTangentAuto);
}

TEST(KFCurveTest, WholeKeySetRefusesAGapAndOutOfOrderKeys)
{
    KFCurve curve;
    // KeySet may write an existing index or append at the index equal to the count, but no
    // further.
    EXPECT_FALSE(curve.KeySet(1, Sec(1), 1.0f));  // would leave key 0 undefined
    EXPECT_TRUE(curve.KeySet(0, Sec(1), 1.0f));
    EXPECT_TRUE(curve.KeySet(1, Sec(2), 2.0f));
    EXPECT_EQ(curve.KeyGetCount(), 2);

    KFCurveKey key = curve.KeyGet(0);
    key.mTime = Sec(3).Get();
    // Times must stay strictly increasing. Key 0 at 3 s would come after key 1 at 2 s, and a new
    // key 2 equal to 2 s is not after key 1.
    EXPECT_FALSE(curve.KeySetFromKey(0, key));  // after key 1
    key.mTime = Sec(0.5).Get();
    EXPECT_TRUE(curve.KeySetFromKey(0, key));
    key.mTime = Sec(2).Get();
    EXPECT_FALSE(curve.KeySetFromKey(2, key));  // not after key 1
    key.mTime = Sec(4).Get();
    EXPECT_TRUE(curve.KeySetFromKey(2, key));
    EXPECT_EQ(curve.KeyGetCount(), 3);
}

TEST(KFCurveTest, WeightsAreClampedAndStoredInFixedPoint)
{
    struct Case {
        double stored;
        double readBack;
    };
    // readBack = trunc(clamp(float(w)) * 9999) / 9999
    const Case cases[] = {
        {1.0, 9899 / 9999.0},  // clamped to 0.99
        {0.0, 1 / 9999.0},     // clamped to 0.00010001
        {1.0 / 3.0, 3333 / 9999.0},
        {0.5, 4999 / 9999.0},  // 0.5 * 9999 = 4999.5
    };
    KFCurve curve;
    Fill(curve, {{0, 0}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        curve.KeySetDataDouble(0, kFCurveDataWeightRight, c.stored);
        EXPECT_DOUBLE_EQ(curve.KeyGetDataDouble(0, kFCurveDataWeightRight), c.readBack);
    }
    // Velocities are not clamped, but cannot wrap around the 16-bit range.
    curve.KeySetDataDouble(0, kFCurveDataVelocityRight, 2.5);
    // 2.5 * 9999 = 24997.5, which truncates to 24997. 1000 * 9999 is past 32767, so the stored
    // value stops at 32767.
    EXPECT_DOUBLE_EQ(curve.KeyGetDataDouble(0, kFCurveDataVelocityRight), 24997 / 9999.0);
    curve.KeySetDataDouble(0, kFCurveDataVelocityRight, 1000.0);
    EXPECT_DOUBLE_EQ(curve.KeyGetDataDouble(0, kFCurveDataVelocityRight), 32767 / 9999.0);
}

TEST(KFCurveTest, BecomingCubicResetsWeightsAndVelocities)
{
    KFCurve curve;
    Fill(curve, {{0, 0, kFCurveInterpolationLinear, 0}, {1, 1}});
    curve.KeySetDataDouble(0, kFCurveDataWeightRight, 0.8);
    curve.KeySetWeightMode(0, kFCurveWeightedRight);
    // Going from linear to cubic sets the weight mode to 0 and the weight to 3333/9999, the same
    // value that storing 1/3 gives.
    curve.KeySetInterpolation(0, kFCurveInterpolationCubic);
    EXPECT_EQ(curve.KeyGetWeightMode(0), 0u);
    EXPECT_DOUBLE_EQ(curve.KeyGetDataDouble(0, kFCurveDataWeightRight), 3333 / 9999.0);
    // Cubic to cubic keeps them.
    curve.KeySetDataDouble(0, kFCurveDataWeightRight, 0.8);
    curve.KeySetInterpolation(0, kFCurveInterpolationCubic);
    // Cubic to cubic keeps the 0.8 weight within 1e-4, its fixed-point rounding.
    EXPECT_NEAR(curve.KeyGetDataDouble(0, kFCurveDataWeightRight), 0.8, 1e-4);
}

TEST(KFCurveTest, TCBKeyHoldsBiasInTheWeightStorage)
{
    KFCurve curve;
    // On an empty curve index 0 is an append. Tension, continuity and bias go into data slots 0, 1
    // and 2.
    ASSERT_TRUE(curve.KeySetTCB(0, Sec(0), 1.0f, 0.25f, -0.5f, 0.75f));
    EXPECT_EQ(curve.KeyGetTangentMode(0), kFCurveTangentTCB);
    EXPECT_EQ(curve.KeyGetInterpolation(0), kFCurveInterpolationCubic);
    EXPECT_EQ(curve.KeyGetDataFloat(0, 0), 0.25f);
    EXPECT_EQ(curve.KeyGetDataFloat(0, 1), -0.5f);
    EXPECT_EQ(curve.KeyGetDataFloat(0, 2), 0.75f);
}

TEST(KFCurveTest, MarkingClearsTheCompanionBits)
{
    KFCurveKey key;
    key.mFlags = kFCurveMarkedCompanions | kFCurveInterpolationLinear;
    // Marking replaces the companion bits with kFCurveMarked, while the interpolation bits are
    // kept. Unmarking clears both kinds.
    key.SetMarked(true);
    EXPECT_EQ(key.mFlags, kFCurveMarked | kFCurveInterpolationLinear);
    key.mFlags |= kFCurveMarkedCompanions;
    key.SetMarked(false);
    EXPECT_EQ(key.mFlags, kFCurveInterpolationLinear);
}

TEST(KFCurveTest, KeyMultDerivativeOnlyScalesUserKeys)
{
    KFCurve curve;
    Fill(curve, {{0, 0, kFCurveInterpolationCubic, kFCurveTangentUser, 2, 3},
                 {1, 0, kFCurveInterpolationCubic, kFCurveTangentAuto, 2, 3}});
    // Only the user-tangent key 0 has its slopes negated; the automatic key 1 keeps 2.
    curve.KeyMultDerivative(0, -1.0f);
    curve.KeyMultDerivative(1, -1.0f);
    EXPECT_EQ(curve.KeyGetDataFloat(0, 0), -2.0f);
    EXPECT_EQ(curve.KeyGetDataFloat(0, 1), -3.0f);
    EXPECT_EQ(curve.KeyGetDataFloat(1, 0), 2.0f);
}

TEST(KFCurveTest, OutOfRangeIndicesAreHarmless)
{
    KFCurve curve;
    Fill(curve, {{0, 1}});
    // Setters with an index out of range do nothing. Getters out of range return 0 or KTime(0),
    // and key 0 keeps its value.
    curve.KeySetValue(5, 2.0f);
    curve.KeySetDataDouble(-1, 0, 1.0);
    EXPECT_EQ(curve.KeyGetValue(5), 0.0f);
    EXPECT_EQ(curve.KeyGetTime(-3), KTime(0));
    EXPECT_EQ(curve.KeyGetValue(0), 1.0f);
}

// --- notification -------------------------------------------------------

TEST(KFCurveNotifyTest, EachChangeIsDeliveredAtOnceOutsideAModifyBlock)
{
    ChangeLog log;
    KFCurve curve;
    log.Attach(curve);
    curve.SetDefaultValue(2.0f);
    Fill(curve, {{0, 1}});
    curve.KeySetValue(0, 3.0f);
    // An append reports the old count and then the index: two deliveries.
    ASSERT_EQ(log.deliveries.size(), 4u);
    EXPECT_EQ(log.deliveries[0].mFlags, 0x0001);
    // A change to the curve itself carries no key index, so it reports -1.
    EXPECT_EQ(log.deliveries[0].mFirstIndex, -1);
    EXPECT_EQ(log.deliveries[1].mFlags, 0x0810);
    EXPECT_EQ(log.deliveries[2].mFlags, 0x0810);
    EXPECT_EQ(log.deliveries[3].mFlags, 0x2010);
    EXPECT_EQ(log.deliveries[3].mFirstIndex, 0);
    EXPECT_EQ(log.deliveries[3].mCount, 1);
}

TEST(KFCurveNotifyTest, NestedModifyBlocksDeliverOnceAtTheOuterEnd)
{
    ChangeLog log;
    KFCurve curve;
    Fill(curve, {{0, 0}, {1, 1}, {2, 2}, {3, 3}});
    log.Attach(curve);
    curve.BeginKeyModify();
    curve.BeginKeyModify();
    curve.KeySetValue(2, 5.0f);
    // Closing the inner block returns -1 and delivers nothing. Only closing the outer block, which
    // returns 0, delivers.
    EXPECT_EQ(curve.EndKeyModify(), -1);
    curve.KeySetTime(1, Sec(1.5));
    curve.KeySetTangentMode(3, kFCurveTangentUser);
    EXPECT_TRUE(log.deliveries.empty());
    EXPECT_EQ(curve.EndKeyModify(), 0);
    ASSERT_EQ(log.deliveries.size(), 1u);
    // The three edits are merged into one record: their flags are combined and the index range
    // runs from 1 to 3 across three keys.
    EXPECT_EQ(log.deliveries[0].mFlags, 0x2010 | 0x4010 | 0x8010);
    EXPECT_EQ(log.deliveries[0].mFirstIndex, 1);
    EXPECT_EQ(log.deliveries[0].mLastIndex, 3);
    EXPECT_EQ(log.deliveries[0].mCount, 3);
}

TEST(KFCurveNotifyTest, ClearOfAnEmptyCurveReportsOneRemovalRecord)
{
    ChangeLog log;
    KFCurve curve;
    log.Attach(curve);
    // Even with no keys to clear, one removal record is delivered.
    curve.KeyClear();
    ASSERT_EQ(log.deliveries.size(), 1u);
    EXPECT_EQ(log.deliveries[0].mFlags, 0x1010);
    EXPECT_EQ(log.deliveries[0].mFirstIndex, 0);
    EXPECT_EQ(log.deliveries[0].mLastIndex, 0);
    EXPECT_EQ(log.deliveries[0].mCount, 2);
}

TEST(KFCurveNotifyTest, UnregisterRemovesOnlyTheLastMatchingPair)
{
    ChangeLog a, b;
    KFCurve curve;
    a.Attach(curve);
    b.Attach(curve);
    // The attachments are a, then b, then a again, so a holds two registrations.
    a.Attach(curve);
    int unknown = 0;
    // Unregistering an unknown data pointer removes nothing: a still receives two deliveries per
    // change and b one.
    curve.CallbackUnregister(&ChangeLog::Callback, &unknown);
    curve.SetDefaultValue(1.0f);
    EXPECT_EQ(a.deliveries.size(), 2u);
    EXPECT_EQ(b.deliveries.size(), 1u);
    // Only one of a's two registrations goes, so a receives one delivery from the next change and
    // b still gets its own.
    curve.CallbackUnregister(&ChangeLog::Callback, &a);
    curve.SetDefaultValue(2.0f);
    EXPECT_EQ(a.deliveries.size(), 3u);
    EXPECT_EQ(b.deliveries.size(), 2u);
}

TEST(KFCurveNotifyTest, DisabledNotificationRecordsNothing)
{
    ChangeLog log;
    KFCurve curve;
    log.Attach(curve);
    // A change made while notification is off is never delivered, not even after notification is
    // switched back on.
    curve.SetNotificationEnabled(false);
    curve.SetDefaultValue(1.0f);
    curve.SetNotificationEnabled(true);
    // With immediate delivery off, the change is held back, and it arrives, as one record, when
    // immediate delivery is switched on again.
    curve.SetDeliverNow(false);
    curve.SetDefaultValue(2.0f);
    EXPECT_TRUE(log.deliveries.empty());
    curve.SetDeliverNow(true);
    ASSERT_EQ(log.deliveries.size(), 1u);
    EXPECT_EQ(log.deliveries[0].mCount, 1);
}

TEST(KFCurveNotifyTest, DestructionReportsRemovalThenDestroyed)
{
    ChangeLog log;
    {
        auto* curve = KFCurveCreate();
        Fill(*curve, {{0, 1}, {1, 2}});
        log.Attach(*curve);
        // Deleting the curve first reports the removal of its two keys, then a destruction record.
        KFCurveObjectDelete(curve);
    }
    ASSERT_EQ(log.deliveries.size(), 2u);
    EXPECT_EQ(log.deliveries[0].mFlags, 0x1010);
    EXPECT_EQ(log.deliveries[0].mLastIndex, 2);
    EXPECT_EQ(log.deliveries[1].mFlags, 0x0200);
    // Deleting a null curve does nothing.
    KFCurveObjectDelete(static_cast<KFCurve*>(nullptr));
}

// --- scale, copy, clone -----------------------------------------------------

TEST(KFCurveCopyTest, ScaleValuesOfAKeylessCurveScalesTheDefaultOnly)
{
    KFCurve curve;
    curve.SetDefaultValue(3.0f);
    // With true only marked keys are scaled, so a keyless curve keeps its default of 3. With false
    // the default is scaled as well, from 3 to 6.
    curve.ScaleValues(true, 2.0f);
    EXPECT_EQ(curve.GetDefaultValue(), 3.0f);
    curve.ScaleValues(false, 2.0f);
    EXPECT_EQ(curve.GetDefaultValue(), 6.0f);
}

TEST(KFCurveCopyTest, ScaleValuesMarkedOnly)
{
    KFCurve curve;
    Fill(curve, {{0, 1, kFCurveInterpolationCubic, kFCurveTangentUser, 1, 1}, {1, 2}});
    curve.KeySetMarked(0, true);
    // The marked key's value and slope both become 10. The unmarked key and the default stay as
    // they were.
    curve.ScaleValues(true, 10.0f);
    EXPECT_EQ(curve.KeyGetValue(0), 10.0f);
    EXPECT_EQ(curve.KeyGetDataFloat(0, 0), 10.0f);
    EXPECT_EQ(curve.KeyGetValue(1), 2.0f);
    EXPECT_EQ(curve.GetDefaultValue(), 0.0f);
}

TEST(KFCurveCopyTest, CopyWithKeysReportsOneDelivery)
{
    KFCurve source;
    for (int i = 0; i < 30; ++i) source.KeyAppendFast(Sec(i), static_cast<float>(i));
    source.SetDefaultValue(5.0f);
    const float color[3] = {0.1f, 0.2f, 0.3f};
    source.SetColor(color);
    source.SetPostExtrapolation(kFCurveExtrapolationRepetition);
    source.SetPostExtrapolationCount(-1);

    ChangeLog log;
    KFCurve target;
    for (int i = 0; i < 5; ++i) target.KeyAppendFast(Sec(i), 100.0f);
    log.Attach(target);
    // The whole copy arrives as one record, whose count of 5 matches the keys the target held
    // before.
    target.CopyFrom(source, true);

    ASSERT_EQ(log.deliveries.size(), 1u);
    EXPECT_EQ(log.deliveries[0].mFlags, 0x1010 | 0x0810 | 0x8010);
    EXPECT_EQ(log.deliveries[0].mFirstIndex, -1);  // the curve-level report comes last
    EXPECT_EQ(log.deliveries[0].mLastIndex, 29);
    EXPECT_EQ(log.deliveries[0].mCount, 5);
    // Keys, default, colour, extrapolation type and count are all taken from the source.
    ASSERT_EQ(target.KeyGetCount(), 30);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(target.KeyGetValue(i), static_cast<float>(i));
    EXPECT_EQ(target.GetDefaultValue(), 5.0f);
    EXPECT_EQ(target.GetColor()[2], 0.3f);
    EXPECT_EQ(target.GetPostExtrapolation(), kFCurveExtrapolationRepetition);
    EXPECT_EQ(target.GetPostExtrapolationCount(), -1);
}

TEST(KFCurveCopyTest, CopyWithoutKeysClearsAndTakesTheDefault)
{
    KFCurve source, target;
    source.SetDefaultValue(2.0f);
    Fill(source, {{0, 1}});
    Fill(target, {{0, 1}, {1, 2}});
    // Copying without keys clears the target's own keys and takes the source's default.
    target.CopyFrom(source, false);
    EXPECT_EQ(target.KeyGetCount(), 0);
    EXPECT_EQ(target.GetDefaultValue(), 2.0f);
}

TEST(KFCurveCopyTest, CloneOverTheWholeTimeLineCopiesKeysOtherwiseOnlyTheDefault)
{
    KFCurve curve;
    curve.SetDefaultValue(4.0f);
    Fill(curve, {{0, 1}, {1, 3}});
    // Clone with no arguments copies the keys, so the clone evaluates like the original.
    KFCurve* full = curve.Clone();
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->KeyGetCount(), 2);
    EXPECT_EQ(full->Evaluate(Sec(0.5)), curve.Evaluate(Sec(0.5)));
    // A bounded clone gets no keys, even over a range that holds both of them; only the default
    // carries over.
    KFCurve* bounded = curve.Clone(Sec(0), Sec(1));
    EXPECT_EQ(bounded->KeyGetCount(), 0);
    EXPECT_EQ(bounded->GetDefaultValue(), 4.0f);
    KFCurveObjectDelete(full);
    KFCurveObjectDelete(bounded);
}

TEST(KFCurveTest, FailedAllocationLeavesTheCurveUnchanged)
{
    KFCurve curve;
    Fill(curve, {{0, 1}});
    const int capacity = curve.KeyGetCapacity();
    KMemHooks hooks = KMemGetHooks();
    KMemHooks failing = hooks;
    // A captureless lambda stands in for calloc and returns nullptr, failing every call.
    failing.calloc = [](size_t, size_t) -> void* { return nullptr; };
    KMemSetHooks(failing);
    const bool reserved = curve.ReserveKeys(5000);
    // The hooks are restored straight after the call, so the checks below run with normal
    // allocation.
    KMemSetHooks(hooks);
    EXPECT_FALSE(reserved);
    // A failed reservation leaves the capacity and the existing key as they were.
    EXPECT_EQ(curve.KeyGetCapacity(), capacity);
    EXPECT_EQ(curve.KeyGetValue(0), 1.0f);
}

// Curves made outside a manager on threads that then end: their key blocks
// come from each thread's regions of the object pool, which went on being
// mapped, empty, once the threads were gone (24 MiB a thread, 780 MiB for
// 32 threads). They go back to the system as each thread ends, but for a
// few kept for the next thread to start.
TEST(KFCurveMemoryTest, CurvesOfThreadsThatEndedLeaveNoEmptyRegionsMapped)
{
    // Without the object pool, key blocks come from operator new and there are no regions to
    // count.
    if (!duzplatform::ObjectPoolActive()) GTEST_SKIP() << "key blocks come from operator new";
    constexpr std::int64_t kRegion = std::int64_t{2} << 20;
    // Trimming first keeps idle regions left by earlier tests out of the before figure.
    duzplatform::ObjectPoolTrim();
    const std::int64_t before = duzplatform::ObjectPoolStatus().bytesMapped;
    constexpr int kThreads = 8;
    constexpr int kCurves = 4000;   // 40 keys: two 1 KiB key blocks a curve, 8 MiB a thread
    std::vector<int> made(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &made] {
            std::vector<KFCurve*> curves;
            for (int i = 0; i < kCurves; ++i) {
                KFCurve* curve = KFCurveCreate();
                // If creation fails the thread stops early, and its made count then falls short in
                // the check below.
                if (curve == nullptr) break;
                curves.push_back(curve);
                // Each key is added at a new time, so after the loop the count is 40.
                for (int k = 0; k < 40; ++k) curve->KeyAdd(Sec(k));
                made[t] += curve->KeyGetCount() == 40;
            }
            // Every curve is deleted on the thread that made it, before that thread ends.
            for (KFCurve* curve : curves) KFCurveObjectDelete(curve);
        });
    }
    for (std::thread& thread : threads) thread.join();
    const duzplatform::ObjectPoolFigures after = duzplatform::ObjectPoolStatus();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(made[t], kCurves) << "thread " << t;
    // Growth is limited to four 2 MiB regions, well under the 8 MiB each of the eight threads
    // used.
    EXPECT_LE(after.bytesMapped - before, 4 * kRegion) << "idle " << after.bytesIdle;
}

}  // namespace
}  // namespace duzsdk
