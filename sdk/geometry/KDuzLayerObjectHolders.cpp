#include "sdk/geometry/KDuzLayerObjectHolders.h"

#include "platform/ThreadMemory.h"
#include "sdk/geometry/KDuzLayerElement.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

namespace duzsdk {

namespace {

// Arrays recorded again as they change add entries beside their old ones:
// past twice the entries of the last build (and this many), the index is
// made anew, which costs no more than the recording that grew it.
constexpr std::size_t kRebuildSlack = 1024;

static_assert(sizeof(std::uintptr_t) == 8, "a gone entry's mark holds its position and place");

// An entry of a destroyed object is marked odd, where an entry holds an
// object's address (even) or null. A mark holds the entry's position above
// its place (plus one, 0 for none), so that marks sort as their positions.
void* GoneMark(int position, int place) {
    return reinterpret_cast<void*>((static_cast<std::uintptr_t>(position) << 32) |
                                   (static_cast<std::uintptr_t>(place + 1) << 1) | 1u);
}
bool IsGone(const void* entry) { return (reinterpret_cast<std::uintptr_t>(entry) & 1u) != 0; }
int MarkPosition(const void* mark) { return static_cast<int>(reinterpret_cast<std::uintptr_t>(mark) >> 32); }
int MarkPlace(const void* mark) {
    return static_cast<int>((reinterpret_cast<std::uintptr_t>(mark) & 0xffffffffu) >> 1) - 1;
}
bool MarkBefore(const void* a, const void* b) { return MarkPosition(a) < MarkPosition(b); }

}  // namespace

void KDuzLayerObjectArrayBase::NoteChanged() noexcept { mHolders->Changed(*this); }

void KDuzLayerObjectArrayBase::NoteGone(int position) noexcept {
    ++mGone;
    int* tree = mHolders != nullptr ? mHolders->KeptTree(*this, false) : nullptr;
    if (tree == nullptr) return;
    const int size = mArray.Count();
    for (int at = position + 1; at <= size; at += at & -at) --tree[at];
}

int KDuzLayerObjectArrayBase::PositionPastGone(int index) const noexcept {
    const int* tree = mHolders != nullptr ? mHolders->KeptTree(*this, true) : nullptr;
    if (tree == nullptr) {
        // Unwatched, or no memory for the tree: the array closes up, which
        // needs none.
        Settle();
        return index;
    }
    // Down the tree: the last position whose kept entries before it number
    // no more than the index.
    const int size = mArray.Count();
    int step = 1;
    while (step * 2 <= size) step *= 2;
    int position = 0;
    int remaining = index + 1;
    for (; step > 0; step /= 2) {
        if (position + step <= size && tree[position + step] < remaining) {
            position += step;
            remaining -= tree[position];
        }
    }
    return position;
}

void KDuzLayerObjectArrayBase::SettleGone() noexcept {
    mGone = 0;
    if (mHolders != nullptr) mHolders->DropKeptTree(*this);
    auto* entries = static_cast<void**>(mArray.Data());
    const int count = mArray.Count();
    int* places = mPlaces != nullptr && mPlaces->size() == static_cast<size_t>(count) ? mPlaces->data() : nullptr;
    // The entries kept close up in their order, their places with them; the
    // marks of the gone ones, each holding where it stood and its place,
    // gather after them, then sorted by position, all in place.
    for (int i = 0; i < count; ++i)
        if (IsGone(entries[i])) entries[i] = GoneMark(i, places != nullptr ? places[i] : -1);
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        if (IsGone(entries[i])) continue;
        if (places != nullptr) places[kept] = places[i];
        std::swap(entries[kept++], entries[i]);
    }
    void** gone = entries + kept;
    void** goneEnd = entries + count;
    std::sort(gone, goneEnd, MarkBefore);
    mArray.SetCount(kept);
    if (mPlaces != nullptr) mPlaces->resize(static_cast<size_t>(kept));
    // Each index follows its entry: down by the gone entries before it; one
    // that named a gone entry keeps its place where the entry had one (a
    // node's own object there still shows), else becomes -1. An element
    // left naming nothing, as a new one, maps nothing: the next object added
    // to it is the whole geometry's again (AddMaterial), as when a user
    // replaces the only material.
    KDuzLayerElement& element = *mOwner;
    bool placesKept = false;
    for (int& index : element.mIndexArray) {
        if (index < 0 || index >= count) {
            placesKept = placesKept || index <= -2;
            continue;
        }
        void** at = std::lower_bound(gone, goneEnd, GoneMark(index, -1), MarkBefore);
        if (at == goneEnd || MarkPosition(*at) != index) {
            index -= static_cast<int>(at - gone);
        } else {
            const int place = MarkPlace(*at);
            index = place >= 0 ? KDuzPlaceIndex(place) : -1;
            placesKept = placesKept || place >= 0;
        }
    }
    if (kept == 0 && !placesKept) {
        element.mIndexArray.Empty();
        element.mMappingMode = KDuzLayerElement::eNone;
    }
    // The entries moved: the holders look at them again.
    Touch();
}

