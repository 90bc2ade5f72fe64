// Keyframer tracks of the 3DS reader: curves of the take "default take", or
// static values when a track is not animated.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/animation/KFCurveFilterKeyReducer.h"
#include "sdk/base/KTime.h"
#include "sdk/base/KgeMath.h"
#include "sdk/formats/3dsftk/FtkKfMotion.h"
#include "sdk/formats/3dsftk/FtkLight.h"
#include "sdk/formats/3ds/KDuz3dsSpline.h"
#include "sdk/formats/3ds/KDuz3dsTcb.h"
#include "sdk/formats/3ds/KDuz3dsTurnPath.h"
#include "sdk/formats/3ds/KDuz3dsTurns.h"
#include "sdk/formats/3ds/KDuzReader3ds.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzMarker.h"
#include "sdk/scene/KDuzNode.h"

namespace duzsdk {

namespace {

KDuzTakeNode* TakeNodeOf(KDuzNode* node) {
    KDuzTakeNode* take = node->CreateTakeNode(KDuzReader3DS::kTakeName);
    if (take != nullptr) node->SetCurrentTakeNodeByName(KDuzReader3DS::kTakeName);
    else take = node->GetCurrentTakeNode();
    return take;
}

// The keys that are kept: each one later than every key before it.
template <typename V>
std::vector<uint32_t> Kept(const FtkTrack<V>& track) {
    std::vector<uint32_t> kept;
    if (track.keys == nullptr || track.values == nullptr) return kept;
    bool any = false;
    int32_t latest = 0;
    for (uint32_t i = 0; i < track.keyCount; ++i) {
        if (any && track.keys[i].time <= latest) continue;
        any = true;
        latest = track.keys[i].time;
        kept.push_back(i);
    }
    return kept;
}

KDuz3dsTcb TcbOf(const FtkKeyHeader& key) {
    KDuz3dsTcb tcb;
    tcb.tension = (key.rflags & kFtkKeyTension) != 0 ? key.tension : 0.0f;
    tcb.continuity = (key.rflags & kFtkKeyContinuity) != 0 ? key.continuity : 0.0f;
    tcb.bias = (key.rflags & kFtkKeyBias) != 0 ? key.bias : 0.0f;
    return tcb;
}

void SetStatic(KFCurve* curve, double value) {
    if (curve != nullptr) curve->SetDefaultValue(static_cast<float>(value));
}

// A static value that also gets one key at frame 0.
void SetStaticKey(KFCurve* curve, double value) {
    if (curve == nullptr) return;
    curve->SetDefaultValue(static_cast<float>(value));
    curve->KeySetTCB(curve->KeyGetCount(), KTime(), static_cast<float>(value));
}

// The limit a fill of `keys` of the file's keys is held to: the read's,
// unless even the most they could take as curves fits in it, as nearly
// always (a fill held to a limit counts every block it is given). A span
// gets a bounded number of curve keys on each of its curves, whatever it
// turns: a generous bound of what a key of the file costs once filled.
int64_t FillLimit(size_t keys, int64_t limit) {
    constexpr int64_t kMostBytesAKey = int64_t{256} << 10;
    return static_cast<int64_t>(keys) < limit / kMostBytesAKey ? std::numeric_limits<int64_t>::max() : limit;
}

void Reduce(KFCurve** curves, int count) {
    KFCurveFilterKeyReducer reducer;
    reducer.SetTolerance(1.0);
    reducer.Apply(curves, count);
}

}  // namespace

bool KDuzReader3DS::AnimatedTrack(uint32_t keyCount, const FtkKeyHeader* keys) const {
    return mAnimation && keyCount >= 2 && keys != nullptr;
}

namespace {

// Position-like tracks: (x, y, z) in 3DS axes to (x, z, -y) times s.
duzVectorTemplate3<double> MapPosition(const FtkVector& v, double s) {
    return duzVectorTemplate3<double>(v.x * s, v.z * s, -v.y * s);
}

// Whether a track keyed before frame 0 stands between its keys there: a
// track keyed from frame 0 on stands at its first key (the curves hold it
// up to there).
template <typename V>
bool KeyedBeforeFrameZero(const FtkTrack<V>& track) {
    return track.keyCount >= 2 && track.keys != nullptr && track.values != nullptr && track.keys[0].time < 0;
}

// Where a track of vectors stands at frame 0, as readers play it.
FtkVector VectorAtFrameZero(const FtkTrack<FtkVector>& track) {
    if (!KeyedBeforeFrameZero(track)) return track.values[0];
    KDuz3dsSpline spline(3);
    for (const uint32_t i : Kept(track)) {
        const double value[3] = {track.values[i].x, track.values[i].y, track.values[i].z};
        spline.Add(track.keys[i].time, value, TcbOf(track.keys[i]));
    }
    double at[3];
    spline.At(0.0, at);
    return FtkVector{static_cast<float>(at[0]), static_cast<float>(at[1]), static_cast<float>(at[2])};
}

duzVectorTemplate3<double> StaticPosition(const FtkTrack<FtkVector>& track, double s) {
    return track.keyCount > 0 && track.values != nullptr ? MapPosition(VectorAtFrameZero(track), s)
                                                         : duzVectorTemplate3<double>(0, 0, 0);
}

// A static position goes on the node before its take is made: the take then
// starts from it, and the node needs no handle to hand it on. A moving
// track's place at frame 0 (its first key, or between its keys where it is
// keyed before) is the node's: writers that place a node by its static
// transform (or write it beside the curves) put it there, as a 3DS reader
// does.
void PlaceStatic(const FtkTrack<FtkVector>& track, KDuzNode* node, double s) {
    node->SetLclTranslation(StaticPosition(track, s));
}

}  // namespace

namespace {

// The keys of an object node's moving tracks, as the file holds them (its
// positions and scalings in the scene's axes). A node read with a moving
// track waits with its take as a still one does, holding only these; the
// take is made, and gets the curves that play them as 3DS readers play them
// (KDuz3dsSpline, KDuz3dsTurnPath), when anything first asks for a take
// (see KDuzTakeNodeContainer::CreateCurrentTakeNodeLater). Most nodes of a
// large file are never asked.
class ObjectKeys final : public KDuzTakeNodeFiller {
public:
    enum Group { ePosition, eRotation, eScaling, eGroupCount };

