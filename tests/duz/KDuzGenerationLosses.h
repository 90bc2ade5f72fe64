// What each DUZ form cannot hold, named once with the reason: the rules that
// take it out of the scene dumps (tests/support/SceneDump.h) of a source
// scene and of its first read before the two are compared. Anything else the
// first read loses is a fault.
//
// Every form: a key's velocity (the key letters have none); the tangent bits
// of a key that is not cubic (the key letters give a tangent only to a
// cubic key, the only one whose curve it shapes); the pivot state
// (derived from the pivot values on reading); a node's mirrored pivot and
// limit properties until a writer brings them up to date; a channel value's
// double precision (take curves keep floats); a camera vector's fourth
// component; the fog colour's alpha; a node without attribute reads back with
// a null attached that is not its attribute (the default index stays -1); a
// bind pose's entries are global (no local flag); an empty enumeration list
// is written as one empty entry; objects find each other by kind and name,
// so an object whose name an earlier one of its kind has is written, and
// reads back, under that name followed by the equal-name marker and a count
// ("Twin_ncl1_1"). ASCII: doubles keep 15 significant digits, so the largest
// read as infinite.
//
// Version 6: property rows have no label and carry limits only for animatable
// user integers (as integers) and numbers; a property type outside the
// writer's type-name table is written as the first row of its value kind; an
// attribute written inside its node's record has no name of its own, and an
// unnamed attribute, deformer or cluster written in a record of its own is
// named after its node; only pivot set 0 is held (as node properties); a
// character's game-mode parent links have no place; a node's character-link
// records come in the order of the character body; the default take is not
// written, so a texture's "Texture alpha" channel takes the property's value;
// an effector skeleton is written as a root; the reader adds a
// "GlobalToolsSettings" object; a layer element's materials and textures come
// back as those its indices name, in the order of first use; a layer that
// holds no element is not written (any layer, not only the last), and the
// layers after it move down; a mesh without control points keeps no layers
// and no edges; a null's size and a skeleton's size, limb length and colour
// are property rows, written whether set or not, so the marks that they were
// set do not come back; the reader gives a take curve node named after a translation or
// a scaling its layer type (the default take's are made from the properties),
// and a node's quaternion interpolation reaches the rotation channel of each
// of its takes; the shapes of a geometry other than a mesh attached to a node
// are written under their numbers ("Shape 01"), and read back so named; a
// mesh's shape reads back with normals by control point (the mesh's own,
// moved only when both hold theirs by control point), and a shape record
// holds points and normals only, so a shape keeps only its normals of its
// layer elements; a mesh, patch or NURB shared by several nodes has a record
// of its own, read after its nodes, whose property rows become theirs: its
// user properties read back on each of its nodes, not on it; the reader gives
// an IK effector marker the two IK reach properties it lacks; a stream user
// property is written as "unknown", without its value; an attribute written
// inside its node's record shares the node's property rows, so its user
// properties read back as the node's, after the node's own; reading attaches
// a geometry shared by several nodes to each of them, so every one of those
// nodes has the shapes' channels in its takes. ASCII: a shape's moved points
// are written as differences from its geometry's points, and a float with six
// decimals.
//
// Still differing on some seeds past the first two (DUZ_RANDOM_SEEDS=1-20
// shows seeds 6, 10, 11, 16, 17, 19 and 20), not yet mended or named: a
// texture's media name where textures or videos share a name; some
// character links; a shape point rounded at the twelfth digit in ASCII, and
// a float user attribute of a layer rounded in ASCII (seed 16). A node's
// own current take is not kept (below); the random scenes give no shape a
// layer.
//
// Version 5 (the layout of top-level model records; still to be taken out
// here, which is why the first read's comparison runs on demand): no
// "Connections", so no constraints, control-set plugs, generic nodes,
// weighted maps, vertex caches or caches, no links to properties (a texture
// on a material's colour) and no materials or textures linked to nodes
// other than through their layers, and only the first skin of a geometry,
// its clusters only when linked; no NURBS surface, NURBS curve, trimmed
// surface or boundary record (a surface goes out as a NURB; the others leave
// their node with an empty mesh); a NURB's control-point weights (written as
// 1) and its closed form (read as periodic at record version 100); of the
// layer elements only layer 0's normals, materials, polygon groups, colours
// and diffuse UVs and the texture layers' "LayerTextureInfo"; material
// values flattened to colours times factors; the limits as one used and one
// enable flag per kind with a default (the minimum, or the pre-rotation) and
// the rotation axis and clamp; user properties only on nodes, named with
// their type, valued only for bool, integer, number, colour and vector
// kinds, without enumeration entries; character links with their node,
// template name and offsets only; take animation of nodes, textures and
// materials only; a node outside the root's tree reads back as the root's
// child; a cluster matrix's shear;
// element, deformer and attribute names; a node's pivots and offsets
// (rotation and scaling offsets and pivots, pre- and post-rotation,
// geometric transform: the layout's models carry neither a "Pivots" block
// from this writer nor a property block).
#pragma once

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "KDuzWriterDuzTestSupport.h"
#include "sdk/duz/KDuzWriterDuz6.h"
#include "sdk/duz/KDuzWrittenNames.h"
#include "tests/support/SceneDump.h"
#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/animation/KFCurveNode.h"
#include "sdk/character/KDuzCharacterPose.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzNurb.h"
#include "sdk/geometry/KDuzPatch.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzShape.h"
#include "sdk/geometry/KDuzTrimNurbsSurface.h"
#include "sdk/geometry/KDuzTexture.h"
#include "sdk/object/PropertyDataType.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNodeAttribute.h"
#include "sdk/scene/KDuzMarker.h"
#include "sdk/scene/KDuzNull.h"
#include "sdk/scene/KDuzScene.h"

