/*
 * Reads and writes TIFF images through libtiff, and dispatches conversions by file extension. The
 * converter object maps each extension to a routine in a sorted string map, and Convert runs the
 * routine that matches the file name. ImageReadTiff opens the file, ReadTiff checks its tags and
 * allocates the media record, then decodes strip by strip, turning each stored row into pixels
 * with ImageUnpackYCbCrRow or ImageCopyRow. The three write entry points first check the record
 * with ImageRecordWritable and then open the target in different ways. All three end in
 * WriteTiffImage, which takes ownership of the open image and closes it.
 */
#include "sdk/geometry/KDuzImageConverter.h"

#include "sdk/base/KFile.h"
#include "sdk/base/KPath.h"
#include "sdk/object/KDuzClassTree.h"
#include "sdk/object/KDuzPlugMaking.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzMediaContent.h"

#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace duzsdk {

// ---- the converter object ------------------------------------------------------------------

KDuzImageConverter::KDuzImageConverter(KDuzSdkManager* manager, const char* name) : KDuzObject(manager, name) {}

KDuzImageConverter::~KDuzImageConverter() = default;

KDuzImageConverter* KDuzImageConverter::Create(KDuzSdkManager* manager, const char* name) {
    if (manager == nullptr) return nullptr;
    return dynamic_cast<KDuzImageConverter*>(manager->CreateObject(ClassId(), name));
}

KDuzPlug* KDuzImageConverter::ClassCreator(KDuzSdkManager* manager, const char* name) {
    return KDuzMakePlug([&] { return new KDuzImageConverter(manager, name); });
}

KClassId KDuzImageConverter::ClassId() { return KDuzClassIdOf(eDuzClassImageConverter); }

KClassId KDuzImageConverter::GetClassId() const { return ClassId(); }

// The map only stores raw Routine pointers, and mOwned is what keeps them alive. An extension that
// is already known gets its call swapped in place, so no second entry is made.
bool KDuzImageConverter::RegisterRoutine(const char* extension, KDuzImageConversionRoutine routine) {
    if (extension == nullptr || extension[0] == '\0' || routine == nullptr) return false;
    if (auto* known = static_cast<Routine*>(mRoutines.Find(extension))) {
        known->call = routine;
        return true;
    }
    // The entry moves into mOwned only once the map has accepted it. If the allocation or the
    // insert fails, the unique_ptr frees the entry and the map is left unchanged.
    auto entry = std::unique_ptr<Routine>(new (std::nothrow) Routine{routine});
    if (entry == nullptr || mRoutines.Insert(extension, entry.get()) < 0) return false;
    mOwned.push_back(std::move(entry));
    return true;
}

bool KDuzImageConverter::Convert(int kind, const char* fileName, KDuzMediaContent* media) {
    if (fileName == nullptr) return false;
    const KString extension = KPathGetExtension(fileName);
    // Lookup uses the extension exactly as KPathGetExtension returns it. A name whose extension
    // has no registered routine gives false without calling anything.
    auto* routine = static_cast<Routine*>(mRoutines.Find(extension.Buffer()));
    return routine != nullptr && routine->call(kind, fileName, media) == 0;
}

// ---- rows -------------------------------------------------------------------------------------

bool ImageUnpackYCbCrRow(const unsigned char* row, size_t rowBytes, int width, int horizontal, unsigned char* out) {
    if (horizontal < 1 || width < 0) return false;
    // Groups are rounded up to cover the width. For example, width 5 with horizontal 2 gives 3
    // groups of 4 bytes (Y0 Y1 Cb Cr), 12 bytes in all. Pixels 0 and 1 come from group 0, pixels 2
    // and 3 from group 1, and pixel 4 uses only the first Y of group 2. Out must hold 3 x width
    // bytes.
    const size_t groups = (static_cast<size_t>(width) + static_cast<size_t>(horizontal) - 1) / static_cast<size_t>(horizontal);
    // Checking the whole row up front means the loop never reads past rowBytes. With horizontal 1,
    // each group is a plain Y, Cb, Cr triple.
    if (groups * (static_cast<size_t>(horizontal) + 2) > rowBytes) return false;
    int pixel = 0;
    for (size_t g = 0; g < groups; ++g) {
        const unsigned char* group = row + g * (static_cast<size_t>(horizontal) + 2);
        const unsigned char cb = group[horizontal];
        const unsigned char cr = group[horizontal + 1];
        for (int y = 0; y < horizontal && pixel < width; ++y, ++pixel) {
            out[3 * pixel] = group[y];
            out[3 * pixel + 1] = cb;
            out[3 * pixel + 2] = cr;
        }
    }
    return true;
}

// Out must hold width x samples bytes. A width or sample count of zero copies nothing and
// succeeds.
bool ImageCopyRow(const unsigned char* row, size_t rowBytes, int width, int samples, unsigned char* out) {
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(samples);
    if (width < 0 || samples < 0 || bytes > rowBytes) return false;
    std::memcpy(out, row, bytes);
    return true;
}

// ---- reading ----------------------------------------------------------------------------------

