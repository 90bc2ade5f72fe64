/*
 * Builds a scene from a seed for tests that write it out and read it back, with options switching
 * parts on and off. Builder::Build runs fixed stages in order. Materials, textures and videos come
 * before nodes so that layer elements and node connections can point at them, followed by poses,
 * scene settings, deformers, characters and takes. Each stage records what it made in member
 * vectors that later stages draw from. Every random choice comes from one Random, so a seed and
 * options give one scene only while the order and number of draws stay the same. RandomSeeds lets
 * the environment choose the seeds a test runs.
 */
#include "tests/support/RandomScene.h"

#include <cfloat>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KDuzTakeNodeContainer.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/base/KgeMath.h"
#include "sdk/character/KDuzCharacter.h"
#include "sdk/character/KDuzCharacterLink.h"
#include "sdk/character/KDuzCharacterPose.h"
#include "sdk/character/KDuzConstraint.h"
#include "sdk/character/KDuzConstraintParent.h"
#include "sdk/character/KDuzControlSetPlug.h"
#include "sdk/geometry/KDuzBoundary.h"
#include "sdk/geometry/KDuzCache.h"
#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzGeometryWeightedMap.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzNurb.h"
#include "sdk/geometry/KDuzNurbsCurve.h"
#include "sdk/geometry/KDuzNurbsSurface.h"
#include "sdk/geometry/KDuzPatch.h"
#include "sdk/geometry/KDuzShape.h"
#include "sdk/geometry/KDuzSkin.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/geometry/KDuzTrimNurbsSurface.h"
#include "sdk/geometry/KDuzVertexCacheDeformer.h"
#include "sdk/geometry/KDuzVideo.h"
#include "sdk/geometry/KSparseWeightMatrix.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/object/PropertyDataType.h"
#include "sdk/object/PropertyDataTypeMap.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzCameraSwitcher.h"
#include "sdk/scene/KDuzGlobalLightSettings.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzMarker.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeLimits.h"
#include "sdk/scene/KDuzNull.h"
#include "sdk/scene/KDuzOpticalReference.h"
#include "sdk/scene/KDuzPose.h"
#include "sdk/scene/KDuzScene.h"
#include "sdk/scene/KDuzSkeleton.h"
#include "sdk/scene/KDuzTakeDescription.h"

namespace duztest {
namespace {

using namespace duzsdk;

// std::mt19937's output is fixed by the standard; the distributions below
// are our own, so a seed means the same scene everywhere.
class Random {
public:
    explicit Random(uint32_t seed) : mEngine(seed) {}

    // Each draw is one 32-bit output of the engine.
    uint32_t Bits() { return static_cast<uint32_t>(mEngine()); }
    // Uniform in lo .. hi (inclusive).
    int Int(int lo, int hi) {
        // The span is computed in 64 bits, so even INT_MIN .. INT_MAX, 2^32 values, fits.
        // Int(-1000, 1000) has span 2001 and returns -1000 plus a draw modulo 2001.
        const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo) + 1;
        return static_cast<int>(lo + static_cast<int64_t>(Bits() % span));
    }
    int64_t Int64(int64_t lo, int64_t hi) {
        const uint64_t span = static_cast<uint64_t>(hi - lo) + 1;
        // The high half is drawn in its own statement so that it always comes first; within one
        // expression the two Bits() calls could run in either order.
        const uint64_t high = Bits();
        const uint64_t bits = (high << 32) | Bits();
        // A span of 0 stands for the whole 64-bit range, where the 64 drawn bits are used as they
        // are.
        return lo + static_cast<int64_t>(span == 0 ? bits : bits % span);
    }
    // Int(0, 99) has 100 equal outcomes, so Chance(30) is true for 30 of them. Chance(0) is never
    // true and Chance(100) always is.
    bool Chance(int percent) { return Int(0, 99) < percent; }
    // Uniform in [0, 1) with 53 random bits.
    double Unit() {
        // The two draws keep 27 and 26 bits. high * 2^26 + low spans 0 .. 2^53 - 1, and dividing
        // by 2^53 gives equally spaced doubles below 1.
        const uint64_t high = Bits() >> 5, low = Bits() >> 6;
        return static_cast<double>(high * 67108864u + low) / 9007199254740992.0;
    }
    // Uniform in [lo, hi); hi itself is never returned.
    double Range(double lo, double hi) { return lo + (hi - lo) * Unit(); }
    template <class T, std::size_t N>
    const T& Pick(const T (&items)[N]) {
        return items[Int(0, static_cast<int>(N) - 1)];
    }

private:
    std::mt19937 mEngine;
};

// Holds the manager and scene it fills, one Random for all draws, the options and lists of what it
// has made. A Builder serves one Build call.
class Builder {
public:
    Builder(KDuzSdkManager& manager, KDuzScene& scene, uint32_t seed, const RandomSceneOptions& options)
        : mManager(manager), mScene(scene), mRandom(seed), mOptions(options) {}

    // Later stages read the lists earlier ones fill: nodes point at materials, layer elements at
    // materials and textures, deformers at geometries, and takes at nodes and constraints. Every
    // stage also adds draws, so moving or adding a step changes every later value of each seed.
    void Build() {
        if (mOptions.materials) {
            Materials();
            Textures();
            Videos();
        }
        Nodes();
        if (mOptions.materials) ConnectMaterials();
        Poses();
        Settings();
        if (mOptions.deformers) Deformers();
        if (mOptions.characters) Characters();
        if (mOptions.takes) Takes();
    }

private:
    // ---- values -----------------------------------------------------------

    // Unique per call (an index suffix), so names stay usable as file keys.
    std::string Name(const char* stem) {
        // The pieces include a blank, a dash, a dot and a digit, so names come out holding such
        // characters.
        static const char* const kPieces[] = {"a", "b", "Box", "arm", "x_", "Leg", "9", " ", "-", ".", "Z"};
        static const char* const kWide[] = {"\xc3\xa9", "\xce\xa9", "\xe6\x97\xa5\xe6\x9c\xac",
                                            "\xf0\x9f\x99\x82", "\xc3\x9f"};
        std::string name = stem;
        // 0 to 3 pieces follow the stem. "node" with "Box" and "-", and a counter reaching 7,
        // gives "nodeBox-_7".
        const int pieces = mRandom.Int(0, 3);
        // The Chance draw happens only when nonAsciiNames is on, so the option changes the draws
        // and not just the pieces.
        for (int i = 0; i < pieces; ++i)
            name += mOptions.nonAsciiNames && mRandom.Chance(30) ? mRandom.Pick(kWide) : mRandom.Pick(kPieces);
        // The counter is shared by every stem, so no two calls return the same name.
        return name + "_" + std::to_string(++mNameCounter);
    }

    // An object's name: with equal names on, now and then the name an
    // earlier object of the stem was given.
    std::string ObjectName(const char* stem) {
        // The stem's list is made empty on first use. A reused name is not added to it again.
        std::vector<std::string>& given = mObjectNames[stem];
        // The Chance draw happens only with equalNames on and an earlier name of the stem;
        // otherwise nothing is drawn here.
        if (mOptions.equalNames && !given.empty() && mRandom.Chance(25))
            return given[static_cast<size_t>(mRandom.Int(0, static_cast<int>(given.size()) - 1))];
        given.push_back(Name(stem));
        return given.back();
    }

    // With extremeValues, 15% of values come from the list: the largest doubles, DBL_MIN, the
    // smallest positive subnormal, both zeros and 1e15 + 0.5. Otherwise 30% are whole numbers from
    // -100 to 100, and the rest are uniform in [-1000, 1000).
    double Double() {
        if (mOptions.extremeValues && mRandom.Chance(15)) {
            static const double kExtremes[] = {DBL_MAX, -DBL_MAX, DBL_MIN, -DBL_MIN, 4.9406564584124654e-324,
                                               1e300, -1e-300, -0.0, 0.0, 1e15 + 0.5};
            return mRandom.Pick(kExtremes);
        }
        return mRandom.Chance(30) ? static_cast<double>(mRandom.Int(-100, 100)) : mRandom.Range(-1000.0, 1000.0);
    }
    // Values a transform can take without the node's evaluation going wild.
    double Small() { return mRandom.Chance(30) ? 0.0 : mRandom.Range(-100.0, 100.0); }
    // The extremes include INT_MIN and INT_MAX; other values lie in -1000 .. 1000.
    int Integer() {
        if (mOptions.extremeValues && mRandom.Chance(15)) {
            static const int kExtremes[] = {INT_MIN, INT_MAX, 0, -1, 1};
            return mRandom.Pick(kExtremes);
        }
        return mRandom.Int(-1000, 1000);
    }
    // With extremeValues, 20% of texts are either empty or a run of 300 to 2000 'L' ending in '!'.
    // Otherwise a text is 1 to 5 words run together. The words include ',', ':', braces, a
    // backslash and a path.
    std::string Text() {
        if (mOptions.extremeValues && mRandom.Chance(20)) {
            if (mRandom.Chance(50)) return "";
            return std::string(static_cast<std::size_t>(mRandom.Int(300, 2000)), 'L') + "!";
        }
        static const char* const kWords[] = {"alpha", "beta", " ", ",", ":", "{}", "\\", "path/to/file.bmp",
                                             "\xc3\xa9t\xc3\xa9", "\xe6\x97\xa5"};
        std::string text;
        const int words = mRandom.Int(1, 5);
        for (int i = 0; i < words; ++i) text += mRandom.Pick(kWords);
        return text;
    }
    // Braces: the calls run left to right, so a seed means one scene whatever
    // the compiler (arguments of a call have no order).
    KgeTVector Vector(double w = 1.0) { return KgeTVector{Small(), Small(), Small(), w}; }
    // A vector of three Small values.
    duzVectorTemplate3<double> Triple() { return duzVectorTemplate3<double>{Small(), Small(), Small()}; }
    // Each channel, alpha included, is uniform in [0, 1), drawn red, green, blue, alpha in turn.
    KDuzRGBAColor Color() {
        KDuzRGBAColor color;
        color.mRed = mRandom.Unit();
        color.mGreen = mRandom.Unit();
        color.mBlue = mRandom.Unit();
        color.mAlpha = mRandom.Unit();
        return color;
    }
    // Sixteen independent Small values, so the matrix need not be a rotation, scale and
    // translation.
    KgeMatrix Matrix() {
        double elements[16];
        for (double& e : elements) e = Small();
        return KgeMatrix(elements);
    }

    // Adds the object to the scene. A null from a failed Create is passed by.
    void Connect(KDuzObject* object) {
        if (object != nullptr) mScene.ConnectObject(object);
    }

