/*
 * Builds the elements of a COLLADA document being written, as libxml2 tree nodes or, for array
 * text, through a ColladaXmlStream part. Number helpers format doubles and ints into std::string.
 * Name text replaces characters XML cannot hold. Element helpers make children, attributes,
 * techniques, inputs and accessors, and turn any null or half-made libxml2 result into
 * std::bad_alloc, so the whole write fails rather than lose a node. Array helpers write one fill
 * lambda against two sinks: a string that becomes the element's text, or the stream after the
 * element is opened in it. Source helpers join a "source" element, its array (id plus
 * kColladaArraySuffix) and an accessor that points back at that array with "#".
 */
#include "sdk/formats/collada/ColladaXmlWrite.h"

#include "sdk/base/KUtf8.h"
#include "sdk/formats/collada/ColladaNodeFrame.h"
#include "sdk/formats/collada/ColladaXmlStream.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace duzsdk {

namespace {

// libxml2 takes unsigned xmlChar text. The bytes pass through unchanged.
const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// The element that holds values of a type ("float" gives "float_array").
const char* ArrayElementNameOf(const char* valueType) {
    // A null type reads as empty and matches no known type, so it gets the empty name.
    // ColladaAddArray then writes a generic "array" element with a type attribute.
    const std::string_view type = valueType != nullptr ? valueType : "";
    if (type == "float") return "float_array";
    if (type == "name") return "Name_array";
    if (type == "IDREF") return "IDREF_array";
    if (type == "int") return "int_array";
    if (type == "bool") return "bool_array";
    return "";
}

// The accessor's source must be ReferenceTo(ArrayIdOf(id)) for the same id as the array's own id
// attribute, or it points at nothing.
KString ArrayIdOf(const KString& id) { return id + kColladaArraySuffix; }
KString ReferenceTo(const KString& id) { return KString("#") + id; }

}  // namespace

// ---- number text -------------------------------------------------------------------

void ColladaAppendDouble(std::string& text, double value) {
    // ColladaFormatDouble writes into the buffer and returns the count of characters written. Only
    // those characters are appended.
    char buffer[400];
    text.append(buffer, ColladaFormatDouble(buffer, value));
}

// Exactly one space between the three numbers, and none before or after.
std::string ColladaTripleText(double x, double y, double z) {
    std::string text;
    ColladaAppendDouble(text, x);
    text += ' ';
    ColladaAppendDouble(text, y);
    text += ' ';
    ColladaAppendDouble(text, z);
    return text;
}

void ColladaAppendInt(std::string& text, int value) {
    // A 32-bit int needs at most 11 characters with its sign, so 16 is room enough. result.ptr
    // marks the end of what to_chars wrote.
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    text.append(buffer, result.ptr);
}

KString ColladaDoubleText(double value) {
    std::string text;
    ColladaAppendDouble(text, value);
    return KString(text.c_str());
}

KString ColladaExactDoubleText(double value) {
    char buffer[400];
    return KString(std::string(buffer, ColladaFormatExactDouble(buffer, value)).c_str());
}

KString ColladaIntText(int value) {
    std::string text;
    ColladaAppendInt(text, value);
    return KString(text.c_str());
}

// ---- names -------------------------------------------------------------------------

KString ColladaNameText(const char* name) {
    // A null name gives an empty result rather than failing.
    const std::string_view text(name != nullptr ? name : "");
    std::string result;
    result.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            // Only tab, newline and carriage return are kept below 0x20, because XML allows no
            // other control characters. For example, "a\x01b" becomes "a_b".
            result += byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' ? '_' : text[at];
            ++at;
            continue;
        }
        uint32_t codePoint = 0;
        // A length of 0 is treated as a sequence that did not decode.
        const std::size_t length = KDecodeUtf8(text, at, codePoint);
        // U+FFFE and U+FFFF are no XML characters.
        if (length == 0 || codePoint == 0xfffe || codePoint == 0xffff) result += '_';
        else result.append(text, at, length);
        // An undecodable lead byte advances by one, so each bad byte becomes one '_' and the loop
        // always moves forward.
        at += length > 0 ? length : 1;
    }
    return KString(result.c_str());
}

