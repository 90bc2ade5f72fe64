/*
 * Parses one block level of a field file, binary or ASCII, into a list of named fields, each with
 * its occurrences. Binary records are walked by their headers, from a buffer read at once or from
 * the stream, and large value lists are deferred until asked for and then loaded into a buffer
 * shared by nested lists. ASCII text is walked token by token, and values are kept as spans into
 * the text rather than copied. Fields are found through a case-folding, open-addressing hash table
 * in file order, and by index through a sorted order built only when needed. A list has at most
 * one child list for a nested block at a time; the child shares the parent's text, deferred
 * buffer, field pool and in-memory region, and is kept as a spare when destroyed.
 */
#include "sdk/io/KDuzFieldList.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "sdk/base/KChainedFile.h"
#include "sdk/base/KMemory.h"
#include "sdk/io/KDuzBytes.h"

namespace duzsdk {

namespace {

// A record header holds four fields read at offsets 0, 4, 8 and 12 below: the record's end
// position, its value count, its value byte length (4 bytes each) and the name length (1 byte). A
// header whose end is 0 closes the level.
constexpr int64_t kRecordHeaderSize = 13;

// Names compare without regard to case, for the ASCII letters only.
unsigned char Fold(char c)
{
    const auto u = static_cast<unsigned char>(c);
    // Only 'A' to 'Z' shift down, so bytes above 127 compare exactly and names that differ only in
    // non-ASCII case stay distinct.
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

// A hash of the name, eight bytes at a time, with bit 5 of every byte set:
// names equal without regard to case hash alike (other bytes that differ
// in that bit only cost a comparison more).
uint32_t FoldedHash(const char* name, size_t length)
{
    constexpr uint64_t kFold = 0x2020202020202020ull;
    constexpr uint64_t kMix = 0x9e3779b97f4a7c15ull;
    // The length is in the seed because the zero-padded tail becomes 0x20 bytes after folding,
    // like spaces; "ab" and "ab " would otherwise hash the same.
    uint64_t hash = kMix ^ length;
    size_t i = 0;
    // Whole 8-byte words first, read unaligned through memcpy in host byte order; a 13-byte name
    // takes one word here and five bytes in the tail.
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, name + i, sizeof word);
        hash = (hash ^ (word | kFold)) * kMix;
        hash ^= hash >> 29;
    }
    if (i < length) {
        uint64_t word = 0;
        std::memcpy(&word, name + i, length - i);
        hash = (hash ^ (word | kFold)) * kMix;
        hash ^= hash >> 29;
    }
    // Folds the high half into the low 32 bits, so both halves of the mixed state affect the table
    // slot.
    return static_cast<uint32_t>(hash ^ (hash >> 32));
}

bool FoldedEqual(const std::string& stored, const char* name, size_t length)
{
    // Different lengths can never match, even after folding.
    if (stored.size() != length)
        return false;
    const char* text = stored.data();
    // An exact match, the common case, avoids the per-byte fold.
    if (std::memcmp(text, name, length) == 0)
        return true;
    for (size_t i = 0; i < length; ++i) {
        // Bytes are folded only where they differ; any pair still unequal after folding ends the
        // comparison.
        if (text[i] != name[i] && Fold(text[i]) != Fold(name[i]))
            return false;
    }
    return true;
}

// The index order of the names: byte by byte folded to lower case, a name
// before the longer names it begins.
bool FoldedLess(const std::string& a, const std::string& b)
{
    // Example: "Key" sorts before "keys" because it is a prefix, and "a" sorts before "B" because
    // 'b' folds above 'a'.
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const unsigned char x = Fold(a[i]);
        const unsigned char y = Fold(b[i]);
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

int64_t StreamLength(KChainedFile* stream)
{
    // Measures the stream by its position after the seek, then returns to the saved position so
    // the caller's read position is unchanged; -1 when the position cannot be told or the seek
    // fails.
    const int64_t saved = stream->Tell();
    if (saved < 0 || !stream->Seek(2, 0))
        return -1;
    const int64_t length = stream->Tell();
    stream->SeekFromStart(saved);
    return length;
}

bool ReadExactly(KChainedFile* stream, void* out, size_t count)
{
    // A short read counts as failure, so a truncated file fails the record instead of leaving part
    // of a buffer unread.
    return stream->Read(out, count) == count;
}

}  // namespace

// ---------------------------------------------------------------- instance

namespace {

// Bytes a value of each fixed-size type takes with its type byte; 0 for the
// texts and raw values (which carry their length) and for unknown types.
struct ValueSizes {
    unsigned char size[256] = {};
    constexpr ValueSizes()
    {
        // The type byte plus its payload: 'C' carries 1 byte, 'I' and 'F' carry 4, and 'D' and 'L'
        // carry 8.
        size[static_cast<unsigned char>('C')] = 2;
        size[static_cast<unsigned char>('I')] = 5;
        size[static_cast<unsigned char>('F')] = 5;
        size[static_cast<unsigned char>('D')] = 9;
        size[static_cast<unsigned char>('L')] = 9;
    }
};
constexpr ValueSizes kValueSizes;

}  // namespace

KDuzFieldInstance::~KDuzFieldInstance()
{
    // Values that point into a region or into the shared deferred buffer are not owned and are
    // left alone.
    if (ownsValues)
        KMemFree(const_cast<unsigned char*>(values));
}

KDuzFieldInstance::KDuzFieldInstance(KDuzFieldInstance&& other) noexcept
{
    *this = std::move(other);
}

KDuzFieldInstance& KDuzFieldInstance::operator=(KDuzFieldInstance&& other) noexcept
{
    if (this != &other) {
        // Frees this instance's own list before taking the other's, so it is not leaked.
        if (ownsValues)
            KMemFree(const_cast<unsigned char*>(values));
        blockPosition = other.blockPosition;
        blockEnd = other.blockEnd;
        valuesPosition = other.valuesPosition;
        values = other.values;
        lastText = std::move(other.lastText);
        spanBegin = other.spanBegin;
        spanEnd = other.spanEnd;
        moreSpans = std::move(other.moreSpans);
        byteLength = other.byteLength;
        valueCount = other.valueCount;
        valueOffset = other.valueOffset;
        valueCursor = other.valueCursor;
        ownsValues = other.ownsValues;
        spanQuoteOpen = other.spanQuoteOpen;
        // The source gives up its pointer and its ownership, so only one instance ever frees the
        // list.
        other.values = nullptr;
        other.ownsValues = false;
    }
    return *this;
}

void KDuzFieldInstance::Reset()
{
    if (ownsValues)
        KMemFree(const_cast<unsigned char*>(values));
    blockPosition = 0;
    blockEnd = 0;
    valuesPosition = 0;
    valueCursor = 0;
    values = nullptr;
    byteLength = 0;
    valueCount = 0;
    valueOffset = 0;
    ownsValues = false;
    lastText.clear();
    spanBegin = 0;
    spanEnd = 0;
    spanQuoteOpen = false;
    // The extra-span vector is emptied but kept allocated, so reusing the instance does not
    // allocate it again.
    if (moreSpans)
        moreSpans->clear();
}

// ---------------------------------------------------------------- field

KDuzFieldInstance* KDuzField::AddInstance(bool ascii)
{
    // In ASCII, once kWholeOccurrences full instances exist, each new occurrence is built in the
    // single `unpacked` instance after the previous one is packed. For example, with count equal
    // to kWholeOccurrences, the new occurrence gets index count and unpackedIndex records it.
    if (ascii && count >= kWholeOccurrences) {
        PackLast();
        packing = true;
        unpacked.Reset();
        unpackedIndex = count;
        lastUnpacked = true;
        lastAdded = count++;
        return &unpacked;
    }
    // Slots that Release left in the vector are reset, freeing any values they still own, instead
    // of being reallocated.
    if (static_cast<size_t>(count) < instances.size())
        instances[static_cast<size_t>(count)].Reset();
    else
        instances.emplace_back();
    lastAdded = count++;
    return &instances[static_cast<size_t>(lastAdded)];
}

void KDuzField::PackLast()
{
    // Packs only the newest occurrence; an occurrence rebuilt by GetInstance is already stored and
    // is not packed twice.
    if (!lastUnpacked)
        return;
    lastUnpacked = false;
    const int64_t length = unpacked.spanEnd - unpacked.spanBegin;
    PackedOccurrence occurrence{unpacked.blockPosition, unpacked.spanBegin, 0, unpacked.valueCount};
    // An occurrence packs into a small record only when it has one span whose length fits below
    // the quote bit; the quote-open flag travels in that bit.
    if ((!unpacked.moreSpans || unpacked.moreSpans->empty()) && length >= 0 && length < int64_t(kQuoteOpenBit)) {
        occurrence.spanLength = static_cast<uint32_t>(length) | (unpacked.spanQuoteOpen ? kQuoteOpenBit : 0u);
    } else {
        unpackable.push_back(std::move(unpacked));
        // Otherwise the whole instance is kept, and the negated 1-based index marks it: the first
        // kept instance is stored as -1.
        occurrence.valueCount = -static_cast<int32_t>(unpackable.size());
    }
    packed.push_back(occurrence);
    unpackedIndex = -1;
}

KDuzFieldInstance& KDuzField::GetInstance(int index)
{
    // Full instances are indexed directly.
    if (!packing || index < kWholeOccurrences)
        return instances[static_cast<size_t>(index)];
    if (index == unpackedIndex)
        return unpacked;
    // The newest occurrence is packed first, so rebuilding another one into `unpacked` does not
    // lose it.
    PackLast();
    const PackedOccurrence& occurrence = packed[static_cast<size_t>(index - kWholeOccurrences)];
    if (occurrence.valueCount < 0)
        return unpackable[static_cast<size_t>(-1 - occurrence.valueCount)];
    // The returned reference is rebuilt on the next request for a different packed index, so
    // callers must not hold it across requests.
    unpacked.Reset();
    unpacked.blockPosition = occurrence.blockPosition;
    unpacked.spanBegin = occurrence.spanBegin;
    unpacked.spanEnd = occurrence.spanBegin + static_cast<int64_t>(occurrence.spanLength & ~kQuoteOpenBit);
    unpacked.spanQuoteOpen = (occurrence.spanLength & kQuoteOpenBit) != 0;
    unpacked.valueCount = occurrence.valueCount;
    unpackedIndex = index;
    return unpacked;
}

void KDuzField::Release()
{
    // Only occurrences in use are visited; the instance vector keeps its capacity for the next
    // parse.
    const int whole = std::min(count, static_cast<int>(instances.size()));
    for (int i = 0; i < whole; ++i) {
        KDuzFieldInstance& instance = instances[static_cast<size_t>(i)];
        if (instance.ownsValues) {
            // Nothing of a block the reader has left stays in memory.
            KMemFree(const_cast<unsigned char*>(instance.values));
            instance.values = nullptr;
            instance.ownsValues = false;
        }
    }
    // Packed occurrences come by the thousand: their storage goes with them.
    std::vector<PackedOccurrence>().swap(packed);
    std::vector<KDuzFieldInstance>().swap(unpackable);
    unpacked.Reset();
    unpackedIndex = -1;
    lastUnpacked = false;
    packing = false;
    count = 0;
    lastAdded = -1;
    readCursor = 0;
}

bool KDuzFieldInstance::SetBinaryValues(int count, uint32_t length, const unsigned char* list, bool bigEndian,
                                        bool owns)
{
    // Cleared first, so a failed check leaves the instance with no values.
    values = nullptr;
    byteLength = 0;
    valueCount = 0;
    valueOffset = 0;
    ownsValues = false;
    // Every value takes at least two bytes, which bounds the count by the list.
    bool ok = count >= 0 && static_cast<uint64_t>(count) <= length / 2u;
    // The walk keeps its position in a local so that the loop stays tight:
    // arrays of millions of values are checked here once per parse.
    uint64_t walk = 0;
    const uint64_t end = length;
    // One value at the walk's position; false when it is not a value.
    auto step = [&]() {
        if (walk >= end)
            return false;
        const unsigned char type = list[walk];
        const unsigned size = kValueSizes.size[type];
        if (size != 0) {
            walk += size;
            return true;
        }
        if ((type != 'S' && type != 'R') || walk + 5 > end)
            return false;
        // A text or raw value is its type byte, a 4-byte length and that many bytes; a 3-byte text
        // takes 8 bytes.
        walk += 5 + static_cast<uint64_t>(KDuzLoad32(list + walk + 1, bigEndian));
        return true;
    };
    int i = 0;
    if (ok && count > 8) {
        auto isWide = [](unsigned char t) { return t == 'D' || t == 'L'; };
        auto isWord = [](unsigned char t) { return t == 'I' || t == 'F'; };
        while (ok && i < count) {
            // Four values of an array at a time: their type bytes are independent loads.
            while (count - i > 4 && walk + 36 <= end && isWide(list[walk]) && isWide(list[walk + 9]) &&
                   isWide(list[walk + 18]) && isWide(list[walk + 27])) {
                walk += 36;
                i += 4;
            }
            while (count - i > 4 && walk + 20 <= end && isWord(list[walk]) && isWord(list[walk + 5]) &&
                   isWord(list[walk + 10]) && isWord(list[walk + 15])) {
                walk += 20;
                i += 4;
            }
            // One value goes through the full check between runs, which also handles mixed or text
            // values.
            ok = step();
            ++i;
        }
    }
    for (; ok && i < count; ++i)
        ok = step();
    // A fixed-size value at the list's end can step past `end`; this catches it.
    ok = ok && walk <= end;
    if (!ok) {
        // An owned list is freed here on failure, so the caller must not free it again.
        if (owns)
            KMemFree(const_cast<unsigned char*>(list));
        return false;
    }
    values = list;
    // Only the bytes the values fill: bytes left after them are read by no
    // getter, and two lists of the same bytes then hold the same values.
    byteLength = static_cast<uint32_t>(walk);
    valueCount = count;
    ownsValues = owns;
    return true;
}

void KDuzFieldInstance::AddAsciiValue(int64_t begin, int64_t end, bool quoteOpen, bool extend)
{
    // The first value opens the main span; a value that continues the last one only moves that
    // span's end; any other value starts an extra span.
    if (valueCount == 0) {
        spanBegin = begin;
        spanEnd = end;
        spanQuoteOpen = quoteOpen;
    } else if (extend) {
        LastSpanEnd() = end;
    } else {
        if (!moreSpans)
            moreSpans = std::make_unique<std::vector<AsciiSpan>>();
        moreSpans->push_back({begin, end, quoteOpen});
    }
    ++valueCount;
}

void KDuzFieldInstance::AddPlainValues(int count, int64_t end)
{
    // A run counted by CountPlainValues lies inside the last span, so only its end and the count
    // move.
    LastSpanEnd() = end;
    valueCount += count;
}

int64_t& KDuzFieldInstance::LastSpanEnd()
{
    // The end of the last extra span if there is one, else the main span's end.
    return moreSpans && !moreSpans->empty() ? moreSpans->back().end : spanEnd;
}

void KDuzFieldInstance::RewindValues(AsciiReadState& state)
{
    // Reading restarts at the first span; quoteOpen restores whether that span began inside a
    // quoted text.
    valueCursor = 0;
    valueOffset = 0;
    state.spanIndex = 0;
    KDuzAsciiCursor& cursor = state.cursor;
    cursor = KDuzAsciiCursor();
    cursor.position = spanBegin;
    cursor.end = spanEnd;
    cursor.lineStart = false;
    cursor.quoteOpen = spanQuoteOpen;
}

bool KDuzFieldInstance::NextAsciiToken(KDuzAsciiText& text, AsciiReadState& state, KDuzAsciiToken* token) const
{
    const int more = moreSpans ? static_cast<int>(moreSpans->size()) : 0;
    // An occurrence with no values has no spans to read, even if its span fields are set.
    const int spans = valueCount > 0 ? 1 + more : 0;
    int& spanIndex = state.spanIndex;
    KDuzAsciiCursor& cursor = state.cursor;
    while (spanIndex < spans) {
        while (cursor.Next(text, token)) {
            // The parse kept only values here; anything else is stepped over
            // as the parse did.
            if ((token->delimiter == ',' || token->delimiter == ' ') && (token->length != 0 || token->quoted))
                return true;
        }
        if (++spanIndex >= spans)
            break;
        // Span 0 is the main span, so extra spans start at index spanIndex - 1.
        const AsciiSpan& next = (*moreSpans)[static_cast<size_t>(spanIndex - 1)];
        cursor = KDuzAsciiCursor();
        cursor.position = next.begin;
        cursor.end = next.end;
        cursor.lineStart = false;
        cursor.quoteOpen = next.quoteOpen;
    }
    return false;
}

// ---------------------------------------------------------------- list

KDuzFieldList::KDuzFieldList(KChainedFile* stream, int64_t start, bool binary, bool bigEndian)
    : stream_(stream), start_(start), binary_(binary), bigEndian_(bigEndian)
{
}

KDuzFieldList::~KDuzFieldList()
{
    // The child goes first; Clear then returns this list's fields to the pool, which other lists
    // may share.
    DestroyChildList();
    Clear();
    delete spareChild_;
}

KDuzFieldList::FieldPool::~FieldPool()
{
    for (KDuzField* field : fields)
        delete field;
}

void KDuzFieldList::Recycle(KDuzField* field) noexcept
{
    field->Release();
    // A field is deleted when there is no pool, the pool is full, or its instance vector grew past
    // kPooledInstances, so the pool never keeps large vectors.
    if (pool_ == nullptr || pool_->fields.size() >= kPooledFields ||
        field->instances.capacity() > kPooledInstances) {
        delete field;
        return;
    }
    // A field the pool has no room for goes: Recycle runs in teardown too.
    try {
        pool_->fields.push_back(field);
    } catch (const std::bad_alloc&) {
        delete field;
    }
}

void KDuzFieldList::Clear()
{
    for (KDuzField* field : fields_) {
        // Frees the field's table slot; the table keeps its size for the next parse.
        nameTable_[static_cast<size_t>(field->slot)] = -1;
        Recycle(field);
    }
    fields_.clear();
    lastField_ = nullptr;
    sorted_.clear();
    rank_.clear();
    sortedDirty_ = false;
    // Only a buffer this list read itself is freed; a region borrowed from the parent stays set
    // until Start or DestroyChildList replaces it.
    if (ownsBuffer_) {
        KMemFree(buffer_);
        region_ = nullptr;
    }
    buffer_ = nullptr;
    ownsBuffer_ = false;
    // Detaches the deferred buffer from an instance of this list, so the next load does not write
    // through a recycled instance.
    if (deferred_ != nullptr && deferred_->ownerList == this) {
        deferred_->owner = nullptr;
        deferred_->ownerList = nullptr;
    }
    currentField = nullptr;
    currentInstance = -1;
    current = nullptr;
}

void KDuzFieldList::GrowNameTable()
{
    // Sizes stay powers of two, starting at 16 and doubling, so `& mask` works as a modulo.
    const size_t size = nameTable_.empty() ? 16 : nameTable_.size() * 2;
    nameTable_.assign(size, -1);
    const size_t mask = size - 1;
    // Every field is rehashed with linear probing, and its slot is updated to match.
    for (size_t i = 0; i < fields_.size(); ++i) {
        size_t at = fields_[i]->hash & mask;
        while (nameTable_[at] >= 0)
            at = (at + 1) & mask;
        nameTable_[at] = static_cast<int>(i);
        fields_[i]->slot = static_cast<int>(at);
    }
}

KDuzField* KDuzFieldList::FindField(const char* name, size_t length)
{
    if (nameTable_.empty())
        return nullptr;
    const size_t mask = nameTable_.size() - 1;
    const uint32_t hash = FoldedHash(name, length);
    // Linear probing up to the first empty slot. The table is kept at most half full, so an empty
    // slot always exists and the loop always ends.
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const int index = nameTable_[at];
        if (index < 0)
            return nullptr;
        KDuzField* field = fields_[static_cast<size_t>(index)];
        if (field->hash == hash && FoldedEqual(field->name, name, length))
            return field;
    }
}

