#include "sdk/object/KDuzObjectName.h"

#include <cstring>

namespace duzsdk {

char* KDuzObjectName::CopyText(const char* text) {
    if (text == nullptr || *text == '\0') return nullptr;
    const std::size_t size = std::strlen(text) + 1;
    char* block = new char[size];
    std::memcpy(block, text, size);
    return block;
}

KDuzObjectName::KDuzObjectName(const char* name) { AssignPair(name, name); }

KDuzObjectName::KDuzObjectName(const KDuzObjectName& other) { AssignPair(other.mInitialName, other.mCurrentName); }

KDuzObjectName& KDuzObjectName::operator=(const KDuzObjectName& other) {
    if (this != &other) AssignPair(other.mInitialName, other.mCurrentName);
    return *this;
}

KDuzObjectName::~KDuzObjectName() {
    FreeCurrent();
    delete[] mInitialName;
    delete[] mExtraName;
}

void KDuzObjectName::FreeCurrent() {
    if (mCurrentName != mInitialName) delete[] mCurrentName;
    mCurrentName = nullptr;
}

void KDuzObjectName::AssignPair(const char* initial, const char* current) {
    char* newInitial = CopyText(initial);
    char* newCurrent = std::strcmp(TextOf(initial), TextOf(current)) == 0 ? newInitial : CopyText(current);
    FreeCurrent();
    delete[] mInitialName;
    mInitialName = newInitial;
    mCurrentName = newCurrent;
}

void KDuzObjectName::SetName(const char* name) { AssignPair(name, name); }

void KDuzObjectName::SetCurrentName(const char* name) {
    char* newCurrent = std::strcmp(TextOf(name), GetInitialName()) == 0 ? mInitialName : CopyText(name);
    FreeCurrent();
    mCurrentName = newCurrent;
}

void KDuzObjectName::SetExtraName(const char* name) {
    char* newExtra = CopyText(name);
    delete[] mExtraName;
    mExtraName = newExtra;
}

int KDuzObjectName::SplitNameSpace(char separator, KStringList& out) const {
    out.Clear();
    const char* text = GetExtraName();
    if (*text == '\0') return 0;
    // Walk back from the end: each separator closes the component after it.
    int end = static_cast<int>(std::strlen(text));
    for (int i = end - 1; i >= 0; --i) {
        if (text[i] == separator) {
            out.Append(KString(text + i + 1, end - i - 1).Buffer());
            end = i;
        }
    }
    out.Append(KString(text, end).Buffer());
    return out.Count();
}

}  // namespace duzsdk