namespace duztest {

namespace losses {

// Whether a node attribute is written inside its node's record only:
// meshes, patches and NURBS shared by several nodes, and the other
// geometries, have records of their own, and so have the other kinds a
// model's record holds (a camera, light, null, marker, skeleton or optical
// reference) when several nodes share one.
inline bool WrittenInItsNodesRecord(duzsdk::KDuzObject* attribute) {
    return !duzsdk::KDuzWriterDuz6::HasRecordOfItsOwn(attribute);
}

inline void Erase(std::string& line, const std::string& mark) {
    for (std::size_t at = line.find(mark); at != std::string::npos; at = line.find(mark, at)) line.erase(at, mark.size());
}

// Clears the bit in the hexadecimal value after the mark (and the mark with
// its value when nothing is left).
inline void ClearFlag(std::string& line, const std::string& mark, unsigned long bit) {
    const std::size_t at = line.find(mark);
    if (at == std::string::npos) return;
    const std::size_t digits = at + mark.size();
    std::size_t end = digits;
    while (end < line.size() && std::isxdigit(static_cast<unsigned char>(line[end]))) ++end;
    const unsigned long value = std::strtoul(line.substr(digits, end - digits).c_str(), nullptr, 16) & ~bit;
    if (value == 0) {
        line.erase(at, end - at);
        return;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lx", value);
    line.replace(digits, end - digits, buffer);
}

// The numbers of the value after `from` (" value=x" or " value=(a b c)"),
// as floats.
inline void AsFloats(std::string& line, std::size_t from) {
    if (from == std::string::npos) return;
    std::size_t open = from + 7;  // after " value="
    if (open > line.size()) return;
    std::size_t end;
    if (open < line.size() && line[open] == '(') {
        ++open;
        end = line.find(')', open);
    } else {
        end = line.find(' ', open);
    }
    if (end == std::string::npos) end = line.size();
    std::string out;
    std::size_t i = open;
    while (i < end) {
        char* stop = nullptr;
        const double value = std::strtod(line.c_str() + i, &stop);
        const std::size_t length = static_cast<std::size_t>(stop - (line.c_str() + i));
        if (length == 0) {
            out += line[i++];
            continue;
        }
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(static_cast<float>(value)));
        out += buffer;
        i += length;
    }
    line.replace(open, end - open, out);
}

// The geometry's layer 0 normals when held by control point, directly,
// one per point; else null.
inline const duzsdk::KDuzLayerElementNormal* PointNormals(const duzsdk::KDuzGeometryBase* geometry, int points) {
    using namespace duzsdk;
    const KDuzLayer* layer = geometry->GetLayer(0);
    const KDuzLayerElementNormal* normals = layer != nullptr ? layer->GetNormals() : nullptr;
    if (normals == nullptr || normals->GetMappingMode() != KDuzLayerElement::eByControlPoint ||
        normals->GetReferenceMode() != KDuzLayerElement::eDirect || normals->GetDirectArray().Count() != points)
        return nullptr;
    return normals;
}

// The double that 15 significant digits give back.
inline double Fifteen(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    return std::strtod(buffer, nullptr);
}

// Each number of the line with a fraction or an exponent, as 15 significant
// digits give it.
inline std::string FifteenDigits(const std::string& line) {
    std::string out;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        const bool starts = (c >= '0' && c <= '9') || ((c == '-' || c == '.') && i + 1 < line.size() &&
                                                       line[i + 1] >= '0' && line[i + 1] <= '9');
        const bool glued = i > 0 && (std::isalnum(static_cast<unsigned char>(line[i - 1])) || line[i - 1] == '_' ||
                                     line[i - 1] == '#' || line[i - 1] == '\\');
        if (!starts || glued) {
            out += c;
            ++i;
            continue;
        }
        char* end = nullptr;
        const double value = std::strtod(line.c_str() + i, &end);
        const std::size_t length = static_cast<std::size_t>(end - (line.c_str() + i));
        const std::string token = line.substr(i, length);
        const bool longInteger = token.size() >= 16 && token.find_first_not_of("-0123456789") == std::string::npos;
        if (token.find_first_of(".eE") == std::string::npos && !longInteger) {
            out += token;
        } else {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%.15g", value);
            // The 15 digits of the largest doubles lie past the range.
            const double read = std::strtod(buffer, nullptr);
            if (std::isinf(read)) std::snprintf(buffer, sizeof buffer, "%s", read < 0 ? "-inf" : "inf");
            out += buffer;
        }
        i += length == 0 ? 1 : length;
    }
    return out;
}

// The registered type a version 6 file gives a user property back: its own
// when the writer's type-name table has a row for it, else the first row of
// its value kind.
inline std::string TypeWrittenFor(const std::string& type, int kind) {
    for (const duzsdk::PropertyDataTypeFileRow& row : duzsdk::kPropertyDataTypeFileNames)
        if (type == row.registeredName) return type;
    static const char* const kFirstOfKind[] = {"", "Bool", "Integer", "Float", "Number", "Color",
                                               "ColorAndAlpha", "Matrix", "Enum", "KString", "Time", "Reference"};
    return kind > 0 && kind < 12 ? kFirstOfKind[kind] : type;
}

// Removes " key=value" (the value up to the next space) from the line.
inline void EraseField(std::string& line, const std::string& key) {
    const std::size_t at = line.find(" " + key + "=");
    if (at == std::string::npos) return;
    std::size_t end = line.find(' ', at + 1);
    if (end == std::string::npos) end = line.size();
    line.erase(at, end - at);
}

// A version 6 user property row: its type as the writer's table names it,
// without what the registered type decides (its info and internal type)
// and, unless it is an animatable integer or number, without its limits.
inline void AsVersion6UserProperty(std::string& line) {
    const std::size_t flagsAt = line.find(" flags=0x");
    if (flagsAt == std::string::npos) return;
    const unsigned long flags = std::strtoul(line.c_str() + flagsAt + 9, nullptr, 16);
    if ((flags & 0x2) == 0) return;
    const std::size_t typeAt = line.find(" type=\"");
    const std::size_t typeEnd = typeAt == std::string::npos ? typeAt : line.find('"', typeAt + 7);
    const std::size_t kindAt = line.find(" kind=");
    if (typeEnd == std::string::npos || kindAt == std::string::npos) return;
    const int kind = std::atoi(line.c_str() + kindAt + 6);
    const std::string type = line.substr(typeAt + 7, typeEnd - typeAt - 7);
    line.replace(typeAt + 7, type.size(), TypeWrittenFor(type, kind));
    EraseField(line, "info");
    EraseField(line, "internalType");
    Erase(line, " unbound");
    if (!((kind == 2 || kind == 4) && (flags & 0x1) != 0)) {
        EraseField(line, "min");
        EraseField(line, "max");
    } else if (kind == 2) {
        // An integer's limits are written as integers.
        for (const char* key : {" min=", " max="}) {
            const std::size_t at = line.find(key);
            if (at == std::string::npos) continue;
            const std::size_t from = at + 5;
            std::size_t end = line.find(' ', from);
            if (end == std::string::npos) end = line.size();
            const double value = std::strtod(line.substr(from, end - from).c_str(), nullptr);
            if (!(value > -2147483648.0 && value < 2147483648.0)) continue;
            line.replace(from, end - from, std::to_string(static_cast<long>(value)));
        }
    }
    // A stream has no file type name: its row is written as "unknown",
    // without a value, and reads back as a property of no type.
    if (kind == 12) {
        const std::size_t from = line.find(" type=\""), to = line.find(" kind=12");
        if (from != std::string::npos && to != std::string::npos) line.replace(from, to + 8 - from, " type=\"\" kind=0");
        const std::size_t valueAt = line.find(" value=");
        if (valueAt != std::string::npos) {
            std::size_t end = line.find(" anim=", valueAt);
            if (end == std::string::npos) end = line.size();
            line.replace(valueAt, end - valueAt, " value=-");
        }
    }
    // An enumeration's entries are one text joined with '~': no entry and
    // one empty entry are written alike.
    if (const std::size_t at = line.find(" enum=[\"\"]"); at != std::string::npos) line.replace(at, 10, " enum=[]");
}

// Character node ids 76 .. 87: the game-mode parent group, which version 6
// files do not hold.
inline bool IsGameModeParentLink(const std::string& line) {
    const std::size_t at = line.find("characterLink ");
    if (at == std::string::npos || line.find_first_not_of(' ') != at) return false;
    const int id = std::atoi(line.c_str() + at + 14);
    return id >= 76 && id <= 87 && line.find(" type=") == std::string::npos;
}

// An index-to-direct element's index line and the direct list of materials
// or textures after it, as the reader gives them back: the list holds only
// the objects the indices name, in the order of first use.
inline void AsUsedObjectsOnly(std::string& indexLine, std::string& directLine) {
    const std::size_t open = indexLine.find('['), close = indexLine.rfind(']');
    const std::size_t listOpen = directLine.find(" ["), listClose = directLine.rfind(']');
    if (open == std::string::npos || close == std::string::npos || listOpen == std::string::npos ||
        listClose == std::string::npos || listClose < listOpen)
        return;
    std::vector<std::string> objects;
    std::size_t at = listOpen + 2;
    while (at < listClose) {
        std::size_t end = directLine.find(' ', at);
        if (directLine.compare(at, 4, "null") != 0) {
            const std::size_t quote = directLine.find('"', at);
            std::size_t past = quote + 1;
            while (past < listClose && directLine[past] != '"') past += directLine[past] == '\\' ? 2 : 1;
            end = directLine.find(' ', past);
        }
        if (end == std::string::npos || end > listClose) end = listClose;
        objects.push_back(directLine.substr(at, end - at));
        at = end + 1;
    }
    std::vector<std::string> used;
    std::string indices;
    std::size_t from = open + 1;
    while (from < close) {
        char* stop = nullptr;
        const long index = std::strtol(indexLine.c_str() + from, &stop, 10);
        if (stop == indexLine.c_str() + from) break;
        from = static_cast<std::size_t>(stop - indexLine.c_str()) + 1;
        long position = -1;
        if (index >= 0 && static_cast<std::size_t>(index) < objects.size()) {
            const auto found = std::find(used.begin(), used.end(), objects[static_cast<std::size_t>(index)]);
            position = found - used.begin();
            if (found == used.end()) used.push_back(objects[static_cast<std::size_t>(index)]);
        }
        indices += (indices.empty() ? "" : " ") + std::to_string(position);
    }
    indexLine.replace(open + 1, close - open - 1, indices);
    std::string list;
    for (const std::string& object : used) list += (list.empty() ? "" : " ") + object;
    directLine.replace(listOpen + 2, listClose - listOpen - 2, list);
}

// A geometry's "layers" block (the count, then each layer with its
// elements below it) as version 6 files give it back: the layers that hold
// no element after the last that holds one are not written (those before it
// keep their places); a mesh without control points keeps no layers and no
// edges.
inline std::vector<std::string> AsVersion6Layers(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    bool mesh = false;
    bool noPoints = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        if (line.rfind("object ", 0) == 0) {
            mesh = line.rfind("object KDuzMesh ", 0) == 0;
            noPoints = false;
        }
        if (line == "  controlPoints 0") noPoints = mesh;
        if (noPoints && line.rfind("  mesh ", 0) == 0) {
            const std::size_t at = line.find(" edges=");
            const std::size_t end = at == std::string::npos ? at : line.find(' ', at + 1);
            if (end != std::string::npos) line.replace(at, end - at, " edges=0");
        }
        if (noPoints && line.rfind("  edgeArray [", 0) == 0) line = "  edgeArray []";
        if (line.rfind("  layers ", 0) != 0) {
            out.push_back(line);
            continue;
        }
        std::vector<std::vector<std::string>> kept;
        std::size_t j = i + 1;
        while (j < lines.size() && lines[j].rfind("  layer ", 0) == 0) {
            std::vector<std::string> elements;
            for (++j; j < lines.size() && lines[j].rfind("    ", 0) == 0; ++j) elements.push_back(lines[j]);
            if (!noPoints) kept.push_back(std::move(elements));
        }
        while (!kept.empty() && kept.back().empty()) kept.pop_back();
        out.push_back("  layers " + std::to_string(kept.size()));
        for (std::size_t l = 0; l < kept.size(); ++l) {
            out.push_back("  layer " + std::to_string(l));
            out.insert(out.end(), kept[l].begin(), kept[l].end());
        }
        i = j - 1;
    }
    return out;
}

