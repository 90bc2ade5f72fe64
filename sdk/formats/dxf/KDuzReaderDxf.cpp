#include "sdk/formats/dxf/KDuzReaderDxf.h"

#include <fast_float/fast_float.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <utility>
#include <vector>

#include "platform/PlatformFile.h"
#include "sdk/base/KPrintableText.h"
#include "sdk/formats/dxf/KDuzWriterDxf.h"
#include "sdk/geometry/KDuzLayer.h"
#include "sdk/geometry/KDuzLayerContainer.h"
#include "sdk/geometry/KDuzLayerElement.h"
#include "sdk/geometry/KDuzMesh.h"
#include "sdk/geometry/KDuzSurfaceMaterial.h"
#include "sdk/io/KDuzStreamOptionsFormats.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

namespace duzsdk {

namespace {

constexpr int kMappingByPolygon = 3;
constexpr int kByLayer = 256;
constexpr double kTolerance = 1e-6;
// Each block is read once and its mesh is shared by every reference to it,
// but every reference makes a node: arrays of arrays make millions from a
// few KB, and a hostile file could ask for more than any machine holds. What
// a reference of the entities makes is counted before any of it is made and
// charged to the read budget. A node holding a shared mesh takes 570-670
// bytes once a scene has 10^4 to 10^6 of them, moved or also turned and
// scaled, 700 bytes at the peak of the read, and one byte more for each byte
// of its name (KDuzReaderDxfBench): charged 1 KiB and its name.
constexpr int64_t kBytesPerReferencedNode = 1024;
// A node a reference makes, in the read's progress: as much work as this
// many bytes of the text read (a reference of a line or two may make
// thousands).
constexpr int64_t kProgressBytesPerNode = 256;
// A face made into a mesh, likewise (its text is some 150 bytes).
constexpr int64_t kProgressBytesPerFace = 48;
// A node joining the scene with the reference it is part of, likewise (the
// references read by layer wait to be sorted in with the layers).
constexpr int64_t kProgressBytesPerJoin = 256;
// Counts stop here, far past any limit, instead of overflowing.
constexpr int64_t kCountCap = int64_t{1} << 61;
// Deeper nesting than this is not a drawing but an attack on the stack.
constexpr size_t kMaxBlockDepth = 64;
// The bytes of a line shown in a message.
constexpr size_t kShownBytes = 40;
// A failure that no line of the file shows.
constexpr int64_t kNoLine = -2;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view Trim(std::string_view text) {
    // Most values have no blanks around them.
    if (!text.empty() && !IsBlank(text.front()) && !IsBlank(text.back())) return text;
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// A whole number field; false for anything else (also outside the int range).
bool ParseInt(std::string_view text, int& value) {
    // A few plain digits, as group codes and most numbers are written.
    if (!text.empty() && text.size() <= 9) {
        int digits = 0;
        size_t i = 0;
        while (i < text.size() && static_cast<unsigned char>(text[i] - '0') < 10) digits = digits * 10 + (text[i++] - '0');
        if (i == text.size()) {
            value = digits;
            return true;
        }
    }
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    long long wide = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), wide);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
    if (wide < INT_MIN || wide > INT_MAX) return false;
    value = static_cast<int>(wide);
    return true;
}

// A group code line as ParseInt(Trim(line)) reads it. Writers pad codes
// with spaces in front ("  8"): those are read in one pass here.
bool ParseCode(std::string_view line, int& code) {
    size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    const size_t first = i;
    int digits = 0;
    while (i < line.size() && i - first < 9 && static_cast<unsigned char>(line[i] - '0') < 10)
        digits = digits * 10 + (line[i++] - '0');
    if (i > first && (i == line.size() || !(static_cast<unsigned char>(line[i] - '0') < 10))) {
        size_t rest = i;
        while (rest < line.size() && IsBlank(line[rest])) ++rest;
        if (rest == line.size()) {
            code = digits;
            return true;
        }
    }
    return ParseInt(Trim(line), code);
}

// An int group value: its number, 0 when it is not one.
int IntValue(std::string_view text) {
    int value = 0;
    return ParseInt(text, value) ? value : 0;
}

// A real group value, locale-free; the previous value stays when the text
// is not a finite number.
void ReadReal(std::string_view text, double& value) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double parsed = 0.0;
    const auto result = fast_float::from_chars(text.data(), text.data() + text.size(), parsed);
    if (result.ec == std::errc() && text.size() > 0 && std::isfinite(parsed)) value = parsed;
}

// A DXF point (x, y, z) on the SDK axes (x, z, -y).
DxfFaceAccumulator::Point MapPoint(const double p[3]) { return DxfFaceAccumulator::Point{p[0], p[2], -p[1]}; }

bool NearlyEqual(const DxfFaceAccumulator::Point& a, const DxfFaceAccumulator::Point& b) {
    return std::abs(a.x - b.x) <= kTolerance && std::abs(a.y - b.y) <= kTolerance && std::abs(a.z - b.z) <= kTolerance;
}

int64_t CappedSum(int64_t a, int64_t b) { return std::min(a + b, kCountCap); }   // both within the cap

int64_t CappedProduct(int64_t a, int64_t b) {
    if (a == 0 || b == 0) return 0;
    return a > kCountCap / b ? kCountCap : std::min(a * b, kCountCap);
}

// A count, or where counting stopped; `prefix` goes before an exact count
// and `shift` divides both (bytes into MiB).
std::string CountText(int64_t count, const char* prefix = "", int shift = 0) {
    if (count >= kCountCap) return "more than " + std::to_string(kCountCap >> shift);
    return prefix + std::to_string(count >> shift);
}

// Through the platform layer's open: only a regular file is read, and a
// FIFO or device is refused at once instead of blocking or never ending.
FILE* OpenRegularFile(const char* path) { return duzplatform::OpenFile(path, "rb"); }

}  // namespace

// ---- file ----------------------------------------------------------------------------

KDuzReaderDxf::KDuzReaderDxf(KDuzSdkManager* manager) : KDuzReader(manager) {}

KDuzReaderDxf::~KDuzReaderDxf() { FileClose(); }

bool KDuzReaderDxf::FileOpen(const char* fileName) {
    // Opening says why it failed: memory may run out even for that.
    bool opened = false;
    GuardOpen(fileName, [&] { return opened = OpenForReading(fileName); });
    return opened && !mGaveBack;
}

bool KDuzReaderDxf::OpenForReading(const char* fileName) {
    FileClose();
    if (fileName != nullptr) mFile = OpenRegularFile(fileName);
    if (mFile == nullptr) {
        SetFileNotOpened(fileName, errno);
        return false;
    }
    mPath = fileName;
    return true;
}

bool KDuzReaderDxf::FileClose() {
    bool closed = true;
    mText.Stop();
    if (mFile != nullptr) closed = std::fclose(mFile) == 0;
    mFile = nullptr;
    mPath = "";
    return closed;
}

