/*
 * Reads and writes the header extension block, the creation time stamp, the file and
 * section-footer ids, the stored password text and embedded media of a DUZ file, all through the
 * Field* calls on currentList_ and stream_. The time stamp drives the id scheme: its compact
 * 16-character text is the key with which both ids are mixed from one start block, so CheckFileIds
 * must read CreationTime before it checks the footer. Embedded media are copied in chunks when
 * written. When read, they are written to the caller's folder, the folder beside the file or a
 * private temporary folder, and maps keep each name written once and existing files untouched.
 */
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/FileSystem.h"
#include "platform/PlatformFile.h"
#include "platform/SystemInfo.h"
#include "sdk/base/KChainedFile.h"
#include "sdk/base/KPath.h"
#include "sdk/io/KDuz.h"
#include "sdk/io/KDuzFieldList.h"

namespace duzsdk {

namespace {

// Constants of the id scheme: the block every file id starts from and the
// block the footer id is mixed with in between.
constexpr unsigned char kIdStartBlock[16] = {0x28, 0xb3, 0x2a, 0xeb, 0xb6, 0x24, 0xcc, 0xc2,
                                             0xbf, 0xc8, 0xb0, 0x2a, 0xa9, 0x2b, 0xfc, 0xf1};
constexpr unsigned char kIdMixingBlock[16] = {0xe2, 0x4f, 0x7b, 0x5f, 0xcd, 0xe4, 0xc8, 0x6d,
                                              0xdb, 0xd8, 0xfb, 0xd7, 0x40, 0x58, 0xc6, 0x78};
// Embedded media are copied through a buffer of 512 KiB.
constexpr size_t kEmbedChunk = 524288;

// Takes the 16 bytes of a compact time stamp as a key. Any other length fails and leaves key
// untouched, including the empty text an out-of-range time stamp gives.
bool CompactKey(const KString& text, unsigned char key[16])
{
    if (text.Length() != 16)
        return false;
    std::memcpy(key, text.Buffer(), 16);
    return true;
}

// Swaps the current list for the duration of a look into another list.
class ScopedList {
public:
    // Saves what the slot held and points it at list; the destructor restores the saved value,
    // also on early return, so Field* calls use list only inside the scope.
    ScopedList(KDuzFieldList** slot, KDuzFieldList* list) : slot_(slot), saved_(*slot) { *slot = list; }
    ~ScopedList() { *slot_ = saved_; }
    ScopedList(const ScopedList&) = delete;
    ScopedList& operator=(const ScopedList&) = delete;

private:
    KDuzFieldList** slot_;
    KDuzFieldList* saved_;
};

bool FileExists(const KString& path)
{
    std::error_code code;
    // The error_code overload does not throw; a missing path or a directory gives false.
    return !path.IsEmpty() && std::filesystem::is_regular_file(path.Buffer(), code);
}

}  // namespace

// ---------------------------------------------------------------- time stamp

KString KDuz::GetTimeStampText() const
{
    char text[128];
    // Fixed-width fields with the milliseconds after a colon; SetTimeStampFromText parses this
    // same shape.
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d:%03d", creationTime_.year, creationTime_.month,
                  creationTime_.day, creationTime_.hour, creationTime_.minute, creationTime_.second,
                  creationTime_.millisecond);
    return KString(text);
}

bool KDuz::SetTimeStampFromText(const char* text)
{
    if (text == nullptr)
        return false;
    KDuzDateTime t;
    const int items = std::sscanf(text, "%d-%d-%d %d:%d:%d:%d", &t.year, &t.month, &t.day, &t.hour, &t.minute,
                                  &t.second, &t.millisecond);
    // Stored even when fewer than seven items matched, and fields sscanf could not fill keep the
    // values t was created with; only the return value tells a full parse.
    creationTime_ = t;
    return items == 7;
}

