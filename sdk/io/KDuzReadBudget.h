// The memory an import may make beyond what its file holds. Some files
// multiply what they hold (a block placed by nested arrays, one geometry
// instanced with its own materials by many nodes): a hostile one could ask
// for more memory than the machine has, while the drawings and documents
// users make every day stay far below a few GB. A reader estimates what each
// thing it makes really costs and spends it here; once the limit is passed,
// the whole import fails with a message naming the limit, never a part of
// the file as success.
#pragma once

#include <cstdint>

#include "sdk/base/KString.h"

namespace duzsdk {

class KDuzStreamOptions;

class KDuzReadBudget {
public:
    // Integer option of a reader's set, in MiB; 0 or less keeps the default.
    static constexpr const char* kOptionName = "MEMORY LIMIT";
    static constexpr int64_t kDefaultLimitBytes = int64_t{4} << 30;

    // Starts a read: the limit from the options when they hold one.
    void Start(const KDuzStreamOptions* options);
    void SetLimit(int64_t bytes) { mLimit = bytes > 0 ? bytes : kDefaultLimitBytes; }

    // Spends the estimated bytes of what is about to be made; false once the
    // total is past the limit (and from then on).
    bool Spend(int64_t bytes) {
        mSpent = bytes > mLimit - mSpent ? mLimit + 1 : mSpent + (bytes > 0 ? bytes : 0);
        return mSpent <= mLimit;
    }
    bool Exceeded() const { return mSpent > mLimit; }
    int64_t GetLimit() const { return mLimit; }
    int64_t GetSpent() const { return mSpent; }

    // "the memory limit of 4096 MiB (option "MEMORY LIMIT")", for the
    // reader's error text.
    KString Describe() const;

private:
    int64_t mLimit = kDefaultLimitBytes;
    int64_t mSpent = 0;
};

}  // namespace duzsdk
