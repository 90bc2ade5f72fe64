/*
 * Turns a scene into deterministic plain-ASCII text and compares two such texts line by line.
 * DumpScene runs one Dumper in three passes. Discover walks breadth-first from the scene, its two
 * node trees, its scene info and the producer cameras, following plug connections, property links,
 * node children and attributes, pose nodes, thumbnails and layer-element materials and textures.
 * AssignIds names each object by class and name, numbering duplicates by their sorted content. The
 * scene fields, the node hierarchy and one body per object, in id order, are then appended to a
 * single string through the Append overloads of small wrapper structs.
 */
#include "tests/support/SceneDump.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KDuzTakeNodeContainer.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/character/KDuzCharacter.h"
#include "sdk/character/KDuzCharacterLink.h"
#include "sdk/character/KDuzCharacterPose.h"
#include "sdk/geometry/KDuzBoundary.h"
#include "sdk/geometry/KDuzCache.h"
#include "sdk/geometry/KDuzCluster.h"
#include "sdk/geometry/KDuzGeometry.h"
#include "sdk/geometry/KDuzGeometryWeightedMap.h"
#include "sdk/geometry/KDuzGeometryBase.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerContainer.h"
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
#include "sdk/object/KDataType.h"
#include "sdk/object/KDuzObject.h"
#include "sdk/object/KDuzProperty.h"
#include "sdk/object/KObject.h"
#include "sdk/object/KProperty.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzCameraSwitcher.h"
#include "sdk/scene/KDuzGlobalCameraSettings.h"
#include "sdk/scene/KDuzGlobalLightSettings.h"
#include "sdk/scene/KDuzGlobalSettings.h"
#include "sdk/scene/KDuzGlobalTimeSettings.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzMarker.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeAttribute.h"
#include "sdk/scene/KDuzNodeLimits.h"
#include "sdk/scene/KDuzNodeTransform.h"
#include "sdk/scene/KDuzNull.h"
#include "sdk/scene/KDuzPose.h"
#include "sdk/scene/KDuzScene.h"
#include "sdk/scene/KDuzSceneInfo.h"
#include "sdk/scene/KDuzSkeleton.h"
#include "sdk/scene/KDuzThumbnail.h"

namespace duztest {
namespace {

using namespace duzsdk;

// A dump is built in one string, each piece of a line appended to it in
// place: a scene of a few thousand nodes makes millions of pieces, and a
// string of their own for each was most of a dump's time.

struct Quoted { const char* text; };     // "text", escaped; null without quotes
// Seventeen significant digits separate every pair of distinct finite doubles; NaNs show their
// full bit pattern and infinities print as inf or -inf.
struct Number { double value; };         // equal bits give equal text
// Printed through the double path once widened, which is exact; only a NaN keeps its own 32-bit
// pattern.
struct NumberF { float value; };
// Magnitudes below 1e-12 print as 0, not only -0.
struct NearNumber { double value; };     // within the last bits
// Lowercase hexadecimal after 0x with no leading zeros: 255 prints as 0xff and 0 as 0x0.
struct HexNumber { uint64_t value; };
// Wide enough that int counts, unsigned flags and 64-bit times all pass through one overload.
struct Integer { long long value; };
struct Flag { bool value; };             // 1 or 0
// Points into the caller's values without owning them, so they must live until the Put that
// appends it returns; a count of 0 prints "()".
struct Numbers { const double* values; int count; };       // (a b c)
struct NearNumbers { const double* values; int count; };
// Holds a copy of the four channels, so it never points into the colour object it was made from.
struct ColorValues { double values[4]; };
// Printed as "len=" and the length, then two lowercase hex digits per byte; null data prints only
// the length.
struct ByteText { const unsigned char* data; int length; };

// Short makers so a call reads as Put(out, "name=", Q(name)); the KString overload keeps the
// string's buffer, which a temporary keeps alive only to the end of the full Put expression.
Quoted Q(const char* text) { return {text}; }
Quoted Q(const KString& text) { return {text.Buffer()}; }
Number N(double v) { return {v}; }
NumberF NF(float v) { return {v}; }
HexNumber Hex(uint64_t v) { return {v}; }
Integer Int(long long v) { return {v}; }
Flag Bool(bool v) { return {v}; }
Numbers Vec(const double* v, int n) { return {v, n}; }
// All four components are printed, the fourth included.
Numbers Vec(const KgeTVector& v) { return {v.Data(), 4}; }
// The sixteen values in the order Data() stores them.
Numbers Matrix(const KgeMatrix& m) { return {m.Data(), 16}; }
ColorValues Color(const KDuzRGBAColor& c) { return {{c.mRed, c.mGreen, c.mBlue, c.mAlpha}}; }
// Values that files keep as differences (shape offsets, matrices relative
// to a cluster's link) come back within the last bits only: twelve digits,
// with -0 shown as 0.
NearNumbers NearVec(const double* v, int n) { return {v, n}; }
ByteText Bytes(const unsigned char* data, int length) { return {data, length}; }

// Plain text pieces are appended as they are, without quotes or escapes; only Quoted escapes.
void Append(std::string& out, const char* text) { out += text; }
void Append(std::string& out, const std::string& text) { out += text; }

// Twenty-four characters hold any signed 64-bit decimal (at most 20 with the sign), so the result
// of to_chars is used unchecked.
void Append(std::string& out, Integer v) {
    char buffer[24];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, v.value).ptr);
}

// A 64-bit value needs at most sixteen hex digits, so the buffer always suffices.
void Append(std::string& out, HexNumber v) {
    char buffer[24];
    out += "0x";
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, v.value, 16).ptr);
}

void Append(std::string& out, Flag v) { out += v.value ? '1' : '0'; }

// As printf's %.<digits>g gives it.
void AppendGeneral(std::string& out, double v, int digits) {
    // std::to_chars does not depend on the locale, so a dump reads the same on every machine; 0.1
    // with 17 digits gives 0.10000000000000001, and 1e20 gives 1e+20.
    char buffer[64];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, digits).ptr);
}

void Append(std::string& out, Number v) {
    // NaN bits are copied out with memcpy, so sign and payload show as sixteen hex digits and two
    // different NaNs never print alike.
    if (std::isnan(v.value)) {
        uint64_t bits;
        std::memcpy(&bits, &v.value, sizeof bits);
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "nan(0x%016" PRIx64 ")", bits);
        out += buffer;
    } else if (std::isinf(v.value)) {
        out += v.value > 0 ? "inf" : "-inf";
    } else {
        // Distinct finite values, -0 and 0 included, get distinct text, so a dump diff catches a
        // change in the last bit.
        AppendGeneral(out, v.value, 17);
    }
}

// NaN is handled before widening, since the widened double would show the double's bit pattern
// rather than the float's.
void Append(std::string& out, NumberF v) {
    if (std::isnan(v.value)) {
        uint32_t bits;
        std::memcpy(&bits, &v.value, sizeof bits);
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "nanf(0x%08" PRIx32 ")", bits);
        out += buffer;
        return;
    }
    // Widening a float is exact, so 0.1f prints as 0.10000000149011612, the float's true value.
    Append(out, Number{static_cast<double>(v.value)});
}

void Append(std::string& out, NearNumber v) {
    // Values that cancel to rounding noise collapse: 3e-13, -4e-13 and -0.0 all print as 0.
    const double value = std::fabs(v.value) < 1e-12 ? 0.0 : v.value;
    // Finite values use to_chars with twelve digits; infinities and NaN go through snprintf's
    // %.12g in the C library's own spelling, without payload bits.
    if (std::isfinite(value)) {
        AppendGeneral(out, value, 12);
    } else {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.12g", value);
        out += buffer;
    }
}

// Printable ASCII stays; every other byte (UTF-8 included) is escaped, so a
// dump is plain ASCII and a diff shows each byte.
void Append(std::string& out, Quoted q) {
    // A null pointer prints as a bare null, which keeps it apart from the empty string "".
    if (q.text == nullptr) {
        out += "null";
        return;
    }
    static const char* const kDigits = "0123456789abcdef";
    out += '"';
    // Bytes are read as unsigned so those at or above 0x80 compare correctly and index the digit
    // table; the walk stops at the first NUL.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(q.text); *p != 0; ++p) {
        // Quote and backslash are escaped so the quoted text has one clear end.
        if (*p == '"' || *p == '\\') {
            out += '\\';
            out += static_cast<char>(*p);
        } else if (*p >= 0x20 && *p < 0x7F) {
            out += static_cast<char>(*p);
        } else {
            // Byte 0xC3 becomes \xc3 and a newline becomes \x0a, so a name with control bytes
            // still keeps its value on one dump line.
            const char escape[4] = {'\\', 'x', kDigits[*p >> 4], kDigits[*p & 15]};
            out.append(escape, 4);
        }
    }
    out += '"';
}

// Values are space-separated inside parentheses: {1, 0.5} prints as "(1 0.5)".
void Append(std::string& out, Numbers v) {
    out += '(';
    for (int i = 0; i < v.count; ++i) {
        if (i) out += ' ';
        Append(out, Number{v.values[i]});
    }
    out += ')';
}

void Append(std::string& out, NearNumbers v) {
    out += '(';
    for (int i = 0; i < v.count; ++i) {
        if (i) out += ' ';
        Append(out, NearNumber{v.values[i]});
    }
    out += ')';
}

// Printed as four plain Numbers, so colours keep full precision.
void Append(std::string& out, const ColorValues& c) { Append(out, Numbers{c.values, 4}); }

// Bytes {0x01, 0xab} print as "len=2 01ab"; a negative length prints the length and no bytes.
void Append(std::string& out, ByteText b) {
    static const char* const kDigits = "0123456789abcdef";
    out += "len=";
    Append(out, Integer{b.length});
    out += ' ';
    for (int i = 0; b.data != nullptr && i < b.length; ++i) {
        out += kDigits[b.data[i] >> 4];
        out += kDigits[b.data[i] & 15];
    }
}

