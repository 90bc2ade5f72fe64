#include "sdk/io/KDuzReadBudget.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/ObjectPool.h"
#include "sdk/io/KDuzStreamOptions.h"

#if defined(__SANITIZE_ADDRESS__)
#define DUZ_BUDGET_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DUZ_BUDGET_ASAN 1
#endif
#endif
#ifdef DUZ_BUDGET_ASAN
// The sanitizer runtime's count of what is allocated; declared here since
// gcc ships the runtime without its interface headers.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace duzsdk {

namespace {

#ifndef DUZ_BUDGET_ASAN
// Resident pages not backed by a file, from /proc/self/statm (resident
// minus shared): a few microseconds, against the walk over every free
// chunk that malloc's own count takes.
int64_t ResidentPrivateBytes() {
    // The file is kept open, but a process forked after it was opened has
    // it from its parent, whose memory it tells: it is opened again there.
    // Reads in other threads measure at the same time.
    static std::mutex reopen;
    static std::atomic<int> kept{-1};
    static std::atomic<pid_t> opener{-1};
    static const long pageSize = sysconf(_SC_PAGESIZE);
    const pid_t self = getpid();
    if (opener.load(std::memory_order_acquire) != self) {
        const std::lock_guard<std::mutex> guard(reopen);
        if (opener.load(std::memory_order_relaxed) != self) {
            if (kept.load(std::memory_order_relaxed) >= 0) close(kept.load(std::memory_order_relaxed));
            kept.store(open("/proc/self/statm", O_RDONLY | O_CLOEXEC), std::memory_order_relaxed);
            opener.store(self, std::memory_order_release);
        }
    }
    const int statm = kept.load(std::memory_order_relaxed);
    if (statm < 0 || pageSize <= 0) return 0;
    char text[128];
    const ssize_t length = pread(statm, text, sizeof text - 1, 0);
    if (length <= 0) return 0;
    text[length] = '\0';
    char* at = text;
    std::strtoll(at, &at, 10);   // size
    const long long resident = std::strtoll(at, &at, 10);
    const long long shared = std::strtoll(at, &at, 10);
    return std::max<int64_t>(0, (resident - shared) * pageSize);
}
#endif

int64_t CappedSum(int64_t a, int64_t b) { return b > INT64_MAX - a ? INT64_MAX : a + b; }

}  // namespace

KDuzReadBudget::Held KDuzReadBudget::MemoryHeld() {
    Held held;
#ifdef DUZ_BUDGET_ASAN
    held.process = static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    held.process = ResidentPrivateBytes();
#endif
    held.pool = duzplatform::ObjectPoolStatus().bytesInUse;
    return held;
}

void KDuzReadBudget::Start(const KDuzStreamOptions* options, int64_t fileBytes) {
    mHeld = 0;
    mAhead = 0;
    mPeakHeld = 0;
    mExceeded = false;
    mMeasuredPast = false;
    const int megabytes = options != nullptr ? options->GetIntOption(kOptionName, 0) : 0;
    if (megabytes > 0) {
        SetLimit(int64_t{megabytes} << 20);
    } else {
        const int64_t fileShare =
            fileBytes > 0 && fileBytes < INT64_MAX / kDefaultBytesPerFileByte ? fileBytes * kDefaultBytesPerFileByte : 0;
        SetLimit(CappedSum(kDefaultLimitBytes, fileShare));
    }
    mBase = MemoryHeld();
    mMeasuring = true;
    mSteps = 0;
    mWindow = kFirstWindow;
}

bool KDuzReadBudget::Spend(int64_t bytes) {
    if (bytes > 0) mAhead = CappedSum(mAhead, bytes);
    if (GetSpent() > mLimit) mExceeded = true;
    if (mExceeded) mAhead = std::max(mAhead, mLimit - mHeld + 1);
    return !mExceeded;
}

bool KDuzReadBudget::Measure() {
    if (!mMeasuring) return !mExceeded;
    const Held now = MemoryHeld();
    // The pool's count is exact; the process's is coarse (pages of 2 MiB,
    // memory the C library keeps for reuse), so only what it adds past a
    // few MiB counts: a small limit is then held by the estimates and the
    // pool, not refused for a page.
    const int64_t held =
        std::max<int64_t>({0, now.process - mBase.process - kProcessSlack, now.pool - mBase.pool});
    // The objects of the last window and what they took say how many more
    // may be made before the next look, so that the read passes its limit
    // by a small share at most; the window at most doubles each time.
    const int64_t perStep = mSteps > 0 && held > mHeld ? (held - mHeld) / mSteps : 0;
    const int64_t left = mLimit - held;
    int64_t window = perStep > 0 ? left / 4 / perStep : kMaxWindow;
    window = std::clamp<int64_t>(window, 1, std::min(kMaxWindow, mWindow * 2));
    mWindow = window;
    mSteps = 0;
    mHeld = held;
    mPeakHeld = std::max(mPeakHeld, held);
    // The estimates spent before are in what was measured, or stand for
    // what is still being made and will be measured with it.
    mAhead = 0;
    if (held > mLimit && !mExceeded) mMeasuredPast = mExceeded = true;
    return !mExceeded;
}

void KDuzReadBudget::ObjectMade(void* budget) {
    auto* self = static_cast<KDuzReadBudget*>(budget);
    self->Made();
    if (self->mMeasuredPast) throw KDuzReadBudgetExceeded();
}

KString KDuzReadBudget::Describe() const {
    const std::string text = "the memory limit of " + std::to_string(mLimit >> 20) + " MiB (read option \"" +
                             kOptionName + "\")";
    return KString(text.c_str());
}

}  // namespace duzsdk
