/*
 * Implements a list of owned items, each built in memory from the SDK allocation hooks and
 * destroyed through one path, whichever call removes it. Any insert that fails for lack of memory
 * drops the item and sets lost_, and CopyFrom carries that flag over from its source. The text
 * form joins the items with "~", and SetText splits on "~". SetText works from a private copy
 * because its input may point into an item that it clears first.
 */
#include "sdk/base/KStringList.h"

#include <cstring>
#include <new>

#include "sdk/base/KMemory.h"

namespace duzsdk {

// Items come from the allocation hooks like every other SDK block.
template <class Item>
Item* KStringListTemplate<Item>::NewItem(const char* text, int data)
{
    // KMemAlloc gives raw memory, so the item is built in place; the result is null when
    // allocation fails, and every caller must check for that.
    void* block = KMemAlloc(sizeof(Item));
    return block != nullptr ? new (block) Item(text, data) : nullptr;
}

template <class Item>
void KStringListTemplate<Item>::DeleteItem(Item* item)
{
    if (item != nullptr) {
        // The block did not come from new, so the destructor runs on its own and the block goes
        // back through KMemFree rather than delete.
        item->~Item();
        KMemFree(item);
    }
}

template <class Item>
void KStringListTemplate<Item>::DestroyItems()
{
    for (Item* item : items_) {
        DeleteItem(item);
    }
    // Emptied after the loop so the array holds no pointers to freed items.
    items_.Clear();
}

template <class Item>
bool KStringListTemplate<Item>::SetStringAt(int index, const char* text)
{
    Item* item = GetItemAt(index);
    if (item == nullptr) {
        return false;
    }
    item->text.AssignText(text);
    return true;
}

template <class Item>
int KStringListTemplate<Item>::InsertAt(int index, const char* text, int data)
{
    // Only the lower bound is clamped here; any other index is left to the array's own InsertAt,
    // and a negative result from it counts as failure below.
    if (index < 0) {
        index = 0;
    }
    Item* item = NewItem(text, data);
    if (item == nullptr) {
        lost_ = true;
        return -1;
    }
    // A text memory could not hold is no item of it.
    if (text != nullptr && text[0] != '\0' && !item->text.IsValid()) {
        DeleteItem(item);
        lost_ = true;
        return -1;
    }
    // The array returns the index it used, or a negative value; on failure the item is freed so
    // that nothing leaks, and the failure is recorded.
    int used = items_.InsertAt(index, item);
    if (used < 0) {
        DeleteItem(item);
        lost_ = true;
    }
    return used;
}

template <class Item>
bool KStringListTemplate<Item>::RemoveAt(int index)
{
    Item* item = GetItemAt(index);
    if (item == nullptr) {
        return false;
    }
    // Taken out of the array before it is freed, so the array never holds a freed pointer.
    items_.RemoveAt(index);
    DeleteItem(item);
    return true;
}

template <class Item>
void KStringListTemplate<Item>::GetText(KString& out) const
{
    // Example: items "a", "b" and "c" append "a~b~c". An empty list appends nothing, and `out` is
    // not cleared first.
    for (int i = 0; i < items_.Count(); ++i) {
        if (i > 0) {
            out.AppendChar('~');
        }
        out.AppendString(items_[i]->text);
    }
}

template <class Item>
void KStringListTemplate<Item>::SetText(const char* text)
{
    // The text may belong to one of the items about to be destroyed.
    KString copy(text);
    // Cleared before the null check, so a null text leaves the list empty.
    Clear();
    if (text == nullptr) {
        return;
    }
    const char* pieceStart = copy.Buffer();
    // Example: "a~~b~" gives the items "a", "" and "b": the empty middle piece becomes an empty
    // item, and the final "~" leaves pieceStart on the terminator. An empty text adds nothing.
    for (const char* p = pieceStart; *p != 0; ++p) {
        if (*p == '~') {
            KString piece(pieceStart, static_cast<int>(p - pieceStart));
            InsertAt(items_.Count(), piece.Buffer(), 0);
            pieceStart = p + 1;
        }
    }
    if (*pieceStart != 0) {
        InsertAt(items_.Count(), pieceStart, 0);
    }
}

template <class Item>
int KStringListTemplate<Item>::FindIndex(const char* text) const
{
    for (int i = 0; i < items_.Count(); ++i) {
        // The first match wins, so later duplicates are never found.
        if (items_[i]->text.EqualsText(text)) {
            return i;
        }
    }
    return -1;
}

// Explicit instantiation, paired with the extern declaration in the header, so the out-of-line
// members exist for KStringList.
template class KStringListTemplate<KStringListItem>;

void KStringList::CopyFrom(const KStringList& other)
{
    // Needed because Clear would otherwise destroy the source's items before they are read.
    if (this == &other) {
        return;
    }
    Clear();
    // Reset so the flag reflects only this copy's failures and the source's own flag.
    lost_ = false;
    for (int i = 0; i < other.Count(); ++i) {
        const KStringListItem* item = other.GetItemAt(i);
        // Append returns -1 when the item is dropped, so the text is marked invalid only for an
        // item that exists.
        int index = Append(item->text.Buffer(), item->data);
        // Keep an invalid text invalid rather than turning it into "".
        if (index >= 0 && !item->text.IsValid()) {
            GetItemAt(index)->text.Invalidate();
        }
    }
    // The copy lacks whatever the source already lacked, so the source's flag is carried over.
    lost_ = lost_ || other.lost_;
}

}  // namespace duzsdk