// The pieces appended in turn.
template <class... Pieces>
void Put(std::string& out, const Pieces&... pieces) {
    (Append(out, pieces), ...);
}

// One piece as a string of its own, for lines that are sorted before they
// are written.
template <class... Pieces>
std::string Text(const Pieces&... pieces) {
    // Builds a fresh string from the pieces through the same Append overloads Put uses.
    std::string text;
    Put(text, pieces...);
    return text;
}

// Declared ahead because RefTo and PlugRefTo must name Dumper before its definition.
class Dumper;

// An object by its number in the dump, and a plug by its object's (with
// the property's name).
struct RefTo {
    // The reference is printed only when appended, through the dumper, so the same RefTo prints a
    // base key during signature mode and an id afterwards.
    const Dumper* dumper;
    const KDuzObject* object;
};
struct PlugRefTo {
    const Dumper* dumper;
    const KPlug* plug;
};
// Defined after Dumper, since they call its AppendRef and AppendPlugRef.
void Append(std::string& out, RefTo ref);
void Append(std::string& out, PlugRefTo ref);

// One Dumper serves one DumpScene call: it keeps the scene by reference, so the scene must outlive
// it, and every discovery and numbering table lives in its fields.
class Dumper {
public:
    Dumper(KDuzScene& scene, const SceneDumpOptions& options) : mScene(scene), mOptions(options) {}

    // The order matters: ids must exist before any reference is printed, so Discover and AssignIds
    // come before the first R().
    std::string Run() {
        Discover();
        AssignIds();
        std::string out;
        // The hierarchy starts at depth 1, two spaces in, under its header line.
        Put(out, "scene ", R(&mScene), "\n");
        SceneFields(out);
        out += "hierarchy\n";
        if (mScene.GetRootNode() != nullptr) Tree(out, mScene.GetRootNode(), 1, 0);
        // Objects are written in the order of their id strings, not discovery order, so scenes
        // with equal content dump alike however the SDK lists them.
        std::vector<std::pair<const std::string*, KDuzObject*>> sorted;
        sorted.reserve(mObjects.size());
        for (KDuzObject* object : mObjects) sorted.emplace_back(&mIds.at(object), object);
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
        for (const auto& [id, object] : sorted) {
            Put(out, "object ", *id, "\n");
            Body(out, object, "  ");
        }
        out += "end\n";
        return out;
    }

    // Prints null, a base key in signature mode, the assigned id, or '?' plus the base key for an
    // object discovery never reached.
    void AppendRef(std::string& out, const KDuzObject* object) const {
        if (object == nullptr) {
            out += "null";
            return;
        }
        // While ids are assigned, references print only class and name, so a duplicate's signature
        // never depends on numbers not yet given.
        if (mSignatureMode) {
            AppendBaseKey(out, object);
            return;
        }
        auto found = mIds.find(object);
        if (found != mIds.end()) {
            out += found->second;
        } else {
            // The '?' marks an object reached only through a reference, so such leaks stand out in
            // a diff.
            out += '?';
            AppendBaseKey(out, object);
        }
    }

    // A plug prints as its public object's reference, as its owner's reference with the property
    // name after " . ", or as "plug" and its type name.
    void AppendPlugRef(std::string& out, const KPlug* plug) const {
        if (plug == nullptr) {
            out += "null";
        } else if (KDuzObject* object = KDuzGetPublicObject(plug)) {
            AppendRef(out, object);
        } else if (const KProperty* property = KPropertyCast(const_cast<KPlug*>(plug))) {
            // An owner without a public object prints as null before the property name.
            Put(out, R(KDuzGetPublicObject(property->GetOwnerObject())), " . ", Q(property->GetName()));
        } else {
            Put(out, "plug ", plug->GetPlugTypeName());
        }
    }

private:
    // Wrappers for Put, so references sit among the other pieces of a line.
    RefTo R(const KDuzObject* object) const { return {this, object}; }
    PlugRefTo PlugRef(const KPlug* plug) const { return {this, plug}; }

    // ---- discovery -----------------------------------------------------------

    void Add(KDuzObject* object) {
        // mSeen drops repeats; each new object goes both to mObjects, which records discovery
        // order, and to mQueue, the worklist Discover drains.
        if (object == nullptr || !mSeen.insert(object).second) return;
        mObjects.push_back(object);
        mQueue.push_back(object);
    }

    void AddTree(KDuzNode* node, int depth) {
        // The depth cap stops runaway recursion on a tree with a cycle.
        if (node == nullptr || depth > 10000) return;
        Add(node);
        for (int i = 0; i < node->GetChildCount(); ++i) AddTree(node->GetChild(i), depth + 1);
    }

    // A plug maps to its public object, else a property's owner's public object, else null, which
    // Add ignores.
    static KDuzObject* ObjectOfPlug(const KPlug* plug) {
        if (plug == nullptr) return nullptr;
        if (KDuzObject* object = KDuzGetPublicObject(plug)) return object;
        if (const KProperty* property = KPropertyCast(const_cast<KPlug*>(plug)))
            return KDuzGetPublicObject(property->GetOwnerObject());
        return nullptr;
    }

    // Both directions are followed, so an object reached from either end of a connection is found.
    void AddPlugEnds(const KPlug* plug) {
        if (plug == nullptr) return;
        for (int i = 0; i < plug->GetSourceCount(); ++i) Add(ObjectOfPlug(plug->GetSource(i)));
        for (int i = 0; i < plug->GetDestinationCount(); ++i) Add(ObjectOfPlug(plug->GetDestination(i)));
    }

    // Roots: the scene, its root and camera-switcher trees, its scene info, and the seven producer
    // slots SceneFields also prints.
    void Discover() {
        Add(&mScene);
        AddTree(mScene.GetRootNode(), 0);
        AddTree(mScene.GetCameraSwitcherNode(), 0);
        Add(mScene.GetSceneInfo());
        if (KDuzGlobalCameraSettings* cameras = mScene.GetGlobalCameraSettings()) {
            // Each of the seven slots adds its node and camera; empty slots give null, which Add
            // skips.
            for (int p = 0; p < 7; ++p) {
                Add(cameras->GetProducerNode(p));
                Add(cameras->GetProducerCamera(p));
            }
        }
        // Indexed rather than iterated because Add appends to mQueue during the loop; the size is
        // re-read each pass, so every object added late is still visited.
        for (std::size_t at = 0; at < mQueue.size(); ++at) {
            KDuzObject* object = mQueue[at];
            // The object's own connections, then those of each bound property.
            AddPlugEnds(object->GetInternalObject());
            for (int i = 0; i < object->GetPropertyCount(); ++i) {
                const KDuzProperty property = object->GetPropertyAt(i);
                AddPlugEnds(property.GetBoundProperty());
                // Objects linked to the property through its public handle
                // (a texture on a material's colour) need not be anywhere else.
                for (int s = 0; s < property.GetSrcObjectCount(); ++s) Add(property.GetSrcObject(KClassId(), s));
                for (int d = 0; d < property.GetDstObjectCount(); ++d) Add(property.GetDstObject(KClassId(), d));
            }
            // Links the SDK keeps outside plugs: parent, children, attributes, a pose's nodes and
            // a scene info's thumbnail.
            if (auto* node = dynamic_cast<KDuzNode*>(object)) {
                Add(node->GetParent());
                for (int i = 0; i < node->GetChildCount(); ++i) Add(node->GetChild(i));
                for (int i = 0; i < node->GetNodeAttributeCount(); ++i) Add(node->GetNodeAttributeByIndex(i));
            }
            if (auto* attribute = dynamic_cast<KDuzNodeAttribute*>(object)) Add(attribute->GetNode());
            if (auto* pose = dynamic_cast<KDuzPose*>(object))
                for (int i = 0; i < pose->GetCount(); ++i) Add(pose->GetNode(i));
            if (auto* info = dynamic_cast<KDuzSceneInfo*>(object)) Add(info->GetSceneThumbnail());
            // Materials and textures referenced only from a layer element's direct array are
            // reached through each slot of each layer.
            if (auto* layers = dynamic_cast<KDuzLayerContainer*>(object)) {
                for (int l = 0; l < layers->GetLayerCount(); ++l) {
                    KDuzLayer* layer = layers->GetLayer(l);
                    for (int s = 0; layer != nullptr && s < KDuzLayer::kSlotCount; ++s) {
                        KDuzLayerElement* element = layer->GetSlot(s);
                        if (auto* m = dynamic_cast<KDuzLayerElementMaterial*>(element))
                            for (KDuzSurfaceMaterial* material : m->GetDirectArray()) Add(material);
                        if (auto* t = dynamic_cast<KDuzLayerElementTexture*>(element))
                            for (KDuzTexture* texture : t->GetDirectArray()) Add(texture);
                    }
                }
            }
        }
    }

    // ---- names -------------------------------------------------------------

    static void AppendBaseKey(std::string& out, const KDuzObject* object) {
        // The class name, a space, then the quoted name; used as the id of a unique object and as
        // the grouping key for duplicates.
        Put(out, object->GetClassId().GetName(), " ", Q(object->GetName()));
    }
    static std::string BaseKey(const KDuzObject* object) {
        std::string key;
        AppendBaseKey(key, object);
        return key;
    }

    // Where a node sits: the names and child indices up to its root.
    static std::string NodePath(KDuzNode* node) {
        // Built from the node upward, each step prepended: node "arm" as child 2 of a root "R"
        // gives "R"[-1]/"arm"[2]/.
        std::string path;
        for (int depth = 0; node != nullptr && depth < 10000; ++depth) {
            KDuzNode* parent = node->GetParent();
            // Index -1 marks a root or a node its parent does not list; with several equal
            // children the last match wins.
            int index = -1;
            for (int i = 0; parent != nullptr && i < parent->GetChildCount(); ++i)
                if (parent->GetChild(i) == node) index = i;
            path = Text(Q(node->GetName()), "[", Int(index), "]/") + path;
            node = parent;
        }
        return path;
    }