// The first quoted text of the line from `from` on, quotes included; empty
// when there is none.
inline std::string QuotedAt(const std::string& line, std::size_t from) {
    const std::size_t open = line.find('"', from);
    if (open == std::string::npos) return {};
    std::size_t close = open + 1;
    while (close < line.size() && line[close] != '"') close += line[close] == '\\' ? 2 : 1;
    return close < line.size() ? line.substr(open, close + 1 - open) : std::string();
}

// The names version 6 files give the shapes of a geometry other than a mesh
// (or a trimmed surface, whose shapes are its surface's) that is attached
// to a node: "Shape 01", "Shape 02", ... by shape order.
inline std::map<std::string, std::string> Version6ShapeNames(const std::vector<std::string>& lines) {
    std::map<std::string, std::string> names;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& head = lines[i];
        if (head.rfind("object ", 0) != 0 || head.rfind("object KDuzMesh ", 0) == 0 ||
            head.rfind("object KDuzTrimNurbsSurface ", 0) == 0)
            continue;
        bool attached = false;
        std::vector<std::pair<int, std::string>> shapes;
        for (std::size_t j = i + 1; j < lines.size() && lines[j].rfind("object ", 0) != 0; ++j) {
            if (lines[j].rfind("  attribute type=", 0) == 0) attached = lines[j].find(" node=KDuzNode ") != std::string::npos;
            if (lines[j].rfind("  shape ", 0) == 0) shapes.emplace_back(std::atoi(lines[j].c_str() + 8), QuotedAt(lines[j], 8));
        }
        for (const auto& [index, name] : shapes) {
            char text[32];
            std::snprintf(text, sizeof text, "\"Shape %02d\"", index + 1);
            if (attached && !name.empty()) names[name] = text;
        }
    }
    return names;
}

}  // namespace losses

