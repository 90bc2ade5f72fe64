#include "sdk/object/KPlugConnectionList.h"

#include "platform/ThreadMemory.h"
#include "sdk/object/KPlug.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace duzsdk {

namespace {

// Lists this short erase by moving the rest: cheaper than keeping gaps.
constexpr std::size_t kShortList = 16;
// Below this many dead slots the list is not worth compacting.
constexpr std::size_t kMinDeadToCompact = 16;
// An entry this close to the back leaves by moving the ones behind it.
constexpr std::size_t kNearBack = 16;
// An entry this close to the front leaves by moving the ones before it back
// by one: a scene registers after the objects its constructor makes, and
// leaving the registry first it made the whole list keep live bits.
constexpr std::size_t kNearFront = 64;
// Slots a rebuild of the live bits may walk per erase since the last one.
constexpr std::size_t kRebuildShare = 8;
constexpr std::size_t kWordBits = 64;
// A list longer than this keeps a tally per plug; one that shrinks back to
// half of it walks again. The gap between the two keeps a list that grows
// and shrinks by one around the bound from building the tally each time.
constexpr std::size_t kTallyAbove = 16;
constexpr std::size_t kTallyUntil = kTallyAbove / 2;
// A list longer than this walks for the first plugs asked about away from
// its back, and makes its tally only once those walks have covered it: a
// lone lookup (the read options let go after a read filled the registry)
// then costs one walk instead of a table of 16 bytes an entry kept for good,
// and a run of them still costs linear time in all.
constexpr std::size_t kWalkBeforeTallyAbove = 1024;

// Position of the n-th (from 0) set bit of a word that has more than n.
unsigned SelectBit(std::uint64_t word, unsigned n) {
    unsigned base = 0;
    for (unsigned width = 32; width >= 8; width /= 2) {
        const std::uint64_t low = word & ((std::uint64_t{1} << width) - 1);
        const auto lowCount = static_cast<unsigned>(std::popcount(low));
        if (n >= lowCount) {
            n -= lowCount;
            word >>= width;
            base += width;
        } else {
            word = low;
        }
    }
    for (; n > 0; --n) word &= word - 1;
    return base + static_cast<unsigned>(std::countr_zero(word));
}

// One freed block of each size from 2^10 to 2^13 entries (12 to 96 KiB)
// is kept for the next list that grows that long: a list that grows long and
// goes, over and over, then reuses pages already touched instead of taking
// fresh ones from the system, whose first touch costs more than the filling.
// Smaller blocks come and go through the allocator's own free lists; larger
// ones grow in place (ResizeBlock). The store is never destroyed, so a plug
// torn down at exit may still give its block back.
constexpr int kFirstSpareBlock = 10;
constexpr int kSpareBlockClasses = 14;

struct SpareBlocks {
    std::mutex lock;
    void* blocks[kSpareBlockClasses] = {};
};

std::atomic<SpareBlocks*> gBlockStoreMade{nullptr};

SpareBlocks& BlockStore() {
    static SpareBlocks* const store = [] {
        auto* made = new SpareBlocks;
        gBlockStoreMade.store(made, std::memory_order_release);
        return made;
    }();
    return *store;
}

std::size_t BlockBytes(std::size_t capacity) { return capacity * (sizeof(KPlug*) + sizeof(int)); }

// Capacities are powers of two. Blocks come from malloc, so that a long
// list can grow its block in place (ResizeBlock). A spare block is charged
// to the thread's account as a new one would be, and goes back to the store
// when the account has no room for it.
void* TakeBlock(std::size_t capacity) {
    const int sizeClass = std::countr_zero(capacity);
    if (sizeClass >= kFirstSpareBlock && sizeClass < kSpareBlockClasses) {
        SpareBlocks& store = BlockStore();
        std::lock_guard<std::mutex> hold(store.lock);
        if (void* block = store.blocks[sizeClass]) {
            if (!duzplatform::ThreadMemoryReused(block)) throw std::bad_alloc();
            store.blocks[sizeClass] = nullptr;
            return block;
        }
    }
    void* block = duzplatform::CountedMalloc(BlockBytes(capacity));
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

// A block this large (192 KiB and up) is mapped by the C library on its
// own, and realloc moves it by remapping its pages: the entries are not
// copied and the pages they fill are not touched afresh, where a new block
// would touch every page again (on these machines the first touch of a
// page costs far more than filling it). A list that grows to a whole
// scene's objects then touches its final block once instead of twice.
constexpr std::size_t kFirstResizedCapacity = std::size_t{1} << kSpareBlockClasses;

void* ResizeBlock(void* block, std::size_t capacity) {
    void* resized = duzplatform::CountedRealloc(block, BlockBytes(capacity));
    if (resized == nullptr) throw std::bad_alloc();
    return resized;
}

void GiveBlock(void* block, std::size_t capacity) {
    const int sizeClass = std::countr_zero(capacity);
    if (sizeClass >= kFirstSpareBlock && sizeClass < kSpareBlockClasses) {
        SpareBlocks& store = BlockStore();
        std::lock_guard<std::mutex> hold(store.lock);
        if (store.blocks[sizeClass] == nullptr) {
            duzplatform::ThreadMemoryStored(block);
            store.blocks[sizeClass] = block;
            return;
        }
    }
    duzplatform::CountedFree(block);
}

}  // namespace

class KPlugConnectionList::TallyMap {
public:
    TallyMap() = default;
    TallyMap(const TallyMap&) = delete;
    TallyMap& operator=(const TallyMap&) = delete;
    ~TallyMap() { Give(std::move(mEntries)); }
    // The spare tables, freed (outside the lock).
    static void ReleaseSpares() noexcept {
        // A store never made is not made now: that could need memory.
        Spares* store = gMade.load(std::memory_order_acquire);
        if (store == nullptr) return;
        std::vector<Entry> tables[kSpareClasses];
        {
            std::lock_guard<std::mutex> hold(store->lock);
            for (int i = 0; i < kSpareClasses; ++i) tables[i].swap(store->tables[i]);
        }
    }

