#include "sdk/object/KPlugHandle.h"

#include "platform/ThreadMemory.h"
#include "sdk/base/KShardedCount.h"
#include "sdk/object/KPlug.h"
#include "sdk/object/KPlugHandleReleases.h"
#include "sdk/object/KPlugType.h"

#include <pthread.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace duzsdk {

namespace {

// Handle blocks stay allocated for the life of the process: a weak reference
// may outlive the plug system, and resolving it must never read freed memory.
// A stopped pool marks its records free, so such a reference stays dead.
struct RetainedBlocks {
    std::vector<std::unique_ptr<KPlugHandle[]>> blocks;
    std::size_t inUse = 0;
};

RetainedBlocks& Retained() {
    static RetainedBlocks retained;
    return retained;
}

// Makes room for one more entry (doubling, so that growth stays linear);
// false when there is no memory for it.
template <typename List>
bool RoomForOneMore(List& list) {
    if (list.size() < list.capacity()) return true;
    try {
        list.reserve(list.empty() ? 16 : 2 * list.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

int gPlugSystemCount = 0;   // started and stopped under the managers' lock
KShardedCount gReleaseCount;
// Read by plugs of every thread's managers.
std::atomic<KPlugHandlePool*> gPool{nullptr};
// Held while the pool is made or destroyed, and by a thread that gives its
// records back as it ends: the pool may be going at that moment.
std::mutex gPoolLife;
// Each pool made has a number of its own, so that records a thread still
// keeps from a pool stopped since are not handed out again.
std::atomic<std::uint64_t> gPoolsMade{0};

// Serials are unique in the process: each thread takes them from a block of
// its own, and only a new block costs an atomic step.
constexpr std::uint64_t kSerialBlock = 4096;
std::atomic<std::uint64_t> gSerialBlocks{1};

std::uint64_t NextSerial(std::uint64_t& next, std::uint64_t& end) {
    for (;;) {
        if (next == end) {
            next = gSerialBlocks.fetch_add(kSerialBlock, std::memory_order_relaxed);
            end = next + kSerialBlock;
        }
        const std::uint64_t serial = next++;
        if (serial != 0 && serial != KPlugHandle::kFreeSerial) return serial;
    }
}

// The free records a thread hands out and takes back without a lock, so
// that plugs of managers in separate threads never wait for each other's
// handles. The thread takes them from the pool a batch at a time, gives a
// batch back when it holds too many, and all of them when it ends.
constexpr int kThreadBatch = 256;
struct ThreadRecords {
    std::uint64_t pool = 0;   // the number of the pool they came from
    KPlugHandle* head = nullptr;
    int count = 0;
    std::uint64_t nextSerial = 0;
    std::uint64_t serialEnd = 0;
    bool heard = false;   // the thread's end is heard
};
constinit thread_local ThreadRecords tRecords;

}  // namespace

// Hears the end of a thread that keeps records: they go back to the pool
// they came from, when that pool is still there.
struct KPlugHandleThreadEnd {
    static const KPlugHandleThreadEnd& Get() {
        static const KPlugHandleThreadEnd end;
        return end;
    }
    KPlugHandleThreadEnd() : made(pthread_key_create(&key, &Heard) == 0) {}
    static void Heard(void* records);

    pthread_key_t key{};
    bool made;
};

struct KPlugHandlePool::Impl {
    std::mutex lock;
    KPlugHandle* freeHead = nullptr;
    std::vector<KPlugHandle*> blocks;
    std::uint64_t number = 0;
    // For threads whose end cannot be heard, which take records under the
    // lock one at a time.
    std::uint64_t nextSerial = 0;
    std::uint64_t serialEnd = 0;

    bool Grow() {
        RetainedBlocks& retained = Retained();
        KPlugHandle* block;
        const bool reused = retained.inUse < retained.blocks.size();
        // Room in both lists first, so that nothing below throws: a plug
        // then has no handle, and weak references to it are empty, and the
        // thread's work learns that memory ran out. The blocks serve the
        // process for its life: they are not charged to the read that
        // happened to need one more record.
        bool room;
        KPlugHandle* fresh = nullptr;
        {
            const duzplatform::ThreadMemoryAside aside;
            room = RoomForOneMore(blocks) && (reused || RoomForOneMore(retained.blocks));
            if (room && !reused) fresh = new (std::nothrow) KPlugHandle[kBlockSize];
        }
        if (!room) {
            duzplatform::ThreadMemoryFailed();
            return false;
        }
        if (reused) {
            block = retained.blocks[retained.inUse].get();
        } else {
            if (fresh == nullptr) {
                duzplatform::ThreadMemoryFailed();
                return false;
            }
            retained.blocks.emplace_back(fresh);
            block = fresh;
        }
        ++retained.inUse;
        for (int i = 0; i < kBlockSize; ++i) {
            block[i].serial.store(KPlugHandle::kFreeSerial, std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_release);
            block[i].link.store((i + 1 < kBlockSize) ? &block[i + 1] : freeHead, std::memory_order_relaxed);
        }
        freeHead = block;
        blocks.push_back(block);
        return true;
    }

    // The last record of the chain of up to `count` free records from first.
    static KPlugHandle* ChainEnd(KPlugHandle* first, int& count) {
        KPlugHandle* last = first;
        int found = 1;
        for (; found < count; ++found) {
            auto* next = static_cast<KPlugHandle*>(last->link.load(std::memory_order_relaxed));
            if (next == nullptr) break;
            last = next;
        }
        count = found;
        return last;
    }

    // Moves up to a batch of free records to the thread; false when the
    // pool has none and cannot grow.
    bool TakeBatch(ThreadRecords& records) {
        const std::lock_guard<std::mutex> guard(lock);
        if (freeHead == nullptr && !Grow()) return false;
        int taken = kThreadBatch;
        KPlugHandle* last = ChainEnd(freeHead, taken);
        KPlugHandle* first = freeHead;
        freeHead = static_cast<KPlugHandle*>(last->link.load(std::memory_order_relaxed));
        last->link.store(records.head, std::memory_order_relaxed);
        records.head = first;
        records.count += taken;
        return true;
    }

    // Gives up to `count` records from the front of the thread's list back.
    void GiveBack(ThreadRecords& records, int count) {
        if (records.head == nullptr || count <= 0) return;
        KPlugHandle* first = records.head;
        KPlugHandle* last = ChainEnd(first, count);
        records.head = static_cast<KPlugHandle*>(last->link.load(std::memory_order_relaxed));
        records.count -= count;
        PutBack(first, last);
    }

    // Puts the chain first ... last of free records on the pool's list.
    void PutBack(KPlugHandle* first, KPlugHandle* last) {
        const std::lock_guard<std::mutex> guard(lock);
        last->link.store(freeHead, std::memory_order_relaxed);
        freeHead = first;
    }

    // The calling thread's records, emptied first when they came from a
    // pool stopped since (which marked them free: a later pool hands out
    // the same blocks again); null where the thread's end cannot be heard
    // (no key, or no memory to set it), as records kept would be lost with
    // the thread: the pool's lock serves it then.
    ThreadRecords* CallingThread() {
        ThreadRecords& records = tRecords;
        if (!records.heard) {
            const KPlugHandleThreadEnd& end = KPlugHandleThreadEnd::Get();
            if (!end.made || pthread_setspecific(end.key, &records) != 0) return nullptr;
            records.heard = true;
        }
        if (records.pool != number) {
            records.pool = number;
            records.head = nullptr;
            records.count = 0;
        }
        return &records;
    }
};

void KPlugHandleThreadEnd::Heard(void* held) {
    auto& records = *static_cast<ThreadRecords*>(held);
    records.heard = false;
    const std::lock_guard<std::mutex> life(gPoolLife);
    KPlugHandlePool* pool = gPool.load(std::memory_order_relaxed);
    if (pool != nullptr && records.pool == pool->mImpl->number) pool->mImpl->GiveBack(records, records.count);
    records.head = nullptr;
    records.count = 0;
}

KPlugHandlePool::KPlugHandlePool() : mImpl(new Impl) {
    mImpl->number = gPoolsMade.fetch_add(1, std::memory_order_relaxed) + 1;
}

KPlugHandlePool::~KPlugHandlePool() {
    for (KPlugHandle* block : mImpl->blocks) {
        for (int i = 0; i < kBlockSize; ++i) {
            block[i].serial.store(KPlugHandle::kFreeSerial, std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_release);
            block[i].link.store(nullptr, std::memory_order_relaxed);
        }
    }
    Retained().inUse = 0;
    delete mImpl;
}

KPlugHandle* KPlugHandlePool::Allocate(KPlug* plug) {
    Impl& impl = *mImpl;
    KPlugHandle* record;
    std::uint64_t serial;
    if (ThreadRecords* records = impl.CallingThread()) {
        if (records->head == nullptr && !impl.TakeBatch(*records)) return nullptr;
        record = records->head;
        records->head = static_cast<KPlugHandle*>(record->link.load(std::memory_order_relaxed));
        --records->count;
        serial = NextSerial(records->nextSerial, records->serialEnd);
    } else {
        const std::lock_guard<std::mutex> guard(impl.lock);
        if (impl.freeHead == nullptr && !impl.Grow()) return nullptr;
        record = impl.freeHead;
        impl.freeHead = static_cast<KPlugHandle*>(record->link.load(std::memory_order_relaxed));
        serial = NextSerial(impl.nextSerial, impl.serialEnd);
    }
    // Free, so no reference matches it while the plug changes; then its serial.
    record->link.store(plug, std::memory_order_relaxed);
    record->serial.store(serial, std::memory_order_release);
    return record;
}

// A record in use is its plug's alone: no other thread changes it, and it
// needs no lock until it joins a list of free ones.
void KPlugHandlePool::Release(KPlug* plug, KPlugHandle* record) {
    if (record == nullptr) return;
    if (record->Serial() == KPlugHandle::kFreeSerial || record->Plug() != plug) return;
    // The serial first: a reference that reads the link changed afterwards
    // reads the free marker after it.
    record->serial.store(KPlugHandle::kFreeSerial, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    Impl& impl = *mImpl;
    if (ThreadRecords* records = impl.CallingThread()) {
        record->link.store(records->head, std::memory_order_relaxed);
        records->head = record;
        if (++records->count > 2 * kThreadBatch) impl.GiveBack(*records, kThreadBatch);
    } else {
        impl.PutBack(record, record);
    }
    gReleaseCount.Add(1);
}

std::uint64_t KPlugHandleReleaseCount() { return static_cast<std::uint64_t>(gReleaseCount.Sum()); }

int KPlugHandlePool::GetBlockCount() const {
    return static_cast<int>(mImpl->blocks.size());
}

void KPlugSystemInit() {
    if (gPlugSystemCount != 0) {
        ++gPlugSystemCount;
        return;
    }
    // Counted once the pool is made: memory running out starts nothing.
    const std::lock_guard<std::mutex> life(gPoolLife);
    gPool.store(new KPlugHandlePool, std::memory_order_release);
    gPlugSystemCount = 1;
}

void KPlugSystemRelease() {
    if (gPlugSystemCount <= 0) return;
    if (--gPlugSystemCount == 0) {
        PlugTypeInfoReleaseOwned();
        const std::lock_guard<std::mutex> life(gPoolLife);
        delete gPool.exchange(nullptr);
    }
}

bool KPlugSystemIsActive() { return gPool.load(std::memory_order_relaxed) != nullptr; }

KPlugHandlePool* KPlugHandlePoolGet() { return gPool.load(std::memory_order_acquire); }

HdlKObject HdlKObject::FromPlug(KPlug* plug) {
    if (plug == nullptr) return {};
    KPlugHandle* record = plug->GetHandle();
    if (record == nullptr) return {};
    return {record->Serial(), record};
}

KPlug* HdlKObject::Get() const {
    if (record == nullptr || !KPlugSystemIsActive() || serial == KPlugHandle::kFreeSerial) return nullptr;
    if (record->serial.load(std::memory_order_acquire) != serial) return nullptr;
    KPlug* plug = record->Plug();
    // Still the same serial: the record was not freed (nor given to another
    // plug) while its plug was read.
    std::atomic_thread_fence(std::memory_order_acquire);
    return record->Serial() == serial ? plug : nullptr;
}

}  // namespace duzsdk
