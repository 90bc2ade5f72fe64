#include "sdk/geometry/KDuzLayerObjectHolders.h"

#include "platform/ThreadMemory.h"
#include "sdk/geometry/KDuzLayerElement.h"

#include <algorithm>
#include <memory>
#include <new>

namespace duzsdk {

namespace {

// Arrays recorded again as they change add entries beside their old ones:
// past twice the entries of the last build (and this many), the index is
// made anew, which costs no more than the recording that grew it.
constexpr std::size_t kRebuildSlack = 1024;

// The positions of an object's entries at most, kept without the heap.
constexpr int kPositionsInPlace = 32;

}  // namespace

void KDuzLayerObjectArrayBase::NoteChanged() noexcept {
    mChanged = true;
    mHolders->Changed(*this);
}

KDuzLayerObjectHolders* KDuzLayerObjectHolders::Of(KDuzSdkManager* manager, bool make) {
    if (manager == nullptr) return nullptr;
    if (KDuzLayerElementWatcher* watcher = manager->GetLayerElementWatcher())
        return dynamic_cast<KDuzLayerObjectHolders*>(watcher);
    if (!make) return nullptr;
    try {
        auto holders = std::make_unique<KDuzLayerObjectHolders>(*manager);
        KDuzLayerObjectHolders* made = holders.get();
        manager->SetLayerElementWatcher(std::move(holders));
        return made;
    } catch (const std::bad_alloc&) {
        // The element asked for is not made: a read must learn that memory
        // ran out, not take the missing element for one the file lacks.
        duzplatform::ThreadMemoryFailed();
        return nullptr;
    }
}

template <typename Visit>
void KDuzLayerObjectHolders::VisitArrays(Visit visit) const {
    mManager.VisitLayerElements(eDuzLayerElementListMaterial, &KDuzDestroyLayerElementMaterial, [&](void* element) {
        visit(static_cast<KDuzLayerElementMaterial*>(element)->GetDirectArray());
    });
    mManager.VisitLayerElements(eDuzLayerElementListTexture, &KDuzDestroyLayerElementTexture, [&](void* element) {
        visit(static_cast<KDuzLayerElementTexture*>(element)->GetDirectArray());
    });
}

void KDuzLayerObjectHolders::Reset() noexcept {
    // Swapped out rather than cleared: the memory goes back too.
    decltype(mHolders)().swap(mHolders);
    decltype(mChanged)().swap(mChanged);
    mBuiltEntries = 0;
    mBuilt = false;
}

void KDuzLayerObjectHolders::DropIndex() noexcept { Reset(); }

void KDuzLayerObjectHolders::Changed(KDuzLayerObjectArrayBase& array) noexcept {
    // Before the first destroy nothing is kept: the build reads every array.
    if (!mBuilt) return;
    try {
        mChanged.push_back(&array);
    } catch (const std::bad_alloc&) {
        Reset();
    }
}

void KDuzLayerObjectHolders::Record(KDuzLayerObjectArrayBase& array) {
    const auto* entries = static_cast<void* const*>(array.mArray.Data());
    for (int i = 0; i < array.mArray.Count(); ++i)
        if (entries[i] != nullptr) mHolders.emplace(entries[i], &array);
}

void KDuzLayerObjectHolders::Build() {
    Reset();
    VisitArrays([&](KDuzLayerObjectArrayBase& array) {
        array.mChanged = false;
        Record(array);
    });
    mBuiltEntries = mHolders.size();
    mBuilt = true;
}

void KDuzLayerObjectHolders::Forget(const void* object) noexcept {
    if (object == nullptr || mManager.IsDestroyingAllObjects()) return;
    try {
        if (!mBuilt || mHolders.size() > 2 * mBuiltEntries + kRebuildSlack) {
            Build();
        } else {
            while (!mChanged.empty()) {
                KDuzLayerObjectArrayBase* array = mChanged.back();
                Record(*array);
                array->mChanged = false;
                mChanged.pop_back();
            }
        }
        const auto [first, last] = mHolders.equal_range(object);
        std::vector<KDuzLayerObjectArrayBase*> arrays;
        for (auto it = first; it != last; ++it) arrays.push_back(it->second);
        mHolders.erase(first, last);
        // An array recorded again after a change is listed twice.
        std::sort(arrays.begin(), arrays.end());
        arrays.erase(std::unique(arrays.begin(), arrays.end()), arrays.end());
        for (KDuzLayerObjectArrayBase* array : arrays) Drop(*array, object);
    } catch (const std::bad_alloc&) {
        // No room for the index: every array is looked at, which needs none.
        Reset();
        VisitArrays([&](KDuzLayerObjectArrayBase& array) { Drop(array, object); });
    }
}

void KDuzLayerObjectHolders::Drop(KDuzLayerObjectArrayBase& array, const void* object) noexcept {
    // Changed without telling the index: what is left is recorded already.
    KDynamicArray& direct = array.mArray;
    auto* entries = static_cast<void**>(direct.Data());
    const int count = direct.Count();
    int positions[kPositionsInPlace];
    int found = 0;
    for (int i = 0; i < count; ++i)
        if (entries[i] == object && found++ < kPositionsInPlace) positions[found - 1] = i;
    if (found == 0) return;
    KDuzLayerElement* element = array.GetOwner();
    // Entries that stand for their positions (direct reference, or indices
    // into the node's connections) keep their places, empty; so does an
    // array of more entries of the object than are kept in place, which is
    // no sound element anyway.
    if (element == nullptr || element->GetReferenceMode() != KDuzLayerElement::eIndexToDirect ||
        found > kPositionsInPlace) {
        for (int i = positions[0]; i < count; ++i)
            if (entries[i] == object) entries[i] = nullptr;
        return;
    }
    // The entries close up, and each index follows its entry: down by the
    // object's entries before it, -1 where it named the object.
    KTypedArray<int>& indices = element->GetIndexArray();
    const int* begin = positions;
    const int* end = positions + found;
    for (int& index : indices) {
        if (index < 0 || index >= count) continue;
        const int* at = std::lower_bound(begin, end, index);
        index = at != end && *at == index ? -1 : index - static_cast<int>(at - begin);
    }
    int kept = positions[0];
    for (int i = positions[0]; i < count; ++i)
        if (entries[i] != object) entries[kept++] = entries[i];
    direct.SetCount(kept);
    // An element left without entries names nothing, as a new one does: the
    // next object added to it is the whole geometry's again (AddMaterial),
    // as when a user replaces the only material.
    if (kept == 0) {
        indices.Empty();
        element->SetMappingMode(KDuzLayerElement::eNone);
    }
}

}  // namespace duzsdk