    // Where an object hangs: a node by its path, an attribute by its node's,
    // anything else by the sorted places of the objects it is connected to
    // as a source (a cluster by its skin, a skin by its geometry, ...).
    std::string Place(KDuzObject* object, int depth) {
        // Nodes go by path and attributes by their node's path, neither memoized; other objects
        // recurse through their owners.
        if (object == nullptr) return "null";
        if (auto* node = dynamic_cast<KDuzNode*>(object)) return NodePath(node);
        const std::string key = BaseKey(object);
        if (auto* attribute = dynamic_cast<KDuzNodeAttribute*>(object))
            if (attribute->GetNode() != nullptr) return key + " of " + NodePath(attribute->GetNode());
        // Past depth 8, or at the scene, the base key alone ends the walk and is not stored.
        if (depth > 8 || object == &mScene) return key;
        // Places are memoized, so an object shared by many duplicates is walked once per dump.
        auto found = mPlaces.find(object);
        if (found != mPlaces.end()) return found->second;
        // A provisional entry, so a cycle back to this object meets the bare key instead of
        // recursing.
        mPlaces[object] = key;  // a cycle ends here
        std::vector<std::string> owners;
        // Owners are the objects this one is a source of: the destinations of its own plug, the
        // scene left out.
        if (const KPlug* plug = object->GetInternalObject())
            for (int i = 0; i < plug->GetDestinationCount(); ++i)
                if (KDuzObject* owner = ObjectOfPlug(plug->GetDestination(i)); owner != nullptr && owner != &mScene)
                    owners.push_back(Place(owner, depth + 1));
        // Sorting makes the place independent of the order connections were made.
        std::sort(owners.begin(), owners.end());
        std::string place = key + " in [";
        for (const std::string& owner : owners) place += owner + ";";
        place += "]";
        // The result reads key in [owner place;owner place;], for example a cluster as its key in
        // [its skin's key in [its geometry's key of the node path;];].
        return mPlaces[object] = place;
    }

    // Objects with a unique base key get it as their id; a group with equal keys gets key#1,
    // key#2, ... in the order of their signatures.
    void AssignIds() {
        // std::map keeps the groups in key order, so numbering runs the same on every platform.
        std::map<std::string, std::vector<KDuzObject*>> groups;
        for (KDuzObject* object : mObjects) groups[BaseKey(object)].push_back(object);
        // Signatures are whole object bodies, so references inside them must print as base keys
        // until numbering ends.
        mSignatureMode = true;
        for (auto& [key, members] : groups) {
            if (members.size() == 1) {
                mIds[members[0]] = key;
                continue;
            }
            // Duplicate names: order by content (then by place in the node
            // tree), never by address.
            std::vector<std::pair<std::string, std::size_t>> order;
            for (std::size_t i = 0; i < members.size(); ++i) {
                std::string signature;
                // With numberByPlace, the place leads the signature and so decides the order
                // before content does.
                if (mOptions.numberByPlace) signature = Place(members[i], 0) + "\n";
                if (auto* node = dynamic_cast<KDuzNode*>(members[i])) signature += NodePath(node) + "\n";
                // Each signature is the object's full body; equal signatures fall back to the
                // index in the pair, which is discovery order.
                Body(signature, members[i], "");
                order.emplace_back(std::move(signature), i);
            }
            std::sort(order.begin(), order.end());
            for (std::size_t k = 0; k < order.size(); ++k)
                mIds[members[order[k].second]] = Text(key, "#", Int(static_cast<long long>(k + 1)));
        }
        // From here on, references print assigned ids.
        mSignatureMode = false;
    }

    // Ends that are scene content: public objects and properties. The SDK
    // manager's own lists (its object registry) are bookkeeping, not scene.
    static bool IsSceneEnd(const KPlug* plug) {
        // Only ends with a public object or a property count; other plugs are dropped from the
        // listings.
        return plug != nullptr && (KDuzGetPublicObject(plug) != nullptr || KPropertyCast(const_cast<KPlug*>(plug)) != nullptr);
    }

    // Sources are grouped by class and keep their order within it (that
    // order carries meaning: children, materials by index, ...), while how
    // the classes interleave depends only on the order things were
    // connected. The scene's sources and every destination list are sorted.
    void Connections(std::string& out, const KPlug* plug, const std::string& indent, bool sortSources) {
        // Each line reads src or dst, the end's reference, then its connection flags.
        if (plug == nullptr) return;
        std::vector<std::string> sources;
        for (int i = 0; i < plug->GetSourceCount(); ++i)
            if (IsSceneEnd(plug->GetSource(i)))
                sources.push_back(Text(PlugRef(plug->GetSource(i)), " flags=", Int(plug->GetSourceFlags(i))));
        // Only the scene's sources are fully sorted; elsewhere a stable sort on the text before
        // the first space, which is the class name of an id, groups by class and keeps the order
        // within each class.
        if (sortSources) {
            std::sort(sources.begin(), sources.end());
        } else {
            std::stable_sort(sources.begin(), sources.end(), [](const std::string& a, const std::string& b) {
                return std::string_view(a).substr(0, a.find(' ')) < std::string_view(b).substr(0, b.find(' '));
            });
        }
        for (const std::string& s : sources) Put(out, indent, "src ", s, "\n");
        std::vector<std::string> destinations;
        for (int i = 0; i < plug->GetDestinationCount(); ++i)
            if (IsSceneEnd(plug->GetDestination(i)))
                destinations.push_back(
                    Text(PlugRef(plug->GetDestination(i)), " flags=", Int(plug->GetDestinationFlags(i))));
        // Destination order is never kept, so destinations are always fully sorted.
        std::sort(destinations.begin(), destinations.end());
        for (const std::string& d : destinations) Put(out, indent, "dst ", d, "\n");
    }

    // The objects linked to a property through its public handle, in the
    // order they were linked.
    void PublicLinks(std::string& out, const KDuzProperty& property, const std::string& indent) {
        // Listed in index order, unsorted, one line per linked object with its reference.
        for (int s = 0; s < property.GetSrcObjectCount(); ++s)
            Put(out, indent, "link src ", R(property.GetSrcObject(KClassId(), s)), "\n");
        for (int d = 0; d < property.GetDstObjectCount(); ++d)
            Put(out, indent, "link dst ", R(property.GetDstObject(KClassId(), d)), "\n");
    }

    // ---- scene ----------------------------------------------------------------

    void SceneFields(std::string& out) {
        // Scene-wide references first, each printed by id, or as null when missing.
        Put(out, "  root ", R(mScene.GetRootNode()), "\n");
        Put(out, "  cameraSwitcherNode ", R(mScene.GetCameraSwitcherNode()), "\n");
        Put(out, "  sceneInfo ", R(mScene.GetSceneInfo()), "\n");
        Put(out, "  globalSettings ", R(mScene.GetGlobalSettings()), "\n");
        if (const KDuzGlobalLightSettings* light = mScene.GetGlobalLightSettings()) {
            Put(out, "  light ambient=", Color(light->GetAmbientColor()), " fog=", Bool(light->GetFogEnable()),
                " fogColor=", Color(light->GetFogColor()), " fogMode=", Int(light->GetFogMode()),
                " density=", N(light->GetFogDensity()), " start=", N(light->GetFogStart()),
                " end=", N(light->GetFogEnd()), " shadows=", Bool(light->GetCastShadows()),
                " shadowIntensity=", N(light->GetShadowIntensity()), "\n");
            // Shadow planes are read through a non-const pointer to the settings.
            auto* mutableLight = const_cast<KDuzGlobalLightSettings*>(light);
            // A null shadow plane is skipped, yet its index still shows in the lines of the
            // others.
            for (int i = 0; i < light->GetShadowPlaneCount(); ++i) {
                const KDuzShadowPlane* plane = mutableLight->GetShadowPlane(i);
                if (plane != nullptr)
                    Put(out, "  shadowPlane ", Int(i), " enable=", Bool(plane->mEnable), " origin=",
                        Vec(plane->mOrigin), " normal=", Vec(plane->mNormal), "\n");
            }
        }
        if (const KDuzGlobalCameraSettings* cameras = mScene.GetGlobalCameraSettings()) {
            Put(out, "  cameras default=", Q(cameras->GetDefaultCamera()),
                " viewing=", Int(cameras->GetDefaultViewingMode()), "\n");
            // All seven producer slots are printed whether set or not.
            for (int p = 0; p < 7; ++p)
                Put(out, "  producer ", Int(p), " node=", R(cameras->GetProducerNode(p)),
                    " camera=", R(cameras->GetProducerCamera(p)), "\n");
        }
        if (KDuzGlobalTimeSettings* time = mScene.GetGlobalTimeSettings()) {
            // Times print as the integers KTime::Get returns.
            KDuzTimeSpan span = time->GetTimelineDefaultTimeSpan();
            Put(out, "  time mode=", Int(time->GetTimeMode()), " format=", Int(time->GetTimeFormat()),
                " snap=", Int(time->GetSnapOnFrames()), " span=", Int(span.mStart.Get()), ",",
                Int(span.mStop.Get()), " currentMarker=", Int(time->GetCurrentTimeMarker()), "\n");
            for (int i = 0; i < time->GetTimeMarkerCount(); ++i) {
                const KDuzTimeMarker* marker = time->GetTimeMarker(i);
                if (marker != nullptr)
                    Put(out, "  marker ", Int(i), " ", Q(marker->mName), " t=", Int(marker->mTime.Get()),
                        " loop=", Bool(marker->mLoop), "\n");
            }
        }
        // Without takes, the current take and the take descriptions are left out as well as each
        // object's takes.
        if (!mOptions.includeTakes) return;
        Put(out, "  currentTake ", Q(mScene.GetCurrentTakeName()), "\n");
        for (int i = 0; i < mScene.GetTakeDescriptionCount(); ++i) {
            const KDuzTakeDescription* take = mScene.GetTakeDescriptionAt(i);
            // A null description is skipped; the printed index still counts it.
            if (take == nullptr) continue;
            Put(out, "  takeInfo ", Int(i), " ", Q(take->name), " import=", Q(take->importName),
                " comments=", Q(take->comments), " select=", Bool(take->select),
                " local=", Int(take->localStart.Get()), ",", Int(take->localStop.Get()),
                " reference=", Int(take->referenceStart.Get()), ",", Int(take->referenceStop.Get()),
                " reserved=", Int(take->reserved), " second=", Bool(take->secondFlag),
                " thumbnail=", R(take->thumbnail), "\n");
        }
    }