KDuzFieldInstance* KDuzFieldList::AddFieldInstance(const char* name, size_t length)
{
    // Blocks are mostly runs of one name ("Property", "Connect", "Key").
    KDuzField* field = lastField_;
    // The fast path compares exact case; a name in another case goes through FindField, which
    // still finds the same field.
    if (field == nullptr || field->name.size() != length || std::memcmp(field->name.data(), name, length) != 0)
        field = FindField(name, length);
    if (field == nullptr) {
        // The table grows before it would be more than half full: 16 slots hold 8 fields, and the
        // 9th grows it to 32. An empty table grows to 16 here.
        if ((fields_.size() + 1) * 2 > nameTable_.size())
            GrowNameTable();
        // Room for the field first: once it is made, nothing may fail before
        // the list holds it.
        if (fields_.size() == fields_.capacity())
            fields_.reserve(fields_.size() * 2 + 8);
        if (pool_ != nullptr && !pool_->fields.empty()) {
            field = pool_->fields.back();
            pool_->fields.pop_back();
        } else {
            field = new KDuzField;
        }
        try {
            // Assigning the name can throw; the field goes back to the pool before the exception
            // propagates.
            field->name.assign(name, length);
        } catch (const std::bad_alloc&) {
            Recycle(field);
            throw;
        }
        field->hash = FoldedHash(name, length);
        const size_t mask = nameTable_.size() - 1;
        size_t at = field->hash & mask;
        while (nameTable_[at] >= 0)
            at = (at + 1) & mask;
        nameTable_[at] = static_cast<int>(fields_.size());
        field->slot = static_cast<int>(at);
        fields_.push_back(field);
        // A new field invalidates the sorted order and ranks.
        sortedDirty_ = true;
    }
    lastField_ = field;
    // Only ASCII occurrences are packed.
    return field->AddInstance(!binary_);
}

