#include "sdk/formats/collada/ColladaXmlRead.h"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "sdk/formats/collada/ColladaNodeFrame.h"
#include "sdk/io/KDuzWriteProgress.h"

namespace duzsdk {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const char* SkipBlanks(const char* p) {
    while (*p != '\0' && IsBlank(*p)) ++p;
    return p;
}

// libxml2 text, freed on scope exit when it is a copy.
class XmlText {
public:
    explicit XmlText(xmlChar* text, bool owned = true) : mText(text), mOwned(owned) {}
    ~XmlText() {
        if (mText != nullptr && mOwned) xmlFree(mText);
    }
    XmlText(const XmlText&) = delete;
    XmlText& operator=(const XmlText&) = delete;
    const char* Get() const { return mText != nullptr ? reinterpret_cast<const char*>(mText) : ""; }
    bool IsNull() const { return mText == nullptr; }

private:
    xmlChar* mText;
    bool mOwned;
};

// An element's text. The usual element of one text node is read in place:
// big arrays are not copied before their numbers are scanned.
XmlText Content(const xmlNode* element) {
    if (element == nullptr) return XmlText(nullptr);
    const xmlNode* only = element->children;
    if (only != nullptr && only->next == nullptr && only->type == XML_TEXT_NODE && only->content != nullptr)
        return XmlText(only->content, false);
    return XmlText(xmlNodeGetContent(element));
}

// An attribute's value; the usual value of one text node is read in place
// (most elements are read for an attribute or two, and a copy each would be
// most of their cost).
XmlText AttributeText(const xmlNode* element, const char* name) {
    // The element's own attributes are looked through here; only a name
    // none of them has is asked of the document type's defaults.
    if (element == nullptr || name == nullptr || element->type != XML_ELEMENT_NODE) return XmlText(nullptr);
    const xmlAttr* attr = element->properties;
    while (attr != nullptr && !(attr->name != nullptr && std::strcmp(reinterpret_cast<const char*>(attr->name), name) == 0))
        attr = attr->next;
    const xmlDoc* doc = element->doc;
    if (attr == nullptr && doc != nullptr && (doc->intSubset != nullptr || doc->extSubset != nullptr))
        attr = xmlHasProp(element, reinterpret_cast<const xmlChar*>(name));
    if (attr == nullptr) return XmlText(nullptr);
    const xmlNode* text = attr->type == XML_ATTRIBUTE_NODE ? attr->children : nullptr;
    if (text != nullptr && text->type == XML_TEXT_NODE && text->next == nullptr && text->content != nullptr)
        return XmlText(text->content, false);
    return XmlText(xmlGetProp(element, reinterpret_cast<const xmlChar*>(name)));
}

// True when the attribute is present with exactly this (non-empty) value,
// without copying the value in the common one-text-node case.
bool AttributeEquals(const xmlNode* element, const char* name, const char* value) {
    if (value == nullptr || value[0] == '\0') return false;
    const XmlText text = AttributeText(element, name);
    return !text.IsNull() && std::strcmp(text.Get(), value) == 0;
}

// The digits of a "%d" field: blanks, an optional sign, digits; 0 when none.
// Saturates instead of overflowing.
int ParseDecimalAttribute(const char* p, bool& present) {
    present = false;
    if (p == nullptr) return 0;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
    int sign = 1;
    if (*p == '+' || *p == '-') {
        if (*p == '-') sign = -1;
        ++p;
    }
    if (*p < '0' || *p > '9') return 0;
    present = true;
    long long value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        if (value > INT_MAX) value = INT_MAX;
        ++p;
    }
    return static_cast<int>(sign * value);
}

// The integer grammar without the trailing blank skip.
int ScanIntRaw(const char*& cursor) {
    if (cursor == nullptr) return 0;
    const char* p = cursor;
    long long value = 0;
    int sign = 1;
    bool started = false;
    while (*p != '\0') {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            if (value > INT_MAX) value = INT_MAX;
            started = true;
        } else if (c == '-') {
            sign = -sign;
            started = true;
        } else if (started && IsBlank(c)) {
            // A carriage return ends a number too: files with CR-only line
            // ends would otherwise merge neighbouring indices.
            break;
        }
        ++p;
    }
    cursor = p;
    return static_cast<int>(sign * value);
}