void ColladaAddObjectName(xmlNode* element, const KString& name) {
    // Builds extra, then technique with profile kColladaOwnProfile, then object with the name, in
    // the tree. ColladaWriteObjectName must write the same shape to a stream.
    xmlNode* technique = ColladaAddTechnique(ColladaNewChild(element, "extra"), kColladaOwnProfile);
    ColladaSetAttribute(ColladaNewChild(technique, "object"), "name", name);
}

void ColladaWriteObjectName(ColladaXmlStream& part, const KString& name) {
    // The three EndElement calls close object, technique and extra, in reverse order of opening.
    part.StartElement("extra");
    part.StartElement("technique");
    part.Attribute("profile", kColladaOwnProfile);
    part.StartElement("object");
    part.Attribute("name", name.Buffer());
    part.EndElement();
    part.EndElement();
    part.EndElement();
}

// ---- elements ----------------------------------------------------------------------

namespace {

// Text as the last child of an element that has no text yet; a text node
// that could not be made fails the write.
void AddElementText(xmlNode* element, const char* text, std::size_t length) {
    // Empty text adds no node, and so there is nothing to check.
    if (length == 0) return;
    xmlNodeAddContentLen(element, X(text), static_cast<int>(length));
    // xmlNodeAddContentLen reports no failure, so the last child is inspected instead. A missing
    // node or missing content means memory ran out.
    if (element->last == nullptr || element->last->content == nullptr) throw std::bad_alloc();
}

}  // namespace

xmlNode* ColladaNewChild(xmlNode* parent, const char* name, const char* text) {
    // A null name returns null without throwing. ColladaSetAttribute then ignores that null
    // element.
    if (name == nullptr) return nullptr;
    // Without a parent the node is free-standing, and the caller must link it or free it.
    xmlNode* element = parent != nullptr ? xmlNewChild(parent, nullptr, X(name), nullptr)
                                         : xmlNewNode(nullptr, X(name));
    // libxml2 says memory ran out by a null: the write fails whole rather
    // than leave the element out. Its copy of the name it does not check.
    if (element == nullptr) throw std::bad_alloc();
    if (element->name == nullptr) {
        // The node is unlinked first, so the parent does not keep a pointer to freed memory.
        xmlUnlinkNode(element);
        xmlFreeNode(element);
        throw std::bad_alloc();
    }
    // A text node of its own rather than xmlNewChild's content, which would
    // read "&" as the start of an entity reference.
    if (text != nullptr) AddElementText(element, text, std::strlen(text));
    return element;
}

xmlNode* ColladaNewChild(xmlNode* parent, const char* name, const std::string& text) {
    xmlNode* element = ColladaNewChild(parent, name, nullptr);
    // The text is added by its size, so an empty string leaves the element empty.
    if (element != nullptr) AddElementText(element, text.data(), text.size());
    return element;
}

void ColladaSetAttribute(xmlNode* element, const char* name, const char* value) {
    if (element == nullptr || name == nullptr) return;
    // A null value is written as an empty attribute value.
    xmlAttr* attribute = xmlNewProp(element, X(name), X(value != nullptr ? value : ""));
    if (attribute == nullptr) throw std::bad_alloc();
    // libxml2 leaves the attribute without its name or its value where it
    // could not copy them.
    if (attribute->name == nullptr || attribute->children == nullptr || attribute->children->content == nullptr) {
        // The half-made attribute is removed from the element and freed before throwing, so the
        // element does not keep it.
        xmlRemoveProp(attribute);
        throw std::bad_alloc();
    }
}

void ColladaSetAttribute(xmlNode* element, const char* name, const KString& value) {
    // A string that could not be made is no value to write.
    if (!value.IsValid()) throw std::bad_alloc();
    ColladaSetAttribute(element, name, value.Buffer());
}

xmlNode* ColladaAddTechnique(xmlNode* parent, const char* profile) {
    xmlNode* technique = ColladaNewChild(parent, "technique");
    ColladaSetAttribute(technique, "profile", profile);
    return technique;
}