KDuzFieldList::DeferredBuffer::~DeferredBuffer()
{
    KMemFree(data);
}

bool KDuzFieldList::LoadDeferredValues(KDuzFieldInstance* instance)
{
    // Nothing is deferred, or the values are already loaded: nothing to do.
    if (instance == nullptr || instance->valuesPosition == 0 || instance->values != nullptr)
        return true;
    if (deferred_ == nullptr)
        deferred_ = std::make_shared<DeferredBuffer>();
    DeferredBuffer& shared = *deferred_;
    const int count = instance->valueCount;
    const uint32_t length = instance->byteLength;
    // Zeroed so that a failed load leaves the instance with no values.
    instance->valueCount = 0;
    // The list in the buffer goes back into the file, unless an enclosing
    // block's reader still stands on it: then this one gets its own memory.
    const bool busy = shared.owner != nullptr && shared.ownerList != this && shared.ownerList->current == shared.owner;
    unsigned char* target = nullptr;
    if (busy) {
        target = static_cast<unsigned char*>(KMemAlloc(length));
    } else {
        if (shared.owner != nullptr) {
            // The previous owner loses its pointer but keeps valuesPosition, so it can load again
            // later.
            shared.owner->values = nullptr;
            shared.owner = nullptr;
            shared.ownerList = nullptr;
        }
        if (length > shared.capacity) {
            KMemFree(shared.data);
            // Capacity is zeroed before allocating, so a failed allocation leaves a consistent
            // empty buffer.
            shared.capacity = 0;
            shared.data = static_cast<unsigned char*>(KMemAlloc(length));
            if (shared.data != nullptr)
                shared.capacity = length;
        }
        target = shared.data;
    }
    // Memory for the values, not the file, failed: the read's guard says so.
    if (target == nullptr && length > 0)
        throw std::bad_alloc();
    const bool read = target != nullptr && stream_ != nullptr && stream_->SeekFromStart(instance->valuesPosition) &&
                      ReadExactly(stream_, target, length);
    // A private buffer is freed here only when the read failed, because SetBinaryValues never sees
    // it then.
    if (!read && busy)
        KMemFree(target);
    // A list of its own is freed by SetBinaryValues when it is malformed.
    if (!read || !instance->SetBinaryValues(count, length, target, bigEndian_, busy)) {
        instance->valuesPosition = 0;  // no values from now on
        return false;
    }
    if (busy) {
        instance->valuesPosition = 0;  // its own now
    } else {
        shared.owner = instance;
        shared.ownerList = this;
    }
    return true;
}

