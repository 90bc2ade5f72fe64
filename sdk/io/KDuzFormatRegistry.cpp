/*
 * Keeps one table of reader and writer formats for the whole process. The first Acquire builds it
 * and the Release that brings the user count to zero deletes it, both under one mutex. A group is
 * registered through an `info` callback that answers requests by code. RegisterGroup walks the
 * group's extension list and appends one entry per extension, each carrying the group's factory
 * and the group's first table index. CreateReader and CreateWriter find an entry by table index,
 * call its factory with the number within the group, and turn out-of-memory into null.
 */
#include "sdk/io/KDuzFormatRegistry.h"

#include <new>

#include "sdk/object/KDuzFormatRegistryUse.h"

#include <atomic>
#include <mutex>

namespace duzsdk {

namespace {

// Managers in several threads acquire and release the registry at once;
// the readers and writers of their reads and writes find it meanwhile.
std::mutex gUseLock;
// Stored with release only after the built-in formats are in, so a thread that loads it with
// acquire in Get sees a filled table; the last Release clears it by exchange.
std::atomic<KDuzFormatRegistry*> gRegistry{nullptr};
// Changed only under gUseLock; it is atomic so GetUserCount can read it without the lock.
std::atomic<int> gUserCount{0};

// The texts a group gives for one request; null when it gives none.
const char* const* TextList(KDuzFormatInfo info, int request, int formatNumber) {
    // The callback's untyped answer is taken as a null-terminated array of texts; formatNumber is
    // 0 for the group-wide lists.
    return static_cast<const char* const*>(info(request, formatNumber));
}

// Walks a group the same way for readers and writers; `add` appends one entry.
template <typename AddEntry>
bool RegisterGroup(KDuzFormatInfo info, int baseIndex, int* firstIndex, int* count,
                   AddEntry add) {
    // Out values are reset first, so a group that fails reports -1 and 0 instead of leaving the
    // caller's old values.
    if (firstIndex != nullptr) *firstIndex = -1;
    if (count != nullptr) *count = 0;
    if (info == nullptr) return false;
    const char* const* extensions = TextList(info, eDuzFormatInfoExtensions, 0);
    const char* const* descriptions = TextList(info, eDuzFormatInfoDescriptions, 0);
    // A group with no extension list, or an empty one, adds nothing and returns false.
    if (extensions == nullptr || extensions[0] == nullptr) return false;
    int added = 0;
    for (int n = 0; extensions[n] != nullptr; ++n) {
        // The flag is asked for each format; a null answer stores flag 0.
        const auto* flag = static_cast<const unsigned char*>(info(eDuzFormatInfoFlag, n));
        // A group without descriptions still registers; dialogs show "".
        const char* description =
            descriptions != nullptr && descriptions[n] != nullptr ? descriptions[n] : "";
        add(n, extensions[n], description, flag != nullptr ? *flag : 0);
        ++added;
    }
    // baseIndex is the table size before this group, so the group holds baseIndex to
    // baseIndex+added-1; for example 5 existing readers and 3 extensions give indices 5, 6 and 7.
    if (firstIndex != nullptr) *firstIndex = baseIndex;
    if (count != nullptr) *count = added;
    return true;
}

}  // namespace

KDuzFormatRegistry::KDuzFormatRegistry() {
    // Room for 16 entries of each kind up front; more entries still grow the vectors.
    mReaders.reserve(16);
    mWriters.reserve(16);
}

KDuzFormatRegistry* KDuzFormatRegistry::Acquire() {
    const std::lock_guard<std::mutex> guard(gUseLock);
    KDuzFormatRegistry* registry = gRegistry.load(std::memory_order_relaxed);
    // Only the first acquirer builds the table, and it does so under the lock.
    if (registry == nullptr) {
        // Published whole: memory running out while the formats are listed
        // leaves no registry.
        registry = new KDuzFormatRegistry;
        try {
            // May throw; the half-filled table is then deleted and never published.
            KDuzRegisterBuiltinFormats(*registry);
        } catch (...) {
            delete registry;
            throw;
        }
        gRegistry.store(registry, std::memory_order_release);
    }
    // Counted only once the table exists, so a throw above leaves the count unchanged.
    gUserCount.fetch_add(1, std::memory_order_relaxed);
    return registry;
}

void KDuzFormatRegistry::Release() {
    const std::lock_guard<std::mutex> guard(gUseLock);
    // A release without a matching acquire must not drive the count below
    // zero, or the next manager would share a registry nobody counts.
    if (gUserCount.load(std::memory_order_relaxed) <= 0) return;
    // The last user deletes the table and clears the pointer in one step; Get returns null until
    // the next Acquire builds a new table.
    if (gUserCount.fetch_sub(1, std::memory_order_relaxed) == 1) delete gRegistry.exchange(nullptr);
}

KDuzFormatRegistry* KDuzFormatRegistry::Get() { return gRegistry.load(std::memory_order_acquire); }

int KDuzFormatRegistry::GetUserCount() { return gUserCount.load(std::memory_order_relaxed); }

bool KDuzFormatRegistry::RegisterReaders(KDuzReaderFactory factory, KDuzFormatInfo info,
                                         int* firstIndex, int* count) {
    // Read before any push, so every entry of the group stores the same base.
    int base = GetReaderCount();
    return RegisterGroup(info, base, firstIndex, count,
                         [&](int, const char* extension, const char* description,
                             unsigned char flag) {
                             mReaders.push_back({extension, description, factory, base, flag});
                         });
}

bool KDuzFormatRegistry::RegisterWriters(KDuzWriterFactory factory, KDuzFormatInfo info,
                                         int* firstIndex, int* count) {
    int base = GetWriterCount();
    return RegisterGroup(info, base, firstIndex, count,
                         [&](int n, const char* extension, const char* description,
                             unsigned char flag) {
                             // Versions are asked for each format and stored as given; null means
                             // the format has none.
                             const char* const* versions = TextList(info, eDuzFormatInfoVersions, n);
                             mWriters.push_back(
                                 {extension, description, versions, factory, base, flag});
                         });
}

const KDuzFormatRegistry::ReaderEntry* KDuzFormatRegistry::GetReaderEntry(int index) const {
    // A negative or past-the-end index gives null; a later registration can grow the vector and
    // move the entry the pointer refers to.
    return index >= 0 && index < GetReaderCount() ? &mReaders[index] : nullptr;
}

const KDuzFormatRegistry::WriterEntry* KDuzFormatRegistry::GetWriterEntry(int index) const {
    return index >= 0 && index < GetWriterCount() ? &mWriters[index] : nullptr;
}

KDuzReader* KDuzFormatRegistry::CreateReader(KDuzSdkManager* manager, KDuzImporter* importer,
                                             int index) const {
    const ReaderEntry* entry = GetReaderEntry(index);
    if (entry == nullptr || entry->factory == nullptr) return nullptr;
    // Memory running out gives no reader, as an unknown index does.
    try {
        // The factory gets the number within its group: an entry with base 5 at index 7 is format
        // 2. Only bad_alloc is caught; other exceptions pass to the caller.
        return entry->factory(manager, importer, index - entry->baseIndex);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

KDuzWriter* KDuzFormatRegistry::CreateWriter(KDuzSdkManager* manager, KDuzExporter* exporter,
                                             int index) const {
    const WriterEntry* entry = GetWriterEntry(index);
    if (entry == nullptr || entry->factory == nullptr) return nullptr;
    try {
        return entry->factory(manager, exporter, index - entry->baseIndex);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

unsigned char KDuzFormatRegistry::GetReaderFlag(int index) const {
    const ReaderEntry* entry = GetReaderEntry(index);
    // An unknown index gives 0, the same as a format that reported no flag.
    return entry != nullptr ? entry->flag : 0;
}

unsigned char KDuzFormatRegistry::GetWriterFlag(int index) const {
    const WriterEntry* entry = GetWriterEntry(index);
    return entry != nullptr ? entry->flag : 0;
}

// The returned registry is dropped; callers reach it through Get.
void KDuzFormatRegistryAcquire() { KDuzFormatRegistry::Acquire(); }

void KDuzFormatRegistryRelease() { KDuzFormatRegistry::Release(); }

}  // namespace duzsdk