namespace {

struct TiffCloser {
    // Lets a TiffHandle close the image on every return path.
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Fills media only when the image is one of the accepted layouts. Any other layout returns false
// before any pixel is read, and media may by then be allocated.
bool ReadTiff(TIFF* tiff, KDuzMediaContent& media) {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t photometric = 0;
    uint16_t samples = 1;
    uint16_t bits = 0;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint32_t rowsPerStrip = 0;
    uint16_t horizontal = 1;
    uint16_t vertical = 1;
    // Width, height and photometric must be present. Samples per pixel, planar configuration and
    // rows per strip fall back to libtiff's defaults.
    if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) != 1 || TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) != 1 ||
        TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 1)
        return false;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    const bool hasBits = TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits) == 1;
    const bool ycbcr = photometric == PHOTOMETRIC_YCBCR;
    // Without the tag a YCbCr image holds one (Y, Cb, Cr) per pixel. libtiff
    // would lay out its strips as 2 x 2 and read them short, so it is told.
    if (TIFFGetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, &horizontal, &vertical) != 1) {
        horizontal = vertical = 1;
        if (ycbcr) TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, horizontal, vertical);
    }

    // Only RGB and YCbCr are accepted. Subsampling is forced to 1 x 1 for RGB, whatever the tag
    // says.
    if (!ycbcr && photometric != PHOTOMETRIC_RGB) return false;
    if (!ycbcr) horizontal = vertical = 1;
    if (horizontal > 2 || horizontal < 1 || vertical != 1) return false;
    // Rows of other sample sizes or separate planes are not width x samples
    // bytes; reading them as such would run past the strips.
    if (!hasBits || bits != 8 || planar != PLANARCONFIG_CONTIG) return false;
    // YCbCr needs exactly 3 samples. RGB takes 3 samples, or 4 when the fourth is alpha.
    if (ycbcr ? samples != 3 : (samples != 3 && samples != 4)) return false;
    // The dimensions are later cast to int, so both must be non-zero and fit in int32.
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return false;
    if (!media.Allocate(static_cast<int>(width), static_cast<int>(height), true, ycbcr ? 1 : 0, samples) ||
        media.content == nullptr)
        return false;

    const size_t pixelRow = static_cast<size_t>(width) * samples;
    // A 2 x 1 YCbCr row is stored as 4-byte groups: width 5 gives (5 + 1) / 2 x 4 = 12 bytes.
    // Other rows use libtiff's scanline size. An RGB row narrower than width x samples could not
    // be copied whole.
    const size_t stride = ycbcr && horizontal == 2 ? (static_cast<size_t>(width) + 1) / 2 * 4
                                                   : static_cast<size_t>(TIFFScanlineSize64(tiff));
    if (!ycbcr && stride < pixelRow) return false;
    const tmsize_t stripSize = TIFFStripSize(tiff);
    if (stripSize <= 0) return false;
    std::vector<unsigned char> strip(static_cast<size_t>(stripSize));
    // A missing or oversized rows-per-strip value is treated as a single strip holding the whole
    // image.
    if (rowsPerStrip == 0 || rowsPerStrip > height) rowsPerStrip = height;
    unsigned char* out = media.content;
    for (uint32_t first = 0; first < height; first += rowsPerStrip) {
        // The last strip may be short. With height 10 and 4 rows per strip, the strips give 4, 4
        // and 2 rows.
        const uint32_t rows = height - first < rowsPerStrip ? height - first : rowsPerStrip;
        // Rows from first onward live in the strip that libtiff computes for row first, plane 0.
        // The strip buffer is sized by TIFFStripSize, and read is the number of bytes actually
        // decoded.
        const tmsize_t read = TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, first, 0), strip.data(), stripSize);
        if (read < 0) return false;
        for (uint32_t r = 0; r < rows; ++r) {
            const size_t offset = static_cast<size_t>(r) * stride;
            // Every copy stays inside what the strip really returned.
            if (offset > static_cast<size_t>(read)) return false;
            const unsigned char* row = strip.data() + offset;
            const size_t available = static_cast<size_t>(read) - offset;
            // A YCbCr row is capped at one stride so it cannot read into the next row. An RGB row
            // gets everything left in the strip, and ImageCopyRow takes only width x samples of
            // it.
            const bool ok = ycbcr ? ImageUnpackYCbCrRow(row, available < stride ? available : stride,
                                                        static_cast<int>(width), horizontal, out)
                                  : ImageCopyRow(row, available, static_cast<int>(width), samples, out);
            if (!ok) return false;
            // Output rows are always width x samples bytes. For YCbCr that is 3 bytes per pixel,
            // which matches what ImageUnpackYCbCrRow writes.
            out += pixelRow;
        }
    }
    return true;
}

}  // namespace

bool ImageReadTiff(const char* fileName, KDuzMediaContent& media, bool removeSource) {
    if (fileName == nullptr) return false;
    bool ok = false;
    {
        // The inner scope closes the image before the source file can be removed or media cleared.
        TiffHandle tiff(TIFFOpen(fileName, "r"));
        if (tiff == nullptr) return false;
        ok = ReadTiff(tiff.get(), media);
    }
    if (!ok) {
        // A failed read clears the record, so partial pixels are never kept.
        media.Clear();
        return false;
    }
    media.SetOriginalFileName(fileName);
    // Removal happens only after a successful read and after the handle is closed.
    if (removeSource) KFileRemove(KString(fileName));
    return true;
}