void KDuzFieldList::BuildSortedOrder()
{
    if (!sortedDirty_ && sorted_.size() == fields_.size())
        return;
    sorted_.resize(fields_.size());
    for (size_t i = 0; i < sorted_.size(); ++i)
        sorted_[i] = static_cast<int>(i);
    // Names differ without regard to case, so no two compare equal.
    std::sort(sorted_.begin(), sorted_.end(), [this](int a, int b) {
        return FoldedLess(fields_[static_cast<size_t>(a)]->name, fields_[static_cast<size_t>(b)]->name);
    });
    rank_.resize(sorted_.size());
    for (size_t i = 0; i < sorted_.size(); ++i)
        rank_[static_cast<size_t>(sorted_[i])] = static_cast<int>(i);
    sortedDirty_ = false;
}

KDuzField* KDuzFieldList::FindField(const char* name, int* indexOut)
{
    if (indexOut != nullptr)
        *indexOut = -1;
    if (name == nullptr)
        return nullptr;
    KDuzField* field = FindField(name, std::strlen(name));
    if (field != nullptr && indexOut != nullptr) {
        BuildSortedOrder();
        // The slot gives the file-order position, and the rank turns it into the index GetField
        // takes.
        const size_t position = static_cast<size_t>(nameTable_[static_cast<size_t>(field->slot)]);
        *indexOut = rank_[position];
    }
    return field;
}

