// Strategies that rename objects for a file format: the abstract base and
// the simple strategy that numbers repeated names.
#pragma once

#include "sdk/base/KString.h"
#include "sdk/object/KDuzObjectName.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace duzsdk {

class KRenamingStrategy {
public:
    KRenamingStrategy() = default;
    virtual ~KRenamingStrategy() = default;
    KRenamingStrategy(const KRenamingStrategy&) = delete;
    KRenamingStrategy& operator=(const KRenamingStrategy&) = delete;

    // Forgets every name seen so far.
    virtual void Clear() = 0;
    // Renames the record's current name; true when it was changed.
    virtual bool Rename(KDuzObjectName& name) = 0;
    // A new strategy of the same kind (the caller owns it), or null.
    virtual KRenamingStrategy* Clone() = 0;
};

// Appends a use count to a name seen before: the second Box becomes Box1,
// the third Box2.
class KNumberRenamingStrategy : public KRenamingStrategy {
public:
    KNumberRenamingStrategy() = default;
    ~KNumberRenamingStrategy() override;

    void Clear() override;
    bool Rename(KDuzObjectName& name) override;
    // A new, empty strategy.
    KRenamingStrategy* Clone() override;

    // The name made unique, as Rename makes it (the text up to a first NUL
    // is the name): valid until the next call or Clear. `renamed` tells
    // whether it was numbered. Readers name thousands of nodes alike, so a
    // numbered name is neither searched for nor kept: see below.
    const char* MakeUnique(std::string_view name, bool* renamed = nullptr);

    // Names handed out since the last Clear.
    int GetUseRecordCount() const { return mHandedOut; }

private:
    // A name asked for (a base), with the numbers given to it so far: Box
    // with count 3 stands for Box1 to Box3 as well, each handed out or
    // skipped because it was in use. A numbered name is in use when it is a
    // base, or when its digits split into a base and a number no greater
    // than the base's count; while no base ends in a digit, no numbered
    // name can be either, and a count gives the next one at once.
    struct UseRecord {
        size_t offset;   // of the name in mText, NUL-terminated there
        size_t hash;
        unsigned length;
        int count;
    };

    std::string_view NameOf(const UseRecord& record) const {
        return std::string_view(mText.data() + record.offset, record.length);
    }
    // The slot of the name in mSlots: its record's, or the empty one where
    // it would go.
    size_t FindSlot(std::string_view name, size_t hash) const;
    // The base's record, or null.
    const UseRecord* FindBase(std::string_view name) const;
    // Adds a name not held yet; its record's index.
    unsigned AddRecord(std::string_view name, size_t hash, size_t slot);
    void Grow();
    // Whether a name is handed out already, as a base or numbered.
    bool InUse(std::string_view name, size_t hash) const;

    std::vector<UseRecord> mRecords;
    // Every base held, back to back, each followed by a NUL.
    std::vector<char> mText;
    // An open-addressed table of record indexes plus one (0: empty), each
    // beside the top half of its name's hash, its size a power of two at
    // most half full, so that renaming n objects stays linear.
    std::vector<uint64_t> mSlots;
    // Bases whose last character is a digit.
    int mDigitEnded = 0;
    int mHandedOut = 0;
    // The numbered name being tried.
    std::string mCandidate;
};

}  // namespace duzsdk