double PowerOfTen(int exponent) {
    const bool negative = exponent < 0;
    long long n = negative ? -static_cast<long long>(exponent) : exponent;
    double base = 10.0;
    double result = 1.0;
    while (n > 0) {
        if (n & 1) result *= base;
        base *= base;
        n >>= 1;
    }
    return negative ? 1.0 / result : result;
}

double ToSingle(double value) {
    if (std::isnan(value)) return value;
    if (std::fabs(value) > FLT_MAX) return std::copysign(static_cast<double>(INFINITY), value);
    return static_cast<double>(static_cast<float>(value));
}

// Upper bound of the groups a text can hold: every token takes one character
// and one separator, and a text of blanks alone still gives one group.
int MaxGroups(const char* text, int groupWidth) {
    const size_t length = std::strlen(text);
    const size_t tokens = (length + 1) / 2;
    const size_t groups = tokens / static_cast<size_t>(groupWidth) + 1;
    return groups > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(groups);
}

// Tells a scan's progress the text from `from` to `to` once it is long
// enough to move the bar (or at the end, `last`); `from` follows. False
// once the read was asked to stop.
class TextTeller {
public:
    TextTeller(ColladaTextProgress* told, const char* text) : mTold(told), mFrom(text) {}
    ~TextTeller() = default;
    TextTeller(const TextTeller&) = delete;
    TextTeller& operator=(const TextTeller&) = delete;
    bool At(const char* to, bool last = false) {
        // A piece of 16 KB: a fraction of a percent of any text long enough
        // for its scan to matter.
        constexpr std::ptrdiff_t kPiece = 1 << 14;
        if (mTold == nullptr || (!last && to - mFrom < kPiece)) return true;
        const bool goOn = mTold->Tell(to - mFrom);
        mFrom = to;
        return goOn;
    }

private:
    ColladaTextProgress* mTold;
    const char* mFrom;
};

// The shared overwrite-then-append walk of the array scanners.
template <class Array, class ReadGroup>
int ScanGroups(const char* text, Array& array, ReadGroup readGroup, ColladaTextProgress* told = nullptr) {
    if (text == nullptr || text[0] == '\0') return 0;
    TextTeller teller(told, text);
    // Leading blanks hold no group: an array of only a line end is empty.
    const char* cursor = SkipBlanks(text);
    int done = 0;
    const int slots = array.Count();
    for (; done < slots; ++done) {
        if (*cursor == '\0' || !teller.At(cursor)) break;
        readGroup(cursor, array[done]);
    }
    while (done >= slots && *cursor != '\0' && teller.At(cursor)) {
        typename std::remove_reference_t<decltype(array[0])> value{};
        readGroup(cursor, value);
        array.Add(value);
        ++done;
    }
    teller.At(cursor, true);
    return done;
}

// The array element of a value type; "" for a type without one.
const char* ArrayElementName(const char* valueType) {
    if (valueType == nullptr) return "";
    if (std::strcmp(valueType, "float") == 0) return "float_array";
    if (std::strcmp(valueType, "name") == 0) return "Name_array";
    if (std::strcmp(valueType, "IDREF") == 0) return "IDREF_array";
    if (std::strcmp(valueType, "int") == 0) return "int_array";
    if (std::strcmp(valueType, "bool") == 0) return "bool_array";
    return "";
}

struct AccessorInfo {
    bool hasAccessor = false;
    bool hasCount = false;
    int count = 0;
    int stride = 1;
    int offset = 0;
};

AccessorInfo ReadAccessor(const xmlNode* source, int defaultStride) {
    AccessorInfo info;
    info.stride = defaultStride;
    const xmlNode* accessor = ColladaFindAccessor(source);
    info.hasAccessor = accessor != nullptr;
    if (accessor == nullptr) return info;
    bool present = false;
    info.count = ParseDecimalAttribute(AttributeText(accessor, "count").Get(), present);
    info.hasCount = present;
    const int stride = ParseDecimalAttribute(AttributeText(accessor, "stride").Get(), present);
    if (present) info.stride = stride;
    info.offset = ParseDecimalAttribute(AttributeText(accessor, "offset").Get(), present);
    return info;
}