    void reserve(std::size_t count) {
        std::size_t capacity = kMinCapacity;
        while (capacity * kLoadDen < count * kLoadNum * 2) capacity *= 2;
        if (capacity > mEntries.size()) Rehash(capacity);
    }
    // A null plug marks a free entry, and no list holds one.
    Tally* Find(const KPlug* plug) {
        if (mEntries.empty() || plug == nullptr) return nullptr;
        for (std::size_t at = Home(plug);; at = Next(at)) {
            Entry& entry = mEntries[at];
            if (entry.plug == plug) return &entry.tally;
            if (entry.plug == nullptr) return nullptr;
        }
    }
    const Tally* Find(const KPlug* plug) const { return const_cast<TallyMap*>(this)->Find(plug); }
    // The plug's tally, made as {0, 0} when absent.
    Tally& Upsert(const KPlug* plug) {
        if ((mSize + 1) * kLoadDen > mEntries.size() * kLoadNum)
            Rehash(mEntries.empty() ? kMinCapacity : mEntries.size() * 2);
        std::size_t at = Home(plug);
        for (; mEntries[at].plug != nullptr; at = Next(at)) {
            if (mEntries[at].plug == plug) return mEntries[at].tally;
        }
        ++mSize;
        mEntries[at] = {plug, Tally{0, 0}};
        return mEntries[at].tally;
    }
    // Linear probing with backward shifts: no tombstones to sweep later.
    void Erase(const KPlug* plug) {
        if (mEntries.empty() || plug == nullptr) return;
        std::size_t hole = Home(plug);
        while (mEntries[hole].plug != plug) {
            if (mEntries[hole].plug == nullptr) return;
            hole = Next(hole);
        }
        --mSize;
        for (std::size_t at = Next(hole);; at = Next(at)) {
            const KPlug* moving = mEntries[at].plug;
            if (moving == nullptr) break;
            // An entry may fill the hole only if its home is not cyclically
            // in (hole, at].
            const std::size_t home = Home(moving);
            const bool stays = hole <= at ? (hole < home && home <= at) : (hole < home || home <= at);
            if (stays) continue;
            mEntries[hole] = mEntries[at];
            hole = at;
        }
        mEntries[hole] = {nullptr, Tally{0, 0}};
    }

private:
    struct Entry {
        const KPlug* plug;
        Tally tally;
    };
    static constexpr std::size_t kMinCapacity = 32;
    // Grown past three quarters full.
    static constexpr std::size_t kLoadNum = 3;
    static constexpr std::size_t kLoadDen = 4;

    std::size_t Home(const KPlug* plug) const {
        // A full mix: plugs made one after another sit at a fixed stride,
        // which a single multiply spreads into runs that linear probing
        // then walks.
        auto x = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(plug));
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdull;
        x ^= x >> 33;
        x *= 0xc4ceb9fe1a85ec53ull;
        x ^= x >> 33;
        return static_cast<std::size_t>(x >> mShift);
    }
    std::size_t Next(std::size_t at) const { return (at + 1) & (mEntries.size() - 1); }
    void Rehash(std::size_t capacity) {
        std::vector<Entry> old = Take(capacity);
        old.swap(mEntries);
        mShift = 64 - static_cast<unsigned>(std::countr_zero(capacity));
        for (const Entry& entry : old) {
            if (entry.plug == nullptr) continue;
            std::size_t at = Home(entry.plug);
            while (mEntries[at].plug != nullptr) at = Next(at);
            mEntries[at] = entry;
        }
        Give(std::move(old));
    }

