// The creating half of the Collada XML helpers: free functions that append
// Collada elements (sources, arrays, accessors, inputs, techniques and
// parameters) to a libxml2 tree, with the document's number formatting:
// "%f" for doubles (six digits after the point), "%d" for integers.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string>

#include "sdk/base/KDynamicArray.h"
#include "sdk/base/KString.h"
#include "sdk/base/KStringList.h"
#include "sdk/base/KgeMatrix.h"
#include "sdk/base/KgeTVector.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/scene/KDuzRGBAColor.h"

namespace duzsdk {

class ColladaXmlStream;

// The helpers that add number arrays take an optional stream of the part
// the parent belongs to: with one, the array's text is written to it
// directly (the parent is flushed first) instead of held in the tree.

// ---- number text -------------------------------------------------------------------
// Appends the value as ColladaFormatDouble writes it, for our reader's scan.
void ColladaAppendDouble(std::string& text, double value);
void ColladaAppendInt(std::string& text, int value);
KString ColladaDoubleText(double value);
// For a number read to the nearest double (ColladaFormatExactDouble).
KString ColladaExactDoubleText(double value);
KString ColladaIntText(int value);
// Three numbers separated by blanks (a vector or a colour).
std::string ColladaTripleText(double x, double y, double z);

// ---- names -------------------------------------------------------------------------
// An object's name as the text of a "name" attribute: every byte that
// starts no UTF-8 character, and every character a document cannot hold
// (the controls but tab, line feed and carriage return, which the document
// holds as character references), as one "_".
KString ColladaNameText(const char* name);
class ColladaXmlStream;
// The element's last child: the extra that keeps the name of the element's
// object where its id could not hold it (see kColladaOwnProfile).
void ColladaAddObjectName(xmlNode* element, const KString& name);
// The same written into a part, inside the element open there.
void ColladaWriteObjectName(ColladaXmlStream& part, const KString& name);
// How many levels below its element the extra's deepest element lies.
constexpr int kColladaObjectNameLevels = 3;

// ---- elements ----------------------------------------------------------------------
// An element made apart from the document, freed with its children unless
// it is released into the document: memory may run out before it is placed.
struct ColladaNodeFree {
    void operator()(xmlNode* node) const { xmlFreeNode(node); }
};
using ColladaHeldNode = std::unique_ptr<xmlNode, ColladaNodeFree>;
// A new last child of the parent (null parent: a new unattached element). The
// text, when given, becomes a text node; it is escaped when saved.
xmlNode* ColladaNewChild(xmlNode* parent, const char* name, const char* text = nullptr);
xmlNode* ColladaNewChild(xmlNode* parent, const char* name, const std::string& text);
void ColladaSetAttribute(xmlNode* element, const char* name, const char* value);
// A string that could not be made (an invalid one) fails the write as
// memory run out.
void ColladaSetAttribute(xmlNode* element, const char* name, const KString& value);

xmlNode* ColladaAddTechnique(xmlNode* parent, const char* profile);
// "offset" and "set" are left out when -1, "source" when the id is null.
void ColladaAddInput(xmlNode* parent, const char* semantic, const char* sourceId, int offset, int set);
// "stride" is left out when 1, the param's "name" when null or empty.
xmlNode* ColladaAddAccessor(xmlNode* parent, const KString& sourceReference, int count, int stride,
                            const char* paramName, const char* paramType);
void ColladaAddXyzAccessor(xmlNode* source, const KString& arrayReference, int count);
void ColladaAddStAccessor(xmlNode* source, const KString& arrayReference, int count);
xmlNode* ColladaAddArray(xmlNode* parent, const char* valueType, const std::string& text, const KString& id,
                         int count);
xmlNode* ColladaAddFloatParam(xmlNode* parent, const char* name, double value);
// Alpha is always written as 1.
xmlNode* ColladaAddColorParam(xmlNode* parent, const char* name, double red, double green, double blue);
KString ColladaMatrixToText(const KgeMatrix& matrix);

// ---- arrays ------------------------------------------------------------------------
void ColladaAddVectorFloatArray(xmlNode* parent, const KString& arrayId, const KgeTVector* vectors, int count,
                                ColladaXmlStream* stream = nullptr);
void ColladaAddUvFloatArray(xmlNode* parent, const KString& arrayId, const KgeUVVector* uvs, int count,
                            ColladaXmlStream* stream = nullptr);
// exact: the values are read to the nearest double (ColladaFormatExactDouble).
void ColladaAddDoubleFloatArray(xmlNode* parent, const KString& arrayId, const double* values, int count,
                                ColladaXmlStream* stream = nullptr, bool exact = false);
void ColladaAddColorFloatArray(xmlNode* parent, const KString& arrayId, const KDuzRGBAColor* colors, int count,
                               ColladaXmlStream* stream = nullptr);
void ColladaAddNameArray(xmlNode* parent, const KString& arrayId, const KStringList& names,
                         const char* valueType = "name", ColladaXmlStream* stream = nullptr);

// ---- sources -----------------------------------------------------------------------
// A source's array has the source's id followed by this.
constexpr char kColladaArraySuffix[] = "-array";
xmlNode* ColladaAddVectorSource(xmlNode* parent, const KString& id, const KgeTVector* vectors, int count,
                                ColladaXmlStream* stream = nullptr);
xmlNode* ColladaAddUvSource(xmlNode* parent, const KString& id, const KgeUVVector* uvs, int count,
                            ColladaXmlStream* stream = nullptr);
xmlNode* ColladaAddColorSource(xmlNode* parent, const KString& id, const KDuzRGBAColor* colors, int count,
                               ColladaXmlStream* stream = nullptr);
void ColladaAddColorArrayAndAccessor(xmlNode* source, const KString& id, const KDuzRGBAColor* colors, int count,
                                     ColladaXmlStream* stream = nullptr);
xmlNode* ColladaAddMatrixSource(xmlNode* parent, const KString& id, const KgeMatrix* matrices, int count,
                                ColladaXmlStream* stream = nullptr);
// Each matrix written as its affine copy (last column 0, 0, 0, 1).
xmlNode* ColladaAddAffineMatrixSource(xmlNode* parent, const KString& id, const KgeMatrix* matrices, int count);
// Under "technique_common" when common, else a "MAYA" technique.
xmlNode* ColladaAddFloatSource(xmlNode* parent, const KString& id, const KStringList& paramNames,
                               const double* values, int count, bool common, ColladaXmlStream* stream = nullptr,
                               bool exact = false);
xmlNode* ColladaAddNameSource(xmlNode* parent, const KString& id, const KStringList& names,
                              const char* paramType, bool common, ColladaXmlStream* stream = nullptr);

}  // namespace duzsdk