// The tokens of an array's text, one at a time.
class TokenCursor {
public:
    explicit TokenCursor(const char* text) : mCursor(SkipBlanks(text)) {}
    bool AtEnd() const { return *mCursor == '\0'; }
    // False at the end of the text.
    bool Number(double& value) {
        if (AtEnd()) return false;
        value = ColladaScanNumber(mCursor);
        return true;
    }
    // A number as written, to the double nearest its text; what is no
    // number there is scanned as Number does.
    bool ExactNumber(double& value) {
        if (AtEnd()) return false;
        const char* end = mCursor;
        while (*end != '\0' && !IsBlank(*end)) ++end;
        const char* first = *mCursor == '+' ? mCursor + 1 : mCursor;
        const auto result = fast_float::from_chars(first, end, value);
        if (result.ec != std::errc() || result.ptr != end || first == end) {
            value = ColladaScanNumber(mCursor);
            return true;
        }
        mCursor = SkipBlanks(end);
        return true;
    }
    bool Name(KString& value) {
        if (AtEnd()) return false;
        value = ColladaNextToken(mCursor);
        return true;
    }
    const char* Position() const { return mCursor; }
    bool Skip(long long tokens) {
        for (; tokens > 0; --tokens) {
            if (AtEnd()) return false;
            while (*mCursor != '\0' && !IsBlank(*mCursor)) ++mCursor;
            mCursor = SkipBlanks(mCursor);
        }
        return true;
    }

private:
    const char* mCursor;
};

// The elements the accessor describes: `count` groups of `width` values,
// the first `offset` values in, each `stride` values after the one before
// (values past the last group are not the accessor's). Without a count,
// every whole group of the text. readGroup(cursor, element) reads one group
// and is false when the text ends inside it. The number of whole groups
// read, or -1 for an accessor that cannot describe groups of that width.
template <class Array, class ReadGroup>
long long ReadAccessorGroups(const char* text, const AccessorInfo& info, int width, Array& array, ReadGroup readGroup,
                             ColladaTextProgress* told) {
    const int stride = info.stride < width ? width : info.stride;
    if (info.count < 0 || info.offset < 0) return -1;
    TokenCursor cursor(text);
    TextTeller teller(told, text);
    const long long cap = MaxGroups(text, 1);
    const long long wanted = info.hasCount ? info.count : cap;
    array.SetCount(static_cast<int>(wanted < cap ? wanted : cap));
    long long read = 0;
    if (cursor.Skip(info.offset)) {
        for (; read < wanted; ++read) {
            if (cursor.AtEnd() || !teller.At(cursor.Position())) break;
            typename std::remove_reference_t<decltype(array[0])> element{};
            if (!readGroup(cursor, element)) break;
            if (read < array.Count()) array[static_cast<int>(read)] = element;
            else if (array.Add(element) < 0) break;
            if (read + 1 < wanted && !cursor.Skip(stride - width)) {
                ++read;
                break;
            }
        }
    }
    array.SetCount(static_cast<int>(read));
    teller.At(cursor.Position(), true);
    return read;
}

// A name list seen as the typed arrays are.
class NameList {
public:
    explicit NameList(ColladaNameArray& names) : mNames(names) {}
    int Count() const { return static_cast<int>(mNames.size()); }
    bool SetCount(int count) {
        mNames.resize(static_cast<size_t>(count));
        return true;
    }
    int Add(const KString& name) {
        mNames.push_back(name);
        return Count() - 1;
    }
    KString& operator[](int i) { return mNames[static_cast<size_t>(i)]; }

private:
    ColladaNameArray& mNames;
};

bool Numbers(TokenCursor& cursor, double* values, int count) {
    for (int i = 0; i < count; ++i)
        if (!cursor.Number(values[i])) return false;
    return true;
}

}  // namespace

// ---- look-ups ----

const char* ColladaElementName(const xmlNode* node) {
    return node != nullptr && node->name != nullptr ? reinterpret_cast<const char*>(node->name) : "";
}

xmlNode* ColladaFirstChildElement(const xmlNode* parent) {
    if (parent == nullptr) return nullptr;
    for (xmlNode* child = parent->children; child != nullptr; child = child->next)
        if (child->type == XML_ELEMENT_NODE) return child;
    return nullptr;
}