void ColladaAddInput(xmlNode* parent, const char* semantic, const char* sourceId, int offset, int set) {
    xmlNode* input = ColladaNewChild(parent, "input");
    ColladaSetAttribute(input, "semantic", semantic);
    // -1 means the attribute is left out. For example, offset 0 with set -1 gives offset="0" and
    // no set attribute.
    if (offset != -1) ColladaSetAttribute(input, "offset", ColladaIntText(offset));
    if (set != -1) ColladaSetAttribute(input, "set", ColladaIntText(set));
    // The source attribute gets the "#" form of the given id.
    if (sourceId != nullptr) ColladaSetAttribute(input, "source", KString("#") + sourceId);
}

xmlNode* ColladaAddAccessor(xmlNode* parent, const KString& sourceReference, int count, int stride,
                            const char* paramName, const char* paramType) {
    xmlNode* accessor = ColladaNewChild(parent, "accessor");
    ColladaSetAttribute(accessor, "source", sourceReference);
    ColladaSetAttribute(accessor, "count", ColladaIntText(count));
    // The stride is written only when it is not 1.
    if (stride != 1) ColladaSetAttribute(accessor, "stride", ColladaIntText(stride));
    xmlNode* param = ColladaNewChild(accessor, "param");
    // A null or empty name leaves the param unnamed. The type is always written, and a null type
    // becomes "".
    if (paramName != nullptr && paramName[0] != '\0') ColladaSetAttribute(param, "name", paramName);
    ColladaSetAttribute(param, "type", paramType);
    return accessor;
}

namespace {

// The stride is the number of names, with one param per name, all of one type. count is the number
// of groups: ColladaAddXyzAccessor for 5 vectors gives count 5, stride 3, params X, Y, Z.
void AddAccessorWithParams(xmlNode* source, const KString& arrayReference, int count,
                           const char* const* names, int nameCount, const char* type) {
    xmlNode* common = ColladaNewChild(source, "technique_common");
    xmlNode* accessor = ColladaNewChild(common, "accessor");
    ColladaSetAttribute(accessor, "source", arrayReference);
    ColladaSetAttribute(accessor, "count", ColladaIntText(count));
    ColladaSetAttribute(accessor, "stride", ColladaIntText(nameCount));
    for (int i = 0; i < nameCount; ++i) {
        xmlNode* param = ColladaNewChild(accessor, "param");
        ColladaSetAttribute(param, "name", names[i]);
        ColladaSetAttribute(param, "type", type);
    }
}

}  // namespace

void ColladaAddXyzAccessor(xmlNode* source, const KString& arrayReference, int count) {
    static const char* const kNames[] = {"X", "Y", "Z"};
    AddAccessorWithParams(source, arrayReference, count, kNames, 3, "float");
}

void ColladaAddStAccessor(xmlNode* source, const KString& arrayReference, int count) {
    static const char* const kNames[] = {"S", "T"};
    AddAccessorWithParams(source, arrayReference, count, kNames, 2, "float");
}

xmlNode* ColladaAddArray(xmlNode* parent, const char* valueType, const std::string& text, const KString& id,
                         int count) {
    const char* name = ArrayElementNameOf(valueType);
    xmlNode* array = nullptr;
    // A type with no array element of its own, such as "double", gives an "array" element with
    // type="double".
    if (name[0] != '\0') {
        array = ColladaNewChild(parent, name, text);
    } else {
        array = ColladaNewChild(parent, "array", text);
        ColladaSetAttribute(array, "type", valueType);
    }
    // The id and count attributes are set after the text. The stream path relies on this, because
    // it opens the element only once ColladaAddArray returns.
    ColladaSetAttribute(array, "id", id);
    ColladaSetAttribute(array, "count", ColladaIntText(count));
    return array;
}

xmlNode* ColladaAddFloatParam(xmlNode* parent, const char* name, double value) {
    // The outer element is named by `name` and holds a float whose sid is the same name:
    // "shininess" gives a shininess element with a float child whose sid is "shininess".
    xmlNode* outer = ColladaNewChild(parent, name);
    xmlNode* number = ColladaNewChild(outer, "float", ColladaDoubleText(value).Buffer());
    ColladaSetAttribute(number, "sid", name);
    return outer;
}

xmlNode* ColladaAddColorParam(xmlNode* parent, const char* name, double red, double green, double blue) {
    xmlNode* outer = ColladaNewChild(parent, name);
    std::string text = ColladaTripleText(red, green, blue);
    // Alpha is always 1.0, so the color element holds four numbers.
    text += ' ';
    ColladaAppendDouble(text, 1.0);
    xmlNode* color = ColladaNewChild(outer, "color", text);
    ColladaSetAttribute(color, "sid", name);
    return outer;
}