    void Tree(std::string& out, KDuzNode* node, int depth, int guard) {
        // The guard stops recursion on a cyclic tree; each level indents two more spaces.
        if (guard > 10000) return;
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
        Put(out, R(node), "\n");
        for (int i = 0; i < node->GetChildCount(); ++i)
            if (KDuzNode* child = node->GetChild(i)) Tree(out, child, depth + 1, guard + 1);
    }

    // ---- objects ---------------------------------------------------------------

    void Body(std::string& out, KDuzObject* object, const std::string& in) {
        // A common header first: class, runtime class, name kind, type name and type flags; then
        // every section whose class the object matches, in a fixed order.
        KStringList flags = object->GetTypeFlags();
        Put(out, in, "class ", object->GetClassId().GetName(), " runtime=", object->GetRuntimeClassId().GetName(),
            " kind=", Int(object->GetNameKind()), " type=", Q(object->GetTypeName()), " typeFlags=[");
        for (int i = 0; i < flags.GetCount(); ++i) {
            if (i) out += ',';
            Put(out, Q(flags.GetStringAt(i)));
        }
        out += "]\n";
        Put(out, in, "name current=", Q(object->GetName()), " initial=", Q(object->GetInitialName()),
            " extra=", Q(object->GetNameExtra()), "\n");
        Properties(out, object, in);
        // Only the scene itself gets fully sorted sources.
        Connections(out, object->GetInternalObject(), in, object == &mScene);
        if (auto* node = dynamic_cast<KDuzNode*>(object)) Node(out, node, in);
        if (auto* attribute = dynamic_cast<KDuzNodeAttribute*>(object))
            Put(out, in, "attribute type=", Int(attribute->GetAttributeType()), " node=", R(attribute->GetNode()), "\n");
        if (auto* null = dynamic_cast<KDuzNull*>(object))
            Put(out, in, "null size=", N(null->GetSize()), " sizeSet=", Bool(null->IsSizeSet()),
                " look=", Int(null->GetLook()), "\n");
        if (auto* marker = dynamic_cast<KDuzMarker*>(object))
            Put(out, in, "marker type=", Int(marker->GetType()), " look=", Int(marker->GetLook()),
                " size=", N(marker->GetSize()), " label=", Bool(marker->GetShowLabel()),
                " ikPivot=", Vec(marker->GetIKPivot()), " color=", Color(marker->GetColor()),
                " reachT=", N(marker->GetDefaultIKReachTranslation()),
                " reachR=", N(marker->GetDefaultIKReachRotation()), "\n");
        if (auto* skeleton = dynamic_cast<KDuzSkeleton*>(object))
            Put(out, in, "skeleton type=", Int(skeleton->GetSkeletonType()), "/", Bool(skeleton->GetSkeletonTypeIsSet()),
                " limb=", N(skeleton->GetLimbLength()), "/", Bool(skeleton->GetLimbLengthIsSet()),
                " size=", N(skeleton->GetSize()), "/", Bool(skeleton->GetSizeIsSet()),
                " color=", Color(skeleton->GetLimbNodeColor()), "/", Bool(skeleton->GetLimbNodeColorIsSet()), "\n");
        if (auto* camera = dynamic_cast<KDuzCamera*>(object))
            Put(out, in, "camera position=", Vec(camera->GetPosition()), " up=", Vec(camera->GetUpVector()),
                " interest=", Vec(camera->GetInterestPosition()), " ortho=", N(camera->GetOrthoZoom()),
                " infoOnMoving=", Bool(camera->GetShowInfoOnMoving()),
                " safeAreaOnRender=", Bool(camera->GetDisplaySafeAreaOnRender()),
                " audio=", Bool(camera->GetShowAudio()), " audioColor=", Color(camera->GetAudioColor()),
                " aaMethod=", Int(camera->GetAntialiasingMethod()),
                " frameSampling=", Int(camera->GetFrameSamplingType()),
                " backgroundMedia=", Q(camera->GetBackgroundMediaName()),
                " videoClipTexture=", Q(camera->GetVideoClipTextureName()), "\n");
        if (auto* switcher = dynamic_cast<KDuzCameraSwitcher*>(object)) {
            Put(out, in, "switcher default=", Int(switcher->GetDefaultCameraIndex()), "\n");
            for (int i = 0; i < switcher->GetCameraNameCount(); ++i)
                Put(out, in, "switcherCamera ", Int(i), " ", Q(switcher->GetCameraName(i)), "\n");
        }
        if (auto* light = dynamic_cast<KDuzLight*>(object))
            Put(out, in, "light type=", Int(light->GetLightType()), " cast=", Bool(light->GetCastLight()),
                " ground=", Bool(light->GetGroundProjection()), " volumetric=", Bool(light->GetVolumetricLight()),
                " frontVolumetric=", Bool(light->GetFrontVolumetricLight()),
                " file=", Q(light->GetFileName()), "\n");
        if (auto* geometry = dynamic_cast<KDuzGeometryBase*>(object)) Geometry(out, geometry, in);
        CurvedGeometry(out, object, in);
        Deformer(out, object, in);
        if (auto* character = dynamic_cast<KDuzCharacter*>(object)) CharacterLinks(out, *character, in);
        if (auto* pose = dynamic_cast<KDuzCharacterPose*>(object)) {
            Put(out, in, "characterPose\n");
            // The pose's root node is not printed, only its children and their subtrees, each by
            // name and local transform.
            if (pose->GetRootNode() != nullptr)
                for (int i = 0; i < pose->GetRootNode()->GetChildCount(); ++i) PoseNode(out, pose->GetRootNode()->GetChild(i), in + "  ", 0);
            // The character's set links are printed nested under the pose.
            if (pose->GetCharacter() != nullptr) CharacterLinks(out, *pose->GetCharacter(), in + "  ");
        }
        if (auto* texture = dynamic_cast<KDuzTexture*>(object))
            Put(out, in, "texture file=", Q(texture->GetFileName()),
                " relative=", Q(texture->GetRelativeFileName()),
                " media=", Q(texture->GetMediaName()), " textureType=", Q(texture->GetTextureType()), "\n");
        if (auto* video = dynamic_cast<KDuzVideo*>(object))
            Put(out, in, "video file=", Q(video->GetFileName()), " relative=", Q(video->GetRelativeFileName()),
                " original=", Q(video->GetOriginalFilename()), " mipmap=", Bool(video->GetUseMipMap()),
                " originalFormat=", Bool(video->GetOriginalFormat()), "\n");
        if (auto* pose = dynamic_cast<KDuzPose*>(object)) {
            Put(out, in, "pose bind=", Bool(pose->IsBindPose()), " rest=", Bool(pose->IsRestPose()),
                " count=", Int(pose->GetCount()), "\n");
            for (int i = 0; i < pose->GetCount(); ++i) {
                KDuzObjectName name = pose->GetNodeName(i);
                Put(out, in, "poseEntry ", Int(i), " node=", R(pose->GetNode(i)),
                    " name=", Q(name.GetCurrentName()), "/", Q(name.GetInitialName()),
                    " local=", Bool(pose->IsLocalMatrix(i)), " matrix=", Matrix(pose->GetMatrix(i)), "\n");
            }
        }
        if (auto* thumbnail = dynamic_cast<KDuzThumbnail*>(object))
            Put(out, in, "thumbnail format=", Int(thumbnail->GetDataFormat()), " size=", Int(thumbnail->GetSize()),
                " bytes ", Bytes(thumbnail->GetThumbnailImage(), thumbnail->GetSizeInBytes()), "\n");
        if (auto* info = dynamic_cast<KDuzSceneInfo*>(object))
            Put(out, in, "sceneInfo thumbnail=", R(info->GetSceneThumbnail()), "\n");
        if (auto* settings = dynamic_cast<KDuzGlobalSettings*>(object))
            Put(out, in, "systemUnit ", N(settings->GetSystemUnit().GetScaleFactor()), "\n");
        // Takes are printed only when the options ask for them, the same switch that gates
        // AppendAnimation.
        if (mOptions.includeTakes)
            if (auto* container = dynamic_cast<KDuzTakeNodeContainer*>(object)) Takes(out, container, in);
    }

    // Each value is read into a local of its own kind that starts at zero and is printed through
    // the matching piece; a kind not handled prints '-'.
    static void AppendValue(std::string& out, const KDuzProperty& property) {
        switch (property.GetValueKind()) {
        case eValueKindBool: {
            bool v = false;
            property.GetValue(&v, eValueKindBool);
            Put(out, Bool(v));
            return;
        }
        case eValueKindInt: {
            int v = 0;
            property.GetValue(&v, eValueKindInt);
            Put(out, Int(v));
            return;
        }
        case eValueKindFloat: {
            float v = 0;
            property.GetValue(&v, eValueKindFloat);
            Put(out, NF(v));
            return;
        }
        case eValueKindDouble: {
            double v = 0;
            property.GetValue(&v, eValueKindDouble);
            Put(out, N(v));
            return;
        }
        case eValueKindDouble3: {
            // Three doubles, printed as (x y z).
            duzVectorTemplate3<double> v(0.0, 0.0, 0.0);
            property.GetValue(&v, eValueKindDouble3);
            Put(out, Vec(v.Buffer(), 3));
            return;
        }
        case eValueKindDouble4: {
            double v[4] = {0, 0, 0, 0};
            property.GetDouble4(v);
            Put(out, Vec(v, 4));
            return;
        }
        case eValueKindMatrix:
            Put(out, Matrix(property.GetMatrix()));
            return;
        // Enums are read as int; the list of enum names follows, quoted and comma-separated.
        case eValueKindEnum: {
            int v = 0;
            property.GetValue(&v, eValueKindInt);
            Put(out, Int(v), " enum=[");
            for (int i = 0; i < property.GetEnumCount(); ++i) {
                if (i) out += ',';
                Put(out, Q(property.GetEnumValue(i)));
            }
            out += ']';
            return;
        }
        case eValueKindString: {
            KString v;
            property.GetValue(&v, eValueKindString);
            Put(out, Q(v));
            return;
        }
        case eValueKindTime: {
            KTime v;
            property.GetValue(&v, eValueKindTime);
            Put(out, Int(v.Get()));
            return;
        }
        case eValueKindBuffer: {
            // The bytes print as len= and hex.
            KDuzOwnedBuffer v;
            property.GetValue(&v, eValueKindBuffer);
            Put(out, Bytes(v.data, v.length));
            return;
        }
        default:
            out += '-';
            return;
        }
    }