KDuzStreamOptions* KDuzReaderDxf::GetReadOptions(bool /*parseFileAsNeeded*/) {
    // The set is not reset when made; the caller gets the defaults its
    // table lists, as an import without options reads.
    return GuardOptions(mPath.Buffer(), [&] {
        KDuzStreamOptions* options = KDuzStreamOptionsDxfReader::Create(mManager, "");
        if (options != nullptr) options->Reset();
        return options;
    });
}

bool KDuzReaderDxf::Fail(const char* text, int64_t position) {
    if (!mCorrupt) {
        // Lines are counted only now, by reading the file again from its start.
        const long long line = position == kNoLine ? 0 : mText.LineNumberAt(position >= 0 ? position : mText.Tell());
        std::string said = FileCorruptedText(mPath.Buffer(), line, text);
        // A read refused for its memory limit says so as memory running out
        // does, the place and the reason kept.
        if (mBudget.Exceeded())
            said = std::string(kErrorTexts[eOutOfMemory]) + said.substr(std::strlen(kErrorTexts[eFileCorrupted]));
        mError.SetLastErrorWithText(mBudget.Exceeded() ? eOutOfMemory : eFileCorrupted, said.c_str());
    }
    mCorrupt = true;
    return false;
}

void KDuzReaderDxf::Warn(const char* text) {
    const long long line = mText.LineNumberAt(mText.Tell());
    std::string message = "\"" + KPrintableText(mPath.Buffer()) + "\"";
    if (line > 0) message += ": line " + std::to_string(line);
    message += ": ";
    message += text;
    message += "\n";
    mMessageText += message.c_str();
}

// A group code line and its value line; comments (code 999) are passed
// over wherever they stand. False at the end of the file, when the value
// line is the file's last and has no line end (a value cut short), and when
// the code is not a number (the file is then corrupted). The file's closing
// "EOF" needs no line end after it: nothing of the drawing can be cut there.
bool KDuzReaderDxf::ReadGroupPair(int& code, std::string_view& value) {
    if (mCorrupt) return false;
    const int64_t start = mText.Tell();
    // A reader goes back at most to the pair it has just read.
    mText.KeepFrom(start);
    // A record ends at the code-0 pair that starts the next one, which its
    // reader leaves to its caller by going back to it: that pair is given
    // again as it was read, while the window holds it still.
    if (mLastPair.start == start && mLastPair.generation == mText.Generation()) {
        code = mLastPair.code;
        value = mLastPair.value;
        mText.Seek(mLastPair.end);
        return true;
    }
    bool ended = false;
    do {
        const int64_t pairStart = mText.Tell();
        std::string_view line;
        if (!mText.ReadLine(line, ended)) return false;
        if (!ParseCode(line, code)) {
            const std::string text = "Group code expected, not \"" + KPrintableText(line, kShownBytes) + "\"";
            return Fail(text.c_str(), pairStart);
        }
        if (!mText.ReadLine(value, ended)) return false;
        if (code == 999 && pairStart == 0 && Trim(value) == kDxfWriterComment) mOwnFile = true;
    } while (code == 999 && ended);
    value = Trim(value);
    if (!ended && code == 0 && value == "EOF") ended = true;
    if (ended) mLastPair = LastPair{start, mText.Tell(), mText.Generation(), code, value};
    // What the entities read so far make tells what the rest will.
    if (++mPairsSincePlan == 1024) PlanWorkLeft(0);
    return ended;
}

void KDuzReaderDxf::PlanWorkLeft(int64_t nodes) {
    mPairsSincePlan = 0;
    if (mProgress == nullptr) return;
    mText.TellProgress();
    const int64_t told = mText.Told();
    // The nodes about to be placed count as made by the entities read: the
    // first reference of a drawing of many is not taken for the last.
    const double perNode = kProgressBytesPerNode + (mJoinsWait ? kProgressBytesPerJoin : 0);
    double perByte = 1.0;
    if (mEntitiesStart >= 0 && told > mEntitiesStart) {
        perByte += (static_cast<double>(mPlacedNodes + nodes) * perNode +
                    static_cast<double>(mEntityFaces) * kProgressBytesPerFace) /
                   static_cast<double>(told - mEntitiesStart);
    }
    const double left = static_cast<double>(std::max<int64_t>(mFileBytes - told, 0)) * perByte +
                        static_cast<double>(mPendingFaces) * kProgressBytesPerFace +
                        static_cast<double>(nodes) * perNode +
                        static_cast<double>(mNodesWaiting) * kProgressBytesPerJoin +
                        static_cast<double>(mBlockBytes < 0 ? 2 * std::max<int64_t>(mFileBytes - told, 0)
                                                            : std::max<int64_t>(mBlockBytes - mText.ToldAgain(), 0));
    mProgress->SetWorkLeft(static_cast<int64_t>(std::min(left, static_cast<double>(kCountCap))));
}

// ---- read ----------------------------------------------------------------------------

bool KDuzReaderDxf::Read(KDuzScene* scene, KDuzStreamOptions* options) {
    std::string path;
    try {
        path = mPath.Buffer();
    } catch (const std::bad_alloc&) {
        SetOutOfMemory(mPath.Buffer(), std::string(), false);
        return false;
    }
    const bool done = GuardRead(options, path.c_str(), [&] { return ReadScene(scene, options); });
    // Whatever stopped the read, the file is read no further.
    mText.Stop();
    mBlocks.clear();
    mRenamer.Clear();
    return done;
}

void KDuzReaderDxf::AfterGivenBack() {
    // The blocks and layers point at meshes and materials given back.
    mText.Stop();
    mBlocks.clear();
    mRenamer.Clear();
    mLayers.clear();
    mMaterials.fill(nullptr);
}

std::string KDuzReaderDxf::ReadPlace() const {
    if (mFile == nullptr) return std::string();
    try {
        auto& text = const_cast<DxfLineReader&>(mText);
        const long long line = text.LineNumberAt(text.Tell());
        return line > 0 ? "line " + std::to_string(line) : std::string();
    } catch (const std::bad_alloc&) {
        return std::string();
    }
}