    ObjectKeys(bool filter, int64_t limit) : mLimit(limit), mFilter(filter) {}

    void Reserve(size_t count) { mKeys.reserve(count); }
    // Keys go in group order: positions, then rotations, then scalings.
    void Add(Group group, const FtkKeyHeader& header, const duzVectorTemplate3<double>& value) {
        const float values[4] = {static_cast<float>(value[0]), static_cast<float>(value[1]),
                                 static_cast<float>(value[2]), 0.0f};
        Add(group, header, values);
    }
    void Add(const FtkKeyHeader& header, const FtkRotKey& turn) {
        const float values[4] = {turn.angle, turn.x, turn.y, turn.z};
        Add(eRotation, header, values);
    }
    bool Empty() const { return mKeys.empty(); }

    // The read's limit: its keys are made into curves on their own later.
    int64_t MemoryLimit() const override { return FillLimit(mKeys.size(), mLimit); }

    bool FillTakeNode(KDuzTakeNode* take, const char* /*text*/) override {
        KFCurve* curves[eGroupCount][3] = {
            {take->GetTranslationXCurve(), take->GetTranslationYCurve(), take->GetTranslationZCurve()},
            {take->GetRotationXCurve(), take->GetRotationYCurve(), take->GetRotationZCurve()},
            {take->GetScalingXCurve(), take->GetScalingYCurve(), take->GetScalingZCurve()}};
        size_t next = 0;
        for (int group = 0; group < eGroupCount; ++group) {
            if (mCount[group] == 0) continue;
            const Key* keys = mKeys.data() + next;
            next += mCount[group];
            if (group == eRotation) {
                KDuz3dsTurnPath path;
                for (uint32_t i = 0; i < mCount[group]; ++i)
                    path.Add(keys[i].frame, FtkRotKey{keys[i].value[0], keys[i].value[1], keys[i].value[2], keys[i].value[3]},
                             keys[i].tcb);
                KDuz3dsCurveKey::Put(curves[group], 3, path.CurveKeys());
            } else {
                KDuz3dsSpline spline(3);
                for (uint32_t i = 0; i < mCount[group]; ++i) {
                    const double values[3] = {keys[i].value[0], keys[i].value[1], keys[i].value[2]};
                    spline.Add(keys[i].frame, values, keys[i].tcb);
                }
                KDuz3dsCurveKey::Put(curves[group], 3, spline.CurveKeys());
            }
            if (mFilter) Reduce(curves[group], 3);
        }
        return true;
    }