KDuzField* KDuzFieldList::GetField(int index)
{
    if (index < 0 || index >= GetFieldCount())
        return nullptr;
    BuildSortedOrder();
    // Indexes count in the case-folded sorted order, not in file order.
    return fields_[static_cast<size_t>(sorted_[static_cast<size_t>(index)])];
}

const char* KDuzFieldList::GetFieldName(int index)
{
    KDuzField* field = GetField(index);
    return field != nullptr ? field->name.c_str() : "";
}

const char* KDuzFieldList::GetFieldNameInFileOrder(int index) const
{
    return index >= 0 && index < GetFieldCount() ? fields_[static_cast<size_t>(index)]->name.c_str() : "";
}

int KDuzFieldList::Rewind()
{
    DestroyChildList();
    currentField = nullptr;
    currentInstance = -1;
    current = nullptr;
    for (KDuzField* field : fields_) {
        // Reading restarts at each field's first occurrence; an empty field gets -1.
        field->lastAdded = field->count == 0 ? -1 : 0;
        field->readCursor = 0;
    }
    return GetFieldCount();
}

void KDuzFieldList::Start(int64_t position, int64_t end)
{
    start_ = position;
    // The end stays 0 until parsing finds the closing header.
    end_ = 0;
    knownEnd_ = end;
    depth_ = parent_->depth_ + 1;
    text_ = parent_->text_;
    mustClose_ = true;
    deferred_ = parent_->deferred_;
    pool_ = parent_->pool_;
    region_ = nullptr;
    regionOffset_ = 0;
    regionLength_ = 0;
    // The parent's in-memory region is borrowed only when the block starts inside it; otherwise
    // the child reads from the stream.
    if (binary_ && parent_->region_ != nullptr && position >= parent_->regionOffset_ &&
        position < parent_->regionOffset_ + parent_->regionLength_) {
        region_ = parent_->region_;
        regionOffset_ = parent_->regionOffset_;
        regionLength_ = parent_->regionLength_;
    }
}

