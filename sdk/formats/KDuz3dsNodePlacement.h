// Where the 3DS writer's keyframer nodes must stand. A 3DS reader composes
// each keyframer node's matrix with its parent's as a plain product, while a
// scene node may inherit its parent's scaling otherwise (along its own axes,
// or without the parent's own scaling). Where the two differ (a turned child
// of a parent scaled unevenly) a node is written with the transform that,
// composed as 3DS composes it, gives the node the place the scene's
// evaluation gives it; a shear that translation, rotation and scaling keys
// cannot hold goes into the mesh's points.
#pragma once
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
        std::vector<Frame> frames;
        // The 3x3 part (row-major, Y-up, points as row vectors) that the
        // node's points pass through before its keys place them: the shear
        // of its first frame, or the identity.
        double residual[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        bool baked = false;
        // A shear that changes over the take, which no keys follow: the
        // node is written with its own keys (no frames here) and its shape
        // differs from the scene's.
        bool drifts = false;
        const Frame& At(int frame) const;
    };
    enum class Kind {
        eObject,   // a mesh: its points can take a shear
        eDummy,    // a keyframer node without points
        eOther,    // a light or camera (written by its own transform), or a node not written
        eRoot,     // a node 3DS places at the top (the scene's root, the unit node)
    };

    KDuz3dsNodePlacement();
    ~KDuz3dsNodePlacement();
    // A new walk; `frames`: the frames written (1 without animation),
    // `animated`: whether the take's curves are sampled.
    void Start(int frames, bool animated);
    // The walk enters a node: its parent is the last node entered and not
    // yet left. Returns the node's placement, or null when the node is
    // written by its own transform and stands where the scene has it.
    const Placed* Enter(KDuzNode* node, Kind kind);
    void Leave();
    // The keys of a node written otherwise than by its own transform; null
    // for the others.
    const Placed* Find(const KDuzNode* node) const;
    void Clear();

private:
    struct State;
    struct Entry;
    void EnsureLocals(Entry& entry);
    void ScaleFlags(Entry& entry);
    void EnsureStates(size_t index);
    bool ScaleUniform(size_t index);
    bool ScaleOne(size_t index);
    bool GlobalScalingUniform(size_t index);
    void Compose(const Entry& entry, const State* parent, int frame, State& out);
    // The node written with its own keys (`plain`: them composed with the
    // parent's, by frame); `differs`, when given, is kept and returned.
    const Placed* OwnKeys(Entry& entry, const std::vector<double>& plain, std::unique_ptr<Placed> differs);

    int mFrames = 1;
    bool mAnimated = false;
    std::vector<Entry> mPath;   // the node entered last at the back
    std::unordered_map<const KDuzNode*, std::unique_ptr<Placed>> mPlaced;
};

}  // namespace duzsdk