    // ---- user properties ------------------------------------------------------

    void UserProperties(KDuzObject* owner) {
        // With the option off, no draws are made here.
        if (!mOptions.userProperties) return;
        const int count = mRandom.Int(0, 4);
        for (int i = 0; i < count; ++i) {
            // A row of the registered data type table, giving a type name and a value kind.
            const PropertyDataTypeNameRow& row =
                kPropertyDataTypeNames[mRandom.Int(0, kPropertyDataTypeNameCount - 1)];
            const std::string name = Name("user");
            const std::string label = mRandom.Chance(50) ? Text() : std::string();
            KDuzProperty property = KDuzProperty::Create(owner, name.c_str(), PropertyDataTypeGetRegistered(row.name),
                                                         label.c_str(), true);
            // A property that could not be made is skipped after its name and label were drawn.
            if (!property.IsValid()) continue;
            property.ModifyFlag(kDuzPropertyUser, true);
            // Only kinds from eValueKindBool to eValueKindDouble4, in the enum's order, may be
            // made animatable, and then only half the time.
            if (row.kind >= eValueKindBool && row.kind <= eValueKindDouble4 && mRandom.Chance(50))
                property.ModifyFlag(kDuzPropertyAnimatable, true);
            // Minimum and maximum are drawn separately, so the minimum may exceed the maximum.
            if (mRandom.Chance(30)) {
                property.SetMinLimit(Double());
                property.SetMaxLimit(Double());
            }
            SetRandomValue(property, row.kind);
        }
    }

    // Each value is passed by pointer with its kind, so the pointed-to type must match the kind: a
    // double3 takes a duzVectorTemplate3<double>, a string a KString, a buffer a KDuzOwnedBuffer.
    void SetRandomValue(KDuzProperty& property, int kind) {
        switch (kind) {
        case eValueKindBool: {
            const bool v = mRandom.Chance(50);
            property.SetValue(&v, kind);
            break;
        }
        case eValueKindInt: {
            const int v = Integer();
            property.SetValue(&v, kind);
            break;
        }
        case eValueKindFloat: {
            // The extreme float value is FLT_MAX.
            const float v = mOptions.extremeValues && mRandom.Chance(15) ? FLT_MAX : static_cast<float>(Small());
            property.SetValue(&v, kind);
            break;
        }
        case eValueKindDouble: {
            const double v = Double();
            property.SetValue(&v, kind);
            break;
        }
        case eValueKindDouble3: {
            const duzVectorTemplate3<double> v{Double(), Double(), Double()};
            property.SetValue(&v, kind);
            break;
        }
        case eValueKindDouble4: {
            const double v[4] = {Double(), Double(), Double(), Double()};
            property.SetValue(v, kind);
            break;
        }
        case eValueKindMatrix: {
            const KgeMatrix v = Matrix();
            property.SetValue(&v, kind);
            break;
        }
        // 0 to 4 text items are added, and the value, written as an int, indexes one of them. With
        // no items it is 0.
        case eValueKindEnum: {
            const int items = mRandom.Int(0, 4);
            for (int i = 0; i < items; ++i) property.AddEnumValue(Text().c_str());
            const int v = items > 0 ? mRandom.Int(0, items - 1) : 0;
            property.SetValue(&v, eValueKindInt);
            break;
        }
        case eValueKindString: {
            const KString v(Text().c_str());
            property.SetValue(&v, kind);
            break;
        }
        // The extremes are INT64_MAX or INT64_MIN; other times are uniform in plus or minus 10^12.
        case eValueKindTime: {
            const KTime v(mOptions.extremeValues && mRandom.Chance(15) ? (mRandom.Chance(50) ? INT64_MAX : INT64_MIN)
                                                                       : mRandom.Int64(-1000000000000, 1000000000000));
            property.SetValue(&v, kind);
            break;
        }
        case eValueKindBuffer: {
            KDuzOwnedBuffer v;
            // 0 to 40 bytes, each the low byte of a draw.
            std::vector<unsigned char> bytes(static_cast<std::size_t>(mRandom.Int(0, 40)));
            for (unsigned char& b : bytes) b = static_cast<unsigned char>(mRandom.Bits());
            v.Assign(bytes.data(), static_cast<int>(bytes.size()));
            property.SetValue(&v, kind);
            break;
        }
        default:   // no value (actions, events) or a reference
            break;
        }
    }

    // ---- materials, textures, videos ---------------------------------------------

    void Materials() {
        // 0 to 4 materials: half are Phong with a specular colour and a shininess, half Lambert.
        // Both are kept as Lambert pointers in mMaterials.
        const int count = mRandom.Int(0, 4);
        for (int i = 0; i < count; ++i) {
            KDuzSurfaceLambert* material;
            if (mRandom.Chance(50)) {
                KDuzSurfacePhong* phong = KDuzSurfacePhong::Create(&mManager, ObjectName("mat").c_str());
                if (phong == nullptr) continue;
                const duzVectorTemplate3<double> specular = Triple();
                phong->GetSpecularColor().SetValue(&specular, eValueKindDouble3);
                const double shininess = mRandom.Range(0.0, 100.0);
                phong->GetShininessExponent().SetValue(&shininess, eValueKindDouble);
                material = phong;
            } else {
                material = KDuzSurfaceLambert::Create(&mManager, ObjectName("lambert").c_str());
                if (material == nullptr) continue;
            }
            // The diffuse channels and the transparency factor are in [0, 1).
            const duzVectorTemplate3<double> diffuse{mRandom.Unit(), mRandom.Unit(), mRandom.Unit()};
            material->GetDiffuseColor().SetValue(&diffuse, eValueKindDouble3);
            const double transparency = mRandom.Unit();
            material->GetTransparencyFactor().SetValue(&transparency, eValueKindDouble);
            Connect(material);
            UserProperties(material);
            mMaterials.push_back(material);
        }
    }

    // 0 to 3 textures.
    void Textures() {
        const int count = mRandom.Int(0, 3);
        for (int i = 0; i < count; ++i) {
            KDuzTexture* texture = KDuzTexture::Create(&mManager, ObjectName("tex").c_str());
            if (texture == nullptr) continue;
            // The absolute and relative file names get different stems from two Name calls, so
            // they need not name the same file.
            texture->SetFileName(("C:/maps/" + Name("file") + ".bmp").c_str());
            texture->SetRelativeFileName(("maps/" + Name("file") + ".bmp").c_str());
            const int wrap[2] = {mRandom.Int(0, 1), mRandom.Int(0, 1)};
            texture->SetWrapMode(wrap[0], wrap[1]);
            const double translation[2] = {Small(), Small()};
            texture->SetTranslation(translation[0], translation[1]);
            const double scale[2] = {mRandom.Range(0.1, 10.0), mRandom.Range(0.1, 10.0)};
            texture->SetScale(scale[0], scale[1]);
            texture->SetSwapUV(mRandom.Chance(50));
            texture->SetDefaultAlpha(mRandom.Unit());
            Connect(texture);
            // A texture drives a colour of a material.
            if (!mMaterials.empty() && mRandom.Chance(70)) {
                // The chosen texture becomes a source of the material's diffuse or transparent
                // colour property, half each.
                KDuzSurfaceLambert* material = mMaterials[static_cast<std::size_t>(mRandom.Int(0, static_cast<int>(mMaterials.size()) - 1))];
                KDuzProperty target = mRandom.Chance(50) ? material->GetDiffuseColor() : material->GetTransparentColor();
                target.ConnectSrcObject(texture);
            }
            mTextures.push_back(texture);
        }
    }

    void Videos() {
        // A video needs a texture to hang on. With no textures the count is 0 and Int is not
        // drawn.
        const int count = mTextures.empty() ? 0 : mRandom.Int(0, 2);
        for (int i = 0; i < count; ++i) {
            KDuzVideo* video = KDuzVideo::Create(&mManager, ObjectName("clip").c_str());
            if (video == nullptr) continue;
            video->SetFileName(("C:/clips/" + Name("v") + ".avi").c_str());
            video->SetRelativeFileName(("clips/" + Name("v") + ".avi").c_str());
            video->SetUseMipMap(mRandom.Chance(50));
            Connect(video);
            // Each video is a source of a random texture, so one texture may get several videos
            // and another none.
            mTextures[static_cast<std::size_t>(mRandom.Int(0, static_cast<int>(mTextures.size()) - 1))]->ConnectSrcObject(video);
        }
    }

    // ---- nodes -----------------------------------------------------------------------

    void Nodes() {
        KDuzNode* root = mScene.GetRootNode();
        if (root == nullptr) return;
        // 1 to maxNodes nodes, and still one when maxNodes is below 1.
        const int count = mRandom.Int(1, mOptions.maxNodes < 1 ? 1 : mOptions.maxNodes);
        // depths[i] is the depth of mNodes[i]. Both grow only for nodes actually made, so their
        // indexes stay paired.
        std::vector<int> depths;
        for (int i = 0; i < count; ++i) {
            KDuzNode* node = KDuzNode::Create(&mManager, ObjectName("node").c_str());
            if (node == nullptr) continue;
            KDuzNode* parent = root;
            int depth = 1;
            // 70% of nodes after the first try a random earlier node as parent. A node already at
            // maxDepth is refused, and the new node goes below the root. With maxDepth 2, picking
            // a node at depth 2 leaves the new node at depth 1.
            if (!mNodes.empty() && mRandom.Chance(70)) {
                const int at = mRandom.Int(0, static_cast<int>(mNodes.size()) - 1);
                if (depths[static_cast<std::size_t>(at)] < mOptions.maxDepth) {
                    parent = mNodes[static_cast<std::size_t>(at)];
                    depth = depths[static_cast<std::size_t>(at)] + 1;
                }
            }
            // The node joins the scene before it joins the tree.
            Connect(node);
            parent->AddChild(node);
            mNodes.push_back(node);
            depths.push_back(depth);
            Transform(node);
            Attribute(node);
            UserProperties(node);
        }
        // Targets between nodes of the tree.
        for (KDuzNode* node : mNodes) {
            // A node may get itself as target, since RandomNode may return it.
            if (mRandom.Chance(10)) node->SetLookAtTarget(RandomNode());
            if (mRandom.Chance(5)) node->SetUpVectorTarget(RandomNode());
        }
    }

    // Null only when no node has been made.
    KDuzNode* RandomNode() {
        return mNodes.empty() ? nullptr : mNodes[static_cast<std::size_t>(mRandom.Int(0, static_cast<int>(mNodes.size()) - 1))];
    }