xmlNode* ColladaFindChildByName(const xmlNode* parent, const char* name) {
    if (parent == nullptr || name == nullptr) return nullptr;
    for (xmlNode* child = parent->children; child != nullptr; child = child->next)
        if (ColladaIsElement(child, name)) return child;
    return nullptr;
}

xmlNode* ColladaFindChildById(const xmlNode* parent, const KString& id) {
    if (parent == nullptr || id.IsEmpty()) return nullptr;
    for (xmlNode* child = parent->children; child != nullptr; child = child->next)
        if (child->type == XML_ELEMENT_NODE && AttributeEquals(child, "id", id.Buffer())) return child;
    return nullptr;
}

xmlNode* ColladaFindChildByNames(const xmlNode* parent, const std::vector<KString>& names) {
    if (parent == nullptr) return nullptr;
    for (xmlNode* child = parent->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        for (const KString& name : names)
            if (ColladaIsElement(child, name.Buffer())) return child;
    }
    return nullptr;
}

void ColladaFindChildrenByName(const xmlNode* parent, const char* name, ColladaNodeArray& out) {
    if (parent == nullptr || name == nullptr) return;
    for (xmlNode* child = parent->children; child != nullptr; child = child->next)
        if (ColladaIsElement(child, name)) out.push_back(child);
}

xmlNode* ColladaFindTechnique(const xmlNode* parent) { return ColladaFindChildByName(parent, "technique"); }

xmlNode* ColladaFindTechniqueCommon(const xmlNode* parent) {
    return ColladaFindChildByName(parent, "technique_common");
}

xmlNode* ColladaFindTechniqueByProfile(const xmlNode* parent, const char* profile) {
    if (parent == nullptr) return nullptr;
    for (xmlNode* child = parent->children; child != nullptr; child = child->next)
        if (ColladaIsElement(child, "technique") && ColladaGetAttribute(child, "profile") == profile) return child;
    return nullptr;
}

KString ColladaObjectName(const xmlNode* element) {
    if (element == nullptr) return KString();
    for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
        if (!ColladaIsElement(child, "extra")) continue;
        const xmlNode* object = ColladaFindChildByName(ColladaFindTechniqueByProfile(child, kColladaOwnProfile), "object");
        if (object != nullptr) return ColladaGetAttribute(object, "name");
    }
    return KString();
}

xmlNode* ColladaFindAccessor(const xmlNode* source) {
    return ColladaFindChildByName(ColladaFindTechniqueCommon(source), "accessor");
}

xmlNode* ColladaFindArrayChild(const xmlNode* source, const char* valueType) {
    if (source == nullptr) return nullptr;
    const char* arrayName = ArrayElementName(valueType);
    for (xmlNode* child = source->children; child != nullptr; child = child->next) {
        if (ColladaIsElement(child, "array")) return child;
        if (arrayName[0] != '\0' && ColladaIsElement(child, arrayName)) return child;
    }
    return nullptr;
}

// ---- attributes and text ----

KString ColladaGetAttribute(const xmlNode* element, const char* name) {
    if (element == nullptr || name == nullptr) return KString("");
    const XmlText value = AttributeText(element, name);
    return KString(value.Get());
}

KString ColladaGetContent(const xmlNode* element) {
    const XmlText text = Content(element);
    return KString(text.Get());
}

int ColladaGetOffset(const xmlNode* element) {
    if (element == nullptr) return 0;
    const XmlText text = AttributeText(element, "offset");
    const char* cursor = text.Get();
    return *cursor == '\0' ? 0 : ColladaScanInt(cursor);
}

ColladaUrl ColladaGetUrl(const xmlNode* element) {
    ColladaUrl url;
    url.url = ColladaGetAttribute(element, "url");
    const int hash = url.url.FindChar('#');
    url.id = hash >= 0 ? url.url.MidToEnd(hash + 1) : KString("");
    return url;
}

KString ColladaArrayElementName(const KString& valueType) { return KString(ArrayElementName(valueType.Buffer())); }

// ---- scanners ----