KDuzFieldList* KDuzFieldList::CreateChildList(int64_t position, int64_t end)
{
    // Only one child exists at a time; the old one becomes the spare.
    DestroyChildList();
    // Created here, on first use, so the parent and all its descendants share one deferred buffer
    // and one pool.
    if (binary_ && deferred_ == nullptr)
        deferred_ = std::make_shared<DeferredBuffer>();
    if (pool_ == nullptr)
        pool_ = std::make_shared<FieldPool>();
    // A spare child already has this list as its parent.
    if (spareChild_ != nullptr) {
        child_ = spareChild_;
        spareChild_ = nullptr;
    } else {
        child_ = new KDuzFieldList(stream_, position, binary_, bigEndian_);
        child_->parent_ = this;
    }
    child_->Start(position, end);
    return child_;
}

void KDuzFieldList::DestroyChildList()
{
    if (child_ == nullptr)
        return;
    // Destroyed depth first, so grandchildren release their fields and text first.
    child_->DestroyChildList();
    child_->Clear();
    // Nothing of the block is held but empty storage.
    if (child_->text_ != nullptr && child_->mustClose_)
        child_->text_->ForgetInside(child_->start_);
    child_->text_.reset();
    child_->region_ = nullptr;
    // Only one spare is kept; any older spare is deleted.
    delete spareChild_;
    spareChild_ = child_;
    child_ = nullptr;
}

bool KDuzFieldList::Parse()
{
    return binary_ ? ParseBinary() : ParseAscii();
}

bool KDuzFieldList::FindFirstBlock(const char* name, int64_t* endOut)
{
    return binary_ ? BinaryFindFirstBlock(name, endOut) : AsciiFindFirstBlock(name);
}

// ---------------------------------------------------------------- binary

bool KDuzFieldList::ParseBinary()
{
    Clear();
    // A closed or missing stream yields an empty list, not a failure.
    if (stream_ == nullptr || !stream_->IsOpen())
        return true;
    if (region_ != nullptr)
        return ParseRecordsInMemory(region_, regionOffset_, regionLength_);
    // A nested block whose record end is known is read at once, and the
    // blocks nested in it carve their values from the same buffer.
    const int64_t size = knownEnd_ - start_;
    // A block over kWholeBlockLimit, or one whose buffer cannot be allocated, is read record by
    // record from the stream.
    if (knownEnd_ > 0 && size > 0 && size <= kWholeBlockLimit) {
        buffer_ = static_cast<unsigned char*>(KMemAlloc(static_cast<size_t>(size)));
        if (buffer_ != nullptr) {
            ownsBuffer_ = true;
            // On a failed read the buffer stays owned and Clear frees it later.
            if (!stream_->SeekFromStart(start_) || !ReadExactly(stream_, buffer_, static_cast<size_t>(size)))
                return false;
            region_ = buffer_;
            regionOffset_ = start_;
            regionLength_ = size;
            return ParseRecordsInMemory(region_, regionOffset_, regionLength_);
        }
    }
    return ParseRecordsFromStream();
}

bool KDuzFieldList::ParseRecordsInMemory(const unsigned char* base, int64_t baseOffset, int64_t length)
{
    int64_t position = start_;
    const int64_t limit = baseOffset + length;
    while (true) {
        // The whole header must lie inside the region.
        if (position < baseOffset || position + kRecordHeaderSize > limit)
            return false;
        const unsigned char* header = base + (position - baseOffset);
        const int64_t end = KDuzLoad32(header, bigEndian_);
        const uint32_t count = KDuzLoad32(header + 4, bigEndian_);
        const uint32_t byteLength = KDuzLoad32(header + 8, bigEndian_);
        const int nameLength = header[12];
        if (end == 0) {
            // The level ends just after its closing header.
            end_ = position + kRecordHeaderSize;
            return true;
        }
        // Each end must move forward, which bounds the loop by the region.
        if (end <= position || end > limit)
            return false;
        const int64_t valuesStart = position + kRecordHeaderSize + nameLength;
        if (valuesStart + static_cast<int64_t>(byteLength) > end)
            return false;
        KDuzFieldInstance* instance =
            AddFieldInstance(reinterpret_cast<const char*>(header + kRecordHeaderSize), static_cast<size_t>(nameLength));
        if (count != 0) {
            if (count > 0x7fffffffu ||
                !instance->SetBinaryValues(static_cast<int>(count), byteLength, base + (valuesStart - baseOffset),
                                           bigEndian_, false))
                return false;
        }
        // Bytes after the values up to the end are a nested block. Example: a header at 100 with
        // an 8-byte name and 20 value bytes puts the values at 121 to 141; with an end of 200, the
        // nested block spans 141 to 200.
        if (valuesStart + static_cast<int64_t>(byteLength) < end) {
            instance->blockPosition = valuesStart + byteLength;
            instance->blockEnd = end;
        }
        position = end;
    }
}