    // One freed table of each size up to 2^16 entries (1 MiB) is kept for
    // the next list that needs one: a list that grows long and empties
    // again, over and over, reuses pages already touched instead of taking
    // fresh ones from the system, whose first touch costs far more than the
    // filling. The store is never destroyed, so a plug torn down at exit
    // may still give its table back.
    static constexpr int kSpareClasses = 17;
    struct Spares {
        std::mutex lock;
        std::vector<Entry> tables[kSpareClasses];
    };
    static inline std::atomic<Spares*> gMade{nullptr};
    static Spares& Store() {
        static Spares* const store = [] {
            auto* made = new Spares;
            gMade.store(made, std::memory_order_release);
            return made;
        }();
        return *store;
    }
    static std::vector<Entry> Take(std::size_t capacity) {
        const int sizeClass = std::countr_zero(capacity);
        if (sizeClass < kSpareClasses) {
            Spares& store = Store();
            std::vector<Entry> table;
            {
                std::lock_guard<std::mutex> hold(store.lock);
                table.swap(store.tables[sizeClass]);
            }
            if (table.size() == capacity) {
                // Charged as a new table would be.
                if (!duzplatform::ThreadMemoryReused(table.data())) {
                    Give(std::move(table), false);
                    throw std::bad_alloc();
                }
                std::fill(table.begin(), table.end(), Entry{nullptr, Tally{0, 0}});
                return table;
            }
        }
        return std::vector<Entry>(capacity, Entry{nullptr, Tally{0, 0}});
    }
    // `charged`: the table is in the thread's account, which it leaves as
    // it goes into the store; else it is in none, and freed outside it when
    // the store is full.
    static void Give(std::vector<Entry>&& table, bool charged = true) {
        const std::size_t capacity = table.size();
        if (capacity == 0 || std::countr_zero(capacity) >= kSpareClasses) return;
        {
            Spares& store = Store();
            std::lock_guard<std::mutex> hold(store.lock);
            std::vector<Entry>& spare = store.tables[std::countr_zero(capacity)];
            if (spare.empty()) {
                if (charged) duzplatform::ThreadMemoryStored(table.data());
                spare.swap(table);
                return;
            }
        }
        if (!charged) {
            const duzplatform::ThreadMemoryAside aside;
            std::vector<Entry>().swap(table);
        }
    }

    std::vector<Entry> mEntries;
    std::size_t mSize = 0;
    unsigned mShift = 64;
};

// Entries that leave are marked dead in place. While dead slots sit only
// before the first live entry (the usual case: objects let go in the order
// they were made) an index is an offset from them. Once one leaves from the
// middle, a bit per slot marks the live ones and a Fenwick tree counts them
// per 64-slot word, so an index and a slot convert in logarithmic time for
// about two bits per entry. The dead slots are dropped in one pass once they
// outnumber the live entries, or before an insert anywhere but the back, so
// the work stays linear overall.
struct KPlugConnectionList::Gaps {
    std::size_t head = 0;   // dead slots before the first live one
    std::size_t dead = 0;   // all dead slots, the head's included
    // Slots ever dropped from the front. Remembered slots count from the
    // first slot the list ever had, so dropping the front moves none of them.
    std::uint32_t dropped = 0;
    // Slots walked for stale remembered slots since they were last all
    // refreshed; past the list's length one pass refreshes them all.
    std::size_t missWork = 0;
    // Slots walked for plugs asked about while the list had no tally; past
    // the list's length the tally is made.
    std::size_t walkWork = 0;
    // Erases since the live bits were last built: they are dropped once no
    // slot is dead only when as many erases as a rebuild walks slots (over
    // kRebuildShare) paid for them, or an object destroyed before its
    // attribute (made after it) rebuilds them over the whole list each time.
    std::size_t erasesSinceTracked = 0;
    // Both empty unless dead slots sit past the head.
    std::vector<std::uint64_t> live;
    std::vector<std::uint32_t> tree;

    bool Tracking() const { return !live.empty(); }

    // Live entries in the first `words` words.
    std::size_t LiveBefore(std::size_t words) const {
        std::size_t sum = 0;
        for (std::size_t k = words; k > 0; k &= k - 1) sum += tree[k - 1];
        return sum;
    }
    void Add(std::size_t word, int delta) {
        for (std::size_t k = word + 1; k <= tree.size(); k += k & (~k + 1))
            tree[k - 1] = static_cast<std::uint32_t>(static_cast<int>(tree[k - 1]) + delta);
    }
    // A word past the end; a Fenwick node sums the words below it too.
    void PushWord(std::uint64_t bits) {
        const std::size_t k = tree.size() + 1;
        const std::size_t low = k & (~k + 1);
        live.push_back(bits);
        tree.push_back(static_cast<std::uint32_t>(static_cast<std::size_t>(std::popcount(bits)) +
                                                  LiveBefore(k - 1) - LiveBefore(k - low)));
    }
    void Drop() {
        live.clear();
        live.shrink_to_fit();
        tree.clear();
        tree.shrink_to_fit();
        head = 0;
        dead = 0;
    }
};

