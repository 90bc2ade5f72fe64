// Reading side of the Collada XML helpers: look-ups over the libxml2 tree,
// attribute and text access, the hand-written number scanners and the readers
// of "source" elements into the SDK's typed arrays. None of them keeps state.
// The types shared with the writing side (ColladaUrl, the array aliases) live
// here too.
#pragma once

#include <cstdint>
#include <vector>

#include <libxml/tree.h>

#include "sdk/base/KDynamicArray.h"
#include "sdk/base/KString.h"
#include "sdk/base/KgeMatrix.h"
#include "sdk/base/KgeTVectorArray.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/scene/KDuzRGBAColor.h"

namespace duzsdk {

class KDuzWriteProgress;

// The bytes of text the array readers below scan, told to a read's progress
// as they go: a text of megabytes of numbers moves the bar while it is
// scanned, and a stop asked for ends the scan where it is (the array then
// comes out short).
struct ColladaTextProgress {
    KDuzWriteProgress* progress = nullptr;
    // Bytes told so far.
    int64_t scanned = 0;
    // False once the read was asked to stop.
    bool Tell(int64_t bytes);
};

// A "url" attribute: the whole text and the part after its first '#'.
struct ColladaUrl {
    KString url;
    KString id;
};

using ColladaDoubleArray = KTypedArray<double>;
using ColladaIntArray = KTypedArray<int>;
using ColladaMatrixArray = KTypedArray<KgeMatrix>;
using ColladaNodeArray = std::vector<xmlNode*>;
// Names own their texts (the heap KString pointers of the original design
// become values, so nothing can leak).
using ColladaNameArray = std::vector<KString>;

// ---- look-ups (element children only; every other node type is skipped) ----
xmlNode* ColladaFindChildByName(const xmlNode* parent, const char* name);
xmlNode* ColladaFindChildById(const xmlNode* parent, const KString& id);
xmlNode* ColladaFindChildByNames(const xmlNode* parent, const std::vector<KString>& names);
void ColladaFindChildrenByName(const xmlNode* parent, const char* name, ColladaNodeArray& out);
xmlNode* ColladaFindTechnique(const xmlNode* parent);
xmlNode* ColladaFindTechniqueCommon(const xmlNode* parent);
xmlNode* ColladaFindTechniqueByProfile(const xmlNode* parent, const char* profile);
// The name of the element's object that our writer kept in an extra where
// the id could not hold it; empty when there is none.
KString ColladaObjectName(const xmlNode* element);
xmlNode* ColladaFindAccessor(const xmlNode* source);
xmlNode* ColladaFindArrayChild(const xmlNode* source, const char* valueType);
// The first element child, or null.
xmlNode* ColladaFirstChildElement(const xmlNode* parent);
// Inline: the reader asks it of nearly every element it meets, most often
// with a name whose first letter already tells.
inline bool ColladaIsElement(const xmlNode* node, const char* name) {
    if (node == nullptr || node->type != XML_ELEMENT_NODE || node->name == nullptr) return false;
    const auto* own = reinterpret_cast<const char*>(node->name);
    while (*own != '\0' && *own == *name) {
        ++own;
        ++name;
    }
    return *own == *name;
}
const char* ColladaElementName(const xmlNode* node);
// Calls visit on every element under root (root included), in document
// order, without a stack: for look-ups whose result does not depend on the
// order they meet elements in.
template <class Visit>
void ColladaVisitElements(const xmlNode* root, Visit visit) {
    const xmlNode* element = root;
    while (element != nullptr) {
        visit(element);
        const xmlNode* next = element->children;
        while (next != nullptr && next->type != XML_ELEMENT_NODE) next = next->next;
        if (next == nullptr) {
            // Up to the first ancestor below root with a later element.
            for (const xmlNode* at = element; next == nullptr && at != root; at = at->parent) {
                next = at->next;
                while (next != nullptr && next->type != XML_ELEMENT_NODE) next = next->next;
            }
        }
        element = next;
    }
}

// ---- attributes and text ----
KString ColladaGetAttribute(const xmlNode* element, const char* name);
KString ColladaGetContent(const xmlNode* element);
int ColladaGetOffset(const xmlNode* element);
ColladaUrl ColladaGetUrl(const xmlNode* element);
KString ColladaArrayElementName(const KString& valueType);

// ---- scanners; a cursor points into a zero-terminated text ----
double ColladaScanNumber(const char*& cursor);
// A value rounded to single precision, as every number read is.
double ColladaToSingle(double value);
int ColladaScanInt(const char*& cursor);
KString ColladaNextToken(const char*& cursor);
// Starts from white with alpha 1; three numbers, a fourth only when text remains.
// Components are kept as read (no clamping).
void ColladaScanColor(const char*& cursor, KDuzRGBAColor& color);
// 16 numbers; text row i becomes stored column i. Missing numbers read 0.
void ColladaScanMatrix(const char*& cursor, KgeMatrix& matrix);

// Array scanners: the array's current count is the number of slots overwritten
// first, then further groups are appended while text remains. Return the
// number of groups read. Those that take a ColladaTextProgress tell it the
// text scanned.
int ColladaScanIntArray(const char* text, ColladaIntArray& array, ColladaTextProgress* told = nullptr);
int ColladaScanDoubleArray(const char* text, ColladaDoubleArray& array);
int ColladaScanUvArray(const char* text, KgeUVVectorArray& array, int stride);
int ColladaScanVectorArray(const char* text, KgeTVectorArray& array);
int ColladaScanRgbArray(const char* text, KDuzRGBAColorArray& array);
int ColladaScanRgbaArray(const char* text, KDuzRGBAColorArray& array);
int ColladaScanNameArray(const char* text, ColladaNameArray& array);
int ColladaScanMatrixArray(const char* text, ColladaMatrixArray& array);
// ColladaScanIntArray over an element's text, read in place.
int ColladaReadIntArray(const xmlNode* element, ColladaIntArray& array, ColladaTextProgress* told = nullptr);

// ---- source readers: true when the source was read completely ----
bool ColladaReadFloatSource(const xmlNode* source, ColladaDoubleArray& values, ColladaTextProgress* told = nullptr);
// The same, each value to the double nearest its text rather than to single
// precision: tangents are points whose difference from their key gives the
// slope, and rounded they would give another slope on every read.
bool ColladaReadExactFloatSource(const xmlNode* source, ColladaDoubleArray& values,
                                 ColladaTextProgress* told = nullptr);
bool ColladaReadMatrixSource(const xmlNode* source, ColladaMatrixArray& matrices, ColladaTextProgress* told = nullptr);
bool ColladaReadUvSource(const xmlNode* source, KgeUVVectorArray& uvs, ColladaTextProgress* told = nullptr);
bool ColladaReadVectorSource(const xmlNode* source, KgeTVectorArray& vectors, ColladaTextProgress* told = nullptr);
bool ColladaReadNameSource(const xmlNode* source, ColladaNameArray& names, ColladaTextProgress* told = nullptr);
bool ColladaReadColorSource(const xmlNode* source, KDuzRGBAColorArray& colors, ColladaTextProgress* told = nullptr);

}  // namespace duzsdk
