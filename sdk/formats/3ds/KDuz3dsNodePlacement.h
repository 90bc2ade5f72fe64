// Where the 3DS writer's keyframer nodes must stand. A 3DS reader composes
// each keyframer node's matrix with its parent's as a plain product (a light's
// or camera's node by its position alone), while a scene node may inherit its
// parent's scaling otherwise (along its own axes, or without the parent's own
// scaling), the children of a light or camera turn with it, and a node's own
// transform may hold pivots and a pre- or post-rotation (a camera or light
// read from another format turns to its own axes by one). Where the two
// differ (a turned child of a parent scaled unevenly, a child of a turned
// camera, a pivoted node) a node is written with the keys that, composed as
// 3DS composes them, give the node the place the scene's evaluation gives
// it; a shear that translation, rotation and scaling keys cannot hold goes
// into the mesh's points. The keys are made at the frames where the node or a node above it
// has keys, and where the written keys would stray from the place between
// them: time and memory go with the keys written, not the frames of the take.
#pragma once
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace duzsdk {

class KDuzNode;

class KDuz3dsNodePlacement {
public:
    // A node's keys at one frame, in the scene's Y-up axes: translation,
    // Euler XYZ rotation in degrees, scaling.
    struct Frame {
        double t[3];
        double r[3];
        double s[3];
    };
    // The keys of a node written otherwise than by its own transform.
    struct Placed {
        std::vector<int64_t> frames;   // the frames of its keys, the first 0
        std::vector<Frame> keys;       // the keys at those frames
        // The 3x3 part (row-major, Y-up, points as row vectors) that the
        // node's points pass through before its keys place them: the shear
        // of its first frame, or the identity.
        double residual[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        bool baked = false;
        // A shear that changes over the take, which no keys follow: the
        // node is written with its own keys (no frames here) and its shape
        // differs from the scene's.
        bool drifts = false;
        // The key of that index (0: the frame 0).
        const Frame& At(size_t index) const;
    };
    enum class Kind {
        eObject,       // a mesh: its points can take a shear
        eDummy,        // a keyframer node without points
        eLightCamera,  // a light's or camera's node: a reader places it (and its children) by its position alone
        eOther,        // a node not written: a reader puts its children at the top
        eRoot,         // a node 3DS places at the top (the scene's root, the unit node)
    };

    KDuz3dsNodePlacement();
    ~KDuz3dsNodePlacement();
    // A new walk; `animated`: whether the take's curves are sampled.
    void Start(bool animated);
    // The walk enters a node: its parent is the last node entered and not
    // yet left. Returns the node's placement, or null when the node is
    // written by its own transform and stands where the scene has it.
    const Placed* Enter(KDuzNode* node, Kind kind);
    void Leave();
    // The keys of a node written otherwise than by its own transform; null
    // for the others.
    const Placed* Find(const KDuzNode* node) const;
    void Clear();

    // The frames of the keys of the node's translation, rotation and
    // scaling curves in the current take (none without animation).
    static void KeyFramesOf(KDuzNode* node, bool animated, std::vector<int64_t>& out);

private:
    struct State;
    struct Entry;
    void EnsureCurves(Entry& entry);
    void Locals(const Entry& entry, int64_t frame, double out[9]) const;
    const std::vector<int64_t>& Seeds(size_t index);
    std::vector<int64_t> CheckFrames(size_t index);
    bool ScaleUniform(size_t index);
    bool ScaleOne(size_t index);
    void ScaleFlags(size_t index);
    bool GlobalScalingUniform(size_t index);
    bool TurnAndScaleNone(size_t index);
    const State& StateAt(size_t index, int64_t frame);
    static const State& TopState();
    void Compose(const Entry& entry, const State* parent, int64_t frame, State& out) const;
    // What the node's keys must compose at a frame under its parent as a
    // reader composes it; false where no keys can hold it.
    bool Needed(size_t index, int64_t frame, double out[16]);
    bool KeysAt(size_t index, int64_t frame, Frame& out, double residual[9]);

    bool mAnimated = false;
    std::vector<std::unique_ptr<Entry>> mPath;   // the node entered last at the back
    std::unordered_map<const KDuzNode*, std::unique_ptr<Placed>> mPlaced;
};

}  // namespace duzsdk