// ---- writing ----------------------------------------------------------------------------------

namespace {

bool ImageRecordWritable(const KDuzMediaContent& media) {
    // Rejects negative sizes, 1 to 4 bytes per pixel is the only range allowed, and pixel data
    // must be present whenever there are rows. A null content therefore only passes with height 0.
    if (media.width < 0 || media.height < 0 || media.bytesPerPixel < 1 || media.bytesPerPixel > 4 ||
        (media.height > 0 && media.content == nullptr))
        return false;
    const size_t rowBytes = static_cast<size_t>(media.width) * static_cast<size_t>(media.bytesPerPixel);
    // A record with byteCount 0 skips the size check. Otherwise every row, width x bytesPerPixel
    // bytes, must fit in byteCount.
    return media.content == nullptr || media.byteCount == 0 || rowBytes * static_cast<size_t>(media.height) <= media.byteCount;
}

// Writes the record into an open image; closes it.
bool WriteTiffImage(TIFF* opened, bool compress, const KDuzMediaContent& media) {
    const size_t rowBytes = static_cast<size_t>(media.width) * static_cast<size_t>(media.bytesPerPixel);
    bool ok = true;
    TiffHandle tiff(opened);
    TIFF* t = tiff.get();
    // Format 1 marks YCbCr, the same value ReadTiff gives Allocate. Any other format is written as
    // RGB, with one sample per byte of the pixel.
    const bool ycbcr = media.format == 1;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(media.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(media.height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(media.bytesPerPixel));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(8));
    TIFFSetField(t, TIFFTAG_COMPRESSION, static_cast<uint16_t>(compress ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, static_cast<uint16_t>(ycbcr ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_RGB));
    // One (Y, Cb, Cr) per pixel: without the tag every reader assumes 2 x 2.
    if (ycbcr) TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, static_cast<uint16_t>(1), static_cast<uint16_t>(1));
    TIFFSetField(t, TIFFTAG_ORIENTATION, static_cast<uint16_t>(ORIENTATION_TOPLEFT));
    // One row per strip means each TIFFWriteScanline call fills a whole strip. Rows are written in
    // order from 0.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(1));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, static_cast<uint16_t>(PLANARCONFIG_CONTIG));
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 72.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 72.0f);
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, static_cast<uint32_t>(0));
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, static_cast<uint16_t>(RESUNIT_INCH));
    // A fourth byte per pixel is declared as associated alpha.
    if (media.bytesPerPixel == 4) {
        const uint16_t extra[] = {EXTRASAMPLE_ASSOCALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(1), extra);
    }
    for (int row = 0; row < media.height; ++row) {
        // The first row that fails to write stops the loop. The image is still closed when the
        // handle goes out of scope.
        if (TIFFWriteScanline(t, media.content + static_cast<size_t>(row) * rowBytes, static_cast<uint32_t>(row), 0) < 0) {
            TIFFError("WriteFile", "failure in WriteScanline\n");
            ok = false;
            break;
        }
    }
    return ok;
}

}  // namespace

bool ImageWriteTiff(const char* fileName, bool compress, const KDuzMediaContent& media) {
    if (fileName == nullptr || !ImageRecordWritable(media)) return false;
    // TIFFOpen with "w" creates the file or truncates an existing one.
    TIFF* tiff = TIFFOpen(fileName, "w");
    if (tiff == nullptr) return false;
    const bool ok = WriteTiffImage(tiff, compress, media);
    // A half-written image is not left behind as if it were one.
    if (!ok) std::remove(fileName);
    return ok;
}

bool ImageWriteTiffTo(int fd, const char* fileName, bool compress, const KDuzMediaContent& media) {
    if (fileName == nullptr || !ImageRecordWritable(media)) {
        // The fd belongs to this call from entry, so every early return closes it. Past this
        // point, closing the TIFF also closes the fd.
        close(fd);
        return false;
    }
    TIFF* tiff = TIFFFdOpen(fd, fileName, "w");
    if (tiff == nullptr) {
        close(fd);
        return false;
    }
    return WriteTiffImage(tiff, compress, media);
}

bool ImageWriteNewTiff(const char* fileName, bool compress, const KDuzMediaContent& media) {
    if (fileName == nullptr || !ImageRecordWritable(media)) return false;
    // O_EXCL together with O_NOFOLLOW makes open fail when the name already exists, including when
    // it is a symbolic link. The 0666 mode is reduced by the process umask.
    const int fd = open(fileName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    TIFF* tiff = TIFFFdOpen(fd, fileName, "w");
    if (tiff == nullptr) {
        close(fd);
        // Only a file this call created is unlinked.
        unlink(fileName);
        return false;
    }
    const bool ok = WriteTiffImage(tiff, compress, media);
    if (!ok) unlink(fileName);   // made by this call
    return ok;
}

}  // namespace duzsdk