KString KDuz::GetCompactTimeStampText() const
{
    const KDuzDateTime& t = creationTime_;
    // Hostile values must not make the text longer than the 16 bytes the
    // ids are mixed with.
    auto in = [](int value, int high) { return value >= 0 && value <= high; };
    // Each bound holds its field to the width in the format: 2+2+2+2+2+4+2 = 16 characters, with
    // milliseconds cut to hundredths (999 becomes 99). A negative or wider value gives the empty
    // text, which CompactKey rejects.
    if (!in(t.second, 99) || !in(t.month, 99) || !in(t.hour, 99) || !in(t.day, 99) || !in(t.millisecond, 999) ||
        !in(t.year, 9999) || !in(t.minute, 99))
        return KString();
    char text[64];
    // The field order is not calendar order; writer and reader both build the key this way, so
    // changing it would break the ids of files already written.
    std::snprintf(text, sizeof(text), "%02d%02d%02d%02d%02d%04d%02d", t.second, t.month, t.hour, t.day,
                  t.millisecond / 10, t.year, t.minute);
    return KString(text);
}

// ---------------------------------------------------------------- header extension

bool KDuz::WriteHeaderExtension(KDuzFileHeaderInfo* headerInfo)
{
    // Version fields come first, then the optional camera block, the time stamp, the creator and
    // the flags; ReadHeaderExtension looks each field up by name and reads the later ones only
    // above set header versions.
    FieldWriteBegin("DUZHeaderExtension");
    FieldWriteBlockBegin();
    FieldWriteBegin("DUZHeaderVersion");
    FieldWriteInt(kHeaderExtensionVersion);
    FieldWriteEnd();
    FieldWriteBegin("DUZVersion");
    FieldWriteInt(fileVersion_);
    FieldWriteEnd();
    // Only binary files record an encryption type, and the reader looks for it only in binary
    // mode.
    if (binary_) {
        FieldWriteBegin("EncryptionType");
        FieldWriteInt(encrypted_ ? 1 : 0);
        FieldWriteEnd();
    }
    // Camera data is written only when the flag is set and a mode is named, so an empty mode drops
    // the whole block.
    if (headerInfo != nullptr && headerInfo->cameraResolutionFlag && !headerInfo->cameraResolutionMode.IsEmpty()) {
        FieldWriteBegin("CurrentCameraResolution");
        FieldWriteBlockBegin();
        FieldWriteNamedString("CameraName", headerInfo->cameraName.Buffer());
        FieldWriteNamedString("CameraResolutionMode", headerInfo->cameraResolutionMode.Buffer());
        FieldWriteBegin("CameraResolutionW");
        FieldWriteDouble(headerInfo->cameraResolutionW);
        FieldWriteEnd();
        FieldWriteBegin("CameraResolutionH");
        FieldWriteDouble(headerInfo->cameraResolutionH);
        FieldWriteEnd();
        FieldWriteBlockEnd();
        FieldWriteEnd();
    }
    FieldWriteBegin("CreationTimeStamp");
    FieldWriteBlockBegin();
    // Stamp version 1000 is what lets the reader accept the stamp, since it needs more than 999.
    const struct {
        const char* name;
        int value;
    } stamp[] = {{"Version", 1000},
                 {"Year", creationTime_.year},
                 {"Month", creationTime_.month},
                 {"Day", creationTime_.day},
                 {"Hour", creationTime_.hour},
                 {"Minute", creationTime_.minute},
                 {"Second", creationTime_.second},
                 {"Millisecond", creationTime_.millisecond}};
    for (const auto& row : stamp) {
        FieldWriteBegin(row.name);
        FieldWriteInt(row.value);
        FieldWriteEnd();
    }
    FieldWriteBlockEnd();
    FieldWriteEnd();
    FieldWriteNamedString("Creator", kCreatorText);
    FieldWriteBegin("OtherFlags");
    FieldWriteBlockBegin();
    FieldWriteBegin("FlagPLE");
    // Always written as 0.
    FieldWriteInt(0);
    FieldWriteEnd();
    FieldWriteBlockEnd();
    FieldWriteEnd();
    FieldWriteBlockEnd();
    FieldWriteEnd();
    // Each FieldWrite call records a failure in error_, so one check at the end covers the whole
    // block.
    return !error_.HasError();
}