// The dump without the marks a read leaves, which are not data: the reader
// flags the properties it set, a read object's initial name is the name the
// file gave it, and a take remembers the name under which it was read.
inline std::string WithoutReadMarks(const std::string& dump) {
    std::string out;
    for (std::string line : SplitLines(dump)) {
        losses::ClearFlag(line, " pflags=0x", 0x8);
        if (const std::size_t at = line.find(" initial=\""); at != std::string::npos && line.find("name current=") != std::string::npos) {
            const std::size_t end = line.find("\" extra=", at);
            if (end != std::string::npos) line.erase(at, end + 1 - at);
        }
        if (line.rfind("  takeInfo ", 0) == 0) {
            const std::size_t at = line.find(" import=\"");
            const std::size_t end = at == std::string::npos ? at : line.find("\" comments=", at);
            if (end != std::string::npos) line.erase(at, end + 1 - at);
        }
        out += line + "\n";
    }
    return out;
}

// What the form cannot hold, taken out of a scene built as the source was
// (the same seed builds the same scene) before it is dumped as what the
// first read must give.
inline void GiveNullsToBareNodes(duzsdk::KDuzScene& scene, duzsdk::KDuzNode* node, int depth) {
    using namespace duzsdk;
    for (int i = 0; node != nullptr && depth < 10000 && i < node->GetChildCount(); ++i) {
        KDuzNode* child = node->GetChild(i);
        if (child != nullptr && child->GetNodeAttribute() == nullptr)
            if (KDuzNull* null = KDuzNull::Create(scene.GetSdkManager(), "")) {
                scene.ConnectObject(null);
                child->SetNodeAttribute(null);
                // The file keeps the node's "DefaultAttributeIndex" of -1:
                // the null is attached, the node still has no attribute.
                const int none = -1;
                child->FindProperty("DefaultAttributeIndex").SetValue(&none, eValueKindInt);
            }
        GiveNullsToBareNodes(scene, child, depth + 1);
    }
}