bool KDuzFieldList::ParseRecordsFromStream()
{
    const int64_t fileLength = StreamLength(stream_);
    int64_t position = start_;
    while (true) {
        unsigned char header[kRecordHeaderSize];
        if (!stream_->SeekFromStart(position) || !ReadExactly(stream_, header, sizeof(header)))
            return false;
        const int64_t end = KDuzLoad32(header, bigEndian_);
        const uint32_t count = KDuzLoad32(header + 4, bigEndian_);
        const uint32_t byteLength = KDuzLoad32(header + 8, bigEndian_);
        const int nameLength = header[12];
        if (end == 0) {
            end_ = position + kRecordHeaderSize;
            return true;
        }
        // When the length cannot be measured (-1), every record with a nonzero end fails here.
        if (end <= position || end > fileLength)
            return false;
        const int64_t valuesStart = position + kRecordHeaderSize + nameLength;
        if (valuesStart + static_cast<int64_t>(byteLength) > end)
            return false;
        // 256 bytes hold any name, because its length is one byte.
        char name[256];
        // The name is read straight after the header, where the stream now stands.
        if (!ReadExactly(stream_, name, static_cast<size_t>(nameLength)))
            return false;
        KDuzFieldInstance* instance = AddFieldInstance(name, static_cast<size_t>(nameLength));
        // Large lists with a plausible count are only located; the values are not read now.
        if (count != 0 && byteLength >= kDeferredValues && count <= 0x7fffffffu && count <= byteLength / 2u) {
            // Read when the reader gets to it; checked then.
            instance->valueCount = static_cast<int>(count);
            instance->byteLength = byteLength;
            instance->valuesPosition = valuesStart;
        } else if (count != 0) {
            if (count > 0x7fffffffu)
                return false;
            // At least one byte is allocated; a positive count with no bytes then fails in
            // SetBinaryValues, which frees the buffer.
            auto* values = static_cast<unsigned char*>(KMemAlloc(byteLength == 0 ? 1 : byteLength));
            if (values == nullptr)
                throw std::bad_alloc();
            if (!ReadExactly(stream_, values, byteLength)) {
                KMemFree(values);
                return false;
            }
            if (!instance->SetBinaryValues(static_cast<int>(count), byteLength, values, bigEndian_, true))
                return false;
        }
        if (valuesStart + static_cast<int64_t>(byteLength) < end) {
            instance->blockPosition = valuesStart + byteLength;
            instance->blockEnd = end;
        }
        position = end;
    }
}

bool KDuzFieldList::BinaryFindFirstBlock(const char* name, int64_t* endOut)
{
    if (stream_ == nullptr || !stream_->IsOpen() || name == nullptr)
        return false;
    unsigned char header[kRecordHeaderSize];
    if (!stream_->SeekFromStart(start_) || !ReadExactly(stream_, header, sizeof(header)))
        return false;
    const int64_t end = KDuzLoad32(header, bigEndian_);
    const uint32_t byteLength = KDuzLoad32(header + 8, bigEndian_);
    const size_t nameLength = header[12];
    // The first record must exist and end after start_.
    if (end == 0 || end <= start_)
        return false;
    char recordName[256];
    if (!ReadExactly(stream_, recordName, nameLength))
        return false;
    // The name must match in exact case, unlike the case-folded lookups.
    if (nameLength != std::strlen(name) || std::memcmp(recordName, name, nameLength) != 0)
        return false;
    const int64_t valuesEnd = start_ + kRecordHeaderSize + static_cast<int64_t>(nameLength) + byteLength;
    // The record must hold a nested block after its values.
    if (valuesEnd >= end)
        return false;
    start_ = valuesEnd;
    int64_t after = end;
    unsigned char next[kRecordHeaderSize];
    // When the next header is all zeros (the level's closing), the reported end lies past it.
    if (stream_->SeekFromStart(end) && ReadExactly(stream_, next, sizeof(next)) &&
        std::all_of(next, next + sizeof(next), [](unsigned char b) { return b == 0; }))
        after = end + kRecordHeaderSize;
    if (endOut != nullptr)
        *endOut = after;
    return true;
}

// ---------------------------------------------------------------- ASCII