    void Transform(KDuzNode* node) {
        node->SetLclTranslation(Triple());
        node->SetLclRotation(Triple());
        // Scales stay in [0.1, 3) on each axis, never 0 or negative.
        node->SetLclScaling(duzVectorTemplate3<double>{mRandom.Range(0.1, 3.0), mRandom.Range(0.1, 3.0),
                                                       mRandom.Range(0.1, 3.0)});
        if (mRandom.Chance(20)) node->SetVisibility(false);
        if (mRandom.Chance(20)) node->SetShadingMode(mRandom.Int(0, 5));
        if (mRandom.Chance(20)) node->SetCullingType(mRandom.Int(0, 2));
        if (mRandom.Chance(10)) node->SetTransformationInheritType(mRandom.Int(0, 2));
        // 30% of nodes get rotation data. Each of sets 0 and 1 is filled with 60% chance, and its
        // geometric scaling varies only on y.
        if (mRandom.Chance(30)) {
            node->SetRotationActive(true);
            for (int set = 0; set < 2; ++set) {
                if (!mRandom.Chance(60)) continue;
                node->SetRotationOffset(set, Vector());
                node->SetRotationPivot(set, Vector());
                node->SetScalingOffset(set, Vector());
                node->SetScalingPivot(set, Vector());
                node->SetPreRotation(set, Vector());
                node->SetPostRotation(set, Vector());
                node->SetGeometricTranslation(set, Vector());
                node->SetGeometricRotation(set, Vector());
                node->SetGeometricScaling(set, KgeTVector{1.0, mRandom.Range(0.5, 2.0), 1.0, 1.0});
                node->SetRotationOrder(set, mRandom.Int(0, 5));
                node->SetRotationSpaceForLimitOnly(set, mRandom.Chance(50));
                node->SetQuaternionInterpolate(set, mRandom.Chance(50));
                node->SetPivotState(set, mRandom.Int(0, 1));
            }
        }
        // The limits object is looked up before the 30% draw, and the draws inside follow only
        // when it exists.
        if (KDuzNodeLimits* limits = node->GetLimits(); limits != nullptr && mRandom.Chance(30)) {
            for (int kind = 0; kind < 3; ++kind) {
                KDuzLimits* l = limits->GetLimits(kind);
                if (l == nullptr || !mRandom.Chance(60)) continue;
                l->SetActive(mRandom.Chance(70));
                const bool active[6] = {mRandom.Chance(50), mRandom.Chance(50), mRandom.Chance(50),
                                        mRandom.Chance(50), mRandom.Chance(50), mRandom.Chance(50)};
                l->SetMinActive(active[0], active[1], active[2]);
                l->SetMaxActive(active[3], active[4], active[5]);
                // Minimums are built as -Small()-1 and maximums as Small()+1. A Small of 0, drawn
                // 30% of the time, gives -1 and 1.
                l->SetMin(KgeTVector{-Small() - 1.0, -Small() - 1.0, -Small() - 1.0, 0.0});
                l->SetMax(KgeTVector{Small() + 1.0, Small() + 1.0, Small() + 1.0, 0.0});
            }
        }
    }

    void Attribute(KDuzNode* node) {
        // With sharedGeometry, 15% of nodes reuse a mesh an earlier node shows and draw nothing
        // more.
        if (mOptions.sharedGeometry && !mMeshes.empty() && mRandom.Chance(15)) {
            // An instance: the node shows a mesh another node shows too.
            node->SetNodeAttribute(mMeshes[static_cast<std::size_t>(mRandom.Int(0, static_cast<int>(mMeshes.size()) - 1))]);
            return;
        }
        if (mOptions.sharedAttributes && !mPlainAttributes.empty() && mRandom.Chance(15)) {
            // An instance of a camera, light, null or skeleton another node
            // carries too (as a Collada library camera instanced twice).
            KDuzObject* shared =
                mPlainAttributes[static_cast<std::size_t>(mRandom.Int(0, static_cast<int>(mPlainAttributes.size()) - 1))];
            node->SetNodeAttribute(shared);
            // Cameras are counted per node that shows one, so a shared camera counts once for each
            // of its nodes.
            if (dynamic_cast<KDuzCamera*>(shared) != nullptr) ++mCameraNodes;
            return;
        }
        // kind picks the attribute: 0 none, 1 null, 2 marker, 3 skeleton, 4 camera, 5 light, 6
        // optical reference. With meshes on, 7 and 8 make a mesh. Kinds above plain go to
        // CurvedGeometry. With meshes and curvedGeometry on, Int(0, 13) may give 11, and
        // CurvedGeometry(2) makes a NURBS surface.
        const int plain = mOptions.meshes ? 8 : 6;
        const int kind = mRandom.Int(0, plain + (mOptions.curvedGeometry ? 5 : 0));
        KDuzObject* attribute = nullptr;
        if (kind > plain) {
            attribute = CurvedGeometry(kind - plain - 1);
        } else switch (kind) {
        case 0:
            return;   // a node without attribute
        case 1: {
            // Attributes are made with empty names.
            KDuzNull* null = KDuzNull::Create(&mManager, "");
            if (null != nullptr && mRandom.Chance(50)) null->SetSize(mRandom.Range(1.0, 500.0));
            if (null != nullptr && mRandom.Chance(50)) null->SetLook(KDuzNull::eCross);
            attribute = null;
            break;
        }
        case 2: {
            KDuzMarker* marker = KDuzMarker::Create(&mManager, "");
            if (marker != nullptr) {
                marker->SetType(static_cast<KDuzMarker::EType>(mRandom.Int(0, 3)));
                marker->SetLook(static_cast<KDuzMarker::ELook>(mRandom.Int(0, 3)));
                marker->SetSize(mRandom.Range(1.0, 200.0));
                marker->SetShowLabel(mRandom.Chance(50));
                marker->SetIKPivot(Vector(0.0));
                marker->SetColor(Color());
            }
            attribute = marker;
            break;
        }
        case 3: {
            KDuzSkeleton* skeleton = KDuzSkeleton::Create(&mManager, "");
            if (skeleton != nullptr) {
                skeleton->SetSkeletonType(static_cast<KDuzSkeleton::ESkeletonType>(mRandom.Int(0, 3)));
                if (mRandom.Chance(60)) skeleton->SetLimbLength(mRandom.Range(0.1, 10.0));
                if (mRandom.Chance(60)) skeleton->SetSize(mRandom.Range(1.0, 100.0));
                if (mRandom.Chance(60)) skeleton->SetLimbNodeColor(Color());
            }
            attribute = skeleton;
            break;
        }
        case 4: {
            KDuzCamera* camera = KDuzCamera::Create(&mManager, "");
            if (camera != nullptr) {
                camera->SetPosition(Vector());
                // The camera's up vector is fixed; position, interest point, view and colour vary.
                camera->SetUpVector(KgeTVector(0.0, 1.0, 0.0, 0.0));
                camera->SetInterestPosition(Vector());
                camera->SetFieldOfView(mRandom.Range(10.0, 120.0));
                camera->SetNearPlane(mRandom.Range(0.1, 10.0));
                camera->SetFarPlane(mRandom.Range(100.0, 100000.0));
                camera->SetProjectionType(mRandom.Int(0, 1));
                camera->SetBackgroundColor(Color());
                camera->SetShowGrid(mRandom.Chance(50));
                ++mCameraNodes;
            }
            attribute = camera;
            break;
        }
        case 5: {
            KDuzLight* light = KDuzLight::Create(&mManager, "");
            if (light != nullptr) {
                light->SetLightType(static_cast<KDuzLight::ELightType>(mRandom.Int(0, 2)));
                light->SetColor(Color());
                light->SetIntensity(mRandom.Range(0.0, 200.0));
                light->SetConeAngle(mRandom.Range(1.0, 179.0));
                light->SetCastLight(mRandom.Chance(80));
            }
            attribute = light;
            break;
        }
        case 6:
            attribute = KDuzOpticalReference::Create(&mManager, "");
            break;
        default: {
            KDuzMesh* mesh = Mesh();
            if (mesh != nullptr) mMeshes.push_back(mesh);
            attribute = mesh;
            break;
        }
        }
        // A failed Create leaves the node without an attribute.
        if (attribute == nullptr) return;
        Connect(attribute);
        node->SetNodeAttribute(attribute);
        // Geometries go to mGeometries for the deformer stage. Only kinds 1 to 5 are offered for
        // sharing, so the optical reference of kind 6 is in neither list.
        if (auto* geometry = dynamic_cast<KDuzGeometry*>(attribute)) mGeometries.push_back(geometry);
        else if (kind >= 1 && kind <= 5) mPlainAttributes.push_back(attribute);
    }

    // ---- curved geometry ---------------------------------------------------------------