bool KDuzLayerObjectArrayBase::KeepPlaces() noexcept {
    Settle();
    if (mPlaces != nullptr) return true;
    try {
        mPlaces = std::make_unique<std::vector<int>>(static_cast<size_t>(mArray.Count()), -1);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

int KDuzLayerObjectArrayBase::PlacesEnd() const {
    Settle();
    int end = 0;
    if (mPlaces != nullptr)
        for (int place : *mPlaces) end = std::max(end, place + 1);
    if (mOwner != nullptr)
        for (int index : mOwner->mIndexArray) end = std::max(end, KDuzPlaceOfIndex(index) + 1);
    return end;
}

bool KDuzLayerObjectArrayBase::PlacesInserted(int index) noexcept {
    if (mPlaces == nullptr) return true;
    try {
        mPlaces->insert(mPlaces->begin() + std::clamp<std::ptrdiff_t>(index, 0, static_cast<std::ptrdiff_t>(mPlaces->size())), -1);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void KDuzLayerObjectArrayBase::PlacesResized() noexcept {
    if (mPlaces == nullptr) return;
    try {
        mPlaces->resize(static_cast<size_t>(mArray.Count()), -1);
    } catch (const std::bad_alloc&) {
        mPlaces.reset();
    }
}

void KDuzLayerObjectArrayBase::PlacesAssigned(const KDuzLayerObjectArrayBase& other) noexcept {
    if (other.mPlaces == nullptr) {
        mPlaces.reset();
        return;
    }
    try {
        mPlaces = std::make_unique<std::vector<int>>(*other.mPlaces);
        PlacesResized();
    } catch (const std::bad_alloc&) {
        mPlaces.reset();
    }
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
    decltype(mKeptTrees)().swap(mKeptTrees);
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

void KDuzLayerObjectHolders::Record(KDuzLayerObjectArrayBase& array, int from) {
    const auto* entries = static_cast<void* const*>(array.mArray.Data());
    for (int i = from; i < array.mArray.Count(); ++i)
        if (entries[i] != nullptr && !IsGone(entries[i])) mHolders.emplace(entries[i], Entry{&array, i});
}

void KDuzLayerObjectHolders::Build() {
    Reset();
    VisitArrays([&](KDuzLayerObjectArrayBase& array) {
        array.mRecordFrom = -1;
        Record(array);
    });
    mBuiltEntries = mHolders.size();
    mBuilt = true;
}

bool KDuzLayerObjectHolders::BringUpToDate() noexcept {
    try {
        if (!mBuilt || mHolders.size() > 2 * mBuiltEntries + kRebuildSlack) {
            Build();
        } else {
            while (!mChanged.empty()) {
                KDuzLayerObjectArrayBase* array = mChanged.back();
                // Entries added after the last are all a long array's change
                // as a user builds it: only they are recorded.
                Record(*array, array->mRecordFrom);
                array->mRecordFrom = -1;
                mChanged.pop_back();
            }
        }
        return true;
    } catch (const std::bad_alloc&) {
        Reset();
        return false;
    }
}

bool KDuzLayerObjectHolders::Holds(const KDuzLayerObjectArrayBase& array, const void* object) noexcept {
    const auto* entries = static_cast<void* const*>(array.mArray.Data());
    for (int i = 0; i < array.mArray.Count(); ++i)
        if (entries[i] == object) return true;
    return false;
}

bool KDuzLayerObjectHolders::HeldByAny(const void* object, const KDuzLayerObjectArrayBase* const* arrays,
                                       int count) noexcept {
    const auto holds = [object](const KDuzLayerObjectArrayBase& array, int position) {
        return position < array.mArray.Count() && static_cast<void* const*>(array.mArray.Data())[position] == object;
    };
    if (object == nullptr) return false;
    for (int a = 0; a < count; ++a)
        if (arrays[a]->mHolders != this && Holds(*arrays[a], object)) return true;
    if (!BringUpToDate()) {
        // No room for the index: the arrays' entries are looked at.
        for (int a = 0; a < count; ++a)
            if (Holds(*arrays[a], object)) return true;
        return false;
    }
    // An entry recorded before its array changed is checked where it was.
    const auto [first, last] = mHolders.equal_range(object);
    for (auto it = first; it != last; ++it)
        for (int a = 0; a < count; ++a)
            if (it->second.array == arrays[a] && holds(*arrays[a], it->second.position)) return true;
    return false;
}

bool KDuzLayerObjectHolders::HeldOutside(const void* object,
                                         const std::vector<const KDuzLayerObjectArrayBase*>& arrays) noexcept {
    if (object == nullptr) return false;
    if (!BringUpToDate()) return true;
    const auto [first, last] = mHolders.equal_range(object);
    for (auto it = first; it != last; ++it) {
        const KDuzLayerObjectArrayBase& array = *it->second.array;
        const bool holds = it->second.position < array.mArray.Count() &&
                           static_cast<void* const*>(array.mArray.Data())[it->second.position] == object;
        if (holds && std::find(arrays.begin(), arrays.end(), &array) == arrays.end()) return true;
    }
    return false;
}

void KDuzLayerObjectHolders::Forget(const void* object) noexcept {
    if (object == nullptr || mManager.IsDestroyingAllObjects()) return;
    if (!BringUpToDate()) {
        // No room for the index: every entry is looked at, which needs none.
        VisitArrays([&](KDuzLayerObjectArrayBase& array) {
            for (int i = 0; i < array.mArray.Count(); ++i) Drop(array, i, object);
        });
        return;
    }
    const auto [first, last] = mHolders.equal_range(object);
    for (auto it = first; it != last; ++it) Drop(*it->second.array, it->second.position, object);
    mHolders.erase(first, last);
}

int* KDuzLayerObjectHolders::KeptTree(const KDuzLayerObjectArrayBase& array, bool make) noexcept {
    const auto found = mKeptTrees.find(&array);
    if (found != mKeptTrees.end()) return found->second.data();
    if (!make) return nullptr;
    // Made once the marks are there; the marks made later count themselves
    // out (NoteGone).
    try {
        const int size = array.mArray.Count();
        std::vector<int>& tree = mKeptTrees[&array];
        tree.assign(static_cast<size_t>(size) + 1, 0);
        const auto* entries = static_cast<void* const*>(array.mArray.Data());
        for (int at = 1; at <= size; ++at) tree[static_cast<size_t>(at)] = IsGone(entries[at - 1]) ? 0 : 1;
        for (int at = 1; at <= size; ++at) {
            const int up = at + (at & -at);
            if (up <= size) tree[static_cast<size_t>(up)] += tree[static_cast<size_t>(at)];
        }
        return tree.data();
    } catch (const std::bad_alloc&) {
        mKeptTrees.erase(&array);
        return nullptr;
    }
}

void KDuzLayerObjectHolders::DropKeptTree(const KDuzLayerObjectArrayBase& array) noexcept { mKeptTrees.erase(&array); }

void KDuzLayerObjectHolders::DropEntry(KDuzLayerObjectArrayBase& array, int position) noexcept {
    if (position < 0 || position >= array.mArray.Count()) return;
    const void* entry = static_cast<void* const*>(array.mArray.Data())[position];
    if (entry != nullptr && !IsGone(entry)) Drop(array, position, entry);
}

void KDuzLayerObjectHolders::Drop(KDuzLayerObjectArrayBase& array, int position, const void* object) noexcept {
    // Changed without telling the index: what is left is recorded already.
    KDynamicArray& direct = array.mArray;
    if (position >= direct.Count()) return;
    void*& entry = static_cast<void**>(direct.Data())[position];
    if (entry != object) return;
    // Entries that stand for their positions (direct reference, or indices
    // into the node's connections) keep their places, empty.
    KDuzLayerElement* element = array.GetOwner();
    if (element == nullptr || element->GetReferenceMode() != KDuzLayerElement::eIndexToDirect) {
        entry = nullptr;
        return;
    }
    // Read as it stands: the array is not settled here (other entries may
    // be marked already), so positions are those of its last settling.
    const std::vector<int>* places = array.mPlaces.get();
    entry = GoneMark(position, places != nullptr && static_cast<size_t>(position) < places->size()
                                   ? (*places)[static_cast<size_t>(position)]
                                   : -1);
    array.NoteGone(position);
}

}  // namespace duzsdk