bool KDuzReaderDxf::ReadScene(KDuzScene* scene, KDuzStreamOptions* options) {
    mError.ClearError();
    mMessageText = "";
    if (!IsFileOpen()) {
        mError.SetLastError(eFileNotOpened);
        return false;
    }
    auto* dxfOptions = dynamic_cast<KDuzStreamOptionsDxfReader*>(options);
    if (dxfOptions == nullptr || scene == nullptr) {
        SetOptionsNotSet(mPath.Buffer(), options == nullptr);
        return false;
    }
    mDerivation = dxfOptions->GetObjectDerivation();
    mWeld = dxfOptions->GetBoolOption("WELD VERTICES", false);
    mReferenceNode = dxfOptions->GetBoolOption("REFERENCENODE", false);

    mRenamer.Clear();
    mLayers.clear();
    mMaterials.fill(nullptr);
    mMaterialCounter = 0;
    mCorrupt = false;
    mOwnFile = false;
    mBlocksPosition = 0;
    mBlocksIndexed = false;
    mBlocks.clear();
    mPlacingDepth = 0;
    mInMirror = false;
    mInStretch = false;
    mInComposed = false;
    mDefinitionDepth = 0;
    mReferencedNodes = 0;
    mEntitiesStart = -1;
    mPlacedNodes = 0;
    mEntityFaces = 0;
    mPendingFaces = 0;
    mNodesWaiting = 0;
    mJoinsWait = false;
    mBlockBytes = 0;
    mPairsSincePlan = 0;
    mCodePage.SetFromHeader("", "");
    // Told in the file's bytes read, the nodes references make and the
    // faces made into meshes (see PlanWorkLeft).
    KDuzReadProgress progress("Reading DXF file", &mProgress);
    struct stat info {};
    mFileBytes = fstat(fileno(mFile), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
    progress.SetTotal(mFileBytes);
    mText.Start(mFile);
    mText.SetProgress(&progress);
    // The progress lasts as long as this read, however it returns.
    struct ProgressOff {
        DxfLineReader& text;
        ~ProgressOff() { text.SetProgress(nullptr); }
    } progressOff{mText};
    mLastPair = LastPair();
    if (mText.Failed()) return Fail("The file could not be read");

    KDuzNode* parent = scene->GetRootNode();
    if (parent == nullptr) return Fail("The scene has no root node", kNoLine);
    if (mReferenceNode) {
        KDuzNode* reference = Made(KDuzNode::Create(mManager, "Duz_Root"));
        parent->AddChild(reference);
        reference->SetLclRotation(duzVectorTemplate3<double>(90.0, 0.0, 0.0));
        parent = reference;
    }

    bool result = false;
    int code = 0;
    std::string_view value;
    bool done = false;
    bool sections = false;
    while (!done && ReadGroupPair(code, value)) {
        if (value == "EOF") {
            result = true;
            break;
        }
        if (code != 0 || value != "SECTION") continue;
        sections = true;
        if (mBlocksPosition > 0 && mBlockBytes < 0) {
            // The blocks section was passed over: it is read again for its
            // blocks' places, and each block again when a reference first
            // asks for it, and told again then.
            mBlockBytes = 2 * std::max<int64_t>(mText.Tell() - mBlocksPosition, 0);
            PlanWorkLeft(0);
        }
        if (!ReadGroupPair(code, value)) break;
        if (code != 2) continue;
        if (value == "HEADER") {
            ReadHeader();
        } else if (value == "TABLES") {
            ReadLayerTable();
        } else if (value == "BLOCKS") {
            mBlocksPosition = mText.Tell();
            // Until the section ends, the rest of the file may be blocks,
            // each of which is read twice more.
            mBlockBytes = -1;
            PlanWorkLeft(0);
        } else if (value == "ENTITIES") {
            mEntitiesStart = mText.Tell();
            mJoinsWait = mDerivation == 0;
            switch (mDerivation) {
                case 0: result = ReadEntitiesByLayer(parent); break;
                case 1: result = ReadEntities(Target::eEntity, parent, nullptr, nullptr); break;
                case 2: result = ReadEntitiesBlock(parent); break;
                default: {
                    const std::string text = std::string(kErrorTexts[eUnidentifiedError]) + ": \"" +
                                             KPrintableText(mPath.Buffer()) + "\": unknown object derivation " +
                                             std::to_string(mDerivation);
                    mError.SetLastErrorWithText(eUnidentifiedError, text.c_str());
                    break;
                }
            }
            done = true;
        }
    }
    if (mText.Failed()) Fail("The file could not be read");
    if (progress.Canceled()) {
        mError.SetLastErrorWithText(eUnidentifiedError, kDuzWriteCanceledText);
        result = false;
    }
    if (!result && !mCorrupt && mError.GetLastErrorIndex() != eUnidentifiedError) {
        // A file without a single section is not a DXF file at all.
        if (sections) Fail("Unexpected end of file");
        else Fail("Not a DXF file: no section in it", kNoLine);
    }
    mText.Stop();
    bool read = result && !mCorrupt;
    if (read && !progress.Succeeded()) {
        mError.SetLastErrorWithText(eUnidentifiedError, kDuzWriteCanceledText);
        read = false;
    }
    // A failed read gives back all it made as it ends (GuardRead).
    if (read) DestroyUnusedBlockMeshes();
    mBlocks.clear();
    // The names given are needed only while reading.
    mRenamer.Clear();
    if (read) scene->AddSourceFile(mPath.Buffer());
    return read;
}

// ---- header --------------------------------------------------------------------------

// The header variables that say how names are encoded: $ACADVER and
// $DWGCODEPAGE. The section is read to its end.
void KDuzReaderDxf::ReadHeader() {
    int code = 0;
    std::string_view value;
    std::string variable;
    std::string version;
    std::string codePage;
    for (int64_t start = mText.Tell(); ReadGroupPair(code, value); start = mText.Tell()) {
        if (code == 0) {
            // Anything but the section's end is the main loop's to read.
            if (value != "ENDSEC") mText.Seek(start);
            break;
        }
        if (code == 9) variable.assign(value);
        else if (code == 1 && variable == "$ACADVER") version.assign(value);
        else if (code == 3 && variable == "$DWGCODEPAGE") codePage.assign(value);
    }
    mCodePage.SetFromHeader(version, codePage);
}

// ---- tables --------------------------------------------------------------------------

bool KDuzReaderDxf::ReadLayerTable() {
    int code = 0;
    std::string_view value;
    // Not reset between entries: an entry without a colour takes the one before.
    int colour = 0;
    while (ReadGroupPair(code, value)) {
        if (code != 0) continue;
        if (value == "ENDSEC") return true;
        if (value != "TABLE") continue;
        if (!ReadGroupPair(code, value)) return false;
        if (code != 2 || value != "LAYER") {
            bool ended = false;
            while (!ended && ReadGroupPair(code, value)) {
                if (code == 0 && value == "ENDSEC") return true;
                ended = code == 0 && value == "ENDTAB";
            }
            if (!ended) return false;
            continue;
        }
        // Entries until ENDTAB; the pairs before the first entry are the
        // table's own.
        bool inEntry = false;
        std::string name;
        for (;;) {
            if (!ReadGroupPair(code, value)) return false;
            if (code == 0) {
                if (inEntry && !name.empty()) mLayers.try_emplace(name, colour);
                name.clear();
                inEntry = value == "LAYER";
                if (value == "ENDTAB") break;
                if (value == "ENDSEC") return true;
                continue;
            }
            if (!inEntry) continue;
            if (code == 2) name.assign(value);
            else if (code == 62) colour = IntValue(value);
        }
    }
    return false;
}

int KDuzReaderDxf::LayerColour(const std::string& layer) const {
    const auto found = mLayers.find(layer);
    return found != mLayers.end() ? found->second : 0;
}

// An entity's colour: its own, or the absolute colour of its layer (for 0,
// "by block", and 256, "by layer").
int KDuzReaderDxf::ResolveColour(int colour, const std::string& layer) const {
    if (colour != 0 && colour != kByLayer) return colour;
    const int table = LayerColour(layer);
    return table == INT_MIN ? INT_MAX : std::abs(table);
}

void KDuzReaderDxf::ColorIndexToRgb(int n, double rgb[3]) {
    if (n >= 1 && n <= 7) {
        static const double kBasic[7][3] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}};
        for (int k = 0; k < 3; ++k) rgb[k] = kBasic[n - 1][k];
    } else if (n == 8 || n == 9) {
        rgb[0] = rgb[1] = rgb[2] = n == 8 ? 0.502 : 0.753;
    } else if (n >= 10 && n <= 249) {
        static const int kP[8] = {4, 4, 4, 4, 4, 3, 2, 1};
        static const int kQ[8] = {0, 1, 2, 3, 4, 4, 4, 4};
        static const double kF[5] = {1.0, 0.65, 0.5, 0.3, 0.15};
        const int i = n < 90 ? (n - 10) / 10 : n < 170 ? (n - 90) / 10 : (n - 170) / 10;
        double v[3];
        if (n < 90) {
            v[0] = kP[i], v[1] = kQ[i], v[2] = 0;
        } else if (n < 170) {
            v[0] = 0, v[1] = kP[i], v[2] = kQ[i];
        } else {
            v[0] = kQ[i], v[1] = 0, v[2] = kP[i];
        }
        const double factor = kF[(n % 10) / 2];
        for (int k = 0; k < 3; ++k) {
            const double channel = n % 2 == 1 ? (v[k] + 4.0) / 8.0 : v[k] / 4.0;
            rgb[k] = channel * factor;
        }
    } else if (n >= 250 && n <= 255) {
        rgb[0] = rgb[1] = rgb[2] = 0.33 + 0.134 * (n % 10);
    }
}