    // The takes whose channel tree holds a curve node of the property, with
    // their key counts.
    void AppendAnimation(std::string& out, KDuzObject* object, const char* name) {
        if (!mOptions.includeTakes) return;
        KDuzTakeNodeContainer* container = KDuzTakeNodeContainer::Of(object);
        if (container == nullptr) return;
        bool any = false;
        for (int t = 0; t < container->GetTakeNodeCount(); ++t) {
            KDuzTakeNode* take = container->GetTakeNodeAt(t);
            // A null take node is skipped.
            KFCurveNode* node = take ? KDuzTakeNodeContainer::FindPropertyCurveNode(take, name) : nullptr;
            if (node == nullptr) continue;
            out += any ? "," : " anim=[";
            any = true;
            Put(out, Q(take->GetName()), ":", Int(node->GetKeyCount()));
        }
        if (any) out += ']';
    }

    // The settings of an internal property; the mark of one turned
    // animatable while its object's take waited is how the take is kept,
    // which a take filled at once does not need.
    static unsigned InfoFlags(const KProperty& property) {
        // The masked bit is cleared so a take filled at once and a take waited on dump the same
        // settings.
        return static_cast<unsigned>(property.GetInfo().flags & ~KPropertyInfo::kAnimatableSinceTakeWait);
    }

    // Public properties are printed in index order with their connections and links; internal
    // properties no public handle wraps follow, printed through ToString.
    void Properties(std::string& out, KDuzObject* object, const std::string& in) {
        const std::string inner = in + "  ";
        std::vector<const KProperty*> wrapped;
        wrapped.reserve(static_cast<std::size_t>(std::max(object->GetPropertyCount(), 0)));
        for (int i = 0; i < object->GetPropertyCount(); ++i) {
            KDuzProperty property = object->GetPropertyAt(i);
            const KProperty* bound = property.GetBoundProperty();
            // Every bound pointer is kept, null included, so the lookup below can tell wrapped
            // internals apart.
            wrapped.push_back(bound);
            // Fields at their usual value are left out to keep dumps small;
            // a missing field reads as that value.
            Put(out, in, "property ", Q(property.GetName()), " type=", Q(property.GetDataType().GetName()),
                " kind=", Int(property.GetValueKind()), " flags=", Hex(property.GetFlags()));
            const KString label = property.GetLabel();
            // The label is printed only when it differs from the name.
            if (std::strcmp(label.Buffer(), property.GetName()) != 0) Put(out, " label=", Q(label));
            // A minimum of -0 is printed even though it compares equal to 0, so the sign is not
            // hidden.
            if (property.GetMinLimit() != 0.0 || std::signbit(property.GetMinLimit())) Put(out, " min=", N(property.GetMinLimit()));
            // The maximum is left out at its usual 100.
            if (property.GetMaxLimit() != 100.0) Put(out, " max=", N(property.GetMaxLimit()));
            if (property.GetUserTag() != 0) Put(out, " tag=", Int(property.GetUserTag()));
            if (bound != nullptr) {
                Put(out, " info=", Hex(InfoFlags(*bound)), " internalType=", Int(bound->GetValueType()));
                if (bound->GetPropertyFlags() != 0) Put(out, " pflags=", Hex(static_cast<unsigned>(bound->GetPropertyFlags())));
            } else {
                out += " unbound";
            }
            out += " value=";
            AppendValue(out, property);
            AppendAnimation(out, object, property.GetName());
            out += '\n';
            Connections(out, bound, inner, false);
            PublicLinks(out, property, inner);
        }
        // Sorted by address only for binary_search; the order is never printed.
        std::sort(wrapped.begin(), wrapped.end());
        // Internal properties no public handle wraps.
        if (const KObject* internal = object->GetInternalObject()) {
            for (int i = 0; i < internal->GetPropertyCount(); ++i) {
                KProperty* property = internal->GetProperty(i);
                // Null entries and wrapped properties are skipped.
                if (property == nullptr || std::binary_search(wrapped.begin(), wrapped.end(), property)) continue;
                Put(out, in, "internalProperty ", Q(property->GetName()), " type=", Int(property->GetValueType()),
                    " info=", Hex(InfoFlags(*property)), " value=", Q(property->ToString()), "\n");
                Connections(out, property, inner, false);
            }
        }
    }

    void Node(std::string& out, KDuzNode* node, const std::string& in) {
        // Children are listed by slot, null included, and then the stored child names, whose count
        // can differ.
        Put(out, in, "node parent=", R(node->GetParent()), " children=", Int(node->GetChildCount()), "\n");
        for (int i = 0; i < node->GetChildCount(); ++i) Put(out, in, "child ", Int(i), " ", R(node->GetChild(i)), "\n");
        for (int i = 0; i < node->GetChildNameCount(); ++i)
            Put(out, in, "childName ", Int(i), " ", Q(node->GetChildName(i)), "\n");
        Put(out, in, "attributes default=", Int(node->GetDefaultNodeAttributeIndex()), "\n");
        for (int i = 0; i < node->GetNodeAttributeCount(); ++i)
            Put(out, in, "attribute ", Int(i), " ", R(node->GetNodeAttributeByIndex(i)), "\n");
        Put(out, in, "nodeFields visibility=", Bool(node->GetVisibility()), " shading=", Int(node->GetShadingMode()),
            " multiLayer=", Bool(node->GetMultiLayer()), " multiTake=", Int(node->GetMultiTake()),
            " culling=", Int(node->GetCullingType()), " legacy=", Bool(node->GetLegacyModel()),
            " inherit=", Int(node->GetTransformationInheritType()),
            " rotationActive=", Bool(node->GetRotationActive()), "\n");
        Put(out, in, "targets lookAt=", R(node->GetLookAtTarget()), " up=", R(node->GetUpVectorTarget()),
            " postTargetRotation=", Vec(node->GetPostTargetRotation()),
            " targetUp=", Vec(node->GetTargetUpVector()), "\n");
        // Both pivot sets, 0 and 1; a set that returns null is skipped.
        for (int set = 0; set < 2; ++set) {
            const KDuzNodePivotSet* pivot = node->GetPivotSet(set);
            if (pivot == nullptr) continue;
            Put(out, in, "pivot ", Int(set), " rotOffset=", Vec(pivot->rotationOffset),
                " rotPivot=", Vec(pivot->rotationPivot), " pre=", Vec(pivot->preRotation),
                " post=", Vec(pivot->postRotation), " scaleOffset=", Vec(pivot->scalingOffset),
                " scalePivot=", Vec(pivot->scalingPivot), " geoT=", Vec(pivot->geometricTranslation),
                " geoR=", Vec(pivot->geometricRotation), " geoS=", Vec(pivot->geometricScaling),
                " order=", Int(pivot->rotationOrder), " limitOnly=", Bool(pivot->rotationSpaceForLimitOnly),
                " quaternion=", Bool(pivot->quaternionInterpolate), " state=", Int(pivot->state),
                " pivotState=", Int(node->GetPivotState(set)), "\n");
        }
        if (KDuzNodeLimits* limits = node->GetLimits()) {
            // Limits kinds 0, 1 and 2 print as T, R and S.
            static const char* const kNames[] = {"T", "R", "S"};
            for (int kind = 0; kind < 3; ++kind) {
                const KDuzLimits* l = limits->GetLimits(kind);
                if (l == nullptr) continue;
                bool minX, minY, minZ, maxX, maxY, maxZ;
                l->GetMinActive(minX, minY, minZ);
                l->GetMaxActive(maxX, maxY, maxZ);
                // The per-axis flags print as three digits: x and z active give 101.
                Put(out, in, "limits ", kNames[kind], " active=", Bool(l->GetActive()), " minActive=",
                    Bool(minX), Bool(minY), Bool(minZ), " maxActive=", Bool(maxX), Bool(maxY), Bool(maxZ),
                    " min=", Vec(l->GetMin()), " max=", Vec(l->GetMax()), "\n");
            }
        }
        for (int i = 0; i < node->GetCharacterLinkCount(); ++i) {
            const KDuzNodeCharacterLink* link = node->GetCharacterLink(i);
            if (link != nullptr)
                Put(out, in, "characterLink ", Int(i), " type=", Int(link->type), " index=", Int(link->index),
                    " extra=", Int(link->extra), "\n");
        }
    }