bool KDuz::ReadHeaderExtension(int64_t* position, KDuzFileHeaderInfo* headerInfo)
{
    // A list over the stream from *position; FindFirstBlock stores the end of the block in end.
    KDuzFieldList list(stream_, *position, binary_, bigEndian_);
    int64_t end = *position;
    if (!list.FindFirstBlock("DUZHeaderExtension", &end)) {
        // A file without the extension is still valid: the stream goes back to where it was and
        // reading continues.
        stream_->SeekFromStart(*position);
        return true;
    }
    if (!list.Parse()) {
        error_.SetLastError(kErrorCorrupted);
        return false;
    }
    bool result = true;
    {
        // Until the closing brace, Field* calls look into the header list; currentList_ is then
        // restored.
        ScopedList scope(&currentList_, &list);
        const int headerVersion = FieldReadIntOrDefault("DUZHeaderVersion", 0);
        if (FieldGetInstanceCount("DUZVersion") > 0)
            fileVersion_ = FieldReadIntOrDefault("DUZVersion", 0);
        if (binary_) {
            const int type = FieldReadIntOrDefault("EncryptionType", 0);
            // Only types 0 and 1 are known; another value marks the read as failed, but the
            // remaining fields are still read.
            if (type == 0 || type == 1) {
                encrypted_ = type == 1;
            } else {
                error_.SetLastErrorWithText(kErrorVersionNotSupportedYet, "Encryption type is not supported");
                result = false;
            }
        }
        if (headerInfo != nullptr) {
            // Each later part is read only above the header version that brought it: camera above
            // 1000, time stamp and creator above 1001, other flags above 1002.
            if (headerVersion > 1000 && FieldReadBegin("CurrentCameraResolution")) {
                if (FieldReadBlockBegin()) {
                    headerInfo->cameraName = FieldReadStringOrDefault("CameraName", "");
                    headerInfo->cameraResolutionMode = FieldReadStringOrDefault("CameraResolutionMode", "");
                    headerInfo->cameraResolutionW = FieldReadDoubleOrDefault("CameraResolutionW", 0.0);
                    headerInfo->cameraResolutionH = FieldReadDoubleOrDefault("CameraResolutionH", 0.0);
                    headerInfo->cameraResolutionFlag = true;
                    FieldReadBlockEnd();
                }
                FieldReadEnd();
            }
            if (headerVersion > 1001) {
                if (FieldReadBegin("CreationTimeStamp")) {
                    if (FieldReadBlockBegin()) {
                        // The stamp's own version must exceed 999, as the writer's 1000 does;
                        // otherwise timeStampFlag stays unset.
                        if (FieldReadIntOrDefault("Version", 0) > 999) {
                            KDuzDateTime& t = headerInfo->creationTime;
                            t.year = FieldReadIntOrDefault("Year", 0);
                            t.month = FieldReadIntOrDefault("Month", 0);
                            t.day = FieldReadIntOrDefault("Day", 0);
                            t.hour = FieldReadIntOrDefault("Hour", 0);
                            t.minute = FieldReadIntOrDefault("Minute", 0);
                            t.second = FieldReadIntOrDefault("Second", 0);
                            t.millisecond = FieldReadIntOrDefault("Millisecond", 0);
                            headerInfo->timeStampFlag = true;
                        }
                        FieldReadBlockEnd();
                    }
                    FieldReadEnd();
                }
                headerInfo->creator = FieldReadStringOrDefault("Creator", "");
            }
            if (headerVersion > 1002 && FieldReadBegin("OtherFlags")) {
                if (FieldReadBlockBegin()) {
                    if (FieldReadIntOrDefault("FlagPLE", 0) == 1)
                        headerInfo->ple = true;
                    FieldReadBlockEnd();
                }
                FieldReadEnd();
            }
        }
    }
    // Binary files move past the block; text files keep *position, and the stream is put back at
    // *position in both cases.
    if (binary_)
        *position = end;
    stream_->SeekFromStart(*position);
    return result;
}