    // Each group's curves run from its first key to its last, whatever the
    // curve making adds between them; a reduction decides its own.
    bool KeyInterval(KTime& start, KTime& stop) const override {
        if (mKeys.empty() || mFilter) return false;
        int32_t first = mKeys.front().frame;
        int32_t last = first;
        size_t next = 0;
        for (const uint32_t count : mCount) {
            if (count == 0) continue;
            first = std::min(first, mKeys[next].frame);
            last = std::max(last, mKeys[next + count - 1].frame);
            next += count;
        }
        start = KTime(first * kTicksPerFrame);
        stop = KTime(last * kTicksPerFrame);
        return true;
    }

    // Up to each group's first key its curves hold that key (as floats):
    // a turn's as the path starts, which takes no other key. The rounding
    // is KFCurveRoundValue's: an optimiser may drop a plain cast's.
    bool TransformAt(KTime time, double values[3][3], bool keyed[3]) const override {
        if (mFilter) return false;
        size_t next = 0;
        for (int group = 0; group < eGroupCount; ++group) {
            keyed[group] = mCount[group] > 0;
            if (!keyed[group]) continue;
            const Key& first = mKeys[next];
            next += mCount[group];
            if (time.Get() > first.frame * kTicksPerFrame) return false;
            if (group == eRotation) {
                KDuz3dsTurnPath path;
                path.Add(first.frame, FtkRotKey{first.value[0], first.value[1], first.value[2], first.value[3]},
                         first.tcb);
                const std::vector<KDuz3dsCurveKey> start = path.CurveKeys();
                if (start.empty()) return false;
                for (int a = 0; a < 3; ++a) values[group][a] = KFCurveRoundValue(start.front().value[a]);
            } else {
                for (int a = 0; a < 3; ++a) values[group][a] = first.value[a];
            }
        }
        return true;
    }

private:
    static constexpr int64_t kTicksPerFrame = KTime::kTicksPerSecond / 30;

    struct Key {
        int32_t frame;
        KDuz3dsTcb tcb;
        float value[4];
    };
    void Add(Group group, const FtkKeyHeader& header, const float values[4]) {
        Key key;
        key.frame = header.time;
        key.tcb = TcbOf(header);
        std::copy(values, values + 4, key.value);
        mKeys.push_back(key);
        ++mCount[group];
    }