    KDuzObject* CurvedGeometry(int kind) {
        // kind is 0 to 4 here: NURBS, patch, NURBS surface, 3D curve and trimmed surface.
        switch (kind) {
        case 0: {
            KDuzNurb* nurb = KDuzNurb::Create(&mManager, GeometryName("nurb").c_str());
            // When the surface cannot be given points, the object is returned unfilled and still
            // becomes the node's attribute.
            if (nurb == nullptr || !Surface(*nurb)) return nurb;
            const int uCount = nurb->GetUCount(), vCount = nurb->GetVCount();
            // Each entry of the U and V multiplicity vectors gets 1 or 2.
            for (int i = 0; i < uCount; ++i) nurb->GetUMultiplicityVector()[i] = mRandom.Int(1, 2);
            for (int i = 0; i < vCount; ++i) nurb->GetVMultiplicityVector()[i] = mRandom.Int(1, 2);
            return nurb;
        }
        case 1: {
            KDuzPatch* patch = KDuzPatch::Create(&mManager, GeometryName("patch").c_str());
            if (patch == nullptr) return nullptr;
            const int u = mRandom.Int(2, 5), v = mRandom.Int(2, 5);
            // Patch types are drawn from 0 to 4. An object whose points cannot be made is returned
            // as it is.
            if (!patch->InitControlPoints(u, mRandom.Int(0, 4), v, mRandom.Int(0, 4))) return patch;
            for (int i = 0; i < u * v; ++i) patch->GetControlPoints()[i] = Vector();
            patch->SetStep(mRandom.Int(1, 8), mRandom.Int(1, 8));
            patch->SetClosed(mRandom.Chance(50), mRandom.Chance(50));
            patch->SetUCapped(mRandom.Chance(50), mRandom.Chance(50));
            patch->SetVCapped(mRandom.Chance(50), mRandom.Chance(50));
            patch->SetSurfaceDisplay(mRandom.Int(0, 3));
            return patch;
        }
        case 2: {
            KDuzNurbsSurface* surface = KDuzNurbsSurface::Create(&mManager, GeometryName("surface").c_str());
            if (surface == nullptr || !Surface(*surface)) return surface;
            surface->SetFlipNormals(mRandom.Chance(50));
            return surface;
        }
        case 3:
            return Curve(GeometryName("curve"), 3);
        default: {
            // A trimmed surface: its own surface and regions of boundaries,
            // each made of curves in the surface's parameter space.
            KDuzTrimNurbsSurface* trimmed = KDuzTrimNurbsSurface::Create(&mManager, GeometryName("trim").c_str());
            if (trimmed == nullptr) return nullptr;
            // The untrimmed surface is named with Name, so its name is never empty and never
            // shared. It joins the trimmed one only when it was filled.
            KDuzNurbsSurface* surface = KDuzNurbsSurface::Create(&mManager, Name("untrimmed").c_str());
            if (surface != nullptr && Surface(*surface)) {
                Connect(surface);
                trimmed->SetNurbsSurface(surface);
            }
            trimmed->SetFlipNormals(mRandom.Chance(50));
            // 1 to 3 boundaries, each made of 1 or 2 plane curves.
            const int boundaries = mRandom.Int(1, 3);
            for (int b = 0; b < boundaries; ++b) {
                KDuzBoundary* boundary = KDuzBoundary::Create(&mManager, Name("boundary").c_str());
                if (boundary == nullptr) continue;
                const int curves = mRandom.Int(1, 2);
                for (int c = 0; c < curves; ++c) {
                    KDuzNurbsCurve* curve = Curve(Name("edge"), 2);
                    if (curve == nullptr) continue;
                    Connect(curve);
                    boundary->ConnectSrcObject(curve);
                }
                Connect(boundary);
                // The first boundary always opens the first region. Each later one starts a new
                // region 40% of the time.
                if (b > 0 && mRandom.Chance(40)) trimmed->BeginRegion();
                trimmed->AddBoundary(boundary);
            }
            return trimmed;
        }
        }
    }

    // Half of geometry names are empty, and that branch draws nothing from ObjectName.
    std::string GeometryName(const char* stem) { return mRandom.Chance(50) ? std::string() : ObjectName(stem); }

    // Orders, a grid of points with weights and increasing knots.
    template <class NurbSurface>
    bool Surface(NurbSurface& surface) {
        // Orders are 2 to 4 in each direction. Each point count is drawn from its order up to 5,
        // so it is never smaller than the order.
        surface.SetOrder(mRandom.Int(2, 4), mRandom.Int(2, 4));
        const int u = mRandom.Int(surface.GetUOrder(), 5), v = mRandom.Int(surface.GetVOrder(), 5);
        // Each direction's type is periodic, closed or open.
        static const int kTypes[] = {eNurbPeriodic, eNurbClosed, eNurbOpen};
        if (!surface.InitControlPoints(u, mRandom.Pick(kTypes), v, mRandom.Pick(kTypes))) return false;
        // Each point's fourth component, its weight, lies in [0.5, 2).
        for (int i = 0; i < u * v; ++i) surface.GetControlPoints()[i] = Vector(mRandom.Range(0.5, 2.0));
        // The knot arrays are filled to the counts the surface reports.
        Knots(surface.GetUKnotVector(), surface.GetUKnotArrayCount());
        Knots(surface.GetVKnotVector(), surface.GetVKnotArrayCount());
        surface.SetStep(mRandom.Int(1, 8), mRandom.Int(1, 8));
        surface.SetSurfaceDisplay(mRandom.Int(0, 3));
        return true;
    }

    // Knots never decrease: each step adds 0.1 to 2 with 70% chance and otherwise repeats the
    // knot. From 0.3 this may give 0.3, 1.1, 1.1, 2.4.
    void Knots(double* knots, int count) {
        double knot = mRandom.Range(-2.0, 2.0);
        for (int i = 0; i < count; ++i) {
            knots[i] = knot;
            if (mRandom.Chance(70)) knot += mRandom.Range(0.1, 2.0);
        }
    }

    KDuzNurbsCurve* Curve(const std::string& name, int dimension) {
        KDuzNurbsCurve* curve = KDuzNurbsCurve::Create(&mManager, name.c_str());
        if (curve == nullptr) return nullptr;
        // The order is set first because the point count is drawn from it, from the order up to 6.
        curve->SetOrder(mRandom.Int(2, 4));
        curve->SetDimension(dimension);
        const int count = mRandom.Int(curve->GetOrder(), 6);
        // The type is drawn between eNurbsCurveOpen and eNurbsCurvePeriodic in enum order.
        if (!curve->InitControlPoints(count, mRandom.Int(eNurbsCurveOpen, eNurbsCurvePeriodic))) return curve;
        for (int i = 0; i < count; ++i) {
            // 70% of points have weight 1. A plane curve's z is set to 0.
            KgeTVector point = Vector(mRandom.Chance(30) ? mRandom.Range(0.5, 2.0) : 1.0);
            if (dimension == 2) point[2] = 0.0;
            curve->GetControlPoints()[i] = point;
        }
        Knots(curve->GetKnotVector(), curve->GetKnotArrayCount());
        return curve;
    }

    // ---- meshes -------------------------------------------------------------------

    KDuzMesh* Mesh() {
        // Half of meshes are unnamed; the Name draw happens only for the others.
        KDuzMesh* mesh = KDuzMesh::Create(&mManager, mRandom.Chance(50) ? "" : Name("mesh").c_str());
        if (mesh == nullptr) return nullptr;
        const int points = mRandom.Int(0, 12);
        if (mesh->InitControlPoints(points)) {
            KgeTVector* data = mesh->GetControlPoints();
            for (int i = 0; i < points; ++i) data[i] = Vector();
        }
        // Polygons need points to index, so a mesh without points has none.
        const int polygons = points == 0 ? 0 : mRandom.Int(0, 8);
        for (int p = 0; p < polygons; ++p) {
            // The group is drawn even when coherentLayers passes -1 instead.
            const int group = mRandom.Chance(30) ? mRandom.Int(0, 3) : -1;
            mesh->BeginPolygon(-1, -1, mOptions.coherentLayers ? -1 : group, false);
            // Each polygon has 3 to 5 corners at random points, and a point may repeat.
            const int size = mRandom.Int(3, 5);
            for (int v = 0; v < size; ++v) mesh->AddPolygon(mRandom.Int(0, points - 1));
            mesh->EndPolygon();
        }
        const int corners = mesh->GetPolygonVertexCount();
        // In coherentLayers mode, edges index polygon corners, 0 .. corners-1, and a mesh without
        // corners gets none. Otherwise edges take any value up to 20.
        const int edges = mOptions.coherentLayers && corners == 0 ? 0 : mRandom.Int(0, 6);
        if (mesh->SetMeshEdgeCount(edges))
            for (int e = 0; e < edges; ++e)
                mesh->SetMeshEdge(e, mRandom.Int(0, mOptions.coherentLayers ? corners - 1 : 20));
        // 1 to 3 layers.
        const int layers = mRandom.Int(1, 3);
        for (int l = 0; l < layers; ++l) {
            // Polygons may have made layer 0 already.
            KDuzLayer* layer = l < mesh->GetLayerCount() ? mesh->GetLayer(l) : mesh->GetLayer(mesh->CreateLayer());
            if (layer == nullptr) continue;
            // Ten element kinds, each added to the layer with 45% chance.
            for (int kind = 0; kind < 10; ++kind)
                if (mRandom.Chance(45)) {
                    if (mOptions.coherentLayers) CoherentElement(*mesh, layer, kind);
                    else Element(layer, kind);
                }
        }
        return mesh;
    }

    // Mapping and reference modes, and 0 to 8 indices from -1 to 7, are drawn with no regard to
    // the mesh or the direct array, so sizes rarely agree. CoherentElement makes elements whose
    // sizes do agree.
    template <class Element>
    Element* Common(Element* element) {
        if (element == nullptr) return nullptr;
        element->SetMappingMode(static_cast<KDuzLayerElement::EMappingMode>(mRandom.Int(0, 5)));
        element->SetReferenceMode(static_cast<KDuzLayerElement::EReferenceMode>(mRandom.Int(0, 2)));
        const int indices = mRandom.Int(0, 8);
        for (int i = 0; i < indices; ++i) element->GetIndexArray().Add(mRandom.Int(-1, 7));
        return element;
    }

    // 0 to 8 direct entries.
    int Entries() { return mRandom.Int(0, 8); }