KDuzSurfaceLambert* KDuzReaderDxf::MaterialOfColour(int n) {
    if (n < 1 || n > 255) return nullptr;
    if (mMaterials[n] == nullptr) {
        const std::string name = "Material" + std::to_string(mMaterialCounter);
        KDuzSurfaceLambert* material = Made(KDuzSurfaceLambert::Create(mManager, name.c_str()));
        ++mMaterialCounter;
        double rgb[3] = {1.0, 1.0, 1.0};
        ColorIndexToRgb(n, rgb);
        const duzVectorTemplate3<double> colour(rgb[0], rgb[1], rgb[2]);
        material->SetBuiltInDouble3(eMaterialDiffuseColor, colour);
        mMaterials[n] = material;
    }
    return mMaterials[n];
}

KDuzNode* KDuzReaderDxf::CreateNamedNode(const char* name) {
    // Names are kept in the file's encoding while reading (they are keys
    // there); the scene gets them as UTF-8.
    return Made(KDuzNode::Create(mManager, mRenamer.MakeUnique(mCodePage.ToUtf8(name))));
}

// ---- meshes --------------------------------------------------------------------------

// The mesh of the faces: control points in order, then each face as a
// polygon whose material is its colour's, written straight into arrays sized
// once, as BeginPolygon and AddPolygon leave them face by face.
KDuzMesh* KDuzReaderDxf::BuildMesh(DxfFaceAccumulator& faces) {
    // Points without faces are no surface.
    // A point that could not be kept: the read fails rather than lose faces.
    if (faces.Failed()) throw std::bad_alloc();
    if (faces.FaceCount() == 0) return nullptr;
    if (faces.PointCount() > static_cast<size_t>(KDuzGeometryBase::kMaxControlPoints)) {
        Warn("A mesh with more points than a mesh can hold was left out");
        return nullptr;
    }
    KDuzMesh* mesh = Made(KDuzMesh::Create(mManager, ""));
    // The faces' share of the read, told as they are made.
    PlanWorkLeft(0);
    const auto faceCount = static_cast<int64_t>(faces.FaceCount());
    mPendingFaces = std::max<int64_t>(mPendingFaces - faceCount, 0);
    KDuzLoopProgress making(mProgress, faceCount * kProgressBytesPerFace, faceCount);
    // The points are the accumulator's own; every array below is written
    // whole at once, so none is zeroed first. Their count was checked: only
    // memory fails the move.
    if (!faces.MovePointsInto(mesh->GetControlPointArray())) {
        mesh->Destroy();
        throw std::bad_alloc();
    }
    if (faces.UsesMaterials() && !mesh->InitMaterialIndices(kMappingByPolygon)) throw std::bad_alloc();
    size_t cornerCount = 0;
    for (size_t f = 0; f < static_cast<size_t>(faceCount); ++f)
        cornerCount += static_cast<size_t>(faces.FaceAt(f).count);
    KTypedArray<KDuzMeshPolygon>& polygons = mesh->GetPolygonArray();
    KTypedArray<int>& corners = mesh->GetPolygonVertexArray();
    if (faceCount > INT_MAX || cornerCount > static_cast<size_t>(INT_MAX)) {
        Warn("A mesh with more faces than a mesh can hold was left out");
        mesh->Destroy();
        return nullptr;
    }
    if (!polygons.ResizeForOverwrite(static_cast<int>(faceCount)) ||
        !corners.ResizeForOverwrite(static_cast<int>(cornerCount))) {
        mesh->Destroy();
        throw std::bad_alloc();
    }
    // The first polygon makes layer 0 and its material element when missing;
    // each polygon's material index goes to the element when it maps by
    // polygon through indices.
    // Each of them missing is memory run out: the read fails (and gives
    // back the mesh with all else it made) rather than keep the faces
    // without their materials.
    KDuzLayer* layer = mesh->GetLayer(0);
    if (layer == nullptr && mesh->CreateLayer() >= 0) layer = mesh->GetLayer(0);
    if (layer == nullptr) throw std::bad_alloc();
    KDuzLayerElementMaterial* materials = layer->GetMaterials();
    if (materials == nullptr) materials = Made(layer->SetMaterials(KDuzCreateLayerElementMaterial(mManager, "")));
    int* materialIndices = nullptr;
    if (materials->GetMappingMode() == KDuzLayerElement::eByPolygon &&
        (materials->GetReferenceMode() == KDuzLayerElement::eIndex ||
         materials->GetReferenceMode() == KDuzLayerElement::eIndexToDirect)) {
        if (!materials->GetIndexArray().ResizeForOverwrite(static_cast<int>(faceCount))) throw std::bad_alloc();
        materialIndices = materials->GetIndexArray().Data();
    }
    std::array<int, 256> materialIndex;
    materialIndex.fill(-1);
    int corner = 0;
    for (size_t f = 0; f < static_cast<size_t>(faceCount); ++f) {
        // Stopped: the read ends (the faces not made are no mesh to keep).
        if (!making.Step()) {
            mesh->Destroy();
            return nullptr;
        }
        const DxfFaceAccumulator::Face& face = faces.FaceAt(f);
        // A face of no colour has no material: it does not take the first
        // colour of its mesh.
        int index = -1;
        if (face.colour >= 1 && face.colour <= 255) {
            if (materialIndex[face.colour] < 0) {
                materialIndex[face.colour] = mesh->AddMaterial(MaterialOfColour(face.colour));
                if (materialIndex[face.colour] < 0) throw std::bad_alloc();
            }
            index = materialIndex[face.colour];
        }
        polygons[static_cast<int>(f)] = KDuzMeshPolygon{corner, face.count, -1};
        if (materialIndices != nullptr) materialIndices[f] = index;
        for (int k = 0; k < face.count; ++k) corners[corner++] = face.index[k];
    }
    return mesh;
}