namespace {

// The word alone: followed by a blank or the end.
bool IsWord(const char* text, const char* word) {
    const size_t length = std::strlen(word);
    return std::strncmp(text, word, length) == 0 && (text[length] == '\0' || IsBlank(text[length]));
}

}  // namespace

double ColladaScanNumber(const char*& cursor) {
    if (cursor == nullptr || *cursor == '\0') return 0.0;
    const char* p = SkipBlanks(cursor);
    double sign = 1.0;
    if (*p == '-') {
        sign = -1.0;
        ++p;
    }
    // The schema's words for the values no digits write (our writer writes
    // them for curves that hold them).
    if (IsWord(p, "INF") || IsWord(p, "NaN")) {
        const double value = *p == 'N' ? std::numeric_limits<double>::quiet_NaN() : sign * HUGE_VAL;
        cursor = SkipBlanks(p + 3);
        return value;
    }
    double mantissa = 0.0;
    double divisor = 1.0;
    bool point = false;
    int exponent = 0;
    for (;;) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            mantissa = mantissa * 10.0 + (c - '0');
            if (point) divisor *= 10.0;
            ++p;
        } else if (c == '.') {
            point = true;
            divisor = 1.0;
            ++p;
        } else if (c == 'e' || c == 'E') {
            ++p;
            exponent = ScanIntRaw(p);
            break;
        } else {
            break;
        }
    }
    double value = point ? mantissa / divisor : mantissa;
    value *= sign;
    if (exponent != 0) value *= PowerOfTen(exponent);
    while (*p != '\0' && !IsBlank(*p)) ++p;
    cursor = SkipBlanks(p);
    return ToSingle(value);
}

double ColladaToSingle(double value) { return ToSingle(value); }

int ColladaScanInt(const char*& cursor) {
    if (cursor == nullptr) return 0;
    const int value = ScanIntRaw(cursor);
    cursor = SkipBlanks(cursor);
    return value;
}

KString ColladaNextToken(const char*& cursor) {
    if (cursor == nullptr) return KString("");
    const char* p = SkipBlanks(cursor);
    const char* start = p;
    while (*p != '\0' && !IsBlank(*p)) ++p;
    KString token(start, static_cast<int>(p - start));
    cursor = SkipBlanks(p);
    return token;
}

void ColladaScanColor(const char*& cursor, KDuzRGBAColor& color) {
    color.mRed = color.mGreen = color.mBlue = color.mAlpha = 1.0;
    if (cursor == nullptr || *cursor == '\0') return;
    color.mRed = ColladaScanNumber(cursor);
    color.mGreen = ColladaScanNumber(cursor);
    color.mBlue = ColladaScanNumber(cursor);
    if (*cursor != '\0') color.mAlpha = ColladaScanNumber(cursor);
}

void ColladaScanMatrix(const char*& cursor, KgeMatrix& matrix) {
    double* data = matrix.Data();
    for (int k = 0; k < 16; ++k) data[(k % 4) * 4 + k / 4] = ColladaScanNumber(cursor);
}

int ColladaScanIntArray(const char* text, ColladaIntArray& array, ColladaTextProgress* told) {
    const auto scanInt = [](const char*& c, int& out) { out = ColladaScanInt(c); };
    if (text != nullptr && array.Count() == 0) {
        // Room for one number per token: each number read takes at least a
        // token of its own, so they are stored in place and the count cut
        // to what was read.
        long long tokens = 0;
        for (const char* p = text; *p != '\0'; ++p)
            if (!IsBlank(*p) && (p == text || IsBlank(p[-1]))) ++tokens;
        if (tokens > 0 && tokens < INT_MAX / 2 && array.Resize(static_cast<int>(tokens))) {
            const int done = ScanGroups(text, array, scanInt, told);
            if (done < array.Count()) array.SetCount(done);
            return done;
        }
    }
    return ScanGroups(text, array, scanInt, told);
}

int ColladaReadIntArray(const xmlNode* element, ColladaIntArray& array, ColladaTextProgress* told) {
    const XmlText text = Content(element);
    return ColladaScanIntArray(text.Get(), array, told);
}

int ColladaScanDoubleArray(const char* text, ColladaDoubleArray& array) {
    return ScanGroups(text, array, [](const char*& c, double& out) { out = ColladaScanNumber(c); });
}