    void Element(KDuzLayer* layer, int kind) {
        const std::string name = mRandom.Chance(50) ? std::string() : Name("el");
        KDuzSdkManager* m = &mManager;
        switch (kind) {
        case 0: {
            auto* e = Common(KDuzCreateLayerElementNormal(m, name.c_str()));
            if (e == nullptr) return;
            for (int i = Entries(); i > 0; --i) e->GetDirectArray().Add(Vector(0.0));
            layer->SetNormals(e);
            break;
        }
        case 1: {
            auto* e = Common(KDuzCreateLayerElementMaterial(m, name.c_str()));
            if (e == nullptr) return;
            // With no materials the direct array stays empty and Entries is not drawn.
            for (int i = mMaterials.empty() ? 0 : Entries(); i > 0; --i)
                e->GetDirectArray().Add(mMaterials[static_cast<std::size_t>(mRandom.Int(0, static_cast<int>(mMaterials.size()) - 1))]);
            layer->SetMaterials(e);
            break;
        }
        case 2: {
            auto* e = Common(KDuzCreateLayerElementPolygonGroup(m, name.c_str()));
            if (e == nullptr) return;
            for (int i = Entries(); i > 0; --i) e->GetDirectArray().Add(mRandom.Int(0, 5));
            layer->SetPolygonGroups(e);
            break;
        }
        case 3: {
            auto* e = Common(KDuzCreateLayerElementUV(m, name.c_str()));
            if (e == nullptr) return;
            for (int i = Entries(); i > 0; --i) e->GetDirectArray().Add(KgeUVVector{mRandom.Unit(), mRandom.Unit()});
            // The UV set goes to a channel picked from kDuzTextureChannels.
            layer->SetUVsOfType(e, mRandom.Pick(kDuzTextureChannels));
            break;
        }
        case 4: {
            auto* e = Common(KDuzCreateLayerElementVertexColor(m, name.c_str()));
            if (e == nullptr) return;
            for (int i = Entries(); i > 0; --i) e->GetDirectArray().Add(Color());
            layer->SetVertexColors(e);
            break;
        }
        case 5: {
            auto* e = Common(KDuzCreateLayerElementSmoothing(m, name.c_str()));
            if (e == nullptr) return;
            for (int i = Entries(); i > 0; --i) e->GetDirectArray().Add(mRandom.Chance(50));
            layer->SetSmoothing(e);
            break;
        }
        case 6: {
            auto* e = Common(KDuzCreateLayerElementVisibility(m, name.c_str()));
            if (e == nullptr) return;
            for (int i = Entries(); i > 0; --i) e->GetDirectArray().Add(mRandom.Chance(50));
            layer->SetVisibility(e);
            break;
        }
        case 7: {
            auto* e = Common(KDuzCreateLayerElementTexture(m, name.c_str()));
            if (e == nullptr) return;
            for (int i = mTextures.empty() ? 0 : Entries(); i > 0; --i)
                e->GetDirectArray().Add(mTextures[static_cast<std::size_t>(mRandom.Int(0, static_cast<int>(mTextures.size()) - 1))]);
            e->SetBlendMode(mRandom.Int(0, 3));
            e->SetAlpha(mRandom.Unit());
            layer->SetTexturesOfType(mRandom.Pick(kDuzTextureChannels), e);
            break;
        }
        case 8: {
            // User data gets 1 to 4 attributes, each of one of four registered types and with a
            // unique name.
            static const char* const kTypes[] = {"Bool", "Integer", "Float", "Number"};
            std::vector<PropertyDataType> types;
            std::vector<KString> names;
            const int attributes = mRandom.Int(1, 4);
            for (int a = 0; a < attributes; ++a) {
                types.push_back(PropertyDataTypeGetRegistered(mRandom.Pick(kTypes)));
                names.emplace_back(Name("attr").c_str());
            }
            auto* e = Common(KDuzCreateLayerElementUserData(m, name.c_str(), mRandom.Int(0, 100), types, names));
            if (e == nullptr) return;
            const int entries = Entries();
            // Once every direct array is resized to the same count, each value is written as raw
            // bytes at i times the kind's size. Booleans take one byte, ints and floats four, and
            // any other kind an eight-byte double.
            if (e->ResizeAllDirectArrays(entries)) {
                for (int a = 0; a < e->GetAttributeCount(); ++a) {
                    KDynamicArray* values = e->GetDirectArrayOf(a);
                    const int size = KDuzLayerElementUserData::ValueSizeOfKind(e->GetDataType(a).GetValueKind());
                    if (values == nullptr || size == 0) continue;
                    auto* bytes = static_cast<unsigned char*>(values->Data());
                    for (int i = 0; i < values->Count(); ++i) {
                        unsigned char* at = bytes + static_cast<std::size_t>(i) * static_cast<std::size_t>(size);
                        switch (e->GetDataType(a).GetValueKind()) {
                        case eValueKindBool: *at = mRandom.Chance(50) ? 1 : 0; break;
                        case eValueKindInt: { const int v = Integer(); std::memcpy(at, &v, 4); break; }
                        case eValueKindFloat: { const float v = static_cast<float>(Small()); std::memcpy(at, &v, 4); break; }
                        default: { const double v = Double(); std::memcpy(at, &v, 8); break; }
                        }
                    }
                }
            }
            layer->SetUserData(e);
            break;
        }
        default: {
            // A second UV channel next to the diffuse one.
            auto* e = Common(KDuzCreateLayerElementUV(m, name.c_str()));
            if (e == nullptr) return;
            for (int i = Entries(); i > 0; --i) e->GetDirectArray().Add(KgeUVVector{Small(), Small()});
            layer->SetUVsOfType(e, 3);
            break;
        }
        }
    }

    // An element whose sizes agree with its mapping on this mesh: a direct
    // reference has one entry per mapped item, an index-to-direct reference
    // one index (into the direct array) per item, an index reference one
    // index per item and no direct array.
    void CoherentElement(KDuzMesh& mesh, KDuzLayer* layer, int kind) {
        using E = KDuzLayerElement;
        // The mappings and references each element kind may use, indexed by kind as in Element.
        struct Modes {
            std::vector<int> mappings;
            std::vector<int> references;
        };
        static const Modes kModes[10] = {
            {{E::eByControlPoint, E::eByPolygonVertex}, {E::eDirect, E::eIndexToDirect}},    // normals
            {{E::eByPolygon, E::eAllSame}, {E::eIndexToDirect}},                            // materials
            {{E::eByPolygon}, {E::eIndex}},                                                  // polygon groups
            {{E::eByControlPoint, E::eByPolygonVertex}, {E::eDirect, E::eIndexToDirect}},    // UVs
            {{E::eByControlPoint, E::eByPolygonVertex}, {E::eDirect, E::eIndexToDirect}},    // colours
            {{E::eByPolygon, E::eByEdge}, {E::eDirect}},                                     // smoothing
            {{E::eByPolygon, E::eByEdge}, {E::eDirect}},                                     // visibility
            {{E::eByPolygon, E::eAllSame}, {E::eIndexToDirect}},                            // textures
            {{E::eByControlPoint, E::eByPolygonVertex, E::eByPolygon}, {E::eDirect}},         // user data
            {{E::eByControlPoint, E::eByPolygonVertex}, {E::eDirect, E::eIndexToDirect}},    // a second UV channel
        };
        const Modes& modes = kModes[kind];
        // Mapping is drawn before reference, and both before any size.
        const int mapping = modes.mappings[static_cast<std::size_t>(mRandom.Int(0, static_cast<int>(modes.mappings.size()) - 1))];
        const int reference =
            modes.references[static_cast<std::size_t>(mRandom.Int(0, static_cast<int>(modes.references.size()) - 1))];
        // The number of mapped items on this mesh. A mesh of 4 points and two triangles has 6
        // items by polygon vertex and 2 by polygon.
        const int items = mapping == E::eByControlPoint    ? mesh.GetControlPointsCount()
                          : mapping == E::eByPolygonVertex ? mesh.GetPolygonVertexCount()
                          : mapping == E::eByPolygon       ? mesh.GetPolygonCount()
                          : mapping == E::eByEdge          ? mesh.GetMeshEdgeCount()
                                                           : 1;
        // A mapping with nothing to map gives no element.
        if (items == 0) return;
        // Direct gives one entry per item. Index gives no entries and indices from 0 to 5.
        // Index-to-direct gives 1 to 4 entries and one index per item into them; with 6 items and
        // 3 entries, that is six indices, each in 0 .. 2.
        const int direct = reference == E::eDirect ? items : reference == E::eIndex ? 0 : mRandom.Int(1, 4);
        // shape runs after the direct array is filled, so its index draws come after the entry
        // draws.
        auto shape = [&](auto* element) {
            element->SetMappingMode(static_cast<E::EMappingMode>(mapping));
            element->SetReferenceMode(static_cast<E::EReferenceMode>(reference));
            if (reference != E::eDirect)
                for (int i = 0; i < items; ++i) element->GetIndexArray().Add(mRandom.Int(0, reference == E::eIndex ? 5 : direct - 1));
            return element;
        };
        const std::string name = mRandom.Chance(50) ? std::string() : Name("el");
        KDuzSdkManager* m = &mManager;
        switch (kind) {
        case 0: {
            auto* e = KDuzCreateLayerElementNormal(m, name.c_str());
            if (e == nullptr) return;
            for (int i = 0; i < direct; ++i) e->GetDirectArray().Add(Vector(0.0));
            layer->SetNormals(shape(e));
            break;
        }
        case 1: {
            auto* e = KDuzCreateLayerElementMaterial(m, name.c_str());
            // With no materials, no element is set.
            if (e == nullptr || mMaterials.empty()) return;
            for (int i = 0; i < direct; ++i)
                e->GetDirectArray().Add(mMaterials[static_cast<std::size_t>(mRandom.Int(0, static_cast<int>(mMaterials.size()) - 1))]);
            layer->SetMaterials(shape(e));
            break;
        }
        case 2: {
            auto* e = KDuzCreateLayerElementPolygonGroup(m, name.c_str());
            if (e == nullptr) return;
            layer->SetPolygonGroups(shape(e));
            break;
        }
        case 3:
        case 9: {
            auto* e = KDuzCreateLayerElementUV(m, name.c_str());
            if (e == nullptr) return;
            for (int i = 0; i < direct; ++i) e->GetDirectArray().Add(KgeUVVector{mRandom.Unit(), mRandom.Unit()});
            layer->SetUVsOfType(shape(e), kind == 3 ? mRandom.Pick(kDuzTextureChannels) : 3);
            break;
        }
        case 4: {
            auto* e = KDuzCreateLayerElementVertexColor(m, name.c_str());
            if (e == nullptr) return;
            for (int i = 0; i < direct; ++i) e->GetDirectArray().Add(Color());
            layer->SetVertexColors(shape(e));
            break;
        }
        case 5:
        case 6: {
            // Only one of the two is made; the shared loop fills whichever exists.
            auto* smoothing = kind == 5 ? KDuzCreateLayerElementSmoothing(m, name.c_str()) : nullptr;
            auto* visibility = kind == 6 ? KDuzCreateLayerElementVisibility(m, name.c_str()) : nullptr;
            for (int i = 0; i < direct; ++i) {
                const bool v = mRandom.Chance(50);
                if (smoothing != nullptr) smoothing->GetDirectArray().Add(v);
                if (visibility != nullptr) visibility->GetDirectArray().Add(v);
            }
            if (smoothing != nullptr) layer->SetSmoothing(shape(smoothing));
            if (visibility != nullptr) layer->SetVisibility(shape(visibility));
            break;
        }
        case 7: {
            auto* e = KDuzCreateLayerElementTexture(m, name.c_str());
            if (e == nullptr || mTextures.empty()) return;
            for (int i = 0; i < direct; ++i)
                e->GetDirectArray().Add(mTextures[static_cast<std::size_t>(mRandom.Int(0, static_cast<int>(mTextures.size()) - 1))]);
            e->SetBlendMode(mRandom.Int(0, 3));
            e->SetAlpha(mRandom.Unit());
            layer->SetTexturesOfType(mRandom.Pick(kDuzTextureChannels), shape(e));
            break;
        }
        default: {
            static const char* const kTypes[] = {"Bool", "Integer", "Float", "Number"};
            std::vector<PropertyDataType> types;
            std::vector<KString> names;
            for (int a = mRandom.Int(1, 4); a > 0; --a) {
                types.push_back(PropertyDataTypeGetRegistered(mRandom.Pick(kTypes)));
                names.emplace_back(Name("attr").c_str());
            }
            auto* e = KDuzCreateLayerElementUserData(m, name.c_str(), mRandom.Int(0, 100), types, names);
            // User data only maps directly, so its arrays are resized to the item count.
            if (e == nullptr || !e->ResizeAllDirectArrays(direct)) return;
            for (int a = 0; a < e->GetAttributeCount(); ++a) {
                KDynamicArray* values = e->GetDirectArrayOf(a);
                const int size = KDuzLayerElementUserData::ValueSizeOfKind(e->GetDataType(a).GetValueKind());
                for (int i = 0; values != nullptr && size > 0 && i < values->Count(); ++i) {
                    unsigned char* at = static_cast<unsigned char*>(values->Data()) + static_cast<std::size_t>(i) * static_cast<std::size_t>(size);
                    switch (e->GetDataType(a).GetValueKind()) {
                    case eValueKindBool: *at = mRandom.Chance(50) ? 1 : 0; break;
                    case eValueKindInt: { const int v = Integer(); std::memcpy(at, &v, 4); break; }
                    case eValueKindFloat: { const float v = static_cast<float>(Small()); std::memcpy(at, &v, 4); break; }
                    default: { const double v = Double(); std::memcpy(at, &v, 8); break; }
                    }
                }
            }
            layer->SetUserData(shape(e));
            break;
        }
        }
    }