// Every plug holds two lists: no larger than the vector and two pointers
// they replaced.
static_assert(sizeof(KPlugConnectionList) <= 40);

KPlugConnectionList::~KPlugConnectionList() {
    clear();
    if (mOnHeap) GiveBlock(mHeap.plugs, mCapacity);
}

std::size_t KPlugConnectionList::Dead() const {
    const Gaps* g = GapsOrNull();
    return g != nullptr ? g->dead : 0;
}

std::size_t KPlugConnectionList::Head() const {
    const Gaps* g = GapsOrNull();
    return g != nullptr && !g->Tracking() ? g->head : 0;
}

// Only a list on the heap keeps gaps: one held inline is short, and a short
// list without dead slots erases by moving the rest.
KPlugConnectionList::Gaps& KPlugConnectionList::EnsureGaps() const {
    if (mHeap.gaps == nullptr) mHeap.gaps = new Gaps;
    return *mHeap.gaps;
}

void KPlugConnectionList::Grow() {
    const std::size_t capacity = mOnHeap ? mCapacity : kInline;
    // The first block leaves room to grow: a list that passes the inline
    // entries is often one that many objects join.
    const std::size_t larger = capacity < 8 ? 8 : capacity * 2;
    if (mOnHeap && larger >= kFirstResizedCapacity) {
        // The plugs stay where they are; the flags move up behind them.
        auto** plugs = static_cast<KPlug**>(ResizeBlock(mHeap.plugs, larger));
        std::memmove(plugs + larger, plugs + capacity, mSlots * sizeof(int));
        mHeap.plugs = plugs;
        mCapacity = static_cast<std::uint32_t>(larger);
        return;
    }
    auto** plugs = static_cast<KPlug**>(TakeBlock(larger));
    int* flags = reinterpret_cast<int*>(plugs + larger);
    std::copy_n(Plugs(), mSlots, plugs);
    std::copy_n(Flags(), mSlots, flags);
    if (mOnHeap) {
        GiveBlock(mHeap.plugs, mCapacity);
    } else {
        mHeap.tally = nullptr;
        mHeap.gaps = nullptr;
        mOnHeap = 1;
    }
    mHeap.plugs = plugs;
    mCapacity = static_cast<std::uint32_t>(larger);
}

void KPlugConnectionList::OpenSlot(std::size_t slot, SlotHint hint) {
    if (mSlots == (mOnHeap ? mCapacity : kInline)) Grow();
    KPlug** plugs = Plugs();
    int* flags = Flags();
    std::copy_backward(plugs + slot, plugs + mSlots, plugs + mSlots + 1);
    std::copy_backward(flags + slot, flags + mSlots, flags + mSlots + 1);
    ++mSlots;
    if (hint) {
        for (std::size_t at = slot + 1; at < mSlots; ++at) Moved(hint, at - 1, at);
    }
}

void KPlugConnectionList::CloseSlots(std::size_t slot, std::size_t count, SlotHint hint) {
    KPlug** plugs = Plugs();
    int* flags = Flags();
    std::copy(plugs + slot + count, plugs + mSlots, plugs + slot);
    std::copy(flags + slot + count, flags + mSlots, flags + slot);
    mSlots -= static_cast<std::uint32_t>(count);
    if (hint) {
        for (std::size_t at = slot; at < mSlots; ++at) Moved(hint, at + count, at);
    }
}

void KPlugConnectionList::Moved(SlotHint hint, std::size_t from, std::size_t to) {
    KPlug* plug = Plugs()[to];
    if (plug != nullptr && plug->*hint.member == Kept(from, hint.tag)) plug->*hint.member = Kept(to, hint.tag);
}

void KPlugConnectionList::Left(SlotHint hint, std::size_t slot) {
    KPlug* plug = Plugs()[slot];
    if (hint && plug != nullptr && plug->*hint.member == Kept(slot, hint.tag)) plug->*hint.member = kNoSlot;
}

std::size_t KPlugConnectionList::SlotOf(std::size_t index) const {
    const Gaps* gaps = GapsOrNull();
    if (gaps == nullptr) return index;
    const Gaps& g = *gaps;
    if (!g.Tracking()) return g.head + index;
    // Descend the tree to the word that holds the entry, then find its bit.
    std::size_t word = 0;
    std::size_t rest = index;
    for (std::size_t step = std::bit_floor(g.tree.size()); step > 0; step /= 2) {
        if (word + step <= g.tree.size() && g.tree[word + step - 1] <= rest) {
            word += step;
            rest -= g.tree[word - 1];
        }
    }
    return word * kWordBits + SelectBit(g.live[word], static_cast<unsigned>(rest));
}