int ColladaScanUvArray(const char* text, KgeUVVectorArray& array, int stride) {
    return ScanGroups(text, array, [stride](const char*& c, KgeUVVector& out) {
        out.mU = ColladaScanNumber(c);
        out.mV = ColladaScanNumber(c);
        for (int i = 2; i < stride; ++i) ColladaScanNumber(c);
    });
}

int ColladaScanVectorArray(const char* text, KgeTVectorArray& array) {
    return ScanGroups(text, array, [](const char*& c, KgeTVector& out) {
        const double x = ColladaScanNumber(c);
        const double y = ColladaScanNumber(c);
        const double z = ColladaScanNumber(c);
        out = KgeTVector(x, y, z, 0.0);
    });
}

int ColladaScanRgbArray(const char* text, KDuzRGBAColorArray& array) {
    return ScanGroups(text, array, [](const char*& c, KDuzRGBAColor& out) {
        out.mRed = ColladaScanNumber(c);
        out.mGreen = ColladaScanNumber(c);
        out.mBlue = ColladaScanNumber(c);
        out.mAlpha = 1.0;
    });
}

int ColladaScanRgbaArray(const char* text, KDuzRGBAColorArray& array) {
    return ScanGroups(text, array, [](const char*& c, KDuzRGBAColor& out) {
        out.mRed = ColladaScanNumber(c);
        out.mGreen = ColladaScanNumber(c);
        out.mBlue = ColladaScanNumber(c);
        out.mAlpha = ColladaScanNumber(c);
    });
}

int ColladaScanNameArray(const char* text, ColladaNameArray& array) {
    if (text == nullptr || text[0] == '\0') return 0;
    const char* cursor = text;
    size_t done = 0;
    for (; done < array.size(); ++done) {
        if (*cursor == '\0') return static_cast<int>(done);
        array[done] = ColladaNextToken(cursor);
    }
    while (*cursor != '\0') {
        array.push_back(ColladaNextToken(cursor));
        ++done;
    }
    return static_cast<int>(done);
}

int ColladaScanMatrixArray(const char* text, ColladaMatrixArray& array) {
    if (text == nullptr || text[0] == '\0') return 0;
    // Leading blanks hold no group: an array of only a line end is empty.
    const char* cursor = SkipBlanks(text);
    int done = 0;
    while (*cursor != '\0') {
        KgeMatrix matrix;
        ColladaScanMatrix(cursor, matrix);
        array.Add(KgeMatrix::FromAffine(matrix));
        ++done;
    }
    return done;
}

// ---- source readers ----

bool ColladaTextProgress::Tell(int64_t bytes) {
    scanned += bytes;
    return progress == nullptr || progress->Advance(bytes);
}

namespace {

// A float source's values, groups of single values one after the other;
// `exact` reads each to the double nearest its text, else single precision.
bool ReadFloatSource(const xmlNode* source, ColladaDoubleArray& values, bool exact, ColladaTextProgress* told) {
    if (source == nullptr) return false;
    AccessorInfo info = ReadAccessor(source, 1);
    if (info.stride < 1) return false;
    const long long expected = static_cast<long long>(info.count) * info.stride;
    if (expected > INT_MAX) return false;
    info.count = static_cast<int>(expected);
    const int stride = info.stride;
    info.stride = 1;
    const XmlText text = Content(ColladaFindArrayChild(source, "float"));
    const long long read = ReadAccessorGroups(text.Get(), info, 1, values, [exact](TokenCursor& cursor, double& value) {
        return exact ? cursor.ExactNumber(value) : cursor.Number(value);
    }, told);
    return read >= 0 && (!info.hasCount || read == expected) && read % stride == 0;
}

}  // namespace

bool ColladaReadFloatSource(const xmlNode* source, ColladaDoubleArray& values, ColladaTextProgress* told) {
    return ReadFloatSource(source, values, false, told);
}

bool ColladaReadExactFloatSource(const xmlNode* source, ColladaDoubleArray& values, ColladaTextProgress* told) {
    return ReadFloatSource(source, values, true, told);
}