    // ---- scene-level objects ------------------------------------------------------------

    void ConnectMaterials() {
        // 40% of nodes draw 1 to N materials, N being how many exist. A material already connected
        // is not connected again, so a node may end with fewer than drawn.
        for (KDuzNode* node : mNodes) {
            if (mMaterials.empty() || !mRandom.Chance(40)) continue;
            const int count = mRandom.Int(1, static_cast<int>(mMaterials.size()));
            for (int i = 0; i < count; ++i) {
                KDuzSurfaceLambert* material = mMaterials[static_cast<std::size_t>(mRandom.Int(0, static_cast<int>(mMaterials.size()) - 1))];
                if (!node->IsConnectedSrcObject(material)) node->ConnectSrcObject(material);
            }
        }
    }

    void Poses() {
        // No poses without nodes. Otherwise there are 0 to 2, each with 0 to 5 entries for random
        // nodes, and a node may appear twice.
        const int count = mNodes.empty() ? 0 : mRandom.Int(0, 2);
        for (int i = 0; i < count; ++i) {
            KDuzPose* pose = KDuzPose::Create(&mManager, ObjectName("pose").c_str());
            if (pose == nullptr) continue;
            pose->SetIsBindPose(mRandom.Chance(50));
            const int entries = mRandom.Int(0, 5);
            for (int e = 0; e < entries; ++e) {
                KDuzNode* node = RandomNode();
                const KgeMatrix matrix = Matrix();
                pose->Add(node, matrix, mRandom.Chance(50));
            }
            Connect(pose);
        }
    }

    void Settings() {
        KDuzNode* switcherNode = mScene.GetCameraSwitcherNode();
        // The switcher is the attribute of the scene's camera switcher node, when that attribute
        // is of that class.
        auto* switcher = switcherNode != nullptr ? dynamic_cast<KDuzCameraSwitcher*>(switcherNode->GetNodeAttribute()) : nullptr;
        if (switcher != nullptr && mCameraNodes > 0) {
            // The scene's cameras in the order the scene lists them (its
            // tree's), as a read gives the list back.
            KPointerArray<KDuzNode> cameras;
            mScene.FillNodeAttributeList(cameras, KDuzNodeAttribute::eCamera, true);
            for (int i = 0; i < cameras.Count(); ++i) switcher->AddCameraName(cameras.GetAt(i, nullptr)->GetName());
            // The default index is drawn from 1 to mCameraNodes: with 3 camera nodes, 1, 2 or 3.
            switcher->SetDefaultCameraIndex(mRandom.Int(1, mCameraNodes));
        }
        // The light settings are looked up before the 50% draw.
        if (KDuzGlobalLightSettings* light = mScene.GetGlobalLightSettings(); light != nullptr && mRandom.Chance(50)) {
            light->SetAmbientColor(Color());
            light->SetFogEnable(mRandom.Chance(50));
            light->SetFogColor(Color());
            light->SetFogDensity(mRandom.Unit());
        }
    }

    // ---- deformers ------------------------------------------------------------------------

    void Deformers() {
        // Geometries are visited in the order made. Each Chance is drawn only when the conditions
        // before it hold. Skins go on meshes, NURBS and patches with points; shapes on any
        // geometry with points; weighted maps and vertex caches on meshes only.
        for (KDuzGeometry* geometry : mGeometries) {
            const int points = geometry->GetControlPointsCount();
            auto* mesh = dynamic_cast<KDuzMesh*>(geometry);
            const bool skinnable = mesh != nullptr || dynamic_cast<KDuzNurb*>(geometry) != nullptr ||
                                   dynamic_cast<KDuzPatch*>(geometry) != nullptr;
            if (skinnable && points > 0 && mRandom.Chance(50)) Skin(*geometry, points);
            if (points > 0 && mRandom.Chance(35)) Shapes(*geometry, points);
            if (mesh != nullptr && points > 0 && mRandom.Chance(20)) WeightedMap(*mesh, points);
            if (mesh != nullptr && mRandom.Chance(20)) VertexCache(*mesh);
        }
    }

    // A matrix of translation, rotation and one scale on every axis: files
    // keep a cluster's matrices relative to its link's and rebuilt from
    // translation, rotation and scaling, so shear (which unequal scales
    // make in the product) is not kept.
    KgeMatrix Trs() {
        // Rotations are -180 to 180 degrees per axis, and one scale of 0.5 to 2 serves all three
        // axes.
        const double t[3] = {Small(), Small(), Small()};
        const double r[3] = {mRandom.Range(-180.0, 180.0), mRandom.Range(-180.0, 180.0), mRandom.Range(-180.0, 180.0)};
        const double scale = mRandom.Range(0.5, 2.0);
        const double s[3] = {scale, scale, scale};
        KgeMatrix m;
        KgeMatrixComposeTRS(m.Data(), t, r, s);
        return m;
    }

    void Skin(KDuzGeometry& geometry, int points) {
        KDuzSkin* skin = KDuzSkin::Create(&mManager, GeometryName("skin").c_str());
        if (skin == nullptr) return;
        skin->SetDeformAccuracy(mRandom.Range(1.0, 100.0));
        if (mRandom.Chance(20)) skin->SetMultiLayer(true);
        Connect(skin);
        // When the geometry refuses the skin, the skin stays in the scene without clusters.
        if (geometry.AddDeformer(skin) < 0) return;
        const int clusters = mRandom.Int(1, 4);
        for (int c = 0; c < clusters; ++c) {
            KDuzCluster* cluster = KDuzCluster::Create(&mManager, GeometryName("cluster").c_str());
            if (cluster == nullptr) continue;
            // Each cluster links a random node, and 50% of points join it with a weight in [0, 1).
            cluster->SetLink(RandomNode());
            cluster->SetLinkMode(mRandom.Int(0, 2));
            if (mRandom.Chance(30)) cluster->SetUserData(Name("id").c_str(), Text().c_str());
            for (int i = 0; i < points; ++i)
                if (mRandom.Chance(50)) cluster->AddControlPointIndex(i, mRandom.Range(0.0, 1.0));
            cluster->SetTransformMatrix(Trs());
            cluster->SetTransformLinkMatrix(Trs());
            // 25% of clusters get an associate model and its matrix, and 25% a parent matrix, all
            // built by Trs.
            if (mRandom.Chance(25)) {
                cluster->SetAssociateModel(RandomNode());
                cluster->SetTransformAssociateModelMatrix(Trs());
            }
            if (mRandom.Chance(25)) cluster->SetTransformParentMatrix(Trs());
            Connect(cluster);
            skin->ConnectSrcObject(cluster);
        }
    }

    // Blend targets: the geometry's points, a few of them moved.
    void Shapes(KDuzGeometry& geometry, int points) {
        const int count = mRandom.Int(1, 3);
        for (int s = 0; s < count; ++s) {
            KDuzShape* shape = KDuzShape::Create(&mManager, "");
            // A shape whose points cannot be made is skipped.
            if (shape == nullptr || !shape->InitControlPoints(points)) continue;
            for (int i = 0; i < points; ++i) {
                KgeTVector point = geometry.GetControlPoints()[i];
                // 40% of points move by Small on x, y and z; the fourth component is kept.
                if (mRandom.Chance(40)) point = KgeTVector{point[0] + Small(), point[1] + Small(), point[2] + Small(), point[3]};
                shape->GetControlPoints()[i] = point;
            }
            Connect(shape);
            geometry.AddShape(shape, Name("shape").c_str());
        }
    }

    void WeightedMap(KDuzGeometry& geometry, int points) {
        KDuzGeometryWeightedMap* map = KDuzGeometryWeightedMap::Create(&mManager, ObjectName("map").c_str());
        if (map == nullptr) return;
        const int targets = mRandom.Int(1, 6);
        // A points-by-targets matrix in which 60% of points get one weight, in [0, 1), toward a
        // random target. The map takes ownership of it.
        auto mapping = std::make_unique<KSparseWeightMatrix>(points, targets);
        for (int i = 0; i < points; ++i)
            if (mRandom.Chance(60)) mapping->Add(i, mRandom.Int(0, targets - 1), mRandom.Range(0.0, 1.0));
        map->SetMapping(std::move(mapping));
        Connect(map);
        geometry.ConnectSrcObject(map);
    }

    void VertexCache(KDuzGeometry& geometry) {
        KDuzVertexCacheDeformer* deformer = KDuzVertexCacheDeformer::Create(&mManager, GeometryName("vertexCache").c_str());
        // Both objects are made before the check, and nothing is drawn if either fails.
        KDuzCache* cache = KDuzCache::Create(&mManager, ObjectName("cache").c_str());
        if (deformer == nullptr || cache == nullptr) return;
        deformer->SetCacheChannel(Name("channel").c_str());
        deformer->SetActive(mRandom.Chance(50));
        const std::string file = Name("points");
        // One stem serves both names, a relative one under caches and an absolute one under
        // "/no/such/folder". The file type is 0 or 1.
        cache->SetCacheFileName(("caches/" + file + ".mc").c_str(), ("/no/such/folder/" + file + ".mc").c_str());
        cache->SetCacheFileType(mRandom.Int(0, 1));
        deformer->SetCache(cache);
        Connect(cache);
        Connect(deformer);
        geometry.AddDeformer(deformer);
    }