std::size_t KPlugConnectionList::IndexOf(std::size_t slot) const {
    const Gaps* gaps = GapsOrNull();
    if (gaps == nullptr) return slot;
    const Gaps& g = *gaps;
    if (!g.Tracking()) return slot - g.head;
    const std::size_t word = slot / kWordBits;
    const std::uint64_t below = (std::uint64_t{1} << (slot % kWordBits)) - 1;
    return g.LiveBefore(word) + static_cast<std::size_t>(std::popcount(g.live[word] & below));
}

std::uint32_t KPlugConnectionList::Stored(std::size_t slot) const {
    const Gaps* g = GapsOrNull();
    return static_cast<std::uint32_t>(slot) + (g != nullptr ? g->dropped : 0);
}

std::size_t KPlugConnectionList::Physical(std::uint32_t stored) const {
    const Gaps* g = GapsOrNull();
    return static_cast<std::uint32_t>(stored - (g != nullptr ? g->dropped : 0));
}

void KPlugConnectionList::Remember(std::size_t slot) {
    TallyMap* tallies = Tallies();
    if (tallies == nullptr) return;
    Tally& tally = tallies->Upsert(Plugs()[slot]);
    ++tally.count;
    tally.slot = Stored(slot);
}

// Called before the plug's entry leaves.
void KPlugConnectionList::Forget(const KPlug* plug) {
    TallyMap* tallies = Tallies();
    if (tallies == nullptr) return;
    if (size() - 1 <= kTallyUntil) {
        delete tallies;
        mHeap.tally = nullptr;
        return;
    }
    Tally* tally = tallies->Find(plug);
    if (tally != nullptr && --tally->count <= 0) tallies->Erase(plug);
}

// Only lists longer than the inline entries get here, so the list is on the
// heap.
void KPlugConnectionList::BuildTally() const {
    mHeap.tally = new TallyMap;
    TallyMap& tallies = *mHeap.tally;
    tallies.reserve(size());
    KPlug* const* plugs = Plugs();
    for (std::size_t slot = Head(); slot < mSlots; ++slot) {
        if (plugs[slot] == nullptr) continue;
        Tally& tally = tallies.Upsert(plugs[slot]);
        ++tally.count;
        tally.slot = Stored(slot);
    }
}

void KPlugConnectionList::ReleaseSpares() noexcept {
    TallyMap::ReleaseSpares();
    SpareBlocks* store = gBlockStoreMade.load(std::memory_order_acquire);
    if (store == nullptr) return;
    void* blocks[kSpareBlockClasses] = {};
    {
        std::lock_guard<std::mutex> hold(store->lock);
        for (int i = 0; i < kSpareBlockClasses; ++i) blocks[i] = std::exchange(store->blocks[i], nullptr);
    }
    for (void* block : blocks)
        if (block != nullptr) duzplatform::CountedFree(block);
}

KPlugConnectionList::TallyMap* KPlugConnectionList::TalliesForLookup() const {
    if (Tallies() != nullptr || size() <= kTallyAbove) return Tallies();
    // The tallies only speed look-ups up: without memory for them the list
    // is walked, so that cutting connections (destroying what a failed read
    // made) never needs memory.
    try {
        if (mSlots > kWalkBeforeTallyAbove) {
            Gaps& g = EnsureGaps();
            if (g.walkWork < mSlots) {
                g.walkWork += mSlots;
                return nullptr;
            }
        }
        BuildTally();
    } catch (const std::bad_alloc&) {
        delete mHeap.tally;
        mHeap.tally = nullptr;
        return nullptr;
    }
    return Tallies();
}

std::size_t KPlugConnectionList::NearBackSlotOf(const KPlug* plug) const {
    if (plug == nullptr) return mSlots;
    KPlug* const* plugs = Plugs();
    const std::size_t stop = std::max(Head(), mSlots > kNearBack ? mSlots - kNearBack : std::size_t{0});
    for (std::size_t slot = mSlots; slot > stop; --slot) {
        if (plugs[slot - 1] == plug) return slot - 1;
    }
    return mSlots;
}

std::size_t KPlugConnectionList::NearFrontSlotOf(const KPlug* plug) const {
    if (plug == nullptr) return mSlots;
    KPlug* const* plugs = Plugs();
    const std::size_t stop = std::min<std::size_t>(mSlots, Head() + kNearBack);
    for (std::size_t slot = Head(); slot < stop; ++slot) {
        if (plugs[slot] == plug) return slot;
    }
    return mSlots;
}

