/*
 * Registers the built-in reader and writer format groups with the format registry, each as a
 * factory paired with an info function that answers requests for extensions, descriptions,
 * versions and a flag byte by format number. Reading a DUZ file picks its reader by probing the
 * file's major version, first with the version 5 reader and then with the version 6 one. Writing
 * maps DUZ format numbers 0 to 4 onto the two writers and their file modes. The other formats are
 * one-format groups built from a template over fixed strings.
 */
#include "sdk/formats/KDuzBuiltinFormats.h"

#include <new>

#include "sdk/duz/KDuzReaderDuz.h"
#include "sdk/duz/KDuzReaderDuz6.h"
#include "sdk/duz/KDuzWriterDuz.h"
#include "sdk/duz/KDuzWriterDuz6.h"
#include "sdk/formats/3ds/KDuzReader3ds.h"
#include "sdk/formats/dxf/KDuzReaderDxf.h"
#include "sdk/formats/obj/KDuzReaderObj.h"
#include "sdk/formats/3ds/KDuzWriter3ds.h"
#include "sdk/formats/dxf/KDuzWriterDxf.h"
#include "sdk/formats/obj/KDuzWriterObj.h"
#include "sdk/formats/collada/KDuzReaderCollada.h"
#include "sdk/formats/collada/KDuzWriterCollada.h"
#include "sdk/io/KDuzFormatRegistry.h"
#include "sdk/io/KDuzImporter.h"