    // ---- characters and constraints ---------------------------------------------------------

    void Characters() {
        // Characters, plugs, constraints and character poses all need nodes.
        if (mNodes.empty()) return;
        for (int c = mRandom.Int(0, 2); c > 0; --c) {
            // The scene makes the character, which is then looked up by the index returned.
            auto* character = dynamic_cast<KDuzCharacter*>(mScene.GetCharacter(mScene.CreateCharacter(ObjectName("character").c_str())));
            if (character == nullptr) continue;
            for (int l = mRandom.Int(1, 6); l > 0; --l) {
                KDuzCharacterLink link = Link(RandomNode());
                // Each link goes to a random slot, so one slot may be drawn twice.
                character->SetCharacterLink(mRandom.Int(0, kDuzCharacterNodeCount - 1), link, true);
            }
        }
        for (int p = mRandom.Int(0, 1); p > 0; --p) {
            auto* plug = dynamic_cast<KDuzControlSetPlug*>(mScene.GetControlSetPlug(mScene.CreateControlSetPlug(ObjectName("rig").c_str())));
            if (plug == nullptr) continue;
            plug->SetControlSetType(mRandom.Int(0, 2));
            plug->SetUseAxis(mRandom.Chance(50));
            // 0 to 4 link and 0 to 3 effector connections to random properties. A node already
            // connected to a property is not connected again. With no such properties, nothing is
            // drawn.
            for (int l = plug->GetLinkPropertyCount() > 0 ? mRandom.Int(0, 4) : 0; l > 0; --l) {
                KDuzProperty property = plug->GetLinkProperty(mRandom.Int(0, plug->GetLinkPropertyCount() - 1));
                KDuzNode* node = RandomNode();
                if (!property.IsConnectedSrcObject(node)) property.ConnectSrcObject(node);
            }
            for (int e = plug->GetEffectorPropertyCount() > 0 ? mRandom.Int(0, 3) : 0; e > 0; --e) {
                KDuzProperty property = plug->GetEffectorProperty(mRandom.Int(0, plug->GetEffectorPropertyCount() - 1));
                KDuzNode* node = RandomNode();
                if (!property.IsConnectedSrcObject(node)) property.ConnectSrcObject(node);
            }
        }
        // 0 to 5 constraints, each of a type from 1 to 6.
        for (int c = mRandom.Int(0, 5); c > 0; --c) Constraint(mRandom.Int(1, 6));
        for (int p = mRandom.Int(0, 1); p > 0; --p) CharacterPose();
    }

    KDuzCharacterLink Link(KDuzNode* node) {
        KDuzCharacterLink link;
        // 85% of links point at a node; the rest carry only a template name.
        if (mRandom.Chance(85)) link.mNode = node;
        else link.mTemplateName = Name("Template").c_str();
        link.mOffsetT = Vector();
        link.mOffsetR = Vector();
        link.mOffsetS = KgeTVector{mRandom.Range(0.5, 2.0), mRandom.Range(0.5, 2.0), mRandom.Range(0.5, 2.0), 1.0};
        link.mParentROffset = Vector();
        // 40% of links get a rotation space with order 0 to 5, an axis length and random limits.
        if (mRandom.Chance(40)) {
            link.mHasRotSpace = true;
            link.mPreRotation = Vector();
            link.mPostRotation = Vector();
            link.mRotOrder = mRandom.Int(0, 5);
            link.mAxisLen = mRandom.Range(0.1, 10.0);
            for (int axis = 0; axis < 3; ++axis) {
                link.mRLimits.minActive[axis] = mRandom.Chance(30);
                link.mRLimits.maxActive[axis] = mRandom.Chance(30);
            }
            link.mRLimits.min = Vector();
            link.mRLimits.max = Vector();
        }
        return link;
    }

    // A constraint of the given kind with every property given a value and
    // every object list some nodes.
    void Constraint(int type) {
        auto* constraint = dynamic_cast<KDuzConstraint*>(mManager.CreateConstraint(ObjectName("constraint").c_str(), type));
        if (constraint == nullptr) return;
        Connect(constraint);
        mConstraints.push_back(constraint);
        // Each property gets a value of its own kind; kinds not listed keep their value.
        for (int i = 0; i < constraint->GetPropertyCount(); ++i) {
            KDuzProperty property = constraint->GetPropertyAt(i);
            switch (property.GetValueKind()) {
            case eValueKindBool: {
                const bool v = mRandom.Chance(50);
                property.SetValue(&v, eValueKindBool);
                break;
            }
            case eValueKindDouble: {
                const double v = mRandom.Range(0.0, 100.0);
                property.SetValue(&v, eValueKindDouble);
                break;
            }
            case eValueKindDouble3: {
                const duzVectorTemplate3<double> v = Triple();
                property.SetValue(&v, eValueKindDouble3);
                break;
            }
            case eValueKindEnum: {
                const int v = property.GetEnumCount() > 0 ? mRandom.Int(0, property.GetEnumCount() - 1) : 0;
                property.SetValue(&v, eValueKindInt);
                break;
            }
            case eValueKindReference:
                // A reference property gets up to two random nodes; a node already connected is
                // skipped.
                for (int n = mRandom.Int(0, 2); n > 0; --n) {
                    KDuzNode* node = RandomNode();
                    if (!property.IsConnectedSrcObject(node)) property.ConnectSrcObject(node);
                }
                break;
            default:
                break;
            }
        }
        // For each source of a parent constraint, Offset T and Offset R properties named after it
        // are found or made, then set to random vectors.
        if (auto* parent = dynamic_cast<KDuzConstraintParent*>(constraint))
            for (int i = 0; i < parent->GetConstraintSourceCount(); ++i)
                if (KDuzObject* source = parent->GetConstraintSource(i)) {
                    for (const char* suffix : {".Offset T", ".Offset R"}) {
                        const KString name = KDuzConstraintParent::OffsetPropertyName(source, suffix);
                        KDuzProperty offset = parent->FindProperty(name.Buffer());
                        if (!offset.IsValid())
                            offset = KDuzProperty::Create(parent, name.Buffer(), PropertyDataTypeFromName("Vector"));
                        const duzVectorTemplate3<double> v = Triple();
                        offset.SetValue(&v, eValueKindDouble3);
                    }
                }
        UserProperties(constraint);
    }

    // A pose of a character: a few nodes of its own scene and a character
    // linking them.
    void CharacterPose() {
        // The scene makes the pose, which is then looked up by index. A pose without a root node
        // is left alone.
        auto* pose = dynamic_cast<KDuzCharacterPose*>(mScene.GetCharacterPose(mScene.CreateCharacterPose(ObjectName("stance").c_str())));
        if (pose == nullptr || pose->GetRootNode() == nullptr) return;
        std::vector<KDuzNode*> nodes{pose->GetRootNode()};
        for (int n = mRandom.Int(1, 4); n > 0; --n) {
            KDuzNode* node = KDuzNode::Create(&mManager, ObjectName("poseNode").c_str());
            if (node == nullptr) continue;
            // Each new node hangs below the root or below a node made before it, so the nodes form
            // a tree under the pose's root.
            nodes[static_cast<std::size_t>(mRandom.Int(0, static_cast<int>(nodes.size()) - 1))]->AddChild(node);
            node->SetLclTranslation(Triple());
            node->SetLclRotation(Triple());
            nodes.push_back(node);
        }
        // Every new node except the root is linked into the pose's character.
        if (KDuzCharacter* character = pose->GetCharacter())
            for (std::size_t i = 1; i < nodes.size(); ++i)
                character->SetCharacterLink(mRandom.Int(0, kDuzCharacterNodeCount - 1), Link(nodes[i]), true);
    }

    // ---- takes --------------------------------------------------------------------------

    void Takes() {
        std::vector<std::string> names;
        if (mOptions.everyKeyKind) {
            static const char* const kStems[] = {"Take", "Walk", "Run"};
            // The stems are taken in order: one take gives "Take", and three give "Take", "Walk"
            // and "Run", each with its Name suffix.
            for (int t = mRandom.Int(1, 3), i = 0; i < t; ++i) names.push_back(Name(kStems[i]));
        } else {
            names = {Name("Take"), Name("Walk")};
        }
        std::vector<KDuzTakeNodeContainer*> animated;
        // Nodes and materials are animated, plus, with everyKeyKind, textures and those
        // constraints that have a take container.
        for (KDuzNode* node : mNodes) animated.push_back(node);
        for (KDuzSurfaceLambert* material : mMaterials) animated.push_back(material);
        if (mOptions.everyKeyKind) {
            for (KDuzTexture* texture : mTextures) animated.push_back(texture);
            for (KDuzObject* constraint : mConstraints)
                if (auto* container = KDuzTakeNodeContainer::Of(constraint)) animated.push_back(container);
        }
        for (KDuzTakeNodeContainer* container : animated) {
            // 60% of containers get a take node for each take name. Each curve under it gets keys
            // 25% of the time.
            if (!mRandom.Chance(60)) continue;
            for (const std::string& name : names) {
                KDuzTakeNode* take = container->CreateTakeNode(name.c_str());
                if (take == nullptr || take->GetCurveNode() == nullptr) continue;
                // Curves on a few of the take's channels.
                std::vector<KFCurve*> curves;
                CollectCurves(take->GetCurveNode(), curves, 0);
                for (KFCurve* curve : curves)
                    if (mRandom.Chance(25)) Keys(curve);
            }
        }
        for (const std::string& name : names) {
            KDuzTakeDescription description;
            description.name = name.c_str();
            description.comments = Text().c_str();
            // A take starts at a multiple of 46186158 and lasts 1 to 1000 of the same steps, so
            // its stop always lies after its start. Reference times equal local ones.
            const int64_t start = mRandom.Int64(-1000000, 1000000) * 46186158;
            description.localStart = KTime(start);
            description.localStop = KTime(start + mRandom.Int64(1, 1000) * 46186158);
            description.referenceStart = description.localStart;
            description.referenceStop = description.localStop;
            mScene.SetTakeDescription(description);
        }
        // One of the takes is made current.
        mScene.SetCurrentTake(names[static_cast<std::size_t>(mRandom.Int(0, static_cast<int>(names.size()) - 1))].c_str());
    }

    // Depth first, a node's own curve before its children's. Nodes deeper than kFCurveNodeMaxDepth
    // are not reached.
    static void CollectCurves(KFCurveNode* node, std::vector<KFCurve*>& out, int depth) {
        if (node == nullptr || depth > kFCurveNodeMaxDepth) return;
        if (node->GetCurve() != nullptr) out.push_back(node->GetCurve());
        for (int i = 0; i < node->GetChildCount(); ++i) CollectCurves(node->GetChild(i), out, depth + 1);
    }