std::size_t KPlugConnectionList::LastSlotOf(const KPlug* plug) const {
    // Dead slots hold null: null is never listed.
    if (plug == nullptr) return mSlots;
    KPlug* const* plugs = Plugs();
    for (std::size_t slot = mSlots; slot > Head(); --slot) {
        if (plugs[slot - 1] == plug) return slot - 1;
    }
    return mSlots;
}

void KPlugConnectionList::insert(std::size_t pos, KPlugConnection entry, SlotHint hint) {
    pos = std::min(pos, size());
    // The slot is remembered in a long list only: a short one is walked. A
    // list of destinations takes the place of a list of sources: many nodes
    // sharing a mesh leave its list in any order, where the registry and a
    // scene are mostly let go of at once or from their back.
    bool remember = false;
    if (hint && entry.plug != nullptr && size() >= kShortList) {
        const std::uint32_t kept = entry.plug->*hint.member;
        remember = kept == kNoSlot || (hint.tag != 0 && (kept & kSlotTag) == 0);
    }
    if (pos == size()) {
        if (mSlots == (mOnHeap ? mCapacity : kInline)) Grow();
        const std::size_t slot = mSlots;
        SetSlot(slot, entry);
        ++mSlots;
        Gaps* gaps = GapsOrNull();
        if (gaps != nullptr && gaps->Tracking()) {
            Gaps& g = *gaps;
            const std::uint64_t bit = std::uint64_t{1} << (slot % kWordBits);
            if (slot / kWordBits >= g.live.size()) {
                g.PushWord(bit);
            } else {
                g.live[slot / kWordBits] |= bit;
                g.Add(slot / kWordBits, 1);
            }
        }
        Remember(slot);
        if (remember) entry.plug->*hint.member = Kept(slot, hint.tag);
        return;
    }
    if (Gaps* g = GapsOrNull(); g != nullptr && g->Tracking()) Compact(hint);
    // A dead slot right before the front takes an entry made there.
    if (Gaps* g = GapsOrNull(); pos == 0 && g != nullptr && g->head > 0) {
        --g->head;
        --g->dead;
        SetSlot(g->head, entry);
        Remember(g->head);
        if (remember) entry.plug->*hint.member = Kept(g->head, hint.tag);
        return;
    }
    const std::size_t slot = Head() + pos;
    OpenSlot(slot, hint);
    SetSlot(slot, entry);
    Remember(slot);
    if (remember) entry.plug->*hint.member = Kept(slot, hint.tag);
}

void KPlugConnectionList::MarkDead(std::size_t slot) {
    Gaps& g = *mHeap.gaps;
    SetSlot(slot, {nullptr, 0});
    ++g.dead;
    if (g.Tracking()) {
        g.live[slot / kWordBits] &= ~(std::uint64_t{1} << (slot % kWordBits));
        g.Add(slot / kWordBits, -1);
    }
}

void KPlugConnectionList::TrackMiddleGaps() {
    Gaps& g = *mHeap.gaps;
    const std::size_t words = (mSlots + kWordBits - 1) / kWordBits;
    KPlug* const* plugs = Plugs();
    g.erasesSinceTracked = 0;
    g.live.assign(words, 0);
    for (std::size_t slot = g.head; slot < mSlots; ++slot) {
        if (plugs[slot] != nullptr) g.live[slot / kWordBits] |= std::uint64_t{1} << (slot % kWordBits);
    }
    // Linear Fenwick build: each node passes its sum up to its parent.
    g.tree.resize(words);
    for (std::size_t k = 1; k <= words; ++k) {
        g.tree[k - 1] += static_cast<std::uint32_t>(std::popcount(g.live[k - 1]));
        const std::size_t parent = k + (k & (~k + 1));
        if (parent <= words) g.tree[parent - 1] += g.tree[k - 1];
    }
}