// ---------------------------------------------------------------- ids

void KDuz::MixId(unsigned char block[16], const unsigned char key[16])
{
    // Each output byte is the running XOR of every input and key byte so far, seeded with 0x40:
    // out[k] = out[k-1] ^ block[k] ^ key[k].
    unsigned char running = 0x40;
    for (int k = 0; k < 16; ++k) {
        running = static_cast<unsigned char>(running ^ block[k] ^ key[k]);
        block[k] = running;
    }
}

void KDuz::UnmixId(unsigned char block[16], const unsigned char key[16])
{
    // Inverts MixId. Since m[k] = m[k-1] ^ b[k] ^ key[k], b[k] = m[k] ^ key[k] ^ m[k-1] with m[-1]
    // = 0x40, so UnmixId(MixId(b, key), key) gives b back.
    unsigned char previous = 0x40;
    for (int k = 0; k < 16; ++k) {
        const unsigned char input = block[k];
        block[k] = static_cast<unsigned char>(input ^ key[k] ^ previous);
        previous = input;
    }
}

void KDuz::ComputeFooterId(unsigned char out[16])
{
    // The footer id is the start block mixed with the time-stamp key, then the mixing block, then
    // the key again; the file id that WriteFileIds stores is the first of these steps alone.
    unsigned char key[16] = {};
    CompactKey(GetCompactTimeStampText(), key);
    std::memcpy(out, kIdStartBlock, 16);
    MixId(out, key);
    MixId(out, kIdMixingBlock);
    MixId(out, key);
}

bool KDuz::CheckFooterId(const unsigned char footerId[16], const unsigned char* fileId, size_t fileIdLength)
{
    unsigned char key[16];
    // Needs a 16-byte file id and a valid time stamp; without either the check fails.
    if (fileId == nullptr || fileIdLength != 16 || !CompactKey(GetCompactTimeStampText(), key))
        return false;
    unsigned char footer[16];
    unsigned char file[16];
    std::memcpy(footer, footerId, 16);
    std::memcpy(file, fileId, 16);
    // Undoing key, mixing block and key takes the footer back to the start block, and undoing the
    // key on the file id does the same, so the two match only when both came from the same time
    // stamp.
    UnmixId(footer, key);
    UnmixId(footer, kIdMixingBlock);
    UnmixId(footer, key);
    UnmixId(file, key);
    return std::memcmp(footer, file, 16) == 0;
}

int KDuz::PeekFooterId(unsigned char out[16])
{
    // Reads ahead without moving: the position is restored, and the count shows whether 16 bytes
    // were there.
    const int64_t saved = stream_->Tell();
    const size_t got = stream_->Read(out, 16);
    stream_->SeekFromStart(saved);
    return static_cast<int>(got);
}

bool KDuz::WriteFileIds()
{
    if (binary_) {
        unsigned char key[16] = {};
        // Only binary files carry the raw FileId; text files get just the time and the creator.
        CompactKey(GetCompactTimeStampText(), key);
        unsigned char id[16];
        std::memcpy(id, kIdStartBlock, 16);
        MixId(id, key);
        FieldWriteBegin("FileId");
        FieldWriteRaw(id, sizeof(id));
        FieldWriteEnd();
    }
    // The full-text time is what CheckFileIds parses back to rebuild the key.
    FieldWriteNamedString("CreationTime", GetTimeStampText().Buffer());
    FieldWriteNamedString("Creator", kCreatorText);
    return !error_.HasError();
}