    void Geometry(std::string& out, KDuzGeometryBase* geometry, const std::string& in) {
        // The control-point count is read per use, so the array must hold at least that many
        // points.
        const KgeTVector* points = geometry->GetControlPoints();
        Put(out, in, "controlPoints ", Int(geometry->GetControlPointsCount()), "\n");
        for (int i = 0; i < geometry->GetControlPointsCount(); ++i)
            Put(out, in, "cp ", Int(i), " ", Vec(points[i]), "\n");
        // Pivot and shapes come only with geometry of the derived class, each shape printed with
        // near-precision values.
        if (auto* shaped = dynamic_cast<KDuzGeometry*>(geometry)) {
            KgeMatrix pivot;
            shaped->GetPivot(pivot);
            Put(out, in, "geometryPivot ", Matrix(pivot), " shapes=", Int(shaped->GetShapeCount()), "\n");
            for (int i = 0; i < shaped->GetShapeCount(); ++i) {
                Put(out, in, "shape ", Int(i), " ", Q(shaped->GetShapeName(i)), "\n");
                if (KDuzShape* shape = shaped->GetShape(i)) ShapeContent(out, shape, in + "  ");
            }
        }
        // Mesh header, then each polygon's group and vertex indices, then the raw polygon-vertex
        // and edge arrays.
        if (auto* mesh = dynamic_cast<KDuzMesh*>(geometry)) {
            Put(out, in, "mesh polygons=", Int(mesh->GetPolygonCount()),
                " polygonVertices=", Int(mesh->GetPolygonVertexArray().Count()),
                " edges=", Int(mesh->GetMeshEdgeCount()), " uv=", Int(mesh->GetUCount()), ",",
                Int(mesh->GetVCount()), " ext=", Int(mesh->GetUExtendedCount()), ",",
                Int(mesh->GetVExtendedCount()), " step=", Int(mesh->GetUStep()), ",", Int(mesh->GetVStep()),
                " closed=", Bool(mesh->GetUClosed()), Bool(mesh->GetVClosed()),
                " topCap=", Bool(mesh->GetUTopCap()), Bool(mesh->GetVTopCap()), "\n");
            const KTypedArray<KDuzMeshPolygon>& polygons = mesh->GetPolygonArray();
            for (int p = 0; p < polygons.Count(); ++p) {
                Put(out, in, "polygon ", Int(p), " group=", Int(mesh->GetPolygonGroup(p)), " [");
                const int size = mesh->GetPolygonSize(p);
                for (int v = 0; v < size; ++v) {
                    if (v) out += ' ';
                    Put(out, Int(mesh->GetPolygonVertex(p, v)));
                }
                out += "]\n";
            }
            const KTypedArray<int>& vertices = mesh->GetPolygonVertexArray();
            Put(out, in, "polygonVertexArray [");
            for (int i = 0; i < vertices.Count(); ++i) {
                if (i) out += ' ';
                Put(out, Int(vertices[i]));
            }
            out += "]\n";
            Put(out, in, "edgeArray [");
            for (int i = 0; i < mesh->GetMeshEdgeCount(); ++i) {
                if (i) out += ' ';
                Put(out, Int(mesh->GetMeshEdge(i)));
            }
            out += "]\n";
        }
        // Every geometry base is read as a layer container for its layers.
        auto* layers = static_cast<KDuzLayerContainer*>(geometry);
        Put(out, in, "layers ", Int(layers->GetLayerCount()), "\n");
        for (int l = 0; l < layers->GetLayerCount(); ++l) {
            KDuzLayer* layer = layers->GetLayer(l);
            // A null layer prints as "layer N null" with no elements.
            Put(out, in, "layer ", Int(l), layer == nullptr ? " null" : "", "\n");
            for (int s = 0; layer != nullptr && s < KDuzLayer::kSlotCount; ++s)
                if (KDuzLayerElement* element = layer->GetSlot(s)) Element(out, element, s, in + "  ");
        }
    }

    // A shape's points and its layer 0 normals.
    void ShapeContent(std::string& out, KDuzShape* shape, const std::string& in) {
        // Shape points are printed as three near-precision values, not four full ones, since files
        // keep them as offsets.
        const KgeTVector* points = shape->GetControlPoints();
        Put(out, in, "shapePoints ", Int(shape->GetControlPointsCount()), "\n");
        for (int i = 0; i < shape->GetControlPointsCount(); ++i)
            Put(out, in, "sp ", Int(i), " ", NearVec(points[i].Data(), 3), "\n");
        const KDuzLayer* layer = shape->GetLayer(0);
        const KDuzLayerElementNormal* normals = layer != nullptr ? layer->GetNormals() : nullptr;
        // A shape without layer 0 normals prints its points only.
        if (normals == nullptr) return;
        Put(out, in, "shapeNormals mapping=", Int(normals->GetMappingMode()),
            " reference=", Int(normals->GetReferenceMode()), " ", Int(normals->GetDirectArray().Count()), "\n");
        for (int i = 0; i < normals->GetDirectArray().Count(); ++i)
            Put(out, in, "sn ", Int(i), " ", NearVec(normals->GetDirectArray()[i].Data(), 3), "\n");
    }

    template <class T>
    static void PutArray(std::string& out, const T* values, int count) {
        out += '[';
        for (int i = 0; values != nullptr && i < count; ++i) {
            if (i) out += ' ';
            if constexpr (std::is_floating_point_v<T>) Put(out, N(values[i]));
            else Put(out, Int(values[i]));
        }
        out += ']';
    }

    // The fields of NURBS, patches, curves and trimmed surfaces beside their
    // control points.
    void CurvedGeometry(std::string& out, KDuzObject* object, const std::string& in) {
        // Knots print after the surface fields; the multiplicity and type sections follow when the
        // object is of those classes.
        if (auto* surface = dynamic_cast<KDuzNurbSurfaceBase*>(object)) {
            Put(out, in, "surface order=", Int(surface->GetUOrder()), ",", Int(surface->GetVOrder()),
                " count=", Int(surface->GetUCount()), ",", Int(surface->GetVCount()),
                " type=", Int(surface->GetNurbUType()), ",", Int(surface->GetNurbVType()),
                " step=", Int(surface->GetUStep()), ",", Int(surface->GetVStep()),
                " display=", Int(surface->GetSurfaceDisplay()), " swapUV=", Bool(surface->GetSwapUVFlag()),
                " swapLinks=", Bool(surface->GetSwapLinksFlag()), "\n");
            Put(out, in, "uKnots ");
            PutArray(out, surface->GetUKnotVector(), surface->GetUKnotArrayCount());
            Put(out, "\n", in, "vKnots ");
            PutArray(out, surface->GetVKnotVector(), surface->GetVKnotArrayCount());
            out += '\n';
        }
        if (auto* nurb = dynamic_cast<KDuzNurb*>(object)) {
            Put(out, in, "multiplicity ");
            // Multiplicities are read with the U and V counts as lengths.
            PutArray(out, nurb->GetUMultiplicityVector(), nurb->GetUCount());
            out += ' ';
            PutArray(out, nurb->GetVMultiplicityVector(), nurb->GetVCount());
            out += '\n';
        }
        if (auto* surface = dynamic_cast<KDuzNurbsSurface*>(object))
            Put(out, in, "nurbsSurface flip=", Bool(surface->GetFlipNormals()), "\n");
        if (auto* patch = dynamic_cast<KDuzPatch*>(object))
            Put(out, in, "patch count=", Int(patch->GetUCount()), ",", Int(patch->GetVCount()),
                " type=", Int(patch->GetPatchUType()), ",", Int(patch->GetPatchVType()),
                " step=", Int(patch->GetUStep()), ",", Int(patch->GetVStep()),
                " closed=", Bool(patch->GetUClosed()), Bool(patch->GetVClosed()),
                " capped=", Bool(patch->GetUCappedBottom()), Bool(patch->GetUCappedTop()),
                Bool(patch->GetVCappedBottom()), Bool(patch->GetVCappedTop()),
                " display=", Int(patch->GetSurfaceDisplay()), "\n");
        if (auto* curve = dynamic_cast<KDuzNurbsCurve*>(object)) {
            Put(out, in, "curve order=", Int(curve->GetOrder()), " dimension=", Int(curve->GetDimension()),
                " type=", Int(curve->GetCurveType()), " rational=", Bool(curve->IsRational()), " knots ");
            PutArray(out, curve->GetKnotVector(), curve->GetKnotArrayCount());
            out += '\n';
        }
        if (auto* trimmed = dynamic_cast<KDuzTrimNurbsSurface*>(object)) {
            Put(out, in, "trimmed surface=", R(trimmed->GetNurbsSurface()),
                " flip=", Bool(trimmed->GetFlipNormals()), " regions=[");
            // Region ends come from the trimmed surface's own vector.
            for (std::size_t r = 0; r < trimmed->GetRegionEnds().size(); ++r) {
                if (r) out += ' ';
                Put(out, Int(trimmed->GetRegionEnds()[r]));
            }
            out += "] boundaries=[";
            // at counts boundaries over all regions, so only the first is printed without a
            // leading space; GetBoundary takes boundary index then region.
            for (int r = 0, at = 0; r < trimmed->GetRegionCount(); ++r)
                for (int b = 0; b < trimmed->GetBoundaryCount(r); ++b, ++at) {
                    if (at) out += ' ';
                    Put(out, R(trimmed->GetBoundary(b, r)));
                }
            out += "]\n";
        }
        if (auto* boundary = dynamic_cast<KDuzBoundary*>(object)) {
            Put(out, in, "boundary curves=[");
            for (int c = 0; c < boundary->GetCurveCount(); ++c) {
                if (c) out += ' ';
                Put(out, R(boundary->GetCurve(c)));
            }
            out += "]\n";
        }
    }

