// Names for 3DS files: objects are identified by names of at most 10
// characters, materials by names of at most 15. The strategy strips the
// namespace and keeps a name that then fits and was not handed out before;
// it cuts a longer one short enough to take a number, and numbers a name
// handed out before, so that every name it hands out is unique.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "sdk/base/KString.h"
#include "sdk/io/KRenamingStrategy.h"

namespace duzsdk {

class KRenamingStrategy3DS : public KNumberRenamingStrategy {
public:
    KRenamingStrategy3DS() = default;
    ~KRenamingStrategy3DS() override;

    void Clear() override;
    // The record's current name through RenameText with the object limit 10.
    bool Rename(KDuzObjectName& name) override;
    KRenamingStrategy* Clone() override;

    // True when the name had to be numbered because it was handed out before.
    bool RenameText(KString& name, unsigned limit);
    // Hands the name out as it is (without its namespace) when it fits and
    // was not handed out before, and says so; else leaves it for RenameText.
    // Given every name first, a writer keeps each name that fits from being
    // taken by an earlier object's cut or numbered one.
    bool KeepText(KString& name, unsigned limit);

    // Everything up to and including the first "::" goes.
    static bool StripNameSpace(std::string& text);
    static bool TruncateText(std::string& text, size_t length);

private:
    struct Entry {
        std::string name;
        int useCount = 0;
    };
    std::vector<Entry> mEntries;
    std::unordered_map<std::string, size_t> mByName;
    // Every name handed out, numbered or not: a later name equal to a
    // numbered one must not take it again, since 3DS replaces an object of
    // the same name. A file's names are short and a scene may hold a
    // million of them: their characters lie end to end in one block, each
    // ended by a zero, and an open table of places finds them (a set of
    // strings took a block of 64 bytes and more a name).
    class GivenNames {
    public:
        // True when the name was not given before (it is then).
        bool Insert(const std::string& name);
        bool Contains(const std::string& name) const;
        void Clear();

    private:
        static uint64_t Hash(const std::string& name);
        // The slot of the name, or the empty slot where it would go.
        size_t Find(const std::string& name, uint64_t hash) const;
        void Grow();

        static constexpr uint32_t kEmpty = UINT32_MAX;
        std::vector<char> mText;
        std::vector<uint32_t> mPlaces;  // offsets into mText; a power of two long
        size_t mCount = 0;
    };
    GivenNames mGiven;
};

}  // namespace duzsdk