    std::vector<Key> mKeys;
    uint32_t mCount[eGroupCount] = {};
    int64_t mLimit;
    bool mFilter;
};

}  // namespace

bool KDuzReader3DS::ObjectTracks(const FtkObjectMotion& motion, KDuzNode* node) {
    const double s = PositionScale();
    const bool movePosition = AnimatedTrack(motion.pos.keyCount, motion.pos.keys) && motion.pos.values != nullptr;
    const bool moveRotation = AnimatedTrack(motion.rot.keyCount, motion.rot.keys) && motion.rot.values != nullptr;
    const bool moveScale = AnimatedTrack(motion.scale.keyCount, motion.scale.keys) && motion.scale.values != nullptr;

    // The turn at frame 0: the first key alone (a moving track's, kept
    // first, too), or the track's turn there where it is keyed before.
    duzVectorTemplate3<double> staticRotation(0, 0, 0);
    if (KeyedBeforeFrameZero(motion.rot)) {
        KDuz3dsTurnPath path;
        for (const uint32_t i : Kept(motion.rot))
            path.Add(motion.rot.keys[i].time, motion.rot.values[i], TcbOf(motion.rot.keys[i]));
        double q[4], euler[3];
        path.At(0.0, q);
        KDuz3dsTurnPath::EulerOf(q, euler);
        staticRotation = duzVectorTemplate3<double>(euler[0], euler[1], euler[2]);
    } else {
        FtkRotKey first;
        first.x = 0.0f;
        first.y = 0.0f;
        first.z = 1.0f;
        first.angle = 0.0f;
        if (motion.rot.keyCount > 0 && motion.rot.values != nullptr) first = motion.rot.values[0];
        KDuz3dsTurns alone;
        double euler[3];
        alone.Next(first, euler);
        staticRotation = duzVectorTemplate3<double>(euler[0], euler[1], euler[2]);
    }
    // Scale: axes swapped without a sign change or the scale factor.
    const auto mapScale = [](const FtkVector& v) { return duzVectorTemplate3<double>(v.x, v.z, v.y); };
    const duzVectorTemplate3<double> staticScale = motion.scale.keyCount > 0 && motion.scale.values != nullptr
                                                       ? mapScale(VectorAtFrameZero(motion.scale))
                                                       : duzVectorTemplate3<double>(1, 1, 1);

    // Static values go on the node before its take is made (see PlaceStatic).
    PlaceStatic(motion.pos, node, s);
    node->SetLclRotation(staticRotation);
    node->SetLclScaling(staticScale);
    // A node that does not move has in its take just the values it holds:
    // the take is made from them when first asked for (most never are).
    if (!movePosition && !moveRotation && !moveScale) {
        if (node->CreateCurrentTakeNodeLater(kTakeName)) return true;
    }

    std::unique_ptr<KDuzTakeNodeFiller> keys;
    if (movePosition || moveRotation || moveScale) {
        const std::vector<uint32_t> positions = movePosition ? Kept(motion.pos) : std::vector<uint32_t>();
        const std::vector<uint32_t> rotations = moveRotation ? Kept(motion.rot) : std::vector<uint32_t>();
        const std::vector<uint32_t> scalings = moveScale ? Kept(motion.scale) : std::vector<uint32_t>();
        auto converted = std::make_unique<ObjectKeys>(mFilter, mBudget.GetLimit());
        converted->Reserve(positions.size() + rotations.size() + scalings.size());
        for (const uint32_t i : positions)
            converted->Add(ObjectKeys::ePosition, motion.pos.keys[i], MapPosition(motion.pos.values[i], s));
        // Each rotation key turns from the one before, the way and as far as
        // it says: the curves follow the path a 3DS reader plays.
        for (const uint32_t i : rotations) converted->Add(motion.rot.keys[i], motion.rot.values[i]);
        for (const uint32_t i : scalings)
            converted->Add(ObjectKeys::eScaling, motion.scale.keys[i], mapScale(motion.scale.values[i]));
        keys = std::move(converted);
        // The keys wait with the take, which copies the values the node holds.
        if (node->CreateCurrentTakeNodeLater(kTakeName, keys)) return true;
    }

    // A node whose take cannot wait gets it now, from the same keys.
    KDuzTakeNode* take = TakeNodeOf(node);
    if (take == nullptr) return false;
    if (keys != nullptr) keys->FillTakeNode(take, nullptr);
    KFCurve* curves[3][3] = {{take->GetTranslationXCurve(), take->GetTranslationYCurve(), take->GetTranslationZCurve()},
                             {take->GetRotationXCurve(), take->GetRotationYCurve(), take->GetRotationZCurve()},
                             {take->GetScalingXCurve(), take->GetScalingYCurve(), take->GetScalingZCurve()}};
    const duzVectorTemplate3<double> still[3] = {StaticPosition(motion.pos, s), staticRotation, staticScale};
    const bool moves[3] = {movePosition, moveRotation, moveScale};
    for (int group = 0; group < 3; ++group) {
        if (moves[group]) continue;
        for (int k = 0; k < 3; ++k) SetStatic(curves[group][k], still[group][k]);
    }
    return true;
}

namespace {

// The kept keys and still values of a light's, a camera's or a
// target's tracks, for the node's take "default take", a copy of its
// default take. Such a node waits with its take as a still or moving object
// does (see ObjectKeys): the take is made, and gets these, when anything
// first asks for a take.
class AttributeKeys final : public KDuzTakeNodeFiller {
public:
    // The take's curves the tracks go to; a group of three is keyed and
    // reduced together.
    enum Channel { eTranslation, eColor, eFieldOfView, eRoll, eConeAngle, eIntensity };