    // Every set link of a character (the nodes of a character pose by name:
    // they live in the pose's own scene).
    void CharacterLinks(std::string& out, const KDuzCharacter& character, const std::string& in) {
        // Every character node id is tried; unset or missing links are skipped.
        for (int id = 0; id < kDuzCharacterNodeCount; ++id) {
            KDuzCharacterLink link;
            if (!character.GetCharacterLink(id, &link) || !link.IsSet()) continue;
            Put(out, in, "characterLink ", Int(id), " node=");
            // A node never discovered prints by name, not as a '?' reference, since pose nodes
            // live in the pose's own scene.
            if (link.mNode == nullptr) out += "null";
            else if (mSeen.count(link.mNode) != 0) Put(out, R(link.mNode));
            else Put(out, "node ", Q(link.mNode->GetName()));
            Put(out, " template=", Q(link.mTemplateName), " t=", Vec(link.mOffsetT), " r=", Vec(link.mOffsetR),
                " s=", Vec(link.mOffsetS), " parentR=", Vec(link.mParentROffset), "\n");
            // Rotation space and its limits are printed only for links that have them.
            if (link.mHasRotSpace)
                Put(out, in, "  rotationSpace pre=", Vec(link.mPreRotation), " post=", Vec(link.mPostRotation),
                    " order=", Int(link.mRotOrder), " axis=", N(link.mAxisLen), " minActive=",
                    Bool(link.mRLimits.minActive[0]), Bool(link.mRLimits.minActive[1]), Bool(link.mRLimits.minActive[2]),
                    " maxActive=", Bool(link.mRLimits.maxActive[0]), Bool(link.mRLimits.maxActive[1]),
                    Bool(link.mRLimits.maxActive[2]), " min=", Vec(link.mRLimits.min), " max=", Vec(link.mRLimits.max), "\n");
        }
    }

    static void PoseNode(std::string& out, KDuzNode* node, const std::string& in, int depth) {
        // Local translation, rotation and scaling per node, children nested two spaces deeper.
        if (node == nullptr || depth > 10000) return;
        const duzVectorTemplate3<double> t = node->GetLclTranslation(), r = node->GetLclRotation(), s = node->GetLclScaling();
        Put(out, in, "poseNode ", Q(node->GetName()), " t=", Vec(t.Buffer(), 3), " r=", Vec(r.Buffer(), 3),
            " s=", Vec(s.Buffer(), 3), "\n");
        for (int i = 0; i < node->GetChildCount(); ++i) PoseNode(out, node->GetChild(i), in + "  ", depth + 1);
    }

    void Deformer(std::string& out, KDuzObject* object, const std::string& in) {
        // A skin, cluster, vertex cache, cache or weighted map prints its own section; an object
        // matches each class it has.
        if (auto* deformer = dynamic_cast<KDuzDeformer*>(object))
            Put(out, in, "deformer type=", Int(deformer->GetDeformerType()),
                " multiLayer=", Bool(deformer->GetMultiLayer()), "\n");
        if (auto* skin = dynamic_cast<KDuzSkin*>(object)) {
            Put(out, in, "skin accuracy=", N(skin->GetDeformAccuracy()), " clusters=[");
            for (int i = 0; i < skin->GetClusterCount(); ++i) {
                if (i) out += ' ';
                Put(out, R(skin->GetCluster(i)));
            }
            out += "]\n";
        }
        if (auto* cluster = dynamic_cast<KDuzCluster*>(object)) {
            Put(out, in, "cluster mode=", Int(cluster->GetLinkMode()), " multiLayer=",
                Bool(cluster->GetMultiLayer()), " userData=", Q(cluster->GetUserDataID().Buffer()), ",",
                Q(cluster->GetUserData().Buffer()), " link=", R(cluster->GetLink()),
                " associate=", R(cluster->GetAssociateModel()),
                " parentSet=", Bool(cluster->IsTransformParentSet()), "\n");
            Put(out, in, "clusterWeights [");
            for (int i = 0; i < cluster->GetControlPointIndicesCount(); ++i) {
                if (i) out += ' ';
                // Indices and weights are read as parallel arrays of the indices' count: index 3
                // weight 0.5 prints 3:0.5.
                Put(out, Int(cluster->GetControlPointIndices()[i]), ":", N(cluster->GetControlPointWeights()[i]));
            }
            out += "]\n";
            // m is filled by each getter in turn; the matrices print with near precision, since
            // files keep them relative to the link.
            KgeMatrix m;
            Put(out, in, "clusterTransform ", NearVec(cluster->GetTransformMatrix(m).Data(), 16), "\n");
            Put(out, in, "clusterLink ", NearVec(cluster->GetTransformLinkMatrix(m).Data(), 16), "\n");
            if (cluster->GetAssociateModel() != nullptr)
                Put(out, in, "clusterAssociate ", NearVec(cluster->GetTransformAssociateModelMatrix(m).Data(), 16), "\n");
            if (cluster->IsTransformParentSet())
                Put(out, in, "clusterParent ", NearVec(cluster->GetTransformParentMatrix(m).Data(), 16), "\n");
        }
        if (auto* vertexCache = dynamic_cast<KDuzVertexCacheDeformer*>(object))
            Put(out, in, "vertexCache channel=", Q(vertexCache->GetCacheChannel().Buffer()),
                " active=", Bool(vertexCache->IsActive()), " cache=", R(vertexCache->GetCache()), "\n");
        if (auto* cache = dynamic_cast<KDuzCache*>(object)) {
            KString relative, absolute;
            cache->GetCacheFileName(relative, absolute);
            Put(out, in, "cache file=", Q(relative.Buffer()), " absolute=", Q(absolute.Buffer()),
                " type=", Int(cache->GetCacheFileType()), "\n");
        }
        if (auto* map = dynamic_cast<KDuzGeometryWeightedMap*>(object)) {
            const KSparseWeightMatrix* mapping = map->GetMapping();
            // A weighted map without a mapping prints none and ends the body here, this being its
            // last section.
            if (mapping == nullptr) {
                Put(out, in, "weightedMap none\n");
                return;
            }
            // Printed as the row counts of sides 0 and 1, e.g. 4x2; only rows of side 0 with
            // entries follow.
            Put(out, in, "weightedMap ", Int(mapping->GetRowCount(0)), "x", Int(mapping->GetRowCount(1)), "\n");
            for (int row = 0; row < mapping->GetRowCount(0); ++row) {
                if (mapping->GetEntryCount(0, row) == 0) continue;
                Put(out, in, "mapRow ", Int(row), " [");
                for (int e = 0; e < mapping->GetEntryCount(0, row); ++e) {
                    const KSparseWeightEntry* entry = mapping->GetEntry(0, row, e);
                    if (e) out += ' ';
                    Put(out, Int(entry->index), ":", N(entry->value));
                }
                out += "]\n";
            }
        }
    }

    // Any of the SDK's typed arrays (the objects' direct arrays have their
    // own class), each value appended by `put`.
    template <class Array, class F>
    static void PutList(std::string& out, const Array& array, F put) {
        // Values are space-separated in square brackets; an empty array prints "[]".
        out += '[';
        for (int i = 0; i < array.Count(); ++i) {
            if (i) out += ' ';
            put(array[i]);
        }
        out += ']';
    }

    void Element(std::string& out, KDuzLayerElement* element, int slot, const std::string& in) {
        // Mapping and reference modes print by name with their number in parentheses.
        Put(out, in, "element slot=", Int(slot), " name=", Q(element->GetName()),
            " mapping=", KDuzMappingModeName(element->GetMappingMode()), "(", Int(element->GetMappingMode()),
            ") reference=", KDuzReferenceModeName(element->GetReferenceMode()), "(",
            Int(element->GetReferenceMode()), ")\n");
        Put(out, in, "  index ");
        // The index array is printed for every element, empty or not.
        PutList(out, element->GetIndexArray(), [&](int v) { Put(out, Int(v)); });
        out += '\n';
        // Exactly one typed branch matches; each prints its direct array on the same line.
        if (auto* e = dynamic_cast<KDuzLayerElementNormal*>(element)) {
            Put(out, in, "  direct normals ");
            PutList(out, e->GetDirectArray(), [&](const KgeTVector& v) { Put(out, Vec(v)); });
        } else if (auto* e = dynamic_cast<KDuzLayerElementMaterial*>(element)) {
            Put(out, in, "  direct materials ");
            PutList(out, e->GetDirectArray(), [&](KDuzSurfaceMaterial* m) { Put(out, R(m)); });
        } else if (auto* e = dynamic_cast<KDuzLayerElementPolygonGroup*>(element)) {
            Put(out, in, "  direct groups ");
            PutList(out, e->GetDirectArray(), [&](int v) { Put(out, Int(v)); });
        } else if (auto* e = dynamic_cast<KDuzLayerElementUV*>(element)) {
            Put(out, in, "  direct uvs ");
            PutList(out, e->GetDirectArray(), [&](const KgeUVVector& v) {
                const double d[2] = {v.mU, v.mV};
                Put(out, Vec(d, 2));
            });
        } else if (auto* e = dynamic_cast<KDuzLayerElementVertexColor*>(element)) {
            Put(out, in, "  direct colors ");
            PutList(out, e->GetDirectArray(), [&](const KDuzRGBAColor& c) { Put(out, Color(c)); });
        } else if (auto* e = dynamic_cast<KDuzLayerElementSmoothing*>(element)) {
            Put(out, in, "  direct smoothing ");
            PutList(out, e->GetDirectArray(), [&](bool v) { Put(out, Bool(v)); });
        } else if (auto* e = dynamic_cast<KDuzLayerElementVisibility*>(element)) {
            Put(out, in, "  direct visibility ");
            PutList(out, e->GetDirectArray(), [&](bool v) { Put(out, Bool(v)); });
        } else if (auto* e = dynamic_cast<KDuzLayerElementTexture*>(element)) {
            Put(out, in, "  texture channel=", Q(e->GetChannelTag().GetName()), " blend=", Int(e->GetBlendMode()),
                " alpha=", N(e->GetAlpha()), "\n");
            Put(out, in, "  direct textures ");
            PutList(out, e->GetDirectArray(), [&](KDuzTexture* t) { Put(out, R(t)); });
        } else if (auto* e = dynamic_cast<KDuzLayerElementUserData*>(element)) {
            // User data prints one line per attribute, its values read raw from the attribute's
            // array.
            Put(out, in, "  userData id=", Int(e->GetId()), " attributes=", Int(e->GetAttributeCount()), "\n");
            for (int a = 0; a < e->GetAttributeCount(); ++a) {
                const PropertyDataType type = e->GetDataType(a);
                const KDynamicArray* values = e->GetDirectArrayOf(a);
                Put(out, in, "  userAttribute ", Int(a), " ", Q(e->GetDataName(a)),
                    " type=", Q(type.GetName()), " kind=", Int(type.GetValueKind()), " [");
                // Values sit at a stride of the kind's size; a size of 0 or a null array prints
                // "[]".
                const int size = KDuzLayerElementUserData::ValueSizeOfKind(type.GetValueKind());
                for (int i = 0; values != nullptr && size > 0 && i < values->Count(); ++i) {
                    const unsigned char* at = static_cast<const unsigned char*>(values->Data()) +
                                              static_cast<std::size_t>(i) * static_cast<std::size_t>(size);
                    if (i) out += ' ';
                    switch (type.GetValueKind()) {
                    case eValueKindBool: Put(out, Bool(*at != 0)); break;
                    // memcpy reads each value without assuming the buffer is aligned for its type.
                    case eValueKindInt: { int v; std::memcpy(&v, at, 4); Put(out, Int(v)); break; }
                    case eValueKindFloat: { float v; std::memcpy(&v, at, 4); Put(out, NF(v)); break; }
                    case eValueKindDouble: { double v; std::memcpy(&v, at, 8); Put(out, N(v)); break; }
                    // Kinds outside the four print '?' per value.
                    default: out += '?'; break;
                    }
                }
                out += "]\n";
            }
            // Each attribute line already ends itself, so the shared newline below is skipped.
            return;
        } else {
            Put(out, in, "  direct unknown element");
        }
        out += '\n';
    }

