#pragma once
// The keyframer nodes of a loaded database, each kept as its own chunk
// alone. The load reads and checks a node's chunks whole (so a damaged file
// fails there, as it always did), then lets them go; they are read again
// from the file for each look inside the node and go after it. A file of a
// million nodes thus holds one chunk a node while its records are read,
// where its header, pivot, tracks and names took nine or ten.
#include "sdk/formats/3dsftk/FtkChunk.h"

#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

namespace duzsdk {

class FtkFoldedNodes final : public FtkChunkLender {
public:
    FtkFoldedNodes() = default;
    ~FtkFoldedNodes() = default;
    FtkFoldedNodes(const FtkFoldedNodes&) = delete;
    FtkFoldedNodes& operator=(const FtkFoldedNodes&) = delete;

    // Whether the tree read folds a chunk of its KFDATA once it is read: a
    // keyframer node that has children.
    static bool Folds(const FtkChunk* node);
    // The node's subtree was read and checked: the tags in it are noted,
    // its children go, and this lends them from now on.
    void Fold(FtkChunk* node);
    // The name of the node's parent as the hierarchy gives it after the
    // load: the node's children, whenever made, carry it as the PARENT_NAME
    // under its header, as an unfolded node's would.
    void NameParent(const FtkChunk& node, const char* text);

    // A keyframer node has no data of its own.
    void* Lend(const FtkChunk&) override { return nullptr; }
    // The node's children read again from its file, names or not.
    FtkChunk* LendChildren(const FtkChunk& node, bool namesOnly) override;
    // A tag found in no folded node's chunks at the load (nor a parent name
    // given since) is looked for without reading any of them.
    bool LendsTag(uint32_t tag) const override;
    // Read again from the file for each look, they go after it.
    bool LooksKeepChildren() const override { return false; }

private:
    // Below the file's top chunk: KFDATA, then the node.
    static constexpr int kNodeDepth = 2;
    static constexpr size_t kTextBlock = 65536;

    struct Parent {
        uint32_t position;  // the node's in the file: one node each
        const char* text;
    };
    const char* ParentOf(uint32_t position) const;
    const char* StoreText(const char* text);

    std::bitset<65536> mTags;
    // By position: the hierarchy names parents in file order.
    std::vector<Parent> mParents;
    std::vector<std::unique_ptr<char[]>> mTexts;
    size_t mTextUsed = kTextBlock;
};

} // namespace duzsdk