KString ColladaMatrixToText(const KgeMatrix& matrix) {
    const double* m = matrix.Data();
    std::string text;
    // With the column outer and the row inner, the text lists m[0], m[4], m[8], m[12], then m[1],
    // m[5] and so on. Each value is followed by a space, except the sixteenth, which is followed
    // by a newline.
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            ColladaAppendDouble(text, m[row * 4 + column]);
            text += (column == 3 && row == 3) ? '\n' : ' ';
        }
    }
    return KString(text.c_str());
}

// ---- arrays ------------------------------------------------------------------------

namespace {

// Where an array's text goes: a string that becomes the element's text, or
// the part's stream. Names are escaped by the tree when saved, by the stream
// when written.
struct StringText {
    // Collects the whole array text before it becomes one text node.
    std::string& text;
    bool exact = false;
    void Double(double value) {
        // exact picks ColladaFormatExactDouble instead of ColladaAppendDouble's formatting.
        if (!exact) {
            ColladaAppendDouble(text, value);
            return;
        }
        char buffer[400];
        text.append(buffer, ColladaFormatExactDouble(buffer, value));
    }
    void Int(int value) { ColladaAppendInt(text, value); }
    void Char(char c) { text += c; }
    void Name(std::string_view name) { text += name; }
};

// Numbers and separators are one run of plain text, begun by the first
// (an array with nothing in it stays an empty element); names are escaped.
struct StreamText {
    ColladaXmlStream& stream;
    bool exact = false;
    bool begun = false;
    void Begin() {
        // The plain run is opened only once, by the first number or separator.
        if (begun) return;
        stream.BeginPlain();
        begun = true;
    }
    void Double(double value) {
        Begin();
        stream.PutDouble(value, exact);
    }
    void Int(int value) {
        Begin();
        stream.PutInt(value);
    }
    void Char(char c) {
        Begin();
        stream.PutChar(c);
    }
    // Names skip Begin and go through the stream's Text. Every fill writes a character before its
    // first name, and that character begins the run.
    void Name(std::string_view name) { stream.Text(name); }
};

// An array element whose text the fill writes, into the tree or the stream.
template <class Fill>
void AddArrayText(xmlNode* parent, const char* valueType, const KString& id, int count, ColladaXmlStream* stream,
                  Fill fill, bool exact = false) {
    // Tree path: the fill builds the text, which ColladaAddArray adds as the element's text.
    if (stream == nullptr) {
        std::string text;
        StringText out{text, exact};
        fill(out);
        ColladaAddArray(parent, valueType, text, id, count);
        return;
    }
    // Stream path: the element is made in the tree with no text, then handed to OpenText, so the
    // fill's output goes to the stream as that element's text.
    xmlNode* array = ColladaAddArray(parent, valueType, std::string(), id, count);
    stream->OpenText(array);
    StreamText out{*stream, exact};
    fill(out);
}

}  // namespace

void ColladaAddVectorFloatArray(xmlNode* parent, const KString& arrayId, const KgeTVector* vectors, int count,
                                ColladaXmlStream* stream) {
    // The count attribute counts values, not vectors: 4 vectors give count 12. Output is a leading
    // newline, then one vector per line.
    AddArrayText(parent, "float", arrayId, 3 * count, stream, [&](auto& out) {
        out.Char('\n');
        for (int i = 0; i < count; ++i) {
            out.Double(vectors[i][0]);
            out.Char(' ');
            out.Double(vectors[i][1]);
            out.Char(' ');
            out.Double(vectors[i][2]);
            out.Char('\n');
        }
    });
}

void ColladaAddUvFloatArray(xmlNode* parent, const KString& arrayId, const KgeUVVector* uvs, int count,
                            ColladaXmlStream* stream) {
    AddArrayText(parent, "float", arrayId, 2 * count, stream, [&](auto& out) {
        out.Char('\n');
        for (int i = 0; i < count; ++i) {
            out.Double(uvs[i].mU);
            out.Char(' ');
            out.Double(uvs[i].mV);
            out.Char('\n');
        }
    });
}