inline void TakeOutLosses(duzsdk::KDuzScene& scene, const DuzForm& form) {
    using namespace duzsdk;
    // A file names the scene's current take only: every node reads with that
    // take current, and a name no written take has (none set, or "Default",
    // which is not written as a take) reads as the first take written.
    {
        KPointerArray<KString> names;
        scene.FillTakeNameList(names);
        std::string first;
        bool named = false;
        for (int i = 0; i < names.Count(); ++i) {
            const std::string name = names[i]->Buffer();
            if (name == "Default") continue;
            if (first.empty()) first = name;
            if (name == scene.GetCurrentTakeName()) named = true;
        }
        const std::string current = named ? std::string(scene.GetCurrentTakeName()) : first;
        if (!current.empty()) scene.SetCurrentTake(current.c_str());
        for (int i = 0; i < names.Count(); ++i) delete names[i];
    }
    // The names a write gives for the file: objects of one name are told
    // apart by the equal-name marker (nodes first), and version 6 names the
    // unnamed attributes, deformers and clusters after their nodes. The
    // writers give the scene its own names back; the read keeps the file's.
    {
        std::vector<KDuzObject*> nodes;
        std::vector<KDuzObject*> objects;
        KDuzCollectSrcObjects(&scene, KDuzNode::ClassId(), nodes);
        KDuzWrittenNames names;
        names.ClaimScene(scene, nodes);
        names.Resolve();
        if (form.version6) KDuzWriterDuz6(scene.GetSdkManager(), nullptr).PreprocessScene(&scene);
        KDuzCollectSrcObjects(&scene, KClassId(), objects);
        names.ClaimScene(scene, objects);
        names.Resolve();
        // A character pose's scene is written as a scene of its own.
        for (int i = 0; form.version6 && i < scene.GetCharacterPoseCount(); ++i)
            if (auto* pose = dynamic_cast<KDuzCharacterPose*>(scene.GetCharacterPose(i)))
                if (KDuzScene* poseScene = pose->GetScene()) {
                    KDuzCollectSrcObjects(poseScene, KClassId(), objects);
                    names.ClaimScene(*poseScene, objects);
                    names.Resolve();
                }
        names.Keep();
    }
    // Version 6 writes a texture's alpha once, as "Texture alpha": the
    // default take is not written, so that property's channel reads back
    // with the property's value.
    if (form.version6)
        for (int i = 0; i < scene.GetTextureCount(); ++i)
            if (auto* texture = dynamic_cast<KDuzTexture*>(scene.GetTexture(i)))
                if (KDuzTakeNode* take = texture->GetDefaultTakeNode())
                    if (KFCurve* curve = take->GetCurve("Texture alpha"))
                        curve->SetDefaultValue(static_cast<float>(texture->GetDefaultAlpha()));
    // Reading a node's pivot properties turns its quaternion interpolation
    // on for the rotation channel of every take it has.
    if (form.version6)
        for (int i = 0; i < scene.GetSrcObjectCount(KDuzNode::ClassId()); ++i)
            if (auto* node = dynamic_cast<KDuzNode*>(scene.GetSrcObject(KDuzNode::ClassId(), i));
                node != nullptr && node->GetQuaternionInterpolate(0))
                for (int t = 0; t < node->GetTakeNodeCount(); ++t)
                    if (KDuzTakeNode* take = node->GetTakeNodeAt(t))
                        if (KFCurveNode* root = take->GetCurveNode())
                            if (KFCurveNode* r = root->FindByPath("R")) r->SetQuaternionInterpolation(true);
    // ASCII version 6 files hold a shape's moved points as differences from
    // its geometry's: each reads back as the two 15-digit numbers summed.
    if (form.version6 && IsAsciiForm(form))
        for (int i = 0; i < scene.GetSrcObjectCount(KDuzGeometry::ClassId()); ++i) {
            auto* geometry = dynamic_cast<KDuzGeometry*>(scene.GetSrcObject(KDuzGeometry::ClassId(), i));
            if (geometry == nullptr || dynamic_cast<KDuzTrimNurbsSurface*>(geometry) != nullptr) continue;
            const KgeTVector* base = geometry->GetControlPoints();
            for (int s = 0; s < geometry->GetShapeCount(); ++s) {
                KDuzShape* shape = geometry->GetShape(s);
                if (shape == nullptr || shape->GetControlPointsCount() != geometry->GetControlPointsCount()) continue;
                KgeTVector* points = shape->GetControlPoints();
                for (int p = 0; p < shape->GetControlPointsCount(); ++p)
                    for (int c = 0; c < 3; ++c)
                        if (points[p][c] != base[p][c])
                            points[p][c] = losses::Fifteen(base[p][c]) + losses::Fifteen(points[p][c] - base[p][c]);
            }
        }
    // A mesh's shape reads back with normals by control point: the mesh's
    // own, moved by the differences the file holds, which are zero unless
    // both hold their normals by control point.
    if (form.version6)
        for (int i = 0; i < scene.GetSrcObjectCount(KDuzMesh::ClassId()); ++i) {
            auto* mesh = dynamic_cast<KDuzMesh*>(scene.GetSrcObject(KDuzMesh::ClassId(), i));
            if (mesh == nullptr || mesh->GetControlPointsCount() == 0) continue;
            const int points = mesh->GetControlPointsCount();
            const KDuzLayerElementNormal* pointNormals = losses::PointNormals(mesh, points);
            const KDuzLayer* layer = mesh->GetLayer(0);
            const KDuzLayerElementNormal* baseNormals = layer != nullptr ? layer->GetNormals() : nullptr;
            for (int s = 0; s < mesh->GetShapeCount(); ++s) {
                KDuzShape* shape = mesh->GetShape(s);
                if (shape == nullptr) continue;
                if (pointNormals != nullptr && shape->GetControlPointsCount() == points &&
                    losses::PointNormals(shape, points) != nullptr)
                    continue;
                if (!shape->InitNormals()) continue;
                KDuzLayerElementNormal* normals = shape->GetLayer(0)->GetNormals();
                normals->SetMappingMode(KDuzLayerElement::eByControlPoint);
                normals->SetReferenceMode(KDuzLayerElement::eDirect);
                if (baseNormals != nullptr)
                    normals->GetDirectArray() = baseNormals->GetDirectArray();
                else
                    normals->GetDirectArray().Empty();
            }
        }
    // A shape record holds the shape's points and normals only: its other
    // layer elements (UVs, colours, smoothing, materials, ...) are not
    // written.
    if (form.version6)
        for (int i = 0; i < scene.GetSrcObjectCount(KDuzGeometry::ClassId()); ++i) {
            auto* geometry = dynamic_cast<KDuzGeometry*>(scene.GetSrcObject(KDuzGeometry::ClassId(), i));
            for (int s = 0; geometry != nullptr && s < geometry->GetShapeCount(); ++s) {
                KDuzShape* shape = geometry->GetShape(s);
                for (int l = 0; shape != nullptr && l < shape->GetLayerCount(); ++l) {
                    KDuzLayer* layer = shape->GetLayer(l);
                    if (layer == nullptr) continue;
                    layer->SetMaterials(nullptr);
                    layer->SetPolygonGroups(nullptr);
                    layer->SetVertexColors(nullptr);
                    layer->SetSmoothing(nullptr);
                    layer->SetUserData(nullptr);
                    layer->SetVisibility(nullptr);
                    for (int channel = 3; channel <= 23; channel = channel == 3 ? 10 : channel + 1) {
                        layer->SetUVsOfType(nullptr, channel);
                        layer->SetTexturesOfType(channel, nullptr);
                    }
                }
            }
        }
    // A mesh, patch or NURB shared by several nodes is written in a record
    // of its own, read after its nodes, and its property rows are read as
    // theirs: its user properties come back on each of its nodes, after the
    // node's own, and not on the geometry.
    if (form.version6)
        for (int i = 0; i < scene.GetSrcObjectCount(KDuzNodeAttribute::ClassId()); ++i) {
            KDuzObject* attribute = scene.GetSrcObject(KDuzNodeAttribute::ClassId(), i);
            const bool inRecordKind = dynamic_cast<KDuzMesh*>(attribute) != nullptr ||
                                      dynamic_cast<KDuzPatch*>(attribute) != nullptr ||
                                      dynamic_cast<KDuzNurb*>(attribute) != nullptr;
            if (!inRecordKind || attribute->GetDstObjectCount(KDuzNode::ClassId()) < 2) continue;
            for (int p = 0; p < attribute->GetPropertyCount();) {
                KDuzProperty property = attribute->GetPropertyAt(p);
                if (!property.IsValid() || !property.GetFlag(kDuzPropertyUser)) {
                    ++p;
                    continue;
                }
                for (int n = 0; n < attribute->GetDstObjectCount(KDuzNode::ClassId()); ++n) {
                    auto* node = dynamic_cast<KDuzNode*>(attribute->GetDstObject(KDuzNode::ClassId(), n));
                    if (node == nullptr) continue;
                    KDuzProperty moved = KDuzProperty::Create(node, property.GetName(), property.GetDataType(),
                                                              property.GetLabel().Buffer(), true);
                    moved.ModifyFlag(property.GetFlags(), true);
                    moved.SetMinLimit(property.GetMinLimit());
                    moved.SetMaxLimit(property.GetMaxLimit());
                    for (int e = 0; e < property.GetEnumCount(); ++e) moved.AddEnumValue(property.GetEnumValue(e));
                    moved.CopyValue(property);
                }
                property.DestroyProperty();
            }
        }
    // Reading attaches a shared geometry to each of its nodes in turn, and
    // attaching gives a node's default take the shapes' channels, which the
    // node's other takes start as copies of: the file cannot tell which
    // nodes lacked them.
    if (form.version6)
        for (int i = 0; i < scene.GetSrcObjectCount(KDuzGeometry::ClassId()); ++i) {
            auto* geometry = dynamic_cast<KDuzGeometry*>(scene.GetSrcObject(KDuzGeometry::ClassId(), i));
            if (geometry == nullptr || geometry->GetShapeCount() == 0 ||
                geometry->GetDstObjectCount(KDuzNode::ClassId()) < 2)
                continue;
            for (int n = 0; n < geometry->GetDstObjectCount(KDuzNode::ClassId()); ++n)
                if (auto* node = dynamic_cast<KDuzNode*>(geometry->GetDstObject(KDuzNode::ClassId(), n)))
                    for (int t = 0; t < node->GetTakeNodeCount(); ++t)
                        for (int s = 0; s < geometry->GetShapeCount(); ++s)
                            geometry->AddShapeChannelToTake(node->GetTakeNodeAt(t), s);
        }
    // Reading an IK effector marker makes sure it has its two IK reach
    // properties.
    if (form.version6)
        for (int i = 0; i < scene.GetSrcObjectCount(KDuzMarker::ClassId()); ++i)
            if (auto* marker = dynamic_cast<KDuzMarker*>(scene.GetSrcObject(KDuzMarker::ClassId(), i));
                marker != nullptr && marker->GetType() == KDuzMarker::eIKEffector)
                for (const char* name : {"IK Reach Translation", "IK Reach Rotation"})
                    if (!marker->FindProperty(name).IsValid()) {
                        KDuzProperty property =
                            KDuzProperty::Create(marker, name, PropertyDataTypeTableGet(eValueKindDouble));
                        if (property.IsValid()) property.ModifyFlag(1u, true);
                    }
    // Both versions write a node without an attribute as a null model,
    // which reads back with a null attribute.
    GiveNullsToBareNodes(scene, scene.GetRootNode(), 0);
    // An attribute written inside its node's record shares the node's
    // property rows: its user properties read back as the node's, after the
    // node's own.
    if (form.version6)
        for (int i = 0; i < scene.GetSrcObjectCount(KDuzNodeAttribute::ClassId()); ++i) {
            KDuzObject* attribute = scene.GetSrcObject(KDuzNodeAttribute::ClassId(), i);
            auto* node = dynamic_cast<KDuzNode*>(attribute->GetDstObject(KDuzNode::ClassId(), 0));
            if (node == nullptr || !losses::WrittenInItsNodesRecord(attribute)) continue;
            for (int p = 0; p < attribute->GetPropertyCount();) {
                KDuzProperty property = attribute->GetPropertyAt(p);
                if (!property.IsValid() || !property.GetFlag(kDuzPropertyUser)) {
                    ++p;
                    continue;
                }
                KDuzProperty moved = KDuzProperty::Create(node, property.GetName(), property.GetDataType(),
                                                          property.GetLabel().Buffer(), true);
                moved.ModifyFlag(property.GetFlags(), true);
                moved.SetMinLimit(property.GetMinLimit());
                moved.SetMaxLimit(property.GetMaxLimit());
                for (int e = 0; e < property.GetEnumCount(); ++e) moved.AddEnumValue(property.GetEnumValue(e));
                moved.CopyValue(property);
                property.DestroyProperty();
            }
        }
    // A node attribute written inside its node's record has no name of its
    // own there; shared attributes and the geometries that are not meshes,
    // patches or NURBS have records (and names) of their own.
    for (int i = 0; i < scene.GetSrcObjectCount(KDuzNodeAttribute::ClassId()); ++i) {
        KDuzObject* attribute = scene.GetSrcObject(KDuzNodeAttribute::ClassId(), i);
        if (losses::WrittenInItsNodesRecord(attribute)) attribute->SetName("");
    }
}