bool KDuz::CheckFileIds()
{
    if (currentList_ == nullptr)
        return false;
    std::string id;
    bool haveId = false;
    // Instance 0 only; the raw FileId comes first, and a Source string serves when there is no
    // FileId.
    if (FieldReadBeginInstance("FileId", 0)) {
        int length = 0;
        const void* raw = FieldReadRaw(&length);
        if (raw != nullptr)
            id.assign(static_cast<const char*>(raw), static_cast<size_t>(length));
        haveId = true;
    } else if (FieldReadBeginInstance("Source", 0)) {
        id = FieldReadString();
        haveId = true;
    }
    bool haveTime = false;
    if (FieldReadBeginInstance("CreationTime", 0)) {
        // Sets creationTime_, which GetCompactTimeStampText turns into the key that CheckFooterId
        // needs.
        SetTimeStampFromText(FieldReadString());
        haveTime = true;
    }
    // Rewinds the list so later reads of the section start at its first field.
    currentList_->Rewind();
    unsigned char footer[16] = {};
    const int got = PeekFooterId(footer);
    // With both fields, 16 footer bytes must follow, they must match, and the footer must be
    // whole.
    if (haveId && haveTime)
        return got == 16 && CheckFooterId(footer, reinterpret_cast<const unsigned char*>(id.data()), id.size()) &&
               SectionFooterIsWhole(stream_->Tell());
    // With only one of id and time, the check fails, because it needs both.
    if (haveId || haveTime)
        return false;
    // With neither, the section passes unless it is the last one and bytes remain where a footer
    // would be.
    return !(currentSection_ == GetSectionCount() - 1 && got > 0);
}

bool KDuz::WriteSectionFooter()
{
    unsigned char id[16];
    ComputeFooterId(id);
    // Any failed write is reported as no space left.
    if (!WriteBytes(id, sizeof(id))) {
        error_.SetLastError(kErrorNoSpaceLeft);
        return false;
    }
    // Section 0 starts at offset 0; each later section starts at its recorded offset.
    const int64_t start = currentSection_ >= 1 ? sectionOffsets_[static_cast<size_t>(currentSection_)] : 0;
    return WriteFooter(start, GetSectionVersion(currentSection_));
}

// ---------------------------------------------------------------- passwords

KString KDuz::MakeStoredPassword(const char* password)
{
    // A keyed hash, not the password itself. The file carries what is
    // needed to check it, so this keeps honest readers out, nothing more.
    uint64_t hash = 0xcbf29ce484222325ull;
    // Each byte is XORed into the 64-bit state and the state is then multiplied by the constant.
    // The fixed prefix goes in first, then the password, so a null password hashes as the prefix
    // alone.
    auto feed = [&hash](const char* text) {
        for (const char* p = text; *p != '\0'; ++p) {
            hash ^= static_cast<unsigned char>(*p);
            hash *= 0x100000001b3ull;
        }
    };
    feed("duz-password:");
    feed(password != nullptr ? password : "");
    char text[32];
    // "P1" plus 16 hex digits makes 18 characters; CheckPassword compares its own result with this
    // stored text.
    std::snprintf(text, sizeof(text), "P1%016llx", static_cast<unsigned long long>(hash));
    return KString(text);
}

bool KDuz::WritePasswordField(const char* password)
{
    // Written at most once, in binary files only, at level 0 of an open section (write state 1),
    // before any value and not after an error.
    if (!binary_ || password == nullptr || passwordWritten_ || level_ != 0 || currentSection_ < 0 ||
        sectionWriteState_ != 1 || valueCounter_ != 0 || error_.HasError())
        return false;
    FieldWriteNamedString("NodeId", MakeStoredPassword(password).Buffer());
    passwordWritten_ = true;
    return !error_.HasError();
}