namespace {

// Characters that end or change a token; any other character is part of one.
struct TokenBreaks {
    bool table[256] = {};
    constexpr TokenBreaks()
    {
        // '@' marks a block position, '"' quotes, and ':' ends a name.
        for (unsigned char c : {',', ':', '\n', '\r', ' ', '\t', '\0', '@', '"', '{', '}'})
            table[c] = true;
    }
};
constexpr TokenBreaks kTokenBreaks;

// The bulk of a file is arrays: after a value that ended with ',', the run of
// values that each end with ',' on the same line is counted here, which is
// what the cursor would make of them token by token. The cursor then goes on
// with whatever ends the run.
void CountPlainValues(KDuzAsciiText& text, KDuzAsciiCursor* cursor, KDuzFieldInstance* occurrence)
{
    // A run stops at its line's end, which the held text reaches.
    const int64_t limit = text.Reach(cursor->position, cursor->end);
    const char* const origin = text.At(cursor->position);
    const char* p = origin;
    const char* const e = text.At(limit);
    const char* resume = p;  // just after the last counted value's ','
    int counted = 0;
    while (p < e) {
        // Empty values are stepped over without being counted, like the empty tokens readers skip.
        if (*p == ',') {  // an empty value: a separator at the read position
            ++p;
            resume = p;
            continue;
        }
        const char* q = p;
        while (q < e && !kTokenBreaks.table[static_cast<unsigned char>(*q)])
            ++q;
        // A run stops at an empty token, at the held text's limit, or at a value ended by anything
        // but ','; the cursor then handles what follows.
        if (q == p || q >= e || *q != ',')
            break;
        ++counted;
        p = q + 1;
        resume = p;
    }
    if (counted == 0)
        return;
    // Example: with "2,3\n" left after "1,", "2," is counted and "3" ends at '\n', so the cursor
    // stops at "3" with one value added.
    cursor->position += resume - origin;
    occurrence->AddPlainValues(counted, cursor->position);
}

}  // namespace

// One pass over the text of this level: nested blocks are stepped over by
// their known ends (the walk of the enclosing level found them), and the
// values of each field are counted and located, not copied.
bool KDuzFieldList::ParseAscii()
{
    Clear();
    if (stream_ == nullptr || !stream_->IsOpen())
        return true;
    if (text_ == nullptr)
        text_ = std::make_shared<KDuzAsciiText>(stream_, start_);
    int64_t end = 0;
    bool fileEnd = false;
    // A nested block, or one found by AsciiFindFirstBlock, must close with '}'; the top level is
    // walked to the level's end or the file's end.
    if (mustClose_) {
        // A block whose text ends before its '}' is damaged.
        end = text_->BlockClose(start_);
        if (end < 0)
            return false;
    } else {
        const KDuzAsciiText::Stop stop = text_->WalkLevel(start_, false, true, &end);
        if (stop == KDuzAsciiText::Stop::kDamaged)
            return false;
        fileEnd = stop == KDuzAsciiText::Stop::kEnd;
    }
    KDuzAsciiCursor cursor;
    cursor.position = start_;
    cursor.end = end;
    KDuzAsciiToken token;
    KDuzFieldInstance* occurrence = nullptr;
    bool extend = false;  // the next value continues the current occurrence's last span
    char last = 0;        // delimiter of the last token
    while (cursor.Next(*text_, &token)) {
        last = token.delimiter;
        if (token.delimiter == ':') {
            // A name token starts a new occurrence of its field.
            occurrence = AddFieldInstance(token.text, token.length);
            extend = false;
        } else if (token.delimiter == '@') {
            // Nested blocks lie after the block that holds them.
            if (occurrence != nullptr)
                occurrence->blockPosition = token.block > start_ ? token.block : 0;
            extend = false;
        } else if (token.length != 0 || token.quoted) {
            if (occurrence == nullptr)
                occurrence = AddFieldInstance("", 0);
            occurrence->AddAsciiValue(token.begin, cursor.position, token.quoteOpenBefore, extend);
            // Consecutive values share one span; a name or a block token ends the span.
            extend = true;
            if (token.delimiter == ',')
                CountPlainValues(*text_, &cursor, occurrence);
        }
    }
    if (cursor.damaged)
        return false;
    // The top level ends with the file. A text that stops inside a quoted
    // text, after a separator, or within its last line's field is cut short.
    if (fileEnd && last != 0 && last != '@' && (cursor.textCut || last == ',' || !cursor.lineEndSeen))
        return false;
    return true;
}

bool KDuzFieldList::AsciiFindFirstBlock(const char* name)
{
    if (stream_ == nullptr || !stream_->IsOpen() || name == nullptr)
        return false;
    if (text_ == nullptr)
        text_ = std::make_shared<KDuzAsciiText>(stream_, start_);
    int64_t brace = 0;
    // The level's text up to its first '{' must be found.
    if (text_->WalkLevel(start_, true, false, &brace) != KDuzAsciiText::Stop::kOpen)
        return false;
    KDuzAsciiCursor cursor;
    cursor.position = start_;
    cursor.end = brace;
    KDuzAsciiToken token;
    bool haveName = false;
    bool matches = false;
    while (cursor.Next(*text_, &token)) {
        if (token.delimiter != ':')
            continue;
        // More than one name before the brace means the block is not the first thing at this
        // level.
        if (haveName)
            return false;
        haveName = true;
        matches = token.length == std::strlen(name) && std::memcmp(token.text, name, token.length) == 0;
    }
    if (!matches)
        return false;
    // Parsing then begins inside the brace and requires the matching '}'.
    start_ = brace + 1;
    mustClose_ = true;
    return true;
}

}  // namespace duzsdk