void KPlugConnectionList::erase(std::size_t pos, SlotHint hint) {
    const std::size_t live = size();
    if (pos >= live) return;
    const std::size_t slot = SlotOf(pos);
    Left(hint, slot);
    if (live == 1) {
        clear();
        return;
    }
    Forget(Plugs()[slot]);
    if (Dead() == 0 && mSlots <= kShortList) {
        // Live bits kept while nothing is dead describe every slot as live;
        // a short list drops them rather than move them along.
        if (Gaps* gaps = GapsOrNull()) gaps->Drop();
        CloseSlots(slot, 1, hint);
        return;
    }
    // Leaving never needs memory (a failed read's objects are destroyed when
    // it ran out): without room for the gaps' record or live bits, the
    // entries behind move up, as near the back.
    Gaps* gaps = GapsOrNull();
    if (gaps == nullptr) {
        try {
            gaps = &EnsureGaps();
        } catch (const std::bad_alloc&) {
            CloseSlots(slot, 1, hint);
            return;
        }
    }
    Gaps& g = *gaps;
    if (!g.Tracking()) {
        if (slot - g.head <= kNearFront) {   // the front: one more dead slot before it
            // Entries moved go stale in the remembered slots, as near the back.
            KPlug** plugs = Plugs();
            int* flags = Flags();
            for (std::size_t at = slot; at > g.head; --at) {
                plugs[at] = plugs[at - 1];
                flags[at] = flags[at - 1];
                if (hint) Moved(hint, at - 1, at);
            }
            MarkDead(g.head);
            ++g.head;
            CompactIfSparse(hint);
            return;
        }
        if (slot + 1 == mSlots) {
            --mSlots;
            return;
        }
        // Near the back (an object destroyed before the attribute made after
        // it) the few entries behind move up: no live bits to build or keep.
        // Their remembered slots go stale, and a find walks from the back.
        if (mSlots - slot <= kNearBack) {
            CloseSlots(slot, 1, hint);
            return;
        }
        try {
            TrackMiddleGaps();
        } catch (const std::bad_alloc&) {
            g.live.clear();
            g.live.shrink_to_fit();
            g.tree.clear();
            g.tree.shrink_to_fit();
            CloseSlots(slot, 1, hint);
            return;
        }
    }
    MarkDead(slot);
    ++g.erasesSinceTracked;
    // Dead slots at the back go at once, so appends stay next to live ones.
    KPlug* const* plugs = Plugs();
    while (plugs[mSlots - 1] == nullptr) {
        --mSlots;
        --g.dead;
        if (g.live.size() * kWordBits >= mSlots + kWordBits) {
            g.live.pop_back();
            g.tree.pop_back();
        }
    }
    if (g.dead == 0) {   // the gaps all went from the back
        // The live bits stay right (every slot live) and cost a logarithm
        // per step while kept; a rebuild walks the whole list.
        if (mSlots <= kShortList || g.erasesSinceTracked * kRebuildShare >= mSlots) g.Drop();
        return;
    }
    CompactIfSparse(hint);
}

void KPlugConnectionList::CompactIfSparse(SlotHint hint) {
    const Gaps& g = *mHeap.gaps;
    if (g.dead >= kMinDeadToCompact && g.dead > mSlots - g.dead) Compact(hint);
}

void KPlugConnectionList::Compact(SlotHint hint) {
    Gaps& g = *mHeap.gaps;
    if (!g.Tracking()) {   // only the front is dead: remembered slots hold
        CloseSlots(0, g.head, {});
        g.dropped += static_cast<std::uint32_t>(g.head);
        g.Drop();
        return;
    }
    KPlug** plugs = Plugs();
    int* flags = Flags();
    std::size_t kept = 0;
    for (std::size_t slot = 0; slot < mSlots; ++slot) {
        if (plugs[slot] == nullptr) continue;
        plugs[kept] = plugs[slot];
        flags[kept] = flags[slot];
        if (hint) Moved(hint, slot, kept);
        ++kept;
    }
    mSlots = static_cast<std::uint32_t>(kept);
    g.Drop();
}

std::size_t KPlugConnectionList::remove_if(DropFn drop, void* context, SlotHint hint) {
    KPlug** plugs = Plugs();
    int* flags = Flags();
    std::size_t kept = 0;
    // Slots are counted afresh from the first once the pass is over.
    for (std::size_t slot = Head(); slot < mSlots; ++slot) {
        KPlug* plug = plugs[slot];
        if (plug == nullptr) continue;
        const std::uint32_t was = hint ? Kept(slot, hint.tag) : kNoSlot;
        const bool remembered = hint && was != kNoSlot && plug->*hint.member == was;
        if (drop(context, {plug, flags[slot]})) {
            if (remembered) plug->*hint.member = kNoSlot;
            continue;
        }
        if (remembered) plug->*hint.member = kept < kSlotTag ? static_cast<std::uint32_t>(kept) | hint.tag : kNoSlot;
        plugs[kept] = plug;
        flags[kept] = flags[slot];
        ++kept;
    }
    const std::size_t removed = size() - kept;
    mSlots = static_cast<std::uint32_t>(kept);
    if (mOnHeap) {
        delete mHeap.tally;
        mHeap.tally = nullptr;
        delete mHeap.gaps;
        mHeap.gaps = nullptr;
    }
    return removed;
}

// A list on the heap keeps its block: one that empties and fills again, over
// and over, reuses pages already touched instead of taking fresh ones.
void KPlugConnectionList::clear() {
    if (mOnHeap) {
        delete mHeap.tally;
        mHeap.tally = nullptr;
        delete mHeap.gaps;
        mHeap.gaps = nullptr;
    }
    mSlots = 0;
}