// The faces of one VERTEX record of a polyface mesh; `more` is set when
// the record that follows is another VERTEX.
bool KDuzReaderDxf::ReadVertex(DxfFaceAccumulator& faces, int base, int colour, int layerColour, bool& more) {
    int code = 0;
    std::string_view value;
    double p[3] = {0.0, 0.0, 0.0};
    int flags = 0;
    int number[4] = {0, 0, 0, 0};
    int64_t start = mText.Tell();
    for (;;) {
        start = mText.Tell();
        if (!ReadGroupPair(code, value)) return false;
        if (code == 0) break;
        switch (code) {
            case 10: ReadReal(value, p[0]); break;
            case 20: ReadReal(value, p[1]); break;
            case 30: ReadReal(value, p[2]); break;
            case 62: colour = IntValue(value); break;
            case 70: flags = IntValue(value); break;
            case 71: case 72: case 73: case 74: number[code - 71] = IntValue(value); break;
            default: break;
        }
    }
    more = value == "VERTEX";
    // The record after the last vertex is the entity loop's to read.
    if (!more) mText.Seek(start);
    if (flags == 192) {
        if (faces.PointCount() >= static_cast<size_t>(KDuzGeometryBase::kMaxControlPoints)) {
            return Fail("Too many points in one mesh");
        }
        faces.Append(MapPoint(p));
    } else if (flags == 128) {
        if (colour == 0 || colour == kByLayer) colour = layerColour;
        // Numbers are 1-based within this polyline; a negative one marks an
        // invisible edge. INT_MIN has no absolute value and names no point.
        int index[4] = {-1, -1, -1, -1};
        const long long pointCount = static_cast<long long>(faces.PointCount());
        const int corners = number[3] != 0 ? 4 : 3;
        for (int k = 0; k < corners; ++k) {
            if (number[k] == 0 || number[k] == INT_MIN) return true;
            const long long at = static_cast<long long>(std::abs(number[k])) + base - 1;
            if (at >= pointCount) return true;
            index[k] = static_cast<int>(at);
        }
        if (corners == 3 && (index[0] == index[1] || index[1] == index[2] || index[0] == index[2])) return true;
        DxfFaceAccumulator::Face face;
        face.colour = colour;
        face.count = corners;
        for (int k = 0; k < corners; ++k) face.index[k] = index[corners - 1 - k];
        faces.AddFace(face);
        CountFace();
    }
    return true;
}

// The pairs of a POLYLINE up to its first record; `any` tells whether
// vertices follow. False only at the end of the file.
bool KDuzReaderDxf::ReadPolylineHeader(std::string& layer, int& colour, bool& any) {
    int code = 0;
    std::string_view value;
    int64_t start = mText.Tell();
    for (;;) {
        start = mText.Tell();
        if (!ReadGroupPair(code, value)) return false;
        if (code == 0) break;
        if (code == 8) layer.assign(value);
        else if (code == 62) colour = IntValue(value);
    }
    any = value == "VERTEX";
    if (!any) mText.Seek(start);
    return true;
}

// The VERTEX records of a POLYLINE (its header read) into the accumulator.
// False only at the end of the file.
bool KDuzReaderDxf::ReadPolylineVertices(DxfFaceAccumulator& faces, int colour, const std::string& layer) {
    const int resolved = ResolveColour(colour, layer);
    const int layerColour = ResolveColour(0, layer);
    const int base = static_cast<int>(faces.PointCount());
    bool more = true;
    while (more) {
        if (!ReadVertex(faces, base, resolved, layerColour, more)) return false;
    }
    return true;
}

// A 3DFACE's pairs; the code-0 pair after them is left to the caller. False
// only at the end of the file.
bool KDuzReaderDxf::Read3DFace(FaceRecord& face) {
    int code = 0;
    std::string_view value;
    int64_t start = mText.Tell();
    for (;;) {
        start = mText.Tell();
        if (!ReadGroupPair(code, value)) return false;
        if (code == 0) break;
        if (code >= 10 && code <= 13) ReadReal(value, face.corner[code - 10][0]);
        else if (code >= 20 && code <= 23) ReadReal(value, face.corner[code - 20][1]);
        else if (code >= 30 && code <= 33) ReadReal(value, face.corner[code - 30][2]);
        else if (code == 8) face.layer.assign(value);
        else if (code == 62) face.colour = IntValue(value);
    }
    mText.Seek(start);
    return true;
}

int KDuzReaderDxf::FaceCorners(const FaceRecord& face, DxfFaceAccumulator::Point points[4]) const {
    // The distinct corners in their order make the face: writers close a
    // triangle by repeating any corner in any place (the third as the
    // fourth, the first as the fourth as OpenSceneGraph does, or the first
    // as the second). Fewer than three distinct corners make no surface.
    DxfFaceAccumulator::Point distinct[4];
    int n = 0;
    for (int k = 0; k < 4; ++k) {
        const DxfFaceAccumulator::Point point = MapPoint(face.corner[k]);
        bool repeated = false;
        for (int a = 0; a < n && !repeated; ++a) repeated = NearlyEqual(distinct[a], point);
        if (!repeated) distinct[n++] = point;
    }
    if (n < 3) return 0;
    for (int k = 0; k < n; ++k) points[k] = distinct[n - 1 - k];
    return n;
}

// A face into the accumulator, its corners in reverse order, welded to equal
// points already there when asked. False when the mesh has no room left.
bool KDuzReaderDxf::AddFace(DxfFaceAccumulator& faces, const FaceRecord& record, bool weld) {
    DxfFaceAccumulator::Point points[4];
    const int n = FaceCorners(record, points);
    if (n == 0) return true;
    if (faces.PointCount() + 4 > static_cast<size_t>(INT_MAX)) return Fail("Too many points in one mesh");
    DxfFaceAccumulator::Face face;
    face.colour = ResolveColour(record.colour, record.layer);
    face.count = n;
    for (int k = 0; k < n; ++k) {
        face.index[k] = weld ? faces.AddWelded(points[k]) : faces.Append(points[k]);
    }
    faces.AddFace(face);
    CountFace();
    return true;
}

