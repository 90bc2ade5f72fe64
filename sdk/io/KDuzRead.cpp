/*
 * Reads the fields of a KDuz file, binary or ASCII, through a stack of field lists whose top is
 * currentList_. A field's occurrence is selected by name, by instance or by index, and its values
 * are read in order through the occurrence's value cursor. FieldReadEnd moves the field's read
 * cursor past that occurrence, so the next begin on that name reads the following one.
 * FieldReadBlockBegin parses the occurrence's block into a child list that becomes current, and
 * FieldReadBlockEnd returns to the parent. Binary values are a tag byte and a payload walked by
 * valueOffset; ASCII values are tokens, with a faster path for plain numbers. Reads that find
 * nothing give 0 or an empty text, and damaged data sets kErrorCorrupted.
 */
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <fast_float/fast_float.h>

#include "sdk/base/KPrintableText.h"
#include "sdk/io/KDuz.h"
#include "sdk/io/KDuzAsciiText.h"
#include "sdk/io/KDuzBytes.h"
#include "sdk/io/KDuzFieldList.h"

namespace duzsdk {

namespace {

// Reads the four payload bytes in the file's byte order and copies their bits into a float, so the
// value is bit-exact.
float LoadFloat(const unsigned char* payload, bool bigEndian)
{
    const uint32_t bits = KDuzLoad32(payload, bigEndian);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// A binary 'F' or 'D' value as a double; 0 for any other type or no payload.
double LoadReal(char type, const unsigned char* payload, bool bigEndian)
{
    if (payload == nullptr)
        return 0.0;
    if (type == 'F')
        return LoadFloat(payload, bigEndian);
    if (type == 'D') {
        // Uses the same bit copy as LoadFloat, over eight bytes.
        const uint64_t bits = KDuzLoad64(payload, bigEndian);
        double value;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }
    return 0.0;
}

// The value of the named field, or `fallback` when the field is absent.
template <class T, class Read>
T ReadNamedOr(KDuz& duz, const char* name, T fallback, Read read)
{
    if (!duz.FieldReadBegin(name))
        return fallback;
    // FieldReadEnd follows only a begin that succeeded, and it moves the read cursor on, so two
    // calls with one name read the first and then the second occurrence.
    const T value = read();
    duz.FieldReadEnd();
    return value;
}

}  // namespace

// ---------------------------------------------------------------- selection

namespace {

// False when the occurrence's values, left in the file, turn out damaged.
bool SelectInstance(KDuzFieldList* list, KDuzField* field, int instance)
{
    // The occurrence is rewound before it becomes current, so its reading starts over each time it
    // is selected.
    KDuzFieldInstance& occurrence = field->GetInstance(instance);
    occurrence.RewindValues(list->asciiRead);
    list->currentField = field;
    list->currentInstance = instance;
    list->current = &occurrence;
    // The selection is made even when loading fails, so the caller still gets an occurrence to end
    // while the error is recorded.
    return list->LoadDeferredValues(&occurrence);
}

}  // namespace

int KDuz::FieldGetCount()
{
    // With no list open, each query answers as an empty list would: 0 or an empty name.
    return currentList_ != nullptr ? currentList_->GetFieldCount() : 0;
}

const char* KDuz::FieldGetName(int index)
{
    return currentList_ != nullptr ? currentList_->GetFieldName(index) : "";
}

const char* KDuz::FieldGetNameInFileOrder(int index)
{
    return currentList_ != nullptr ? currentList_->GetFieldNameInFileOrder(index) : "";
}

int KDuz::FieldGetInstanceCount(const char* name)
{
    if (currentList_ == nullptr)
        return 0;
    KDuzField* field = currentList_->FindField(name, nullptr);
    return field != nullptr ? field->GetInstanceCount() : 0;
}

bool KDuz::FieldReadBegin(const char* name)
{
    if (currentList_ == nullptr)
        return false;
    KDuzField* field = currentList_->FindField(name, nullptr);
    // The read cursor picks the occurrence, so repeated begin/end pairs walk a field's occurrences
    // in order and give false once they are used up.
    if (field == nullptr || field->readCursor >= field->GetInstanceCount())
        return false;
    // Damaged values still give true with the error set, so the caller ends the read as usual.
    if (!SelectInstance(currentList_, field, field->readCursor))
        error_.SetLastError(kErrorCorrupted);
    return true;
}

bool KDuz::FieldReadBeginInstance(const char* name, int instance)
{
    if (currentList_ == nullptr)
        return false;
    KDuzField* field = currentList_->FindField(name, nullptr);
    if (field == nullptr || instance < 0 || instance >= field->GetInstanceCount())
        return false;
    // Moving the read cursor makes a later FieldReadBegin of this name, after FieldReadEnd, go on
    // with instance + 1.
    field->readCursor = instance;
    if (!SelectInstance(currentList_, field, instance))
        error_.SetLastError(kErrorCorrupted);
    return true;
}

bool KDuz::FieldReadBeginByIndex(int index, int instance)
{
    if (currentList_ == nullptr)
        return false;
    // Same as FieldReadBeginInstance, with the field taken by its position in the list instead of
    // its name.
    KDuzField* field = currentList_->GetField(index);
    if (field == nullptr || instance < 0 || instance >= field->GetInstanceCount())
        return false;
    field->readCursor = instance;
    if (!SelectInstance(currentList_, field, instance))
        error_.SetLastError(kErrorCorrupted);
    return true;
}

void KDuz::FieldReadEnd()
{
    if (currentList_ == nullptr)
        return;
    KDuzField* field = currentList_->GetCurrentField();
    // currentInstance is -1 when nothing is selected, so a second end in a row leaves the read
    // cursor alone.
    if (field != nullptr && currentList_->currentInstance >= 0)
        field->readCursor = currentList_->currentInstance + 1;
    // With current cleared, every value read gives 0 or an empty text until the next begin.
    currentList_->currentInstance = -1;
    currentList_->current = nullptr;
}

void KDuz::FieldReadRestart(const char* name)
{
    if (currentList_ == nullptr)
        return;
    // Only the read cursor goes back to the first occurrence; a selection already made stays
    // current.
    if (KDuzField* field = currentList_->FindField(name, nullptr))
        field->readCursor = 0;
}

int KDuz::FieldReadRewind()
{
    return currentList_ != nullptr ? currentList_->Rewind() : 0;
}

KDuzFieldInstance* KDuz::CurrentInstance()
{
    return currentList_ != nullptr ? currentList_->current : nullptr;
}

bool KDuz::FieldReadIsBlock()
{
    KDuzFieldInstance* instance = CurrentInstance();
    return instance != nullptr && instance->HasBlock();
}

bool KDuz::FieldReadBlockBegin()
{
    KDuzFieldInstance* instance = CurrentInstance();
    if (instance == nullptr || !instance->HasBlock())
        return false;
    // The depth is checked before any child exists, so a damaged file that nests blocks deeper
    // than kMaxDepth allows is refused as corrupted.
    if (currentList_->GetDepth() + 1 >= KDuzFieldList::kMaxDepth) {
        error_.SetLastError(kErrorCorrupted);
        return false;
    }
    KDuzFieldList* parent = currentList_;
    // The child spans the occurrence's block bytes from blockPosition to blockEnd; the parent
    // destroys it, on failure here or at FieldReadBlockEnd.
    KDuzFieldList* child = parent->CreateChildList(instance->blockPosition, instance->blockEnd);
    if (!child->Parse()) {
        // The reader goes on in the block it was in, not in a broken child.
        parent->DestroyChildList();
        error_.SetLastError(kErrorCorrupted);
        return false;
    }
    // Only a parsed child becomes current; from here on, field lookups see the block's fields.
    currentList_ = child;
    return true;
}

void KDuz::FieldReadBlockEnd()
{
    // At the top list there is no block to leave, so the call does nothing.
    if (currentList_ == nullptr || currentList_->GetParent() == nullptr)
        return;
    KDuzFieldList* parent = currentList_->GetParent();
    // currentList_ moves to the parent before the child is destroyed, so it never points at a
    // freed list; the parent's occurrence stays selected.
    currentList_ = parent;
    parent->DestroyChildList();
}

// ---------------------------------------------------------------- values

int KDuz::FieldReadGetValueCount()
{
    KDuzFieldInstance* instance = CurrentInstance();
    return instance != nullptr ? instance->GetValueCount() : 0;
}

int KDuz::FieldReadGetRemainingValueCount()
{
    KDuzFieldInstance* instance = CurrentInstance();
    if (instance == nullptr)
        return 0;
    // Reads move valueCursor even past the last value, so the difference is clamped at 0.
    const int remaining = instance->GetValueCount() - instance->valueCursor;
    return remaining > 0 ? remaining : 0;
}

char KDuz::FieldReadGetNextValueType()
{
    KDuzFieldInstance* instance = CurrentInstance();
    // ASCII values carry no type, and past the last value there is none; both answer 'S'.
    if (!binary_ || instance == nullptr || instance->values == nullptr || instance->valueCursor < 0 ||
        instance->valueCursor >= instance->valueCount)
        return 'S';
    // valueOffset holds the tag byte of the value under valueCursor.
    return static_cast<char>(instance->values[instance->valueOffset]);
}

// The payload of the binary value at the cursor, its type and size; the
// cursor moves on. Null past the last value. The list was checked when it
// was parsed, so every value lies inside it.
inline const unsigned char* KDuz::CurrentPayload(char* typeOut, uint32_t* availableOut)
{
    KDuzFieldInstance* instance = CurrentInstance();
    if (instance == nullptr)
        return nullptr;
    // The cursor moves even when nothing is read, so each failing read still counts as one value.
    const int index = instance->valueCursor++;
    if (instance->values == nullptr || index < 0 || index >= instance->valueCount)
        return nullptr;
    const unsigned char* value = instance->values + instance->valueOffset;
    uint32_t size;
    // Fixed sizes are 'C' 1, 'I' and 'F' 4, 'L' and 'D' 8; any other tag has a 32-bit length
    // first, so an 'S' holding 3 bytes has size 4 + 3 = 7 and the next tag sits 8 bytes on.
    switch (value[0]) {
    case 'C': size = 1; break;
    case 'I': case 'F': size = 4; break;
    case 'L': case 'D': size = 8; break;
    default: size = 4 + KDuzLoad32(value + 1, bigEndian_); break;
    }
    instance->valueOffset += 1 + size;
    *typeOut = static_cast<char>(value[0]);
    *availableOut = size;
    return value + 1;
}

namespace {

// The ASCII value at the cursor of the current occurrence; the value cursor
// moves on in every case.
bool NextAsciiToken(KDuzFieldList* list, KDuzFieldInstance* instance, KDuzAsciiToken* token)
{
    if (instance == nullptr)
        return false;
    // Incremented before the checks, as in CurrentPayload.
    const int index = instance->valueCursor++;
    KDuzAsciiText* text = list->GetAsciiText();
    if (index < 0 || index >= instance->valueCount || text == nullptr)
        return false;
    return instance->NextAsciiToken(*text, list->asciiRead, token);
}

// Arrays are read value after value: a plain number right at the cursor,
// followed by a separator or a line end, is taken without splitting the
// text into a token first. False leaves everything to the token path.
template <class T, class Parse>
bool FastAsciiNumber(KDuzAsciiText& text, KDuzFieldList* list, KDuzFieldInstance* instance, T* out, Parse parse)
{
    // Past the last value the fast path reads nothing, and the caller falls back.
    if (instance->valueCursor < 0 || instance->valueCursor >= instance->valueCount)
        return false;
    KDuzAsciiCursor& cursor = list->asciiRead.cursor;
    // A number stops at its line's end, which the held text reaches; blanks
    // that run past the held text are left to the token path.
    const int64_t limit = text.Reach(cursor.position, cursor.end);
    const char* const origin = text.At(cursor.position);
    const char* p = origin;
    const char* const e = text.At(limit);
    // Leading separators are skipped: a comma clears lineStart, blanks keep it, and a line break
    // sets it and marks lineEnd.
    bool lineStart = cursor.lineStart;
    bool lineEnd = false;
    while (p < e) {
        const char c = *p;
        if (c == ',' || c == ' ' || c == '\t') {
            lineStart = lineStart && c != ',';
        } else if (c == '\n' || c == '\r') {
            lineStart = true;
            lineEnd = true;
        } else {
            break;
        }
        ++p;
    }
    // The fast path gives up when only separators remain in the held text or when a ';' starts the
    // line.
    if (p >= e || (lineStart && *p == ';'))
        return false;
    const char* after = parse(p, e, out);
    // The number must end at the held text's end, a comma or a line break: "1.5x" or "2 3" fail
    // here and go to the token path.
    if (after == nullptr || (after < e && *after != ',' && *after != '\n' && *after != '\r'))
        return false;
    // One trailing comma is consumed so the next call starts at the next value; a line break is
    // left for the next call's skip.
    if (after < e && *after == ',')
        ++after;
    // The cursor moves by the bytes used: " 12," skips one blank, parses two digits and takes the
    // comma, 4 bytes in all.
    cursor.position += after - origin;
    cursor.lineStart = false;
    if (lineEnd)
        cursor.quoteOpen = false;
    // The value cursor moves only on success, so a failed try leaves the same value for
    // NextAsciiToken.
    ++instance->valueCursor;
    return true;
}

const char* ParseDouble(const char* p, const char* e, double* out)
{
    // Any parse failure gives null, which sends the value to the token path.
    const auto result = fast_float::from_chars(p, e, *out);
    return result.ec == std::errc() ? result.ptr : nullptr;
}

const char* ParseInt64(const char* p, const char* e, int64_t* out)
{
    long long value = 0;
    // std::from_chars takes no leading '+' and reports out-of-range values as errors; both fall
    // back to the token path, as does "1.5", whose '.' fails the end check.
    const auto result = std::from_chars(p, e, value);
    if (result.ec != std::errc())
        return nullptr;
    *out = value;
    return result.ptr;
}

}  // namespace

char KDuz::FieldReadChar()
{
    if (!binary_) {
        KDuzAsciiToken token;
        // An ASCII char is the first byte of the next token; an empty or missing token gives 0.
        return NextAsciiToken(currentList_, CurrentInstance(), &token) && token.length > 0 ? token.text[0] : 0;
    }
    char type = 0;
    uint32_t available = 0;
    const unsigned char* payload = CurrentPayload(&type, &available);
    // In binary only a 'C' value gives its byte; a value of any other type is still consumed and
    // gives 0.
    return payload != nullptr && type == 'C' ? static_cast<char>(payload[0]) : 0;
}

namespace {

// A quoted text with escapes is unescaped, and a NUL byte of the file is a
// blank, in texts too.
void KeepAsciiText(std::string& out, const KDuzAsciiToken& token)
{
    if (token.escaped)
        out = KDuzAsciiUnescape(token.text, token.length);
    else
        out.assign(token.text, token.length);
    for (char& c : out)
        if (c == '\0')
            c = ' ';
}

// An object name is stored as name, 0x00, 0x01, kind, and read as
// "kind::name".
void KeepBinaryText(std::string& out, const char* bytes, uint32_t length)
{
    // Only the first "\0\x01" pair splits the bytes: "Cube\0\x01Model" becomes "Model::Cube".
    const void* mark = length >= 2 ? memmem(bytes, length, "\0\x01", 2) : nullptr;
    if (mark != nullptr) {
        const size_t first = static_cast<size_t>(static_cast<const char*>(mark) - bytes);
        const size_t secondStart = first + 2;
        out.assign(bytes + secondStart, length - secondStart);
        out += "::";
        out.append(bytes, first);
    } else {
        out.assign(bytes, length);
    }
}

}  // namespace

std::string_view KDuz::ReadText(std::string& kept)
{
    KDuzFieldInstance* instance = CurrentInstance();
    // With no occurrence, `kept` is cleared and returned, so the view stays valid while `kept`
    // lives.
    if (instance == nullptr) {
        kept.clear();
        return kept;
    }
    if (!binary_) {
        KDuzAsciiToken token;
        if (!NextAsciiToken(currentList_, instance, &token)) {
            kept.clear();
            return kept;
        }
        // Most texts are the file's bytes as they are.
        if (!token.escaped && std::memchr(token.text, '\0', token.length) == nullptr)
            return {token.text, token.length};
        // Escaped texts and texts holding NUL bytes are copied into `kept`, and the view then
        // points into it; it is valid until `kept` changes.
        KeepAsciiText(kept, token);
        return kept;
    }
    char type = 0;
    uint32_t available = 0;
    const unsigned char* payload = CurrentPayload(&type, &available);
    // The payload must be an 'S' with room for its 4-byte length.
    if (payload != nullptr && type == 'S' && available >= 4) {
        const uint32_t length = KDuzLoad32(payload, bigEndian_);
        const char* bytes = reinterpret_cast<const char*>(payload + 4);
        // A zero length, a length past the stored bytes or one above INT_MAX gives an empty text.
        if (length != 0 && length <= available - 4 && length <= 0x7fffffffu) {
            // Without a NUL byte the text is the stored bytes; with one it
            // reads as FieldReadString's text does, up to its first NUL.
            if (std::memchr(bytes, '\0', length) == nullptr)
                return {bytes, length};
            KeepBinaryText(kept, bytes, length);
            // The view ends at the first NUL in `kept`, so a NUL left in the kind part cuts the
            // text there, while `kept` holds all the bytes.
            return std::string_view(kept.c_str());
        }
    }
    kept.clear();
    return kept;
}

namespace {

// The binary value at `value` as a text in place: false for a value of
// another type and for a text with a NUL byte, which ReadText handles.
inline bool InPlaceText(const unsigned char* value, bool bigEndian, std::string_view& out)
{
    if (value[0] != 'S')
        return false;
    // The length follows the 1-byte tag, and the bytes start at offset 5; unlike ReadText, a zero
    // length is taken here as an empty view.
    const uint32_t length = KDuzLoad32(value + 1, bigEndian);
    const char* bytes = reinterpret_cast<const char*>(value + 5);
    if (length > 0x7fffffffu || (length != 0 && std::memchr(bytes, '\0', length) != nullptr))
        return false;
    out = std::string_view(bytes, length);
    return true;
}

}  // namespace

std::string_view KDuz::FieldReadStringView()
{
    KDuzFieldInstance* instance = CurrentInstance();
    if (instance == nullptr)
        return {};
    // A binary text without a NUL byte is the file's bytes: taken here
    // without ReadText's general steps (a property row reads three).
    const int index = instance->valueCursor;
    std::string_view text;
    // Only a binary 'S' value under the cursor takes this path; anything else, ASCII included,
    // goes through ReadText with the occurrence's lastText as storage.
    if (binary_ && instance->values != nullptr && index >= 0 && index < instance->valueCount &&
        InPlaceText(instance->values + instance->valueOffset, bigEndian_, text)) {
        // Cursor and offset move as CurrentPayload would move them: 1 tag + 4 length + the bytes.
        instance->valueCursor = index + 1;
        instance->valueOffset += 5 + static_cast<uint32_t>(text.size());
        if (!text.empty())
            return text;
        instance->lastText.clear();   // as ReadText leaves it
        return instance->lastText;
    }
    return ReadText(instance->lastText);
}

int KDuz::FieldReadStringViewsInPlace(std::string_view* out, int count)
{
    KDuzFieldInstance* instance = CurrentInstance();
    if (!binary_ || instance == nullptr || instance->values == nullptr || out == nullptr)
        return 0;
    // In locals: `out` could alias the instance.
    const unsigned char* const values = instance->values;
    const bool bigEndian = bigEndian_;
    const int index = instance->valueCursor;
    if (index < 0)
        return 0;
    // Never past the last value: count 5 with 2 values left gives a limit of 2, and a count of 0
    // or less gives 0.
    const int limit = std::min(count, instance->valueCount - index);
    uint32_t offset = instance->valueOffset;
    int taken = 0;
    // The loop stops at the first value that is not an in-place text and leaves it under the
    // cursor; the views point into the occurrence's values.
    for (std::string_view text; taken < limit && InPlaceText(values + offset, bigEndian, text); ++taken) {
        out[taken] = text;
        offset += 5 + static_cast<uint32_t>(text.size());
    }
    instance->valueCursor = index + taken;
    instance->valueOffset = offset;
    return taken;
}

bool KDuz::FieldGetValueBytesOfAll(int index, std::vector<std::string_view>& out)
{
    out.clear();
    // Binary only: in an ASCII file, or for an index with no field, the result is false and out is
    // empty.
    KDuzField* field = binary_ && currentList_ != nullptr ? currentList_->GetField(index) : nullptr;
    if (field == nullptr)
        return false;
    const int count = field->GetInstanceCount();
    out.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const KDuzFieldInstance& instance = field->GetInstance(i);
        // A list loaded from the file lives only until the next one is.
        if (instance.valuesPosition != 0 || instance.values == nullptr)
            out.emplace_back();
        else
            out.emplace_back(reinterpret_cast<const char*>(instance.values), instance.byteLength);
    }
    return true;
}

const char* KDuz::FieldReadStringTo(std::string& out)
{
    const std::string_view text = ReadText(out);
    // ReadText may give a view into the file's bytes instead of `out`; copying it in makes the
    // returned pointer always out's.
    if (text.data() != out.data())
        out.assign(text.data(), text.size());
    return out.c_str();
}

const char* KDuz::FieldReadString()
{
    KDuzFieldInstance* instance = CurrentInstance();
    if (instance == nullptr)
        return "";
    const std::string_view text = FieldReadStringView();
    // A text kept in the occurrence already may hold NUL bytes past the
    // view's end: it is handed out whole, as it always was.
    if (text.data() != instance->lastText.data())
        instance->lastText.assign(text.data(), text.size());
    // The pointer is valid until this occurrence's lastText changes, at its next string read that
    // stores text there.
    return instance->lastText.c_str();
}

int KDuz::FieldReadInt()
{
    // Arrays of ints are the bulk of many files: take the common case directly.
    KDuzFieldInstance* fast = binary_ ? CurrentInstance() : nullptr;
    // Only an 'I' under the cursor takes this path, which reads 1 tag + 4 bytes = 5.
    if (fast != nullptr && fast->valueCursor >= 0 && fast->valueCursor < fast->valueCount &&
        fast->values[fast->valueOffset] == 'I') {
        const unsigned char* payload = fast->values + fast->valueOffset + 1;
        ++fast->valueCursor;
        fast->valueOffset += 5;
        return static_cast<int>(KDuzLoad32(payload, bigEndian_));
    }
    // ASCII ints are read as 64-bit and keep their low 32 bits: 4294967297 gives 1.
    if (!binary_)
        return static_cast<int>(AsciiReadInt64());
    char type = 0;
    uint32_t available = 0;
    const unsigned char* payload = CurrentPayload(&type, &available);
    // Any type with at least four payload bytes reads as its first four.
    return payload != nullptr && available >= 4 ? static_cast<int>(KDuzLoad32(payload, bigEndian_)) : 0;
}

int64_t KDuz::FieldReadInt64()
{
    if (!binary_)
        return AsciiReadInt64();
    char type = 0;
    uint32_t available = 0;
    const unsigned char* payload = CurrentPayload(&type, &available);
    // Only 8-byte payloads count: an 'I' value gives 0 here, and a 'D' gives its raw bits.
    return payload != nullptr && available >= 8 ? static_cast<int64_t>(KDuzLoad64(payload, bigEndian_)) : 0;
}

float KDuz::FieldReadFloat()
{
    if (!binary_) {
        KDuzAsciiToken token;
        if (!NextAsciiToken(currentList_, CurrentInstance(), &token))
            return 0.0f;
        bool number = true;
        // A token that is no number records an error message but still gives what
        // KDuzAsciiToDouble returned.
        const double value = KDuzAsciiToDouble(token.text, token.length, &number);
        if (!number)
            AsciiValueIsNoNumber(token);
        return KDuzNarrowToFloat(value);
    }
    char type = 0;
    uint32_t available = 0;
    const unsigned char* payload = CurrentPayload(&type, &available);
    if (type == 'F' && payload != nullptr)
        return LoadFloat(payload, bigEndian_);  // exact: no round trip through double
    // A 'D' is narrowed; any type but 'F' and 'D' reads as 0.
    return KDuzNarrowToFloat(LoadReal(type, payload, bigEndian_));
}

double KDuz::FieldReadDouble()
{
    KDuzFieldInstance* fast = binary_ ? CurrentInstance() : nullptr;
    if (fast != nullptr && fast->valueCursor >= 0 && fast->valueCursor < fast->valueCount &&
        fast->values[fast->valueOffset] == 'D') {
        const uint64_t bits = KDuzLoad64(fast->values + fast->valueOffset + 1, bigEndian_);
        ++fast->valueCursor;
        fast->valueOffset += 9;
        double value;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }
    if (!binary_)
        return AsciiReadDouble();
    char type = 0;
    uint32_t available = 0;
    const unsigned char* payload = CurrentPayload(&type, &available);
    // 'F' is widened exactly; 'I', 'L' and other types read as 0 and are not converted.
    return LoadReal(type, payload, bigEndian_);
}

const void* KDuz::FieldReadRaw(int* lengthOut)
{
    if (lengthOut != nullptr)
        *lengthOut = 0;
    if (!binary_) {
        KDuzAsciiToken token;
        // ASCII has no raw values; the token is still consumed, so the next read sees the value
        // after it.
        NextAsciiToken(currentList_, CurrentInstance(), &token);
        return nullptr;
    }
    char type = 0;
    uint32_t available = 0;
    const unsigned char* payload = CurrentPayload(&type, &available);
    // Only values that carry a length do; the length must fit the value.
    if (payload == nullptr || (type != 'R' && type != 'S') || available < 4)
        return nullptr;
    const uint32_t length = KDuzLoad32(payload, bigEndian_);
    if (length == 0 || length > available - 4 || length > 0x7fffffffu)
        return nullptr;
    if (lengthOut != nullptr)
        *lengthOut = static_cast<int>(length);
    // The bytes start past the 4-byte length, inside the loaded values.
    return payload + 4;
}

KTime KDuz::FieldReadTime()
{
    KTime time;
    if (binary_) {
        // In binary the stored type decides: 'L' sets the time from the integer, any other type as
        // seconds from a double.
        if (FieldReadGetNextValueType() == 'L')
            time.Set(FieldReadInt64());
        else
            time.SetSecondDouble(FieldReadDouble());
    } else if (CurrentSectionVersion() > 2000) {
        time.Set(FieldReadInt64());
    } else {
        time.SetSecondDouble(FieldReadDouble());
    }
    return time;
}

double KDuz::AsciiReadDouble()
{
    KDuzFieldInstance* instance = CurrentInstance();
    KDuzAsciiText* text = currentList_ != nullptr ? currentList_->GetAsciiText() : nullptr;
    double value = 0.0;
    // When the fast path fails it leaves the cursor untouched, so the token path reads the same
    // value.
    if (instance != nullptr && text != nullptr && FastAsciiNumber(*text, currentList_, instance, &value, ParseDouble))
        return value;
    KDuzAsciiToken token;
    if (!NextAsciiToken(currentList_, instance, &token))
        return 0.0;
    bool number = true;
    const double converted = KDuzAsciiToDouble(token.text, token.length, &number);
    if (!number)
        AsciiValueIsNoNumber(token);
    return converted;
}

int64_t KDuz::AsciiReadInt64()
{
    KDuzFieldInstance* instance = CurrentInstance();
    KDuzAsciiText* text = currentList_ != nullptr ? currentList_->GetAsciiText() : nullptr;
    int64_t value = 0;
    if (instance != nullptr && text != nullptr && FastAsciiNumber(*text, currentList_, instance, &value, ParseInt64))
        return value;
    KDuzAsciiToken token;
    if (!NextAsciiToken(currentList_, instance, &token))
        return 0;
    bool number = true;
    const int64_t converted = KDuzAsciiToInt64(token.text, token.length, &number);
    if (!number)
        AsciiValueIsNoNumber(token);
    return converted;
}

void KDuz::AsciiValueIsNoNumber(const KDuzAsciiToken& token)
{
    // Only the first error is kept; a later bad value leaves the earlier message in place.
    if (error_.GetLastErrorIndex() >= 0)
        return;
    // Memory for the text is not worth failing over: the bare error says it.
    try {
        const std::string shown = KPrintableText(std::string_view(token.text, token.length), 40);
        const std::string text = "File is corrupted: the value \"" + shown + "\" at byte " +
                                 std::to_string(token.begin) + " is no number";
        error_.SetLastErrorWithText(kErrorCorrupted, text.c_str());
    } catch (const std::bad_alloc&) {
        error_.SetLastError(kErrorCorrupted);
    }
}

void KDuz::FieldReadDoubles(double* out, int count)
{
    if (out == nullptr)
        return;
    int i = 0;
    KDuzFieldInstance* fast = binary_ ? CurrentInstance() : nullptr;
    if (fast != nullptr && fast->valueCursor >= 0) {
        // A run of stored doubles is copied without a call per value; the
        // cursor lives in locals since `out` could alias the instance.
        const unsigned char* values = fast->values;
        int cursor = fast->valueCursor;
        uint32_t offset = fast->valueOffset;
        const int available = fast->valueCount;
        const bool bigEndian = bigEndian_;
        // The run ends at the first value that is not a 'D', at count, or after the last value;
        // FieldReadDouble reads whatever is left.
        while (i < count && cursor < available && values[offset] == 'D') {
            const uint64_t bits = KDuzLoad64(values + offset + 1, bigEndian);
            std::memcpy(&out[i++], &bits, sizeof(double));
            ++cursor;
            offset += 9;
        }
        fast->valueCursor = cursor;
        fast->valueOffset = offset;
    }
    KDuzFieldInstance* instance = binary_ ? nullptr : CurrentInstance();
    if (instance != nullptr && currentList_->GetAsciiText() != nullptr) {
        KDuzAsciiText& text = *currentList_->GetAsciiText();
        double value = 0.0;
        // The ASCII fast path stops at its first failure; FieldReadDouble then reads the rest and
        // tries the fast path again for each value.
        for (; i < count && FastAsciiNumber(text, currentList_, instance, &value, ParseDouble); ++i)
            out[i] = value;
    }
    // Past the last value FieldReadDouble gives 0, so `out` is filled up to count either way.
    for (; i < count; ++i)
        out[i] = FieldReadDouble();
}

void KDuz::FieldReadInts(int* out, int count)
{
    if (out == nullptr)
        return;
    int i = 0;
    KDuzFieldInstance* fast = binary_ ? CurrentInstance() : nullptr;
    if (fast != nullptr && fast->valueCursor >= 0) {
        const unsigned char* values = fast->values;
        int cursor = fast->valueCursor;
        uint32_t offset = fast->valueOffset;
        const int available = fast->valueCount;
        const bool bigEndian = bigEndian_;
        // Only 'I' runs are copied; an 'L' goes to FieldReadInt, which keeps its first four stored
        // bytes, the high half in a big-endian file.
        while (i < count && cursor < available && values[offset] == 'I') {
            out[i++] = static_cast<int>(KDuzLoad32(values + offset + 1, bigEndian));
            ++cursor;
            offset += 5;
        }
        fast->valueCursor = cursor;
        fast->valueOffset = offset;
    }
    KDuzFieldInstance* instance = binary_ ? nullptr : CurrentInstance();
    if (instance != nullptr && currentList_->GetAsciiText() != nullptr) {
        KDuzAsciiText& text = *currentList_->GetAsciiText();
        int64_t value = 0;
        for (; i < count && FastAsciiNumber(text, currentList_, instance, &value, ParseInt64); ++i)
            out[i] = static_cast<int>(value);
    }
    for (; i < count; ++i)
        out[i] = FieldReadInt();
}

// ---------------------------------------------------------------- shortcuts

char KDuz::FieldReadCharOrDefault(const char* name, char defaultValue)
{
    if (!FieldReadBegin(name))
        return defaultValue;
    // A field that is present but damaged or empty gives 0, not the default.
    const char value = FieldReadChar();
    FieldReadEnd();
    return value;
}

const char* KDuz::FieldReadStringOrDefault(const char* name, const char* defaultValue)
{
    if (!FieldReadBegin(name))
        return defaultValue;
    // The occurrence's text is copied into this object's lastText_, so the returned buffer no
    // longer depends on the occurrence after FieldReadEnd.
    lastText_ = FieldReadString();
    FieldReadEnd();
    return lastText_.Buffer();
}

int KDuz::FieldReadIntOrDefault(const char* name, int defaultValue)
{
    // A field that is present but has no value gives 0, not the default.
    return ReadNamedOr(*this, name, defaultValue, [this] { return FieldReadInt(); });
}

int64_t KDuz::FieldReadInt64OrDefault(const char* name, int64_t defaultValue)
{
    return ReadNamedOr(*this, name, defaultValue, [this] { return FieldReadInt64(); });
}

double KDuz::FieldReadDoubleOrDefault(const char* name, double defaultValue)
{
    return ReadNamedOr(*this, name, defaultValue, [this] { return FieldReadDouble(); });
}

KTime KDuz::FieldReadTimeByName(const char* name)
{
    if (!FieldReadBegin(name))
        return KTime();
    const KTime value = FieldReadTime();
    FieldReadEnd();
    return value;
}

void KDuz::FieldReadTimeSpanByName(const char* name, KTime* start, KTime* stop)
{
    KTime first, second;
    // Both times come from one occurrence, as two values in a row; a missing field gives two
    // default KTime values.
    if (FieldReadBegin(name)) {
        first = FieldReadTime();
        second = FieldReadTime();
        FieldReadEnd();
    }
    if (start != nullptr)
        *start = first;
    if (stop != nullptr)
        *stop = second;
}

void KDuz::FieldReadDoublesOrDefault(const char* name, double* out, const double* defaults, int count)
{
    // When the field is present, defaults are not used, even for values it lacks, which read as 0.
    if (FieldReadBegin(name)) {
        FieldReadDoubles(out, count);
        FieldReadEnd();
    } else if (defaults != nullptr && out != nullptr) {
        for (int i = 0; i < count; ++i)
            out[i] = defaults[i];
    }
}

}  // namespace duzsdk