void ColladaAddDoubleFloatArray(xmlNode* parent, const KString& arrayId, const double* values, int count,
                                ColladaXmlStream* stream, bool exact) {
    AddArrayText(
        parent, "float", arrayId, count, stream,
        [&](auto& out) {
            for (int i = 0; i < count; ++i) {
                // Each group of 16 values starts on a new line. For example, 20 values give a line
                // of 16 and a line of 4, then the final newline.
                out.Char(i % 16 == 0 ? '\n' : ' ');
                out.Double(values[i]);
            }
            out.Char('\n');
        },
        exact);
}

void ColladaAddColorFloatArray(xmlNode* parent, const KString& arrayId, const KDuzRGBAColor* colors, int count,
                               ColladaXmlStream* stream) {
    // There is no leading newline here, unlike the other arrays. Each color takes one line, and
    // count is 4 per color.
    AddArrayText(parent, "float", arrayId, 4 * count, stream, [&](auto& out) {
        for (int i = 0; i < count; ++i) {
            out.Double(colors[i].mRed);
            out.Char(' ');
            out.Double(colors[i].mGreen);
            out.Char(' ');
            out.Double(colors[i].mBlue);
            out.Char(' ');
            out.Double(colors[i].mAlpha);
            out.Char('\n');
        }
    });
}

void ColladaAddNameArray(xmlNode* parent, const KString& arrayId, const KStringList& names, const char* valueType,
                         ColladaXmlStream* stream) {
    AddArrayText(parent, valueType, arrayId, names.Count(), stream, [&](auto& out) {
        out.Char('\n');
        // total sums name lengths since the last break. A name that pushes it past 70 starts a new
        // line, and total resets to 0 rather than to that name's length. For names of 30, 30 and
        // 20 characters, the 30s each get a space before them (total 30, then 60). The 20 reaches
        // 80 and gets a newline instead, with no space.
        int total = 0;
        for (int i = 0; i < names.Count(); ++i) {
            const char* name = names.GetStringAt(i);
            const std::string_view view = name != nullptr ? name : "";
            total += static_cast<int>(view.size());
            if (total > 70) {
                out.Char('\n');
                total = 0;
            } else if (total != 0) {
                out.Char(' ');
            }
            out.Name(view);
        }
        out.Char('\n');
    });
}

// ---- sources -----------------------------------------------------------------------

namespace {

xmlNode* NewSource(xmlNode* parent, const KString& id) {
    xmlNode* source = ColladaNewChild(parent, "source");
    ColladaSetAttribute(source, "id", id);
    return source;
}

xmlNode* TechniqueFor(xmlNode* source, bool common) {
    // Without the common technique, a technique with a fixed profile string is made instead.
    return common ? ColladaNewChild(source, "technique_common") : ColladaAddTechnique(source, "MAYA");
}

void AddMatrixValues(xmlNode* source, const KString& id, const KgeMatrix* matrices, int count, bool affine,
                     ColladaXmlStream* stream) {
    // The size is computed in size_t so that 16 times count does not overflow int. Matrices are
    // laid out 16 values apiece, in Data() order.
    std::vector<double> values(static_cast<size_t>(count) * 16);
    for (int i = 0; i < count; ++i) {
        // An affine matrix goes through KgeMatrix::FromAffine first, so every entry is a full 4x4.
        const KgeMatrix m = affine ? KgeMatrix::FromAffine(matrices[i]) : matrices[i];
        std::copy(m.Data(), m.Data() + 16, values.begin() + static_cast<std::ptrdiff_t>(i) * 16);
    }
    ColladaAddDoubleFloatArray(source, ArrayIdOf(id), values.data(), 16 * count, stream);
    xmlNode* common = ColladaNewChild(source, "technique_common");
    // The accessor counts matrices, not values: count matrices, stride 16, one unnamed float4x4
    // param.
    ColladaAddAccessor(common, ReferenceTo(ArrayIdOf(id)), count, 16, nullptr, "float4x4");
}

}  // namespace

