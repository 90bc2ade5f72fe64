#include "sdk/formats/3dsftk/FtkFoldedNodes.h"

#include "sdk/formats/3dsftk/FtkError.h"
#include "sdk/formats/3dsftk/FtkKfHierarchy.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace duzsdk {

namespace {

void NoteTags(std::bitset<65536>& tags, const FtkChunk* chunk)
{
    // As deep as the tree read allowed: within the depth limit.
    for (; chunk; chunk = chunk->next) {
        tags.set(chunk->tag);
        NoteTags(tags, chunk->children);
    }
}

} // namespace

bool FtkFoldedNodes::Folds(const FtkChunk* node)
{
    // A node without children has nothing to fold: lent children are
    // never an empty chain.
    return node && node->children && node->tag >= AMBIENT_NODE_TAG && node->tag <= SPOTLIGHT_NODE_TAG;
}

void FtkFoldedNodes::Fold(FtkChunk* node)
{
    NoteTags(mTags, node->children);
    FtkChunkFree(&node->children);
    node->lastChild = nullptr;
    node->rankDisorder = 0;
    node->lender = this;
}

bool FtkFoldedNodes::LendsTag(uint32_t tag) const
{
    return tag < mTags.size() && mTags.test(tag);
}

const char* FtkFoldedNodes::StoreText(const char* text)
{
    const size_t size = std::strlen(text) + 1;
    char* at = nullptr;
    if (size > kTextBlock) {
        // A text longer than a block has one of its own; the next text
        // starts a new block.
        // Made before its slot, so that a slot memory cannot hold frees it.
        std::unique_ptr<char[]> block(new char[size]);
        mTexts.push_back(std::move(block));
        at = mTexts.back().get();
        mTextUsed = kTextBlock;
    } else {
        if (mTextUsed + size > kTextBlock) {
            std::unique_ptr<char[]> block(new char[kTextBlock]);
            mTexts.push_back(std::move(block));
            mTextUsed = 0;
        }
        at = mTexts.back().get() + mTextUsed;
        mTextUsed += size;
    }
    std::memcpy(at, text, size);
    return at;
}

void FtkFoldedNodes::NameParent(const FtkChunk& node, const char* text)
{
    if (!text)
        return;
    try {
        const Parent parent{node.position, StoreText(text)};
        if (mParents.empty() || mParents.back().position < parent.position) {
            mParents.push_back(parent);
        } else {
            // Out of file order, or named again: the list stays sorted and
            // the last name given wins.
            auto at = std::lower_bound(mParents.begin(), mParents.end(), parent.position,
                                       [](const Parent& p, uint32_t position) { return p.position < position; });
            if (at != mParents.end() && at->position == parent.position)
                at->text = parent.text;
            else
                mParents.insert(at, parent);
        }
        mTags.set(PARENT_NAME);
    } catch (const std::bad_alloc&) {
        FtkPushError(ERR_NO_MEM);
    }
}

const char* FtkFoldedNodes::ParentOf(uint32_t position) const
{
    auto at = std::lower_bound(mParents.begin(), mParents.end(), position,
                               [](const Parent& p, uint32_t where) { return p.position < where; });
    return at != mParents.end() && at->position == position ? at->text : nullptr;
}

FtkChunk* FtkFoldedNodes::LendChildren(const FtkChunk& node, bool)
{
    if (FtkErrorPending())
        return nullptr;
    // The children are read under a stand-in and handed over as a chain.
    FtkChunk holder;
    holder.tag = node.tag;
    holder.length = node.length;
    holder.position = node.position;
    holder.readSlot = node.readSlot;
    holder.readGeneration = node.readGeneration;
    FtkChunkTreeReadAt(&holder, kNodeDepth);
    if (!FtkErrorPending()) {
        if (const char* parent = ParentOf(node.position))
            FtkKfSetParentName(&holder, parent);
    }
    if (FtkErrorPending() || !holder.children) {
        FtkChunkFree(&holder.children);
        // A file that no longer holds what the load read is not this node's.
        if (!FtkErrorPending())
            FtkPushError(ERR_INVALID_CHUNK);
        return nullptr;
    }
    FtkChunk* children = holder.children;
    holder.children = holder.lastChild = nullptr;
    return children;
}

} // namespace duzsdk