// The entity loop of the modes by entity and into a block. Ends with true
// at ENDSEC or ENDBLK, with false at the end of the file. Into a block,
// polylines and faces go into `faces` and references are kept in `block`
// when there is one, else placed under the parent.
bool KDuzReaderDxf::ReadEntities(Target target, KDuzNode* parent, DxfFaceAccumulator* faces, Block* block) {
    int code = 0;
    std::string_view value;
    while (ReadGroupPair(code, value)) {
        if (code != 0) continue;
        if (value == "ENDSEC" || value == "ENDBLK") return true;
        if (value == "POLYLINE") {
            if (target == Target::eEntity) {
                KDuzNode* node = CreateNamedNode("POLYLINE");
                DxfFaceAccumulator single;
                std::string layer;
                int colour = 0;
                bool any = false;
                const bool read = ReadPolylineHeader(layer, colour, any) && (!any || ReadPolylineVertices(single, colour, layer));
                KDuzMesh* mesh = read && any ? BuildMesh(single) : nullptr;
                if (mesh != nullptr) {
                    node->SetNodeAttribute(mesh);
                    parent->AddChild(node);
                } else {
                    node->Destroy();
                }
                if (!read) return false;
            } else {
                std::string layer;
                int colour = 0;
                bool any = false;
                if (!ReadPolylineHeader(layer, colour, any)) return false;
                if (any && !ReadPolylineVertices(*faces, colour, layer)) return false;
            }
        } else if (value == "3DFACE") {
            if (target == Target::eEntity) {
                KDuzNode* node = CreateNamedNode("3DFACE");
                FaceRecord record;
                const bool read = Read3DFace(record);
                KDuzMesh* mesh = nullptr;
                if (read) {
                    DxfFaceAccumulator single;
                    if (AddFace(single, record, false)) mesh = BuildMesh(single);
                }
                if (mesh != nullptr) {
                    node->SetNodeAttribute(mesh);
                    parent->AddChild(node);
                } else {
                    node->Destroy();
                }
                if (!read) return false;
            } else {
                FaceRecord record;
                if (!Read3DFace(record) || !AddFace(*faces, record, mWeld)) return false;
            }
        } else if (value == "INSERT") {
            if (!ReadInsert(parent, block)) return false;
        }
    }
    return false;
}

bool KDuzReaderDxf::ReadEntitiesByLayer(KDuzNode* parent) {
    // One accumulator per layer name, built in the names' sorted order.
    std::map<std::string, DxfFaceAccumulator> layers;
    int code = 0;
    std::string_view value;
    bool ended = false;
    // The nodes under the parent, of references and layers.
    std::vector<KDuzNode*> made;
    while (ReadGroupPair(code, value)) {
        if (code != 0) continue;
        if (value == "ENDSEC" || value == "ENDBLK") {
            ended = true;
            break;
        }
        if (value == "POLYLINE") {
            std::string layer;
            int colour = 0;
            bool any = false;
            if (!ReadPolylineHeader(layer, colour, any)) break;
            if (!any) continue;
            DxfFaceAccumulator& faces = layers.try_emplace(layer, mWeld).first->second;
            if (!ReadPolylineVertices(faces, colour, layer)) break;
        } else if (value == "3DFACE") {
            FaceRecord record;
            if (!Read3DFace(record) || !AddFace(layers.try_emplace(record.layer, mWeld).first->second, record, mWeld))
                break;
        } else if (value == "INSERT") {
            // Its nodes wait, to be sorted in with the layers' below.
            mTopLevel = &made;
            const bool read = ReadInsert(nullptr, nullptr);
            mTopLevel = nullptr;
            if (!read) break;
        }
    }
    // Layers in the sorted order of the names the nodes get: an order of the
    // bytes in the file would hang on the code page it was written in.
    std::vector<std::pair<std::string, decltype(layers)::iterator>> order;
    order.reserve(layers.size());
    for (auto it = layers.begin(); it != layers.end(); ++it) order.emplace_back(mCodePage.ToUtf8(it->first), it);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : order) {
        const auto it = entry.second;
        KDuzMesh* mesh = BuildMesh(it->second);
        it->second = DxfFaceAccumulator();
        if (mesh == nullptr) continue;
        KDuzNode* node = CreateNamedNode(it->first.c_str());
        node->SetNodeAttribute(mesh);
        if (LayerColour(it->first) < 0) node->SetVisibility(false);
        made.push_back(node);
    }
    // References and layers together by name: a reference written back
    // as a layer of its own (its block used once) keeps its place, so the
    // scene read from a file written from a scene read is that scene.
    std::stable_sort(made.begin(), made.end(), [](const KDuzNode* a, const KDuzNode* b) {
        return std::strcmp(a->GetName() != nullptr ? a->GetName() : "", b->GetName() != nullptr ? b->GetName() : "") < 0;
    });
    // Each joins the scene with all below it.
    KDuzLoopProgress joining(mProgress, mNodesWaiting * kProgressBytesPerJoin, mNodesWaiting);
    mNodesWaiting = 0;
    for (KDuzNode* node : made) {
        parent->AddChild(node);
        if (!joining.Step(1 + node->GetChildCount(true))) break;
    }
    return ended && !mCorrupt;
}

// ---- blocks --------------------------------------------------------------------------

// Every block, by name, in one pass over the blocks section; a name met
// again keeps its first block.
void KDuzReaderDxf::IndexBlocks() {
    mBlocksIndexed = true;
    const int64_t savedPos = mText.Tell();
    int code = 0;
    std::string_view value;
    if (mBlocksPosition == 0) {
        bool found = false;
        while (!found && ReadGroupPair(code, value)) {
            if (code != 0 || value != "SECTION") continue;
            if (!ReadGroupPair(code, value)) break;
            found = code == 2 && value == "BLOCKS";
        }
        if (!found) {
            mText.Seek(savedPos);
            return;
        }
        mBlocksPosition = mText.Tell();
    }
    // The section is read again, and told again, for the blocks' places.
    mText.TellProgress();
    const bool within = mText.ReadingAgainTold() >= 0;
    mText.Seek(mBlocksPosition);
    mText.TellReadingAgainFrom(mBlocksPosition);
    bool inHeader = false;
    while (ReadGroupPair(code, value)) {
        if (code == 0) {
            if (value == "EOF" || value == "ENDSEC") break;
            inHeader = value == "BLOCK";
            continue;
        }
        if (inHeader && code == 2) {
            auto [slot, isNew] = mBlocks.try_emplace(std::string(value));
            if (isNew) {
                slot->second = std::make_unique<Block>();
                slot->second->position = mText.Tell();
            }
        }
    }
    mText.TellProgress();
    mText.TellReadingAgainFrom(within ? savedPos : -1);
    mText.Seek(savedPos);
}

KDuzReaderDxf::Block* KDuzReaderDxf::FindBlock(const std::string& name) {
    if (!mBlocksIndexed) IndexBlocks();
    if (mCorrupt) return nullptr;
    const auto found = mBlocks.find(name);
    return found != mBlocks.end() ? found->second.get() : nullptr;
}

bool KDuzReaderDxf::ReadBlockBasePoint(double base[3]) {
    int code = 0;
    std::string_view value;
    for (;;) {
        const int64_t start = mText.Tell();
        if (!ReadGroupPair(code, value)) return false;
        if (code == 0) {
            mText.Seek(start);
            return true;
        }
        if (code == 10) ReadReal(value, base[0]);
        else if (code == 20) ReadReal(value, base[1]);
        else if (code == 30) ReadReal(value, base[2]);
    }
}

