#include "sdk/object/KPlugHandle.h"

#include "platform/ThreadMemory.h"
#include "sdk/object/KPlug.h"
#include "sdk/object/KPlugHandleReleases.h"
#include "sdk/object/KPlugType.h"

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

std::uint64_t gSerialCounter = 0;   // guarded by the pool's lock
int gPlugSystemCount = 0;   // started and stopped under the managers' lock
std::atomic<std::uint64_t> gReleaseCount{0};
// Read by plugs of every thread's managers.
std::atomic<KPlugHandlePool*> gPool{nullptr};

std::uint64_t NextSerial() {
    ++gSerialCounter;
    if (gSerialCounter == 0 || gSerialCounter == KPlugHandle::kFreeSerial) ++gSerialCounter;
    return gSerialCounter;
}

}  // namespace

struct KPlugHandlePool::Impl {
    std::mutex lock;
    KPlugHandle* freeHead = nullptr;
    std::vector<KPlugHandle*> blocks;

    bool Grow() {
        RetainedBlocks& retained = Retained();
        KPlugHandle* block;
        if (retained.inUse < retained.blocks.size()) {
            block = retained.blocks[retained.inUse].get();
        } else {
            KPlugHandle* fresh = new (std::nothrow) KPlugHandle[kBlockSize];
            if (fresh == nullptr) {
                // A plug then has no handle, and weak references to it are
                // empty: the thread's work learns that memory ran out.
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
};

KPlugHandlePool::KPlugHandlePool() : mImpl(new Impl) {}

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
    std::lock_guard<std::mutex> guard(mImpl->lock);
    if (mImpl->freeHead == nullptr && !mImpl->Grow()) return nullptr;
    KPlugHandle* record = mImpl->freeHead;
    mImpl->freeHead = static_cast<KPlugHandle*>(record->link.load(std::memory_order_relaxed));
    // Free, so no reference matches it while the plug changes; then its serial.
    record->link.store(plug, std::memory_order_relaxed);
    record->serial.store(NextSerial(), std::memory_order_release);
    return record;
}

void KPlugHandlePool::Release(KPlug* plug, KPlugHandle* record) {
    if (record == nullptr) return;
    std::lock_guard<std::mutex> guard(mImpl->lock);
    if (record->Serial() == KPlugHandle::kFreeSerial || record->Plug() != plug) return;
    // The serial first: a reference that reads the link changed afterwards
    // reads the free marker after it.
    record->serial.store(KPlugHandle::kFreeSerial, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    record->link.store(mImpl->freeHead, std::memory_order_relaxed);
    mImpl->freeHead = record;
    gReleaseCount.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t KPlugHandleReleaseCount() { return gReleaseCount.load(std::memory_order_relaxed); }

int KPlugHandlePool::GetBlockCount() const {
    return static_cast<int>(mImpl->blocks.size());
}

void KPlugSystemInit() {
    if (gPlugSystemCount++ == 0) gPool.store(new KPlugHandlePool, std::memory_order_release);
}

void KPlugSystemRelease() {
    if (gPlugSystemCount <= 0) return;
    if (--gPlugSystemCount == 0) {
        PlugTypeInfoReleaseOwned();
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