namespace duzsdk {

namespace {

// A probe reporting a major version below this sends the file to the version 5 reader; 6 and above
// go to the version 6 reader.
constexpr int kFirstVersion6Major = 6;

// Flag bytes handed out by the information functions.
constexpr unsigned char kDuzFlag = 1;

// The DUZ reader group has one format, number 0; the flag is handed out for it alone, and any
// other request yields null.
const void* DuzReaderInfo(int request, int formatNumber) {
    static const char* const extensions[] = {"duz", nullptr};
    static const char* const descriptions[] = {"DUZ (*.duz)", nullptr};
    switch (request) {
        case eDuzFormatInfoExtensions: return extensions;
        case eDuzFormatInfoDescriptions: return descriptions;
        case eDuzFormatInfoFlag: return formatNumber == 0 ? &kDuzFlag : nullptr;
        default: return nullptr;
    }
}

// Version lists handed out by the writer group: the first for formats 0 to 2 (version 6 writer),
// the second for formats 3 and 4 (version 5 writer).
const char* const kDuzVersionsA[] = {"DUZ200611", "DUZ200608", "DUZ200602_MB75", "DUZ200508_RI70",
                                     "DUZ60_MB60", nullptr};
const char* const kDuzVersionsB[] = {"DUZ53_MB55", nullptr};

const void* DuzWriterInfo(int request, int formatNumber) {
    static const char* const extensions[] = {"duz", "duz", "duz", "duz", "duz", nullptr};
    static const char* const descriptions[] = {"DUZ binary (*.duz)", "DUZ ascii (*.duz)",
                                               "DUZ encrypted (*.duz)", "DUZ 5.0 binary (*.duz)",
                                               "DUZ 5.0 ascii (*.duz)", nullptr};
    // Formats 0 to 4 match the five entries of the arrays; outside that range versions and flag
    // are null, while extensions and descriptions are still returned.
    const bool inGroup = formatNumber >= 0 && formatNumber < 5;
    switch (request) {
        case eDuzFormatInfoExtensions: return extensions;
        case eDuzFormatInfoDescriptions: return descriptions;
        case eDuzFormatInfoVersions:
            if (!inGroup) return nullptr;
            return formatNumber < 3 ? kDuzVersionsA : kDuzVersionsB;
        case eDuzFormatInfoFlag: return inGroup ? &kDuzFlag : nullptr;
        default: return nullptr;
    }
}

// One-format groups of the other built-in formats (no flag, no versions).
template <const char* Extension, const char* Description>
const void* SingleFormatInfo(int request, int /*formatNumber*/) {
    // One instantiation per pair of arrays, so the DXF reader and writer groups share the same
    // static arrays.
    static const char* const extensions[] = {Extension, nullptr};
    static const char* const descriptions[] = {Description, nullptr};
    switch (request) {
        case eDuzFormatInfoExtensions: return extensions;
        case eDuzFormatInfoDescriptions: return descriptions;
        default: return nullptr;
    }
}

// Template arguments of pointer type need objects with linkage, hence named constexpr arrays
// rather than string literals.
constexpr char kDxf[] = "dxf";
constexpr char kDxfText[] = "Autocad DXF (*.dxf)";
constexpr char k3ds[] = "3ds";
constexpr char k3dsText[] = "3D Studio 3DS (*.3ds)";
constexpr char kObj[] = "obj";
constexpr char kObjText[] = "Wavefront OBJ (*.obj)";
constexpr char kDae[] = "dae";
constexpr char kDaeText[] = "Collada DAE (*.dae)";

// These factories ignore the format number, as each of their groups has one format; only the OBJ
// writer is handed the exporter.
KDuzReader* CreateDxfReader(KDuzSdkManager* manager, KDuzImporter*, int) { return new KDuzReaderDxf(manager); }
KDuzWriter* Create3dsWriter(KDuzSdkManager* manager, KDuzExporter*, int) { return new KDuzWriter3DS(manager); }
KDuzWriter* CreateDxfWriter(KDuzSdkManager* manager, KDuzExporter*, int) { return new KDuzWriterDxf(manager); }
KDuzReader* CreateObjReader(KDuzSdkManager* manager, KDuzImporter*, int) { return new KDuzReaderObj(manager); }
KDuzWriter* CreateObjWriter(KDuzSdkManager* manager, KDuzExporter* exporter, int) {
    return new KDuzWriterObj(manager, exporter);
}

KDuzReader* Create3dsReader(KDuzSdkManager* manager, KDuzImporter*, int) { return new KDuzReader3DS(manager); }

KDuzReader* CreateColladaReader(KDuzSdkManager* manager, KDuzImporter*, int) {
    return new KDuzReaderCollada(manager);
}
KDuzWriter* CreateColladaWriter(KDuzSdkManager* manager, KDuzExporter*, int) {
    return new KDuzWriterCollada(manager);
}

// Opens the file with a probing reader and reads its major version; false
// when the reader cannot open it.
bool ProbeMajorVersion(KDuzReader& probe, const char* fileName, int& major) {
    if (!probe.FileOpen(fileName)) {
        // A probe that ran out of memory says nothing of the file: the open
        // fails as out of memory rather than with the other reader's guess.
        if (probe.GetLastErrorID() == KDuzReader::eOutOfMemory) throw std::bad_alloc();
        return false;
    }
    // Only the major version is used; the probe is closed before returning, leaving the file for
    // the reader that is returned.
    int minor = 0;
    int revision = 0;
    probe.GetVersion(major, minor, revision);
    probe.FileClose();
    return true;
}

}  // namespace

// Without a file name nothing can be probed, so the version 6 reader is returned.
KDuzReader* KDuzCreateDuzReader(KDuzSdkManager* manager, KDuzImporter* importer, int /*formatNumber*/) {
    const KString fileName = importer != nullptr ? importer->GetFileName() : KString();
    if (fileName.IsEmpty()) return new KDuzReaderDuz6(manager, importer);
    // Files before version 6 go to the version 5 reader, the others to the
    // version 6 one.
    int major = 0;
    {
        // The version 5 probe lives in its own scope, so it is destroyed before the version 6
        // probe is built. A file it opens with major 5 gets the version 5 reader; one with major
        // 6, or one it cannot open, falls through.
        KDuzReaderDuz probe(manager, importer);
        if (ProbeMajorVersion(probe, fileName.Buffer(), major) && major < kFirstVersion6Major)
            return new KDuzReaderDuz(manager, importer);
    }
    KDuzReaderDuz6 probe(manager, importer);
    // A file no reader can open still gets the version 6 reader: its own
    // open fails again and tells the caller why (no such file, not a DUZ
    // file, damaged where).
    if (!ProbeMajorVersion(probe, fileName.Buffer(), major)) return new KDuzReaderDuz6(manager, importer);
    // Reached when the version 5 probe could not open the file but the version 6 probe reads a
    // major below 6: neither reader takes it, so null.
    if (major < kFirstVersion6Major) return nullptr;
    return new KDuzReaderDuz6(manager, importer);
}

KDuzWriter* KDuzCreateDuzWriter(KDuzSdkManager* manager, KDuzExporter* exporter, int formatNumber) {
    // Formats 0 to 2 are the version 6 writer in its three file modes, 3 and
    // 4 the version 5 writer in binary and ASCII form.
    static constexpr int kModes[] = {KDuzWriterDuz6::eBinary, KDuzWriterDuz6::eAscii, KDuzWriterDuz6::eEnciphered};
    // Format 3 gives the version 5 writer in binary, 4 in ASCII; format 1, for example, gives the
    // version 6 writer in kModes[1], ASCII.
    if (formatNumber == 3 || formatNumber == 4) {
        auto* writer = new KDuzWriterDuz(manager, exporter);
        writer->SetFileMode(formatNumber == 3 ? KDuzWriterDuz::eBinary : KDuzWriterDuz::eAscii);
        return writer;
    }
    // Numbers outside 0 to 4 return null before kModes is indexed.
    if (formatNumber < 0 || formatNumber > 2) return nullptr;
    auto* writer = new KDuzWriterDuz6(manager, exporter);
    writer->SetFileMode(kModes[formatNumber]);
    return writer;
}

void KDuzRegisterBuiltinFormatGroups(KDuzFormatRegistry& registry) {
    // When the registry reports an index of 0 or above through `first`, it is kept as the first
    // DUZ reader's; otherwise -1 stays and nothing is recorded.
    int first = -1;
    registry.RegisterReaders(&KDuzCreateDuzReader, &DuzReaderInfo, &first, nullptr);
    if (first >= 0) registry.SetFirstDuzReaderIndex(first);
    registry.RegisterReaders(&CreateDxfReader, &SingleFormatInfo<kDxf, kDxfText>, nullptr, nullptr);
    registry.RegisterReaders(&Create3dsReader, &SingleFormatInfo<k3ds, k3dsText>, nullptr, nullptr);
    registry.RegisterReaders(&CreateObjReader, &SingleFormatInfo<kObj, kObjText>, nullptr, nullptr);
    registry.RegisterReaders(&CreateColladaReader, &SingleFormatInfo<kDae, kDaeText>, nullptr, nullptr);

    // Reset so that a reader index left from above is never recorded as the first DUZ writer's.
    first = -1;
    registry.RegisterWriters(&KDuzCreateDuzWriter, &DuzWriterInfo, &first, nullptr);
    if (first >= 0) registry.SetFirstDuzWriterIndex(first);
    registry.RegisterWriters(&CreateDxfWriter, &SingleFormatInfo<kDxf, kDxfText>, nullptr, nullptr);
    registry.RegisterWriters(&Create3dsWriter, &SingleFormatInfo<k3ds, k3dsText>, nullptr, nullptr);
    registry.RegisterWriters(&CreateObjWriter, &SingleFormatInfo<kObj, kObjText>, nullptr, nullptr);
    registry.RegisterWriters(&CreateColladaWriter, &SingleFormatInfo<kDae, kDaeText>, nullptr, nullptr);
}

}  // namespace duzsdk