    // ---- animation ----------------------------------------------------------------

    void Takes(std::string& out, KDuzTakeNodeContainer* container, const std::string& in) {
        // A container with no takes prints nothing at all.
        if (container->GetTakeNodeCount() == 0) return;
        Put(out, in, "takes count=", Int(container->GetTakeNodeCount()),
            " current=", Int(container->GetCurrentTakeNodeIndex()), "\n");
        for (int t = 0; t < container->GetTakeNodeCount(); ++t) {
            KDuzTakeNode* take = container->GetTakeNodeAt(t);
            if (take == nullptr) continue;
            Put(out, in, "take ", Int(t), " ", Q(take->GetName()), "\n");
            if (take->GetCurveNode() != nullptr) CurveNode(out, take->GetCurveNode(), in + "  ", 0);
        }
    }

    void CurveNode(std::string& out, KFCurveNode* node, const std::string& in, int depth) {
        // Past the depth limit a marker line stands in for the subtree, so a cyclic tree ends.
        if (depth > kFCurveNodeMaxDepth) {
            Put(out, in, "curveNode too deep\n");
            return;
        }
        const KDataType* type = node->GetDataType();
        // Fields at their usual value are left out, as for properties.
        Put(out, in, "curveNode ", Q(node->GetName()), " flags=", Hex(static_cast<unsigned>(node->GetFlags())));
        // The type name is printed only when it differs from the name; a null name or type counts
        // as empty.
        if (std::strcmp(node->GetName() ? node->GetName() : "", node->GetTypeName() ? node->GetTypeName() : "") != 0)
            Put(out, " type=", Q(node->GetTypeName()));
        if (type != nullptr) Put(out, " dataType=", Q(type->GetName()));
        if (node->GetUserTag() != 0) Put(out, " tag=", Int(node->GetUserTag()));
        if (node->GetLayerType() != 0) Put(out, " layerType=", Int(node->GetLayerType()));
        if (node->GetLayerId() != 0) Put(out, " layerId=", Int(node->GetLayerId()));
        if (node->GetRotationOrder() != 0) Put(out, " rotationOrder=", Int(node->GetRotationOrder()));
        if (node->GetQuaternionInterpolation()) out += " quaternion=1";
        if (node->GetTemplate() != nullptr) Put(out, " template=", Q(node->GetTemplate()->GetName()));
        if (node->GetTimeWarp() != nullptr) Put(out, " timeWarp=", Q(node->GetTimeWarp()->GetName()));
        if (node->GetProperty() != nullptr) Put(out, " property=", PlugRef(node->GetProperty()));
        out += '\n';
        const std::string inner = in + "  ";
        // A node's own curve comes first, then its layer node, then its children one level deeper.
        if (KFCurve* curve = node->GetCurve()) Curve(out, curve, inner);
        if (KFCurveNode* layer = node->GetLayer()) {
            Put(out, inner, "layerNode\n");
            CurveNode(out, layer, inner + "  ", depth + 1);
        }
        for (int i = 0; i < node->GetChildCount(); ++i)
            if (KFCurveNode* child = node->GetChild(i)) CurveNode(out, child, inner, depth + 1);
    }

    static void Curve(std::string& out, KFCurve* curve, const std::string& in) {
        const float* color = curve->GetColor();
        // The curve's colour, its extrapolation modes with counts, and the key count.
        Put(out, in, "curve default=", NF(curve->GetDefaultValue()), " color=(", NF(color[0]), " ",
            NF(color[1]), " ", NF(color[2]), ") pre=", Int(curve->GetPreExtrapolation()), "/",
            Int(curve->GetPreExtrapolationCount()), " post=", Int(curve->GetPostExtrapolation()), "/",
            Int(curve->GetPostExtrapolationCount()), " keys=", Int(curve->KeyGetCount()), "\n");
        for (int k = 0; k < curve->KeyGetCount(); ++k) {
            // Each key prints time, value, flags, interpolation, tangent mode, its two data
            // values, weights and velocities.
            const KFCurveKey key = curve->KeyGet(k);
            Put(out, in, "  key ", Int(k), " t=", Int(key.mTime), " v=", NF(key.mValue),
                " flags=", Hex(key.mFlags), " interp=", Hex(key.GetInterpolation()),
                " tangent=", Hex(key.GetTangentMode(true)), " data=", NF(key.mData[0]), ",",
                NF(key.mData[1]), " weight=", Int(key.mWeight[0]), ",", Int(key.mWeight[1]),
                " velocity=", Int(key.mVelocity[0]), ",", Int(key.mVelocity[1]), "\n");
        }
    }

    // The scene dumped; it must outlive the Dumper.
    KDuzScene& mScene;
    SceneDumpOptions mOptions;
    // Every discovered object in discovery order.
    std::vector<KDuzObject*> mObjects;
    // Discovery's worklist, read by index while it grows.
    std::vector<KDuzObject*> mQueue;
    // Everything added so far; CharacterLinks also asks it whether a node was discovered.
    std::unordered_set<const KDuzObject*> mSeen;
    // Ids by object, filled by AssignIds.
    std::unordered_map<const KDuzObject*, std::string> mIds;
    // True only during AssignIds, while references print as base keys.
    bool mSignatureMode = false;
    // Memoized places, holding provisional keys while a walk is under way.
    std::unordered_map<const KDuzObject*, std::string> mPlaces;
};

// These let Put append references by calling back into the Dumper.
void Append(std::string& out, RefTo ref) { ref.dumper->AppendRef(out, ref.object); }
void Append(std::string& out, PlugRefTo ref) { ref.dumper->AppendPlugRef(out, ref.plug); }

}  // namespace

// A final newline makes no empty last line: "a\nb\n" and "a\nb" both split to {"a","b"}, while
// "a\n\n" gives {"a",""}.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A fresh Dumper per call, so no state carries over between dumps.
std::string DumpScene(duzsdk::KDuzScene& scene, const SceneDumpOptions& options) {
    return Dumper(scene, options).Run();
}

std::string DiffDumps(const std::string& expected, const std::string& actual) {
    // Equal dumps give an empty string, which tests read as no difference.
    if (expected == actual) return "";
    const std::vector<std::string> a = SplitLines(expected);
    const std::vector<std::string> b = SplitLines(actual);
    // first is the index of the first differing line, or the shorter length.
    std::size_t first = 0;
    while (first < a.size() && first < b.size() && a[first] == b[first]) ++first;
    // The common tail bounds the differing block.
    std::size_t tailA = a.size(), tailB = b.size();
    // The tail scan stops at first, so the head and tail never overlap in the shorter dump.
    while (tailA > first && tailB > first && a[tailA - 1] == b[tailB - 1]) {
        --tailA;
        --tailB;
    }
    constexpr std::size_t kContext = 3;
    constexpr std::size_t kShown = 12;
    std::string out = "dumps differ at line " + std::to_string(first + 1) + " (expected " +
                      std::to_string(a.size()) + " lines, actual " + std::to_string(b.size()) + ")\n";
    // Equal line lists with unequal strings can only differ by a trailing newline, since
    // SplitLines drops it.
    if (a.size() == b.size() && a.size() == first) out += "  (only the final newline differs)\n";
    // Up to three matching lines before the difference, numbered from 1.
    for (std::size_t i = first > kContext ? first - kContext : 0; i < first; ++i)
        out += "  " + std::to_string(i + 1) + "  " + a[i] + "\n";
    // At most twelve lines of the expected block, marked '-', then the actual block marked '+'.
    for (std::size_t i = first; i < tailA && i < first + kShown; ++i)
        out += "- " + std::to_string(i + 1) + "  " + a[i] + "\n";
    // A block of 15 differing lines shows 12 and then "... 3 more".
    if (tailA - first > kShown) out += "- ... " + std::to_string(tailA - first - kShown) + " more\n";
    for (std::size_t i = first; i < tailB && i < first + kShown; ++i)
        out += "+ " + std::to_string(i + 1) + "  " + b[i] + "\n";
    if (tailB - first > kShown) out += "+ ... " + std::to_string(tailB - first - kShown) + " more\n";
    // Up to three matching lines after the block, numbered as in the expected dump.
    for (std::size_t i = tailA; i < a.size() && i < tailA + kContext; ++i)
        out += "  " + std::to_string(i + 1) + "  " + a[i] + "\n";
    return out;
}

}  // namespace duztest