bool ColladaReadMatrixSource(const xmlNode* source, ColladaMatrixArray& matrices, ColladaTextProgress* told) {
    if (source == nullptr) return false;
    const AccessorInfo info = ReadAccessor(source, 16);
    const XmlText text = Content(ColladaFindArrayChild(source, "float"));
    // Appended after what the array holds.
    ColladaMatrixArray read;
    const long long count = ReadAccessorGroups(text.Get(), info, 16, read, [](TokenCursor& cursor, KgeMatrix& matrix) {
        double values[16];
        if (!Numbers(cursor, values, 16)) return false;
        double* data = matrix.Data();
        for (int k = 0; k < 16; ++k) data[(k % 4) * 4 + k / 4] = values[k];
        matrix = KgeMatrix::FromAffine(matrix);
        return true;
    }, told);
    for (int i = 0; i < read.Count(); ++i) matrices.Add(read[i]);
    return count >= 0 && (!info.hasCount || count == info.count);
}

bool ColladaReadUvSource(const xmlNode* source, KgeUVVectorArray& uvs, ColladaTextProgress* told) {
    if (source == nullptr) return false;
    const AccessorInfo info = ReadAccessor(source, 1);
    if (info.stride < 2) return false;
    const XmlText text = Content(ColladaFindArrayChild(source, "float"));
    const long long read = ReadAccessorGroups(text.Get(), info, 2, uvs, [](TokenCursor& cursor, KgeUVVector& uv) {
        double values[2];
        if (!Numbers(cursor, values, 2)) return false;
        uv.mU = values[0];
        uv.mV = values[1];
        return true;
    }, told);
    return read >= 0 && (!info.hasCount || read == info.count);
}

bool ColladaReadVectorSource(const xmlNode* source, KgeTVectorArray& vectors, ColladaTextProgress* told) {
    if (source == nullptr) return false;
    const AccessorInfo info = ReadAccessor(source, 3);
    const XmlText text = Content(ColladaFindArrayChild(source, "float"));
    const long long read = ReadAccessorGroups(text.Get(), info, 3, vectors, [](TokenCursor& cursor, KgeTVector& v) {
        double values[3];
        if (!Numbers(cursor, values, 3)) return false;
        v = KgeTVector(values[0], values[1], values[2], 0.0);
        return true;
    }, told);
    return read >= 0 && (!info.hasCount || read == info.count);
}

bool ColladaReadNameSource(const xmlNode* source, ColladaNameArray& names, ColladaTextProgress* told) {
    if (source == nullptr) return false;
    AccessorInfo info = ReadAccessor(source, 1);
    if (info.stride < 1) return false;
    const long long expected = static_cast<long long>(info.count) * info.stride;
    if (expected > INT_MAX) return false;
    info.count = static_cast<int>(expected);
    const int stride = info.stride;
    info.stride = 1;
    // Names, or ids of the document (morph targets, joints named by id).
    const xmlNode* array = ColladaFindArrayChild(source, "name");
    if (array == nullptr) array = ColladaFindArrayChild(source, "IDREF");
    const XmlText text = Content(array);
    NameList list(names);
    const long long read = ReadAccessorGroups(text.Get(), info, 1, list, [](TokenCursor& cursor, KString& name) {
        return cursor.Name(name);
    }, told);
    return read >= 0 && (!info.hasCount || read == expected) && read % stride == 0;
}

bool ColladaReadColorSource(const xmlNode* source, KDuzRGBAColorArray& colors, ColladaTextProgress* told) {
    if (source == nullptr) return false;
    const AccessorInfo info = ReadAccessor(source, 4);
    if (info.hasAccessor && info.stride != 3 && info.stride != 4) return false;
    if (!info.hasCount) {
        colors.SetCount(0);
        return true;
    }
    const int width = info.stride;
    const XmlText text = Content(ColladaFindArrayChild(source, "float"));
    const long long read =
        ReadAccessorGroups(text.Get(), info, width, colors, [width](TokenCursor& cursor, KDuzRGBAColor& color) {
            double values[4] = {0.0, 0.0, 0.0, 1.0};
            if (!Numbers(cursor, values, width)) return false;
            // As read: no clamping.
            color.mRed = values[0];
            color.mGreen = values[1];
            color.mBlue = values[2];
            color.mAlpha = values[3];
            return true;
        }, told);
    return read >= 0 && read == info.count;
}

}  // namespace duzsdk