// The dump of a source scene, or of its first read, with what the form
// cannot hold taken out (and the read marks).
inline std::string WithoutLosses(const std::string& dump, const DuzForm& form, bool source) {
    static const char* const kNodeMirrors[] = {
        "TranslationActive", "TranslationMin", "TranslationMax", "TranslationMinX", "TranslationMinY",
        "TranslationMinZ", "TranslationMaxX", "TranslationMaxY", "TranslationMaxZ", "RotationActive", "RotationMin",
        "RotationMax", "RotationMinX", "RotationMinY", "RotationMinZ", "RotationMaxX", "RotationMaxY", "RotationMaxZ",
        "ScalingActive", "ScalingMin", "ScalingMax", "ScalingMinX", "ScalingMinY", "ScalingMinZ", "ScalingMaxX",
        "ScalingMaxY", "ScalingMaxZ", "RotationOffset", "RotationPivot", "ScalingOffset", "ScalingPivot",
        "PreRotation", "PostRotation", "GeometricTranslation", "GeometricRotation", "GeometricScaling",
        "RotationOrder", "RotationSpaceForLimitOnly", "QuaternionInterpolate"};
    std::string out;
    std::string object;
    bool skipObject = false;
    bool skipRotationSpace = false;
    bool bindPose = false;
    bool defaultTake = false;
    std::vector<std::string> nodeLinks;
    std::string element;
    std::string heldIndex;
    std::string heldBetween;
    std::vector<std::string> lines = SplitLines(WithoutReadMarks(dump));
    if (form.version6 && source) lines = losses::AsVersion6Layers(lines);
    const std::map<std::string, std::string> shapeNames =
        form.version6 && source ? losses::Version6ShapeNames(lines) : std::map<std::string, std::string>();
    for (std::string line : lines) {
        if (!heldIndex.empty()) {
            // A texture element's channel line comes between its indices
            // and its textures.
            if (line.rfind("      texture channel=", 0) == 0) {
                heldBetween += (IsAsciiForm(form) ? losses::FifteenDigits(line) : line) + "\n";
                continue;
            }
            if (line.rfind("      direct materials [", 0) == 0 || line.rfind("      direct textures [", 0) == 0)
                losses::AsUsedObjectsOnly(heldIndex, line);
            out += heldIndex + "\n" + heldBetween;
            heldIndex.clear();
            heldBetween.clear();
        }
        if (line.rfind("    element ", 0) == 0) element = line;
        // Reading, a layer element's direct list of materials or textures
        // gains the node's objects that its indices name, and no others.
        if (form.version6 && source && line.rfind("      index [", 0) == 0 &&
            element.find(" reference=IndexToDirect") != std::string::npos) {
            heldIndex = line;
            continue;
        }
        if (line.rfind("object ", 0) == 0) {
            object = line;
            // The reader makes a "GlobalToolsSettings" object for the
            // file's tool settings block.
            skipObject = form.version6 && !source && line == "object KDuzObject \"GlobalToolsSettings\"";
        }
        if (skipObject || (form.version6 && line == "  src KDuzObject \"GlobalToolsSettings\" flags=0")) continue;
        if (form.version6) {
            // Pivot set 1 is not in the files: version 6 holds pivot set 0
            // as node properties, and reading them resets set 1.
            if (line.rfind("  pivot 1 ", 0) == 0) continue;
            // The game-mode parent links have no place in a version 6
            // character body (their nodes come back through the
            // character's properties, without offsets or template names).
            if (skipRotationSpace && line.find("rotationSpace ") != std::string::npos &&
                line.find_first_not_of(' ') > 2)
                continue;
            skipRotationSpace = losses::IsGameModeParentLink(line);
            if (skipRotationSpace) continue;
            // A node's character-link records come in the order the
            // character body lists its links.
            if (line.rfind("  characterLink ", 0) == 0 && line.find(" type=") != std::string::npos) {
                nodeLinks.push_back(line.substr(line.find(" type=")));
                continue;
            }
            if (!nodeLinks.empty()) {
                std::sort(nodeLinks.begin(), nodeLinks.end());
                for (const std::string& link : nodeLinks) out += "  characterLink" + link + "\n";
                nodeLinks.clear();
            }
            if (line.rfind("  property \"", 0) == 0) losses::AsVersion6UserProperty(line);
            // A shape of a geometry other than a mesh is written, and reads
            // back, under its number; its property and channels follow.
            if (!shapeNames.empty() && (line.rfind("  shape ", 0) == 0 || line.rfind("  property \"", 0) == 0 ||
                                        line.find("curveNode \"") != std::string::npos)) {
                const std::string name = losses::QuotedAt(line, 0);
                if (const auto found = shapeNames.find(name); found != shapeNames.end())
                    line.replace(line.find(name), name.size(), found->second);
            }
            // The set marks of a null's size and a skeleton's size, limb
            // length and colour: the rows are written whether set or not.
            if (line.rfind("  null ", 0) == 0)
                if (const std::size_t at = line.find(" sizeSet=1"); at != std::string::npos) line[at + 9] = '0';
            if (line.rfind("  skeleton ", 0) == 0)
                for (const char* mark : {" limb=", " size=", ")/"}) {
                    const std::size_t at = line.find(mark);
                    const std::size_t flag = at == std::string::npos ? at : line.find('/', at + 1);
                    if (flag != std::string::npos && flag + 1 < line.size() && line[flag + 1] == '1') line[flag + 1] = '0';
                }
            // The reader gives a curve node named after a translation or a
            // scaling the layer type of its name (the default take, not
            // written, is made from the properties).
            if (line.rfind("  take ", 0) == 0) defaultTake = line.find(" \"Default\"") != std::string::npos;
            if (source && !defaultTake && line.find("curveNode \"") != std::string::npos &&
                line.find(" layerType=") == std::string::npos) {
                const std::size_t open = line.find('"') + 1;
                const std::string name = line.substr(open, line.find('"', open) - open);
                if (name == "T" || name.find("Translation") != std::string::npos) line += " layerType=1";
                else if (name == "S" || name.find("Scaling") != std::string::npos) line += " layerType=3";
            }
            // An effector skeleton's type name is "Root": it reads back as
            // a root, its size not marked as set.
            if (source && line.rfind("  skeleton type=3/", 0) == 0) {
                line.replace(16, 1, "0");
                const std::size_t size = line.find(" size=");
                const std::size_t flag = size == std::string::npos ? size : line.find("/1 ", size);
                if (flag != std::string::npos) line.replace(flag, 3, "/0 ");
            }
        }
        // A pose entry's node name: a read one's initial name is the one
        // the file gave it.
        if (line.rfind("  poseEntry ", 0) == 0)
            if (const std::size_t at = line.find(" name=\""); at != std::string::npos) {
                std::size_t end = at + 7;
                while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
                const std::size_t slash = end + 1;
                if (slash < line.size() && line[slash] == '/') {
                    std::size_t close = slash + 2;
                    while (close < line.size() && line[close] != '"') close += line[close] == '\\' ? 2 : 1;
                    line.erase(slash, close + 1 - slash);
                }
            }
        // A bind pose's matrices are global: only rest poses write an entry's
        // local flag.
        if (object.rfind("object KDuzPose ", 0) == 0 && line.rfind("  poseEntry ", 0) == 0 && bindPose)
            if (const std::size_t at = line.find(" local=1 "); at != std::string::npos) line.replace(at, 9, " local=0 ");
        if (line.rfind("  class KDuzPose ", 0) == 0) bindPose = line.find(" type=\"BindPose\"") != std::string::npos;
        // A node's pivot and limit properties mirror its pivot sets and
        // limits only once brought up to date (file writers do it before
        // they write the node); the "pivot" and "limits" lines hold the
        // values themselves.
        if (object.rfind("object KDuzNode ", 0) == 0 && line.rfind("  property \"", 0) == 0) {
            const std::string name = line.substr(12, line.find('"', 12) - 12);
            bool mirror = false;
            for (const char* m : kNodeMirrors) mirror = mirror || name == m;
            if (mirror) continue;
        }
        if (form.version6 && line.rfind("  property \"", 0) == 0) {
            // A version 6 property row has no label: the reader makes the
            // properties it does not find with an empty one.
            if (const std::size_t at = line.find(" label=\""); at != std::string::npos) {
                std::size_t end = at + 8;
                while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
                line.erase(at, end + 1 - at);
            }
            // A node whose geometry has a record of its own is read before
            // that geometry is connected to it: the geometry's "Color" row
            // becomes a property of the node.
            if (object.rfind("object KDuzNode ", 0) == 0 && line.rfind("  property \"Color\" ", 0) == 0) continue;
        }
        // The pivot state is not in the files: readers derive it from the
        // pivot values.
        if (line.rfind("  pivot ", 0) == 0) line = line.substr(0, line.find(" state="));
        // A channel property's value is its default take curve's default, a
        // float, once that take is filled (every read fills it); a scene
        // whose default take waits still holds the double it was given.
        if (line.rfind("  property \"", 0) == 0 && line.find(" anim=[") != std::string::npos)
            losses::AsFloats(line, line.find(" value="));
        // The key letters give a tangent only to a cubic key: any other
        // key comes back without tangent bits.
        if (line.find(" key ") != std::string::npos && line.find(" interp=0x8 ") == std::string::npos)
            if (const std::size_t at = line.find(" tangent=0x"); at != std::string::npos) {
                losses::ClearFlag(line, " flags=0x", 0x1F00ul);
                const std::size_t digits = line.find(" tangent=0x") + 11;
                std::size_t end = digits;
                while (end < line.size() && std::isxdigit(static_cast<unsigned char>(line[end]))) ++end;
                line.replace(digits, end - digits, "0");
            }
        // The key letters of a curve have no velocity: keys come back
        // without one.
        if (line.find(" key ") != std::string::npos && line.find(" velocity=") != std::string::npos) {
            losses::ClearFlag(line, " flags=0x", 0x30000000ul);
            line = line.substr(0, line.find(" velocity="));
        }
        // Files hold a camera's position, up vector and point of interest as
        // three doubles: the fourth component is the reader's.
        if (line.rfind("  camera position=", 0) == 0)
            for (const char* field : {"position=(", " up=(", " interest=("}) {
                const std::size_t at = line.find(field);
                const std::size_t end = at == std::string::npos ? at : line.find(')', at);
                const std::size_t w = end == std::string::npos ? end : line.rfind(' ', end);
                if (w != std::string::npos && w > at) line.replace(w + 1, end - w - 1, "w");
            }
        // The fog colour's alpha: the version 6 writer writes 1 whatever the
        // alpha, and the version 5 reader sets 1.
        if (line.rfind("  light ambient=", 0) == 0) {
            const std::size_t at = line.find(" fogColor=(");
            const std::size_t end = at == std::string::npos ? at : line.find(") fogMode=", at);
            const std::size_t alpha = end == std::string::npos ? end : line.rfind(' ', end);
            if (alpha != std::string::npos && alpha > at) line.replace(alpha + 1, end - alpha - 1, "1");
        }
        // ASCII files write a float with six decimals.
        if (IsAsciiForm(form) && line.rfind("  property \"", 0) == 0 && line.find(" kind=3 ") != std::string::npos)
            if (const std::size_t at = line.find(" value="); at != std::string::npos) {
                std::size_t end = line.find(' ', at + 1);
                if (end == std::string::npos) end = line.size();
                char buffer[64];
                std::snprintf(buffer, sizeof buffer, "%.6f", std::strtod(line.c_str() + at + 7, nullptr));
                line.replace(at + 7, end - at - 7, buffer);
            }
        // ASCII files write doubles with 15 significant digits: the first
        // read gives back each value as those digits give it.
        if (IsAsciiForm(form)) line = losses::FifteenDigits(line);
        (void)source;
        out += line + "\n";
    }
    if (!heldIndex.empty()) out += heldIndex + "\n" + heldBetween;
    return out;
}

}  // namespace duztest