    AttributeKeys(bool filter, int64_t limit) : mLimit(limit), mFilter(filter) { mTracks.reserve(4); }

    // A still value: the curves' default, with a key at frame 0 when keyed.
    void SetStill(Channel channel, const double* value, bool keyed) {
        Track& track = TrackOf(channel);
        track.keyed = keyed;
        for (int k = 0; k < Width(channel); ++k) track.still[k] = value[k];
    }
    void SetStill(Channel channel, double value, bool keyed) { SetStill(channel, &value, keyed); }
    // A kept key of a moving track (values of its channel's width).
    void AddKey(Channel channel, const FtkKeyHeader& header, const double* value) {
        Key key;
        key.header = header;
        for (int k = 0; k < Width(channel); ++k) key.value[k] = value[k];
        TrackOf(channel).keys.push_back(key);
    }

    int64_t MemoryLimit() const override {
        size_t keys = 0;
        for (const Track& track : mTracks) keys += track.keys.size() + 1;
        return FillLimit(keys, mLimit);
    }

    bool FillTakeNode(KDuzTakeNode* take, const char* /*text*/) override {
        for (const Track& track : mTracks) {
            KFCurve* curves[3] = {nullptr, nullptr, nullptr};
            const int width = Width(track.channel);
            Curves(take, track.channel, curves);
            if (!track.keys.empty()) {
                KDuz3dsSpline spline(width);
                for (const Key& key : track.keys) spline.Add(key.header.time, key.value, TcbOf(key.header));
                KDuz3dsCurveKey::Put(curves, width, spline.CurveKeys());
                if (mFilter && (width == 3 || curves[0] != nullptr)) Reduce(curves, width);
                continue;
            }
            for (int k = 0; k < width; ++k) {
                if (track.keyed) SetStaticKey(curves[k], track.still[k]);
                else SetStatic(curves[k], track.still[k]);
            }
        }
        return true;
    }

private:
    struct Key {
        FtkKeyHeader header;
        double value[3];
    };
    // A track given keys is moving; one without, still.
    struct Track {
        Channel channel = eTranslation;
        bool keyed = false;
        double still[3] = {0.0, 0.0, 0.0};
        std::vector<Key> keys;
    };

    static int Width(Channel channel) { return channel == eTranslation || channel == eColor ? 3 : 1; }
    Track& TrackOf(Channel channel) {
        for (Track& track : mTracks)
            if (track.channel == channel) return track;
        Track& added = mTracks.emplace_back();
        added.channel = channel;
        return added;
    }
    static void Curves(KDuzTakeNode* take, Channel channel, KFCurve* curves[3]) {
        switch (channel) {
            case eTranslation:
                curves[0] = take->GetTranslationXCurve();
                curves[1] = take->GetTranslationYCurve();
                curves[2] = take->GetTranslationZCurve();
                break;
            case eColor:
                curves[0] = take->GetColorXCurve();
                curves[1] = take->GetColorYCurve();
                curves[2] = take->GetColorZCurve();
                break;
            case eFieldOfView: curves[0] = take->GetFieldOfViewCurve(); break;
            case eRoll: curves[0] = take->GetRollCurve(); break;
            case eConeAngle: curves[0] = take->GetConeAngleCurve(); break;
            case eIntensity: curves[0] = take->GetIntensityCurve(); break;
        }
    }