// Reads a block once: its base point, its faces into its mesh and the
// references it holds (the blocks they name are read as they are met, so
// that materials are made in the order the file first asks for them).
bool KDuzReaderDxf::ReadBlockDefinition(Block& block) {
    if (block.state != Block::State::eUnread) return block.headerRead;
    block.state = Block::State::eReading;
    const int64_t savedPos = mText.Tell();
    // The block's lines are told again as they are read again, within any
    // block being read around it.
    mText.TellProgress();
    const bool within = mText.ReadingAgainTold() >= 0;
    mText.Seek(block.position);
    mText.TellReadingAgainFrom(block.position);
    block.headerRead = ReadBlockBasePoint(block.base);
    if (block.headerRead) {
        DxfFaceAccumulator faces(mWeld);
        ++mDefinitionDepth;
        // The end of the file inside the block ends the block only.
        ReadEntities(Target::eBlock, nullptr, &faces, &block);
        --mDefinitionDepth;
        mText.TellProgress();
        mText.TellReadingAgainFrom(within ? savedPos : -1);
        block.mesh = BuildMesh(faces);
    } else {
        mText.TellReadingAgainFrom(within ? savedPos : -1);
    }
    block.state = Block::State::eRead;
    if (!mCorrupt) mText.Seek(savedPos);
    return block.headerRead;
}

// The pairs of an INSERT: the block's name and where it is placed. The
// code-0 pair after them is left to the caller. False only at the end of
// the file.
bool KDuzReaderDxf::ReadInsertPairs(BlockReference& reference) {
    int code = 0;
    std::string_view value;
    int64_t start = mText.Tell();
    for (;;) {
        start = mText.Tell();
        if (!ReadGroupPair(code, value)) return false;
        if (code == 0) break;
        DxfPlacement& placement = reference.placement;
        switch (code) {
            case 2: reference.name.assign(value); break;
            case 8: reference.layer.assign(value); break;
            case 10: case 20: case 30: ReadReal(value, placement.insertion[code / 10 - 1]); break;
            case 41: case 42: case 43: ReadReal(value, placement.scale[code - 41]); break;
            case 44: ReadReal(value, reference.columnSpacing); break;
            case 45: ReadReal(value, reference.rowSpacing); break;
            case 50: ReadReal(value, placement.rotation); break;
            case 70: reference.columns = IntValue(value); break;
            case 71: reference.rows = IntValue(value); break;
            case 210: case 220: case 230: ReadReal(value, placement.extrusion[code / 10 - 21]); break;
            default: break;
        }
    }
    mText.Seek(start);
    return true;
}

// An INSERT: inside a block being read it is kept with the block (and the
// block it names is read); elsewhere its nodes are placed under the parent.
bool KDuzReaderDxf::ReadInsert(KDuzNode* parent, Block* into) {
    BlockReference reference;
    // The last byte read ends the "INSERT" line: messages name that line.
    reference.position = mText.Tell() - 1;
    if (!ReadInsertPairs(reference)) return false;
    if (reference.name.empty()) return true;
    if (into == nullptr) return PlaceReference(parent, reference);
    if (Block* named = FindBlock(reference.name);
        named != nullptr && named->state == Block::State::eUnread && mDefinitionDepth < kMaxBlockDepth) {
        ReadBlockDefinition(*named);
    }
    into->references.push_back(std::move(reference));
    return !mCorrupt;
}

void KDuzReaderDxf::SetPlacement(KDuzNode* node, const DxfPlacement& placement) {
    const DxfPlacement::NodeTransform transform = placement.ToNodeTransform();

    if (transform.scaled) node->SetLclScaling(transform.scaling);
    if (transform.rotated) node->SetLclRotation(transform.rotation);
    if (transform.translated) node->SetLclTranslation(transform.translation);
}

// Blocks are counted depth first, each once: a block met again while its
// own references are being counted is placed inside itself, which would
// never end (ezdxf's audit calls it an invalid reference cycle and its
// explode, like dime, recurses without end); nodes and bytes add up from
// the inside out, saturating far past any limit.
bool KDuzReaderDxf::CountPlacement(Block& block, const std::string& name, int64_t where, size_t depth) {
    const auto tooDeep = [&] {
        return Fail(("Blocks placed inside one another more than " + std::to_string(kMaxBlockDepth) + " deep").c_str(),
                    where);
    };
    if (block.count == Block::Count::eCounting)
        return Fail(("Block \"" + mCodePage.ToUtf8(name) + "\" is placed inside itself").c_str(), where);
    if (block.count == Block::Count::eCounted) {
        // A counted block nests as deep wherever it is placed.
        return block.height == 0 || depth - 1 + block.height <= kMaxBlockDepth || tooDeep();
    }
    block.count = Block::Count::eCounting;
    if (!block.nodeNameMade) {
        block.nodeName = mCodePage.ToUtf8(name);
        block.nodeNameMade = true;
    }
    // A block whose header ends the file makes nothing.
    const bool read = ReadBlockDefinition(block);
    if (mCorrupt) return false;
    if (read) {
        if (depth > kMaxBlockDepth) return tooDeep();
        int64_t nodes = 0;
        int64_t bytes = 0;
        size_t height = 0;
        for (const BlockReference& inner : block.references) {
            Block* named = FindBlock(inner.name);
            if (mCorrupt) return false;
            if (named == nullptr) continue;
            if (!CountPlacement(*named, inner.name, inner.position, depth + 1)) return false;
            nodes = CappedSum(nodes, CappedProduct(inner.Places(), named->nodes));
            bytes = CappedSum(bytes, CappedProduct(inner.Places(), CappedSum(named->bytes, NameBytes(inner))));
            height = std::max(height, named->height);
        }
        // Its node is left out when it holds nothing.
        if (block.mesh != nullptr || nodes > 0) {
            nodes = CappedSum(nodes, 1);
            bytes = CappedSum(bytes, kBytesPerReferencedNode + static_cast<int64_t>(block.nodeName.size()));
        }
        block.nodes = nodes;
        block.bytes = bytes;
        block.height = height + 1;
    }
    block.count = Block::Count::eCounted;
    return true;
}

// What the reference makes is counted and paid for first: past the read
// budget, the whole read fails before any of it is made.
bool KDuzReaderDxf::PlaceReference(KDuzNode* parent, const BlockReference& reference) {
    Block* block = FindBlock(reference.name);
    // A missing block adds nothing.
    if (block == nullptr || mCorrupt) return !mCorrupt;
    if (!CountPlacement(*block, reference.name, reference.position, 1)) return false;
    const int64_t nodes = CappedProduct(reference.Places(), block->nodes);
    if (nodes == 0) return true;
    const int64_t bytes = CappedProduct(reference.Places(), CappedSum(block->bytes, NameBytes(reference)));
    mReferencedNodes = CappedSum(mReferencedNodes, nodes);
    const int64_t total = CappedSum(mBudget.GetSpent(), bytes);
    if (!mBudget.Spend(bytes)) {
        const std::string text = "The block references up to this one make " + CountText(mReferencedNodes) +
                                 " nodes (" + CountText(total, "about ", 20) + " MiB), past " +
                                 mBudget.Describe().Buffer();
        return Fail(text.c_str(), reference.position);
    }
    // Work the text does not show: what is left of the bar is shared over
    // these nodes and the rest of the file.
    PlanWorkLeft(nodes);
    return PlaceGrid(parent, *block, reference);
}