void KDuz::ReadPasswordField()
{
    passwordPending_ = false;
    storedPassword_.Clear();
    if (currentList_ == nullptr)
        return;
    // Either field name is accepted; NodeId is looked for first.
    if (FieldReadBeginInstance("NodeId", 0) || FieldReadBeginInstance("Param2a", 0)) {
        storedPassword_ = FieldReadString();
        passwordPending_ = true;
    }
    currentList_->Rewind();
}

bool KDuz::CheckPassword(const char* password)
{
    // No password was read from the file, so any password passes.
    if (!passwordPending_)
        return true;
    if (MakeStoredPassword(password) == storedPassword_) {
        // A match clears the pending state, so later checks pass without a password.
        passwordPending_ = false;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- folders and media

KString KDuz::GetMediaFolder(bool create, const char* extension)
{
    if (fullFileName_.IsEmpty())
        return KString();
    // The file's path with its extension replaced by extension, ended with a slash if it lacks
    // one.
    KString folder = KPathReplaceExtension(fullFileName_, extension != nullptr ? extension : "");
    const int length = folder.Length();
    if (length == 0 || (folder[length - 1] != '/' && folder[length - 1] != '\\'))
        folder += "/";
    std::error_code code;
    if (std::filesystem::is_directory(folder.Buffer(), code))
        return folder;
    if (!create)
        return KString();
    // A failed creation sets an error but still returns the folder path.
    if (!KPathCreateDirectories(folder))
        SetErrorText(kErrorDirectoryNotCreated, "Unable to create directory %s", folder.Buffer());
    return folder;
}

const char* KDuz::ResolvePathFromFileFolder(const char* name)
{
    // A folder memory could not hold would read as "", and the name would
    // come back absolute instead of relative.
    const KString base = folder_ + "/";
    scratchPath_ = base.IsValid() ? KPathGetRelativeFilePath(base, name != nullptr ? name : "") : base;
    // Null when the result could not be held. The text lives in scratchPath_, and the next call of
    // this method or JoinFileFolderPath overwrites it.
    return scratchPath_.IsValid() ? scratchPath_.Buffer() : nullptr;
}

const char* KDuz::JoinFileFolderPath(const char* name)
{
    scratchPath_ = KPathJoin(folder_, name != nullptr ? name : "");
    // Shares scratchPath_ with ResolvePathFromFileFolder, so the pointer holds only until the next
    // call of either.
    return scratchPath_.Buffer();
}

bool KDuz::FieldWriteEmbeddedFile(const char* fileName, const char* relativeName, KString* reason,
                                  KString* openedPath)
{
    auto refuse = [reason](const char* why) {
        if (reason != nullptr)
            *reason = why;
        return false;
    };
    if (!binary_)
        return refuse("a text file embeds no media");
    // An earlier error stops the write without a reason text.
    if (error_.HasError())
        return false;
    // Media names come from the scene, which may come from a file: read-only,
    // regular files only.
    FILE* file = fileName != nullptr ? duzplatform::OpenFile(fileName, "rb") : nullptr;
    const char* opened = fileName;
    // relativeName is tried only when fileName is null or cannot be opened; openedPath reports
    // which one opened.
    if (file == nullptr && relativeName != nullptr) {
        file = duzplatform::OpenFile(relativeName, "rb");
        opened = relativeName;
    }
    if (file == nullptr)
        return refuse("it cannot be found or opened as a regular file");
    if (openedPath != nullptr)
        *openedPath = opened;
    const std::string key = fileName != nullptr ? fileName : relativeName;
    // A file already embedded under this key is not copied again; the call succeeds and writes
    // nothing.
    if (embeddedNames_.count(key) != 0) {
        std::fclose(file);
        return true;
    }
    const bool sized = std::fseek(file, 0, SEEK_END) == 0;
    const long size = sized ? std::ftell(file) : -1;
    // The length of a raw value is read back as a signed 32-bit count.
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return refuse("its size cannot be read");
    }
    if (static_cast<unsigned long>(size) > 0x7fffffffu) {
        std::fclose(file);
        return refuse("it is larger than 2 GiB, the most a file can embed");
    }
    // The header states the size up front, so the bytes that follow must match it exactly.
    if (!FieldWriteRawHeader(static_cast<uint32_t>(size))) {
        std::fclose(file);
        return false;
    }
    // Only a file whose content goes in counts as embedded.
    embeddedNames_.insert(key);
    std::vector<unsigned char> chunk(kEmbedChunk);
    long total = 0;
    // A zero-byte read or a failed write ends the loop early, and the size check below catches it.
    while (total < size) {
        // Full chunks until the last: a 1,200,000-byte file goes as 524288, 524288 and 151424
        // bytes.
        const size_t want = static_cast<size_t>(size - total) < kEmbedChunk ? static_cast<size_t>(size - total)
                                                                             : kEmbedChunk;
        const size_t got = std::fread(chunk.data(), 1, want, file);
        if (got == 0)
            break;
        if (!FieldWriteRawBytes(chunk.data(), static_cast<uint32_t>(got)))
            break;
        total += static_cast<long>(got);
    }
    std::fclose(file);
    if (total != size) {
        // The stored length promised more bytes than could be copied.
        if (!error_.HasError())
            error_.SetLastErrorWithText(kErrorInvalidData, "Embedded file changed while it was copied");
        return false;
    }
    return true;
}

bool KDuz::MakeUniqueMediaPath(const KString& folder, const KString& name, KString* pathOut, bool create)
{
    // Tries "1/", "2/" and on up to one more than the number of extracted targets. These
    // candidates are distinct paths and the set holds fewer, so one is always free.
    for (size_t count = 1; count <= extractedTargets_.size() + 1; ++count) {
        char sub[32];
        std::snprintf(sub, sizeof(sub), "%zu/", count);
        const KString path = folder + sub + name;
        if (extractedTargets_.count(path.Buffer()) == 0) {
            if (create)
                KPathCreateDirectories(path);
            if (pathOut != nullptr)
                *pathOut = path;
            return true;
        }
    }
    return false;
}

namespace {

// The file part of a media name, as a name a folder can hold.
KString MediaFileName(const KString& fileName)
{
    const KString name = KPathGetFileName(fileName, true);
    // An empty name, "." or ".." names no file, so "media" is used instead.
    if (name.IsEmpty() || name == KString(".") || name == KString(".."))
        return KString("media");
    return name;
}

}  // namespace

KString KDuz::PrivateMediaFolder()
{
    // Made once for each KDuz and then reused; an empty result means creation failed, and the next
    // call tries again.
    if (privateMediaFolder_.IsEmpty()) {
        std::string made;
        if (duzplatform::CreateUniqueFolder(duzplatform::GetTemporaryFolder(), "duz-media-", &made))
            privateMediaFolder_ = made.c_str();
    }
    return privateMediaFolder_;
}

bool KDuz::PlaceEmbeddedFile(const KString& directory, bool directoryMayBeLink, const KString& name,
                             const void* data, int length, KString* targetOut, bool* createdOut)
{
    // The names come from the file being read: whatever is already there
    // (a user's file, a link planted beside the file) is never written; the
    // media then go to a numbered subfolder. The same bytes already there
    // serve as they are.
    // Numbers already passed for this name are not tried again: many media
    // of one name cost one look each.
    size_t& next = nextMediaNumber_[(directory + name).Buffer()];
    // Number 0 means no subfolder, then "1/", "2/" and so on. Each call tries at most 65 numbers,
    // starting where the last success for this directory and name left off.
    for (size_t count = next; count <= next + 64; ++count) {
        const std::string sub = count == 0 ? std::string() : std::to_string(count);
        const KString target = directory + (sub.empty() ? KString() : KString((sub + "/").c_str())) + name;
        // A target this reader already created is skipped, so two different media of one name
        // never share a file.
        if (extractedTargets_.count(target.Buffer()) != 0)
            continue;
        switch (duzplatform::PlaceNewFile(directory.Buffer(), directoryMayBeLink, sub, name.Buffer(), data,
                                          static_cast<size_t>(length))) {
            case duzplatform::PlaceResult::eCreated:
                *createdOut = true;
                *targetOut = target;
                // The next media of this name starts after the number just used.
                next = count + 1;
                return true;
            case duzplatform::PlaceResult::eFoundSame:
                *createdOut = false;
                *targetOut = target;
                next = count + 1;
                return true;
            case duzplatform::PlaceResult::eTaken:
                continue;
            // Any failure other than an occupied name ends the search; the caller may then try the
            // private folder.
            case duzplatform::PlaceResult::eFailed:
                return false;
        }
    }
    return false;
}

bool KDuz::FieldReadEmbeddedFile(KString& fileName, KString& relativeName, const char* folder, bool* extractedOut)
{
    if (extractedOut != nullptr)
        *extractedOut = false;
    // Set even when nothing gets written out.
    extracted_ = true;
    int length = 0;
    const void* data = FieldReadRaw(&length);

    auto known = extractedNames_.find(fileName.Buffer());
    // A name already extracted reuses its earlier target, so one media named twice is written
    // once.
    if (known != extractedNames_.end()) {
        fileName = known->second.c_str();
        relativeName = ResolvePathFromFileFolder(fileName.Buffer());
        return true;
    }
    // An empty value holds nothing to write out.
    if (data == nullptr || length <= 0)
        return false;

    // The caller's folder as given; the media folder beside the file only
    // when it is a folder of its own, not a link; else (or when neither can
    // be written) a private folder made for this file in the temporary
    // folder, never a shared name there.
    KString directory;
    bool directoryMayBeLink = false;
    // The caller's folder gets a trailing slash and is created; it may be a link, and the
    // placement is told so.
    if (folder != nullptr && folder[0] != '\0') {
        directory = folder;
        const int n = directory.Length();
        if (directory[n - 1] != '/' && directory[n - 1] != '\\')
            directory += "/";
        KPathCreateDirectories(directory);
        directoryMayBeLink = true;
    } else if (!fullFileName_.IsEmpty()) {
        directory = GetFbmFolder(true);
    }
    const KString name = MediaFileName(fileName);
    KString target;
    bool created = false;
    bool placed = !directory.IsEmpty() &&
                  PlaceEmbeddedFile(directory, directoryMayBeLink, name, data, length, &target, &created);
    if (!placed) {
        // The first place's error is cleared before the private folder is tried, so a fallback
        // that works leaves no error.
        error_.ClearError();
        const KString fallback = PrivateMediaFolder();
        placed = !fallback.IsEmpty() && PlaceEmbeddedFile(fallback, false, name, data, length, &target, &created);
    }
    if (placed) {
        // Every placed name maps to its target. Only a newly created file goes into
        // extractedTargets_ and sets *extractedOut; an identical file already there is reused but
        // not claimed.
        extractedNames_[fileName.Buffer()] = target.Buffer();
        if (created) {
            extractedTargets_.insert(target.Buffer());
            if (extractedOut != nullptr)
                *extractedOut = true;
        }
        fileName = target;
        relativeName = ResolvePathFromFileFolder(target.Buffer());
        return true;
    }
    // Written nowhere: the file the record names, when it exists, stands
    // for the media; it is not the reader's, so nothing may replace it.
    KString found;
    // Tries the name as given, then relativeName joined to the current directory.
    if (FileExists(fileName))
        found = fileName;
    else if (FileExists(KPathJoin(KPathGetCurrentDirectory(), relativeName)))
        found = KPathJoin(KPathGetCurrentDirectory(), relativeName);
    if (found.IsEmpty())
        return false;
    fileName = found;
    relativeName = ResolvePathFromFileFolder(found.Buffer());
    return true;
}

}  // namespace duzsdk