int KPlugConnectionList::count(const KPlug* plug) const {
    const TallyMap* tallies = TalliesForLookup();
    if (tallies == nullptr) {
        // Dead slots hold null, and null is never listed.
        if (plug == nullptr) return 0;
        return static_cast<int>(std::count(Plugs(), Plugs() + mSlots, plug));
    }
    const Tally* tally = tallies->Find(plug);
    return tally == nullptr ? 0 : tally->count;
}

bool KPlugConnectionList::contains(const KPlug* plug) const {
    if (Tallies() == nullptr) {
        if (NearBackSlotOf(plug) < mSlots) return true;
        // A list no longer than the walk near its back was walked whole: an
        // object's own list (its registry, its parent, its scene) is asked
        // about a plug it lacks each time it joins a scene.
        if (mSlots <= kNearBack) return false;
    }
    const TallyMap* tallies = TalliesForLookup();
    if (tallies == nullptr) return LastSlotOf(plug) < mSlots;
    return tallies->Find(plug) != nullptr;
}

int KPlugConnectionList::find_last(const KPlug* plug) const {
    if (Tallies() == nullptr) {
        // The last entry is the first found from the back.
        const std::size_t near = NearBackSlotOf(plug);
        if (near < mSlots) return static_cast<int>(IndexOf(near));
        if (mSlots <= kNearBack) return -1;   // walked whole
    }
    TallyMap* tallies = TalliesForLookup();
    if (tallies == nullptr) {
        const std::size_t slot = LastSlotOf(plug);
        return slot < mSlots ? static_cast<int>(IndexOf(slot)) : -1;
    }
    Tally* found = tallies->Find(plug);
    if (found == nullptr) return -1;
    Tally& tally = *found;
    KPlug* const* plugs = Plugs();
    if (tally.count == 1) {
        // Dead slots hold no plug, so a slot holding this one is its entry.
        const std::size_t slot = Physical(tally.slot);
        if (slot < mSlots && plugs[slot] == plug) return static_cast<int>(IndexOf(slot));
        return FindStale(plug, tally);
    }
    for (std::size_t slot = mSlots; slot > 0; --slot) {
        if (plugs[slot - 1] == plug) return static_cast<int>(IndexOf(slot - 1));
    }
    return -1;
}

int KPlugConnectionList::find_only(const KPlug* plug, std::uint32_t remembered, std::uint32_t tag) const {
    if (remembered != kNoSlot && (remembered & kSlotTag) == tag && plug != nullptr) {
        // Stored slots count from the list's first slot ever: one from
        // before a front that was dropped wraps past the end.
        const std::size_t slot = Physical(remembered & ~kSlotTag);
        if (slot < mSlots && Plugs()[slot] == plug) return static_cast<int>(IndexOf(slot));
    }
    if (mSlots > kNearBack) {
        if (const std::size_t slot = NearBackSlotOf(plug); slot < mSlots) return static_cast<int>(IndexOf(slot));
        if (const std::size_t slot = NearFrontSlotOf(plug); slot < mSlots) return static_cast<int>(IndexOf(slot));
    }
    return find_last(plug);
}

// The remembered slot of a plug with one entry moved. A walk from both ends
// finds it (objects are mostly let go near one end); once the walks since
// the last refresh cover the list, one pass refreshes every remembered slot
// instead, so a run of misses after a move costs linear time in all.
int KPlugConnectionList::FindStale(const KPlug* plug, Tally& tally) const {
    // The work count only paces the re-marking below: without memory for
    // its record the walk goes on uncounted, as cutting a connection (a
    // failed read's objects destroyed) never needs memory.
    Gaps* gaps = GapsOrNull();
    if (gaps == nullptr) {
        try {
            gaps = &EnsureGaps();
        } catch (const std::bad_alloc&) {
            gaps = nullptr;
        }
    }
    std::size_t uncounted = 0;
    std::size_t& missWork = gaps != nullptr ? gaps->missWork : uncounted;
    KPlug* const* plugs = Plugs();
    if (gaps != nullptr && missWork >= mSlots) {
        missWork = 0;
        for (std::size_t slot = 0; slot < mSlots; ++slot) {
            const KPlug* at = plugs[slot];
            if (at == nullptr) continue;
            Tally* found = mHeap.tally->Find(at);
            if (found != nullptr && found->count == 1) found->slot = Stored(slot);
        }
        const std::size_t slot = Physical(tally.slot);
        if (slot < mSlots && plugs[slot] == plug) return static_cast<int>(IndexOf(slot));
        return -1;
    }
    std::size_t low = 0;
    std::size_t high = mSlots;
    while (low < high) {
        missWork += 2;
        if (plugs[high - 1] == plug) {
            tally.slot = Stored(high - 1);
            return static_cast<int>(IndexOf(high - 1));
        }
        if (plugs[low] == plug) {
            tally.slot = Stored(low);
            return static_cast<int>(IndexOf(low));
        }
        ++low;
        --high;
    }
    return -1;
}

}  // namespace duzsdk