// One node for each place of the reference's grid, row by row, each place
// turned with the reference about its extrusion and not scaled, as ezdxf
// and dime lay it out.
bool KDuzReaderDxf::PlaceGrid(KDuzNode* parent, Block& block, const BlockReference& reference) {
    // Counted already: a block that makes nothing is not walked, however
    // many places ask for it.
    if (block.nodes == 0) return true;
    const double angle = reference.placement.rotation * std::numbers::pi / 180.0;
    const bool turned = reference.placement.rotation != 0.0;
    const double c = turned ? std::cos(angle) : 1.0;
    const double sn = turned ? std::sin(angle) : 0.0;
    const bool hidden = LayerColour(reference.layer) < 0;
    const std::string layerName = NamesByLayer(reference) ? mCodePage.ToUtf8(reference.layer) : std::string();
    const std::string& name = layerName.empty() ? block.nodeName : layerName;
    for (int row = 0; row < reference.Rows(); ++row) {
        for (int column = 0; column < reference.Columns(); ++column) {
            DxfPlacement placement = reference.placement;
            std::copy(block.base, block.base + 3, placement.base);
            const double dx = column * reference.columnSpacing;
            const double dy = row * reference.rowSpacing;
            placement.insertion[0] += dx * c - dy * sn;
            placement.insertion[1] += dx * sn + dy * c;
            if (!PlaceInstance(parent, block, name, placement, hidden)) return false;
        }
    }
    return true;
}

// Our writer places each node of a shared mesh as a reference on a layer
// named after the node: read by layer, such a reference of our own files
// makes a node named after its layer, so the node's name comes back. Other
// files keep their block names, which say what a reference shows.
bool KDuzReaderDxf::NamesByLayer(const BlockReference& reference) const {
    return mOwnFile && mDerivation == 0 && !reference.layer.empty() && reference.layer != "0";
}

int64_t KDuzReaderDxf::NameBytes(const BlockReference& reference) const {
    return NamesByLayer(reference) ? static_cast<int64_t>(reference.layer.size()) * 4 : 0;
}

// A reference's node under the parent: named `name` (made unique), holding
// the block's mesh, with a child for each reference the block holds.
bool KDuzReaderDxf::PlaceInstance(KDuzNode* parent, Block& block, const std::string& name,
                                  const DxfPlacement& placement, bool hidden) {
    // The counting refused deeper nesting; this only keeps the stack safe.
    if (mPlacingDepth >= kMaxBlockDepth) return Fail("Blocks placed inside one another too deep");
    // Stopped: the read ends here, and says so as it ends.
    const int64_t placedBefore = mPlacedNodes++;
    if (mProgress != nullptr && !mProgress->Advance(kProgressBytesPerNode)) return false;
    KDuzNode* node = Made(KDuzNode::Create(mManager, mRenamer.MakeUnique(name)));
    // A mirroring reference shows its block's faces turned inside out; the
    // node gets them turned round, so that it shows them as the file does
    // (a writer turns a mirrored node's faces round as it places them).
    const bool outerMirror = mInMirror;
    const double* s = placement.scale;
    mInMirror = outerMirror != (s[0] * s[1] * s[2] < 0.0);
    // A reference composes with the placements around it as a product of
    // matrices: a turned reference inside a stretched one (a scale that
    // differs by axis, a mirror among them) is sheared, where the default
    // inherit type would stretch it along its own axes. Only a turned one,
    // or one inside a reference placed so, lands otherwise by that type:
    // the others keep the default and no record of their own.
    const bool outerStretch = mInStretch;
    const bool outerComposed = mInComposed;
    const bool turned = placement.rotation != 0.0 || placement.Extruded();
    const bool composed = outerStretch && (turned || outerComposed);
    if (composed) node->SetTransformationInheritType(eInheritRSrs);
    mInStretch = outerStretch || s[0] != s[1] || s[1] != s[2];
    mInComposed = composed;
    ++mPlacingDepth;
    for (const BlockReference& inner : block.references) {
        Block* named = FindBlock(inner.name);
        if (named != nullptr && !PlaceGrid(node, *named, inner)) break;
    }
    --mPlacingDepth;
    KDuzMesh* mesh = mInMirror ? TurnedMesh(block) : block.mesh;
    mInMirror = outerMirror;
    mInStretch = outerStretch;
    mInComposed = outerComposed;
    if (mesh != nullptr) {
        node->SetNodeAttribute(mesh);
        if (mesh == block.mesh) block.meshUsed = true;
    } else if (node->GetChildCount() == 0) {
        node->Destroy();
        return !mCorrupt;
    }
    SetPlacement(node, placement);
    if (hidden) node->SetVisibility(false);
    if (parent != nullptr) {
        parent->AddChild(node);
    } else {
        mTopLevel->push_back(node);
        mNodesWaiting += mPlacedNodes - placedBefore;
    }
    return !mCorrupt;
}

KDuzMesh* KDuzReaderDxf::TurnedMesh(Block& block) {
    if (block.turnedMesh != nullptr || block.mesh == nullptr) return block.turnedMesh;
    KDuzMesh* turned = Made(KDuzMesh::Create(mManager, ""));
    if (!turned->CopyFrom(*block.mesh)) throw std::bad_alloc();
    const KTypedArray<KDuzMeshPolygon>& polygons = turned->GetPolygonArray();
    KTypedArray<int>& corners = turned->GetPolygonVertexArray();
    for (int p = 0; p < polygons.GetCount(); ++p) {
        const KDuzMeshPolygon& polygon = polygons[p];
        // Made by this reader: every polygon lies within the corners.
        std::reverse(corners.Data() + polygon.mStart, corners.Data() + polygon.mStart + polygon.mSize);
    }
    block.turnedMesh = turned;
    return turned;
}

// The entities section read as a block of its own ("ENTITIES"): its faces
// make one mesh, its references go under the parent.
bool KDuzReaderDxf::ReadEntitiesBlock(KDuzNode* parent) {
    KDuzNode* node = Made(KDuzNode::Create(mManager, "ENTITIES"));
    DxfFaceAccumulator faces(mWeld);
    const bool ended = ReadEntities(Target::eBlock, parent, &faces, nullptr);
    KDuzMesh* mesh = BuildMesh(faces);
    if (mesh == nullptr) {
        node->Destroy();
        return ended;
    }
    node->SetNodeAttribute(mesh);
    parent->AddChild(node);
    return ended;
}

// Meshes of blocks read for references that were then left out.
void KDuzReaderDxf::DestroyUnusedBlockMeshes() {
    for (auto& [name, block] : mBlocks) {
        if (block->mesh != nullptr && !block->meshUsed) block->mesh->Destroy();
        block->mesh = nullptr;
    }
}

}  // namespace duzsdk