    void Keys(KFCurve* curve) {
        if (mOptions.everyKeyKind) {
            KindedKeys(*curve);
            return;
        }
        static const uint32_t kInterpolations[] = {kFCurveInterpolationConstant, kFCurveInterpolationLinear,
                                                   kFCurveInterpolationCubic};
        static const uint32_t kTangents[] = {kFCurveTangentAuto, kFCurveTangentTCB, kFCurveTangentUser,
                                             kFCurveTangentBreak, kFCurveTangentUserBreak, kFCurveTangentAutoBreak};
        static const uint32_t kWeights[] = {0, kFCurveWeightedRight, kFCurveWeightedNextLeft, kFCurveWeightedAll};
        // 1 to 8 keys, each appended at the end. Time starts at -100 to 100 steps of 1539538600
        // and grows by 1 to 400 steps after each key, so key times strictly increase.
        const int keys = mRandom.Int(1, 8);
        int64_t time = mRandom.Int64(-100, 100) * 1539538600;
        for (int k = 0; k < keys; ++k) {
            const uint32_t interpolation = mRandom.Pick(kInterpolations);
            // Only cubic keys get a tangent mode; others get 0.
            const uint32_t tangent = interpolation == kFCurveInterpolationCubic ? mRandom.Pick(kTangents) : 0;
            const float value = mOptions.extremeValues && mRandom.Chance(5) ? -FLT_MAX : static_cast<float>(Small());
            if (tangent == kFCurveTangentTCB) {
                const float tcb[3] = {static_cast<float>(mRandom.Range(-1.0, 1.0)), static_cast<float>(mRandom.Range(-1.0, 1.0)),
                                      static_cast<float>(mRandom.Range(-1.0, 1.0))};
                // TCB keys take three values in [-1, 1) instead of slopes, weights and velocities.
                curve->KeySetTCB(curve->KeyGetCount(), KTime(time), value, tcb[0], tcb[1], tcb[2]);
            } else {
                const float data[2] = {static_cast<float>(Small()), static_cast<float>(Small())};
                const uint32_t weightMode = mRandom.Pick(kWeights);
                const float weights[2] = {static_cast<float>(mRandom.Range(0.01, 0.9)), static_cast<float>(mRandom.Range(0.01, 0.9))};
                const float velocities[2] = {static_cast<float>(Small()), static_cast<float>(Small())};
                curve->KeySet(curve->KeyGetCount(), KTime(time), value, interpolation, tangent, data[0], data[1], weightMode,
                              weights[0], weights[1], velocities[0], velocities[1]);
            }
            time += mRandom.Int64(1, 400) * 1539538600;
        }
        // Extrapolation modes are 1 to 4, and repeat counts 0 to 5.
        curve->SetPreExtrapolation(mRandom.Int(1, 4));
        curve->SetPostExtrapolation(mRandom.Int(1, 4));
        curve->SetPreExtrapolationCount(mRandom.Int(0, 5));
        curve->SetPostExtrapolationCount(mRandom.Int(0, 5));
    }

    // Keys of every kind, each holding only what its kind uses (a file
    // keeps nothing else): constant keys holding their own or the next
    // value, linear keys, cubic keys with automatic (also clamped), TCB,
    // user and broken tangents, and weights where the key letters keep
    // them: an automatic key is written with its two parameters only when
    // they are not 0 (so a broken one gets parameters, a plain one none, and
    // neither weights of its own), and it drops the next-left weight of the
    // key before it. Velocities, which no file holds, are set too.
    void KindedKeys(KFCurve& curve) {
        enum Kind { kConstant, kConstantNext, kLinear, kAuto, kAutoClamped, kAutoBreak, kTcb, kUser, kUserBreak };
        // All kinds are drawn before any key, so each key can see the kind of the next one.
        const int count = mRandom.Int(1, 8);
        std::vector<int> kinds;
        for (int k = 0; k < count; ++k) kinds.push_back(mRandom.Int(kConstant, kUserBreak));
        int64_t time = mRandom.Int64(-100, 100) * 1539538600;
        // The time step sits in the loop's increment, so it is drawn after every key, including
        // after the continue of a constant, linear or TCB key.
        for (int k = 0; k < count; ++k, time += mRandom.Int64(1, 400) * 1539538600) {
            const int index = curve.KeyGetCount();
            const float value = mOptions.extremeValues && mRandom.Chance(5) ? -FLT_MAX : static_cast<float>(Small());
            const int kind = kinds[static_cast<std::size_t>(k)];
            // kConstantNext sets kFCurveConstantNext on a constant key; kConstant sets no flag.
            if (kind <= kConstantNext) {
                curve.KeySet(index, KTime(time), value, kFCurveInterpolationConstant,
                             kind == kConstantNext ? static_cast<uint32_t>(kFCurveConstantNext) : 0u);
                continue;
            }
            if (kind == kLinear) {
                curve.KeySet(index, KTime(time), value, kFCurveInterpolationLinear, 0);
                continue;
            }
            if (kind == kTcb) {
                const float tcb[3] = {static_cast<float>(mRandom.Range(-1.0, 1.0)), static_cast<float>(mRandom.Range(-1.0, 1.0)),
                                      static_cast<float>(mRandom.Range(-1.0, 1.0))};
                curve.KeySetTCB(index, KTime(time), value, tcb[0], tcb[1], tcb[2]);
                continue;
            }
            const uint32_t tangent = kind == kAuto ? kFCurveTangentAuto
                                     : kind == kAutoClamped ? kFCurveTangentAuto | kFCurveTangentClamp
                                     : kind == kAutoBreak ? kFCurveTangentAutoBreak
                                     : kind == kUser ? kFCurveTangentUser
                                                     : kFCurveTangentUserBreak;
            // Plain automatic keys get 0 parameters and no weights. nextPlainAuto stops a key from
            // giving a next-left weight to a following plain automatic key.
            const bool plainAuto = kind == kAuto || kind == kAutoClamped;
            const bool nextPlainAuto = k + 1 < count && (kinds[static_cast<std::size_t>(k) + 1] == kAuto ||
                                                         kinds[static_cast<std::size_t>(k) + 1] == kAutoClamped);
            // Parameters (slopes of user keys, auto parameters of broken
            // automatic keys) that are not both 0.
            const float data[2] = {plainAuto ? 0.0f : static_cast<float>(mRandom.Range(1.0, 50.0)),
                                   plainAuto ? 0.0f : static_cast<float>(Small())};
            uint32_t weighted = 0;
            if (!plainAuto && mRandom.Chance(50)) weighted |= kFCurveWeightedRight;
            if (!plainAuto && !nextPlainAuto && mRandom.Chance(50)) weighted |= kFCurveWeightedNextLeft;
            // A side that is not weighted gets kFCurveDefaultWeight.
            const float weights[2] = {
                weighted & kFCurveWeightedRight ? static_cast<float>(mRandom.Range(0.01, 0.9)) : kFCurveDefaultWeight,
                weighted & kFCurveWeightedNextLeft ? static_cast<float>(mRandom.Range(0.01, 0.9)) : kFCurveDefaultWeight};
            static const uint32_t kVelocities[] = {0, kFCurveVelocityRight, kFCurveVelocityNextLeft, kFCurveVelocityAll};
            // Each cubic key draws a velocity mode. A nonzero mode is also set on the key after
            // KeySet.
            const uint32_t velocity = mRandom.Pick(kVelocities);
            const float velocities[2] = {velocity & kFCurveVelocityRight ? static_cast<float>(Small()) : 0.0f,
                                         velocity & kFCurveVelocityNextLeft ? static_cast<float>(Small()) : 0.0f};
            curve.KeySet(index, KTime(time), value, kFCurveInterpolationCubic, tangent, data[0], data[1], weighted,
                         weights[0], weights[1], velocities[0], velocities[1]);
            if (velocity != 0) curve.KeySetVelocityMode(index, velocity);
        }
        curve.SetPreExtrapolation(mRandom.Int(1, 4));
        curve.SetPostExtrapolation(mRandom.Int(1, 4));
        curve.SetPreExtrapolationCount(mRandom.Int(0, 5));
        curve.SetPostExtrapolationCount(mRandom.Int(0, 5));
    }

    KDuzSdkManager& mManager;
    KDuzScene& mScene;
    Random mRandom;
    RandomSceneOptions mOptions;
    // Shared by all Name calls; it gives each name its suffix.
    int mNameCounter = 0;
    // The object names given so far, by stem.
    std::map<std::string, std::vector<std::string>> mObjectNames;
    // Every node Nodes made, in order; RandomNode and later stages draw from it.
    std::vector<KDuzNode*> mNodes;
    std::vector<KDuzSurfaceLambert*> mMaterials;
    std::vector<KDuzTexture*> mTextures;
    // Camera nodes, counting each node that shows a shared camera; Settings draws the default
    // camera index from 1 to this number.
    int mCameraNodes = 0;
    // Meshes that later nodes may show as well.
    std::vector<KDuzMesh*> mMeshes;
    // The nulls, markers, skeletons, cameras and lights made so far.
    std::vector<KDuzObject*> mPlainAttributes;
    // Geometries the deformer stage works through.
    std::vector<KDuzGeometry*> mGeometries;
    // Constraints animated in takes when everyKeyKind is on.
    std::vector<KDuzObject*> mConstraints;
};

}  // namespace

// Runs a fresh Builder once. All objects are made through the given manager and connected to the
// given scene.
void BuildRandomScene(duzsdk::KDuzSdkManager& manager, duzsdk::KDuzScene& scene, uint32_t seed,
                      const RandomSceneOptions& options) {
    Builder(manager, scene, seed, options).Build();
}

// With DUZ_RANDOM_SEEDS unset, the fallback is used. "5" gives seeds 1 to 5, and "3-7" gives 3 to
// 7. A text whose numbers give an empty range, such as "0" or "x", gives no seeds.
std::vector<uint32_t> RandomSeeds(std::vector<uint32_t> fallback) {
    const char* text = std::getenv("DUZ_RANDOM_SEEDS");
    if (text == nullptr) return fallback;
    char* end = nullptr;
    long first = 1, last = std::strtol(text, &end, 10);
    if (end != nullptr && *end == '-') {
        first = last;
        last = std::strtol(end + 1, nullptr, 10);
    }
    std::vector<uint32_t> seeds;
    for (long seed = first; seed <= last; ++seed) seeds.push_back(static_cast<uint32_t>(seed));
    return seeds;
}

}  // namespace duztest