    std::vector<Track> mTracks;
    int64_t mLimit;
    bool mFilter;
};

// The keys of a moving position track, or its still value (no key).
void PositionKeys(const FtkTrack<FtkVector>& track, AttributeKeys& keys, double s, bool animated) {
    if (!animated) {
        const duzVectorTemplate3<double> p = StaticPosition(track, s);
        const double still[3] = {p[0], p[1], p[2]};
        keys.SetStill(AttributeKeys::eTranslation, still, false);
        return;
    }
    for (const uint32_t i : Kept(track)) {
        const duzVectorTemplate3<double> p = MapPosition(track.values[i], s);
        const double value[3] = {p[0], p[1], p[2]};
        keys.AddKey(AttributeKeys::eTranslation, track.keys[i], value);
    }
}

// A colour track's keys, or its still colour set on the light (or marker)
// and kept with a key at frame 0.
void ColorKeys(const FtkTrack<FtkVector>& track, KDuzNode* node, AttributeKeys& keys, bool animated) {
    if (animated && track.values != nullptr) {
        for (const uint32_t i : Kept(track)) {
            const FtkVector& c = track.values[i];
            const double value[3] = {c.x, c.y, c.z};
            keys.AddKey(AttributeKeys::eColor, track.keys[i], value);
        }
        return;
    }
    FtkVector c{1.0f, 1.0f, 1.0f};
    if (track.keyCount > 0 && track.values != nullptr) c = track.values[0];
    const KDuzRGBAColor color(c.x, c.y, c.z);
    if (auto* light = dynamic_cast<KDuzLight*>(node->GetNodeAttribute())) light->SetColor(color);
    else if (auto* marker = dynamic_cast<KDuzMarker*>(node->GetNodeAttribute())) marker->SetColor(color);
    const double still[3] = {c.x, c.y, c.z};
    keys.SetStill(AttributeKeys::eColor, still, true);
}

// A one-value track's keys, or its still value (`apply` sets it on the
// attribute) kept with a key at frame 0.
template <typename Apply>
void ScalarKeys(const FtkTrack<float>& track, AttributeKeys::Channel channel, AttributeKeys& keys, bool animated,
                double fallback, Apply apply) {
    if (animated && track.values != nullptr) {
        for (const uint32_t i : Kept(track)) {
            const double value = track.values[i];
            keys.AddKey(channel, track.keys[i], &value);
        }
        return;
    }
    const double value = track.keyCount > 0 && track.values != nullptr ? track.values[0] : fallback;
    apply(value);
    keys.SetStill(channel, value, true);
}

// The light's intensity from its record. A take made at once was copied
// before: it kept the intensity the light had then.
void ApplyIntensity(KDuzLight* light, const FtkLight* record, AttributeKeys& keys) {
    if (light == nullptr || record == nullptr) return;
    keys.SetStill(AttributeKeys::eIntensity, light->GetIntensity(), false);
    light->SetIntensity(record->multiplier * 100.0);
}

}  // namespace

void KDuzReader3DS::WaitWithKeys(KDuzNode* node, std::unique_ptr<KDuzTakeNodeFiller> keys) {
    // The keys wait with the take; a take that cannot wait is made now and
    // gets them at once.
    if (node->CreateCurrentTakeNodeLater(kTakeName, keys)) return;
    if (KDuzTakeNode* take = TakeNodeOf(node)) keys->FillTakeNode(take, nullptr);
}

void KDuzReader3DS::OmniTracks(const FtkOmniMotion& motion, KDuzNode* node, const FtkLight* record) {
    const bool move = AnimatedTrack(motion.pos.keyCount, motion.pos.keys);
    PlaceStatic(motion.pos, node, PositionScale());
    auto keys = std::make_unique<AttributeKeys>(mFilter, mBudget.GetLimit());
    PositionKeys(motion.pos, *keys, PositionScale(), move);
    ColorKeys(motion.color, node, *keys, AnimatedTrack(motion.color.keyCount, motion.color.keys));
    ApplyIntensity(dynamic_cast<KDuzLight*>(node->GetNodeAttribute()), record, *keys);
    WaitWithKeys(node, std::move(keys));
}

void KDuzReader3DS::SpotTracks(const FtkSpotMotion& motion, KDuzNode* node, KDuzNode* target,
                               const FtkLight* record) {
    const bool move = AnimatedTrack(motion.pos.keyCount, motion.pos.keys);
    PlaceStatic(motion.pos, node, PositionScale());
    auto keys = std::make_unique<AttributeKeys>(mFilter, mBudget.GetLimit());
    PositionKeys(motion.pos, *keys, PositionScale(), move);
    ColorKeys(motion.color, node, *keys, AnimatedTrack(motion.color.keyCount, motion.color.keys));
    auto* light = dynamic_cast<KDuzLight*>(node->GetNodeAttribute());
    ScalarKeys(motion.hotspot, AttributeKeys::eConeAngle, *keys, AnimatedTrack(motion.hotspot.keyCount, motion.hotspot.keys),
               45.0, [light](double v) {
                   if (light != nullptr) light->SetConeAngle(v);
               });
    ApplyIntensity(light, record, *keys);
    WaitWithKeys(node, std::move(keys));
    TargetTracks(motion.targetPos, target);
}

void KDuzReader3DS::CameraTracks(const FtkCameraMotion& motion, KDuzNode* node, KDuzNode* target) {
    const bool move = AnimatedTrack(motion.pos.keyCount, motion.pos.keys);
    PlaceStatic(motion.pos, node, PositionScale());
    auto keys = std::make_unique<AttributeKeys>(mFilter, mBudget.GetLimit());
    PositionKeys(motion.pos, *keys, PositionScale(), move);
    auto* camera = dynamic_cast<KDuzCamera*>(node->GetNodeAttribute());
    ScalarKeys(motion.fov, AttributeKeys::eFieldOfView, *keys, AnimatedTrack(motion.fov.keyCount, motion.fov.keys), 45.0,
               [camera](double v) {
                   if (camera != nullptr) camera->SetFieldOfView(v);
               });
    ScalarKeys(motion.roll, AttributeKeys::eRoll, *keys, AnimatedTrack(motion.roll.keyCount, motion.roll.keys), 0.0,
               [camera](double v) {
                   if (camera != nullptr) camera->SetRoll(v);
               });
    WaitWithKeys(node, std::move(keys));
    TargetTracks(motion.targetPos, target);
}

void KDuzReader3DS::TargetTracks(const FtkTrack<FtkVector>& track, KDuzNode* target) {
    const bool move = AnimatedTrack(track.keyCount, track.keys);
    PlaceStatic(track, target, PositionScale());
    auto keys = std::make_unique<AttributeKeys>(mFilter, mBudget.GetLimit());
    PositionKeys(track, *keys, PositionScale(), move);
    WaitWithKeys(target, std::move(keys));
}

template <typename Track>
void KDuzReader3DS::WidenSpan(const Track& track, bool staticKey) {
    int64_t first = 0;
    int64_t last = -1;
    if (AnimatedTrack(track.keyCount, track.keys) && track.values != nullptr) {
        // The first key is always kept, the latest one too.
        first = track.keys[0].time;
        for (uint32_t i = 0; i < track.keyCount; ++i) last = std::max<int64_t>(last, track.keys[i].time);
    } else if (staticKey) {
        first = last = 0;
    }
    if (last < first) return;
    if (mLastFrame < mFirstFrame) {
        mFirstFrame = first;
        mLastFrame = last;
        return;
    }
    mFirstFrame = std::min(mFirstFrame, first);
    mLastFrame = std::max(mLastFrame, last);
}

// A still record as the toolkit's, with the one key of each of its tracks.
// The key's header stays empty: one key widens no span and shapes no curve.
struct KDuzReader3DS::StillMotion {
    FtkObjectMotion motion;
    FtkKeyHeader key;
    FtkVector position;
    FtkVector scale;
    FtkRotKey rotation;
};

const FtkObjectMotion& KDuzReader3DS::ObjectMotionOf(const ObjectRecord& record, StillMotion& scratch) {
    if (record.whole != nullptr) return *record.whole;
    scratch.position = FtkVector{record.position[0], record.position[1], record.position[2]};
    scratch.scale = FtkVector{record.scale[0], record.scale[1], record.scale[2]};
    scratch.rotation.angle = record.rotation[0];
    scratch.rotation.x = record.rotation[1];
    scratch.rotation.y = record.rotation[2];
    scratch.rotation.z = record.rotation[3];
    const auto place = [&](auto& track, auto* value, uint8_t key) {
        const bool has = (record.keys & key) != 0;
        track.keyCount = has ? 1 : 0;
        track.keys = has ? &scratch.key : nullptr;
        track.values = has ? value : nullptr;
    };
    FtkObjectMotion& motion = scratch.motion;
    place(motion.pos, &scratch.position, ObjectRecord::kPositionKey);
    place(motion.rot, &scratch.rotation, ObjectRecord::kRotationKey);
    place(motion.scale, &scratch.scale, ObjectRecord::kScaleKey);
    motion.pivot = FtkVector{record.pivot[0], record.pivot[1], record.pivot[2]};
    return motion;
}

bool KDuzReader3DS::ReadTracks() {
    // The span of the take comes from the records: asking the root node
    // for it walks child lists that cost a scan per child.
    mFirstFrame = 0;
    mLastFrame = -1;
    // A still record's tracks widen nothing.
    for (const ObjectRecord& record : mObjectMotions) {
        const FtkObjectMotion* motion = record.whole;
        if (motion == nullptr) continue;
        WidenSpan(motion->pos, false);
        WidenSpan(motion->rot, false);
        WidenSpan(motion->scale, false);
    }
    for (const FtkOmniMotion* motion : mOmniMotions) {
        WidenSpan(motion->pos, false);
        WidenSpan(motion->color, true);
    }
    for (const FtkSpotMotion* motion : mSpotMotions) {
        WidenSpan(motion->pos, false);
        WidenSpan(motion->color, true);
        WidenSpan(motion->hotspot, true);
        WidenSpan(motion->targetPos, false);
    }
    for (const FtkCameraMotion* motion : mCameraMotions) {
        WidenSpan(motion->pos, false);
        WidenSpan(motion->fov, true);
        WidenSpan(motion->roll, true);
        WidenSpan(motion->targetPos, false);
    }
    // Tracks make curves and values, no objects: each node's are a step of
    // the read's budget.
    // An object node's record is not looked at once its tracks are read:
    // it goes then, so that records and curves are not held together.
    for (size_t i = 0; i < mObjectNodes.size() && !mObjectMotions.empty(); ++i) {
        ObjectRecord& record = mObjectMotions.front();
        StillMotion scratch;
        if (!ObjectTracks(ObjectMotionOf(record, scratch), mObjectNodes[i])) return false;
        if (record.whole != nullptr) FtkObjectMotionRelease(&record.whole);
        mObjectMotions.pop_front();
        mBudget.Tick();
        if (!Built()) return false;
    }
    for (size_t i = 0; i < mOmniNodes.size(); ++i) {
        const int l = mOmniMotionLight[i];
        OmniTracks(*mOmniMotions[i], mOmniNodes[i], l >= 0 ? mOmniRecords[static_cast<size_t>(l)] : nullptr);
        mBudget.Tick();
        if (!Built()) return false;
    }
    for (size_t i = 0; i < mSpotNodes.size(); ++i) {
        const int l = mSpotMotionLight[i];
        SpotTracks(*mSpotMotions[i], mSpotNodes[i], mSpotTargetNodes[i],
                   l >= 0 ? mSpotRecords[static_cast<size_t>(l)] : nullptr);
        mBudget.Tick();
        if (!Built()) return false;
    }
    for (size_t i = 0; i < mCameraNodes.size(); ++i) {
        CameraTracks(*mCameraMotions[i], mCameraNodes[i], mCameraTargetNodes[i]);
        mBudget.Tick();
        if (!Built()) return false;
    }
    return true;
}

}  // namespace duzsdk