xmlNode* ColladaAddVectorSource(xmlNode* parent, const KString& id, const KgeTVector* vectors, int count,
                                ColladaXmlStream* stream) {
    xmlNode* source = NewSource(parent, id);
    // The array count is three values per vector, while the accessor counts vectors.
    ColladaAddVectorFloatArray(source, ArrayIdOf(id), vectors, count, stream);
    ColladaAddXyzAccessor(source, ReferenceTo(ArrayIdOf(id)), count);
    return source;
}

xmlNode* ColladaAddUvSource(xmlNode* parent, const KString& id, const KgeUVVector* uvs, int count,
                            ColladaXmlStream* stream) {
    xmlNode* source = NewSource(parent, id);
    ColladaAddUvFloatArray(source, ArrayIdOf(id), uvs, count, stream);
    ColladaAddStAccessor(source, ReferenceTo(ArrayIdOf(id)), count);
    return source;
}

xmlNode* ColladaAddColorSource(xmlNode* parent, const KString& id, const KDuzRGBAColor* colors, int count,
                               ColladaXmlStream* stream) {
    xmlNode* source = NewSource(parent, id);
    ColladaAddColorArrayAndAccessor(source, id, colors, count, stream);
    return source;
}

void ColladaAddColorArrayAndAccessor(xmlNode* source, const KString& id, const KDuzRGBAColor* colors, int count,
                                     ColladaXmlStream* stream) {
    static const char* const kNames[] = {"R", "G", "B", "A"};
    ColladaAddColorFloatArray(source, ArrayIdOf(id), colors, count, stream);
    // The params are typed "double", although the array is a float_array.
    AddAccessorWithParams(source, ReferenceTo(ArrayIdOf(id)), count, kNames, 4, "double");
}

xmlNode* ColladaAddMatrixSource(xmlNode* parent, const KString& id, const KgeMatrix* matrices, int count,
                                ColladaXmlStream* stream) {
    xmlNode* source = NewSource(parent, id);
    AddMatrixValues(source, id, matrices, count, false, stream);
    return source;
}

xmlNode* ColladaAddAffineMatrixSource(xmlNode* parent, const KString& id, const KgeMatrix* matrices, int count) {
    xmlNode* source = NewSource(parent, id);
    // Affine sources are always written into the tree, never through a stream.
    AddMatrixValues(source, id, matrices, count, true, nullptr);
    return source;
}

xmlNode* ColladaAddFloatSource(xmlNode* parent, const KString& id, const KStringList& paramNames,
                               const double* values, int count, bool common, ColladaXmlStream* stream,
                               bool exact) {
    xmlNode* source = NewSource(parent, id);
    ColladaAddDoubleFloatArray(source, ArrayIdOf(id), values, count, stream, exact);
    xmlNode* technique = TechniqueFor(source, common);
    const KString reference = ReferenceTo(ArrayIdOf(id));
    const int k = paramNames.Count();
    // With no names there is one unnamed float param, stride 1, and count equal to the number of
    // values.
    if (k == 0) {
        ColladaAddAccessor(technique, reference, count, 1, nullptr, "float");
    } else {
        // One accessor, one param per value of a group.
        xmlNode* accessor = ColladaAddAccessor(technique, reference, count / k, k, paramNames.GetStringAt(0), "float");
        for (int i = 1; i < k; ++i) {
            xmlNode* param = ColladaNewChild(accessor, "param");
            ColladaSetAttribute(param, "name", paramNames.GetStringAt(i));
            ColladaSetAttribute(param, "type", "float");
        }
    }
    return source;
}

xmlNode* ColladaAddNameSource(xmlNode* parent, const KString& id, const KStringList& names,
                              const char* paramType, bool common, ColladaXmlStream* stream) {
    xmlNode* source = NewSource(parent, id);
    // Names that are ids of the document go into an id reference array.
    const bool references = paramType != nullptr && std::string_view(paramType) == "IDREF";
    // Only a param type of exactly "IDREF" gives an IDREF_array. Every other type, null included,
    // gives a Name_array.
    ColladaAddNameArray(source, ArrayIdOf(id), names, references ? "IDREF" : "name", stream);
    xmlNode* technique = TechniqueFor(source, common);
    // One name per entry: stride 1, count equal to the number of names, with paramType written as
    // given.
    ColladaAddAccessor(technique, ReferenceTo(ArrayIdOf(id)), names.Count(), 1, nullptr, paramType);
    return source;
}

}  // namespace duzsdk
