/*
 * Owns a raw image buffer whose byte size follows from the size code and the data format. SetSize
 * always reallocates, SetDataFormat reallocates only when the byte count changes, and the
 * destructor frees the buffer.
 */
#include "sdk/scene/KDuzThumbnail.h"

#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KDuzSdkManager.h"

namespace duzsdk {

KDuzThumbnail::KDuzThumbnail(KDuzSdkManager* manager, const char* name) : KDuzObject(manager, name) {}

// delete[] on a null pointer does nothing, so a thumbnail that never allocated is destroyed
// without trouble.
KDuzThumbnail::~KDuzThumbnail() { delete[] mImage; }

KDuzThumbnail* KDuzThumbnail::Create(KDuzSdkManager* manager, const char* name) {
    if (manager == nullptr) return nullptr;
    return dynamic_cast<KDuzThumbnail*>(manager->CreateObject(ClassId(), name));
}

KDuzPlug* KDuzThumbnail::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzThumbnail(manager, name); });
}

KClassId KDuzThumbnail::ClassId() { return KDuzClassIdOf(eDuzClassThumbnail); }

KClassId KDuzThumbnail::GetClassId() const { return ClassId(); }

int KDuzThumbnail::SizeInBytes(int size, int format) {
    // Example: e128x128 with eRGB_24 gives 128*128*3 = 49152 bytes; the same size in any other
    // format gives 65536.
    const int bytesPerPixel = format == eRGB_24 ? 3 : 4;
    switch (size) {
        case e64x64: return 64 * 64 * bytesPerPixel;
        case e128x128: return 128 * 128 * bytesPerPixel;
        // Unknown size codes give 0, and Reallocate then leaves mImage null.
        default: return 0;
    }
}

int KDuzThumbnail::GetSizeInBytes() const { return SizeInBytes(mSize, mDataFormat); }

void KDuzThumbnail::Reallocate() {
    delete[] mImage;
    mImage = nullptr;
    const int bytes = GetSizeInBytes();
    // The trailing () zero-fills the new buffer; the old pixels are not carried over.
    if (bytes > 0) mImage = new unsigned char[static_cast<size_t>(bytes)]();
}

void KDuzThumbnail::SetDataFormat(int format) {
    const int before = GetSizeInBytes();
    mDataFormat = format;
    // Readers copy GetSizeInBytes bytes into the image: it must never be
    // larger than what is allocated.
    if (GetSizeInBytes() != before) Reallocate();
}

void KDuzThumbnail::SetSize(int size) {
    mSize = size;
    // Reallocates even when the size is unchanged, so the image is always wiped.
    Reallocate();
}

}  // namespace duzsdk
