#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/base/KErrorState.h"
#include "sdk/base/KString.h"
#include "sdk/base/KTime.h"
#include "sdk/io/KDuzFieldCopy.h"

namespace duzsdk {

class KChainedFile;
class KDuzFieldList;
class KDuzFieldInstance;
struct KDuzAsciiToken;

// The creation time stamp of a field file.
struct KDuzDateTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;

    void Clear() { *this = KDuzDateTime(); }
    // From the SDK's local-time function, which tests may fix.
    void SetToLocalTime();
    bool operator==(const KDuzDateTime&) const = default;
};

// What the readers and writers tell the field file about a file's header.
struct KDuzFileHeaderInfo {
    bool cameraResolutionFlag = false;
    KString cameraName;
    KString cameraResolutionMode;
    double cameraResolutionW = 0.0;
    double cameraResolutionH = 0.0;
    bool timeStampFlag = false;
    KDuzDateTime creationTime;
    KString creator;
    bool ple = false;
    int fileVersion = 6100;

    // Any version other than 6100 or 5800 becomes 6100.
    static int ValidateVersion(int version) { return version == 6100 || version == 5800 ? version : 6100; }
};

// major = v / 1000, minor = (v mod 1000) / 100, revision = v mod 100.
void KDuzSplitVersion(int version, int* major, int* minor, int* revision);
// A double from two 32-bit words, each byte-reversed, the first the high half.
double KDuzSwapDouble(uint32_t word0, uint32_t word1);

// The DUZ field file: a header followed by sections, each a tree of named
// fields with typed values, stored in a binary or an ASCII encoding. Every DUZ
// reader and writer goes through it. Operations report failure through their
// result and the error object; nothing is thrown.
class KDuz {
public:
    enum ErrorIndex {
        kErrorCorrupted = 0,
        kErrorVersionNotSupportedYet = 1,
        kErrorVersionNotSupportedAnymore = 2,
        kErrorFileNotOpened = 3,
        kErrorFileNotCreated = 4,
        kErrorDirectoryNotCreated = 5,
        kErrorCrcCheckFailed = 6,
        kErrorSectionDoesNotExist = 7,
        kErrorOperationCanceled = 8,
        kErrorCount = 9,
        kErrorInvalidData = 10,
        kErrorNoSpaceLeft = 11,
        kErrorRead = 12,
        kErrorTableSize = 13
    };
    static const char* const kErrorTexts[kErrorTableSize];

    enum OpenModeValue { kOpenReadOnly = 0, kOpenCreated = 1, kOpenReadWrite = 2 };

    // Levels of nested blocks a writer may open.
    static constexpr int kMaxWriteLevels = 200;
    // Bytes a writer buffers before they go to the stream.
    static constexpr size_t kWriteBufferSize = 256 * 1024;
    static constexpr int kHeaderSize = 27;
    static constexpr int kNullRecordSize = 13;
    // Offsets and lengths of the binary encoding are 32-bit: no byte of a
    // binary file may lie at or beyond this position.
    static constexpr int64_t kBinaryFileLimit = int64_t(0xffffffff);
    static const char* const kBinaryLimitText;
    static constexpr int kFooterBlockSize = 128;
    static constexpr int kEncipheringBlockSize = 160;
    static constexpr int kHeaderExtensionVersion = 1003;
    static const char* const kCreatorText;

    KDuz();
    virtual ~KDuz();
    KDuz(const KDuz&) = delete;
    KDuz& operator=(const KDuz&) = delete;

    void Reset();
    void ProjectReset();

    KErrorState& GetError() { return error_; }
    int GetLastErrorID() const { return error_.GetLastErrorIndex(); }
    const char* GetLastErrorString() const { return error_.GetLastErrorString(); }

    // ---- opening, creating, sections (binary encoding)
    // Opens an existing file read-only, the path taken as given. Files name
    // other files (takes, media), so an open never holds write access to its
    // target; only regular files open.
    bool ProjectOpen(const char* path, bool checkCrc = true, bool openMainSection = true,
                     KDuzFileHeaderInfo* headerInfo = nullptr);
    // As ProjectOpen, but read/write when the file allows it, so sections can
    // be added (ProjectCreateSection) and an id-less file gets its ids. For
    // tools that update their own files; never for a path a file names.
    bool ProjectOpenForUpdate(const char* path, bool checkCrc = true, bool openMainSection = true,
                              KDuzFileHeaderInfo* headerInfo = nullptr);
    // Opens read-only; the ".fbd" project layout is looked for first.
    bool ProjectOpenForReader(const char* path, bool checkCrc = true, bool openMainSection = false,
                              KDuzFileHeaderInfo* headerInfo = nullptr);
    // Reads a field file held in memory (the caller keeps the bytes alive
    // until ProjectClose); read-only, no paths.
    bool ProjectOpenMemory(const void* data, size_t size, bool checkCrc = true, bool openMainSection = true,
                           KDuzFileHeaderInfo* headerInfo = nullptr);
    bool ProjectReadHeader(bool strict, bool checkCrc, bool openMainSection, KDuzFileHeaderInfo* headerInfo);
    // Throws std::bad_alloc, before anything on disk is touched, when memory
    // cannot hold the path (the writers' guards say "Out of memory").
    bool ProjectCreateFile(const char* path, bool binary, bool encrypted, KDuzFileHeaderInfo* headerInfo = nullptr);
    // Into a growable buffer from KMemAlloc (null for a fresh one); the final
    // buffer comes back from ProjectClose.
    bool ProjectCreate(void* buffer, size_t size, bool binary, bool encrypted,
                       KDuzFileHeaderInfo* headerInfo = nullptr);
    bool ProjectWriteHeader(KDuzFileHeaderInfo* headerInfo);
    // The names the DUZ 5 writer knows these by.
    bool ProjectCreateForWriter(const char* path, bool binary, bool encrypted, KDuzFileHeaderInfo* headerInfo = nullptr)
    {
        return ProjectCreateFile(path, binary, encrypted, headerInfo);
    }

    bool ProjectOpenMainSection() { return ProjectOpenSection(0); }
    bool ProjectOpenExtraSection(int index) { return ProjectOpenSection(index + 1); }
    bool ProjectOpenSection(int index);
    int GetExtraSectionCount() const;
    int GetSectionCount() const { return static_cast<int>(sectionOffsets_.size()); }
    int GetSectionVersion(int index) const;
    int64_t GetSectionOffset(int index) const;
    bool ProjectCreateSection(bool rewriteLast);
    void FinishBeforeClose();
    void ResetSectionState();
    // Hands out the buffer and the bytes written of a memory project when
    // both outputs are given. False for a file being written when anything
    // of it failed to be written, flushed or closed (the error object says
    // what; a failed write is "No space left on device"); a file only read
    // always closes.
    bool ProjectClose(void** bufferOut = nullptr, size_t* sizeOut = nullptr);

    bool ReadBinaryHeader();
    bool WriteBinaryHeader();
    bool ReadFooter(int64_t endPosition, int64_t* sectionStartOut, int* versionOut);
    bool WriteFooter(int64_t sectionStart, int version);
    // The current section's footer (from its footer id at idPosition) is
    // whole, and the last section's ends the file but for padding.
    bool SectionFooterIsWhole(int64_t idPosition);
    bool ReadSectionTable();
    void SetSingleSectionTable();
    bool CheckFileCrc();

    // ---- ASCII encoding
    bool ReadAsciiHeader();
    bool WriteAsciiHeader();
    int WriteComment(const char* text);
    void WriteIndentation();
    static KString QuoteFieldName(const char* name);

    // ---- field read interface
    int FieldGetCount();
    const char* FieldGetName(int index);
    // The same names in file order, for a caller to whom the order does not
    // matter: the block's fields are not sorted for it.
    const char* FieldGetNameInFileOrder(int index);
    int FieldGetInstanceCount(const char* name);
    bool FieldReadBegin(const char* name);
    bool FieldReadBeginInstance(const char* name, int instance);
    bool FieldReadBeginByIndex(int index, int instance);
    void FieldReadEnd();
    int FieldReadRewind();
    // The next FieldReadBegin(name) in the current block reads the field's
    // first occurrence again (the other fields' places stay): a reader that
    // read a run of occurrences one way may read them again another.
    void FieldReadRestart(const char* name);
    bool FieldReadIsBlock();
    bool FieldReadBlockBegin();
    void FieldReadBlockEnd();

    int FieldReadGetValueCount();
    int FieldReadGetRemainingValueCount();
    char FieldReadGetNextValueType();
    char FieldReadChar();
    const char* FieldReadString();
    // The same text without a copy where the file's bytes are the text:
    // valid until the next call of the field file. A text with a NUL byte
    // ends at its first one, as FieldReadString's does for a C reader, so
    // the view never holds one.
    std::string_view FieldReadStringView();
    // Up to `count` texts from the cursor on, each as FieldReadStringView
    // gives it where that is the file's bytes, in one call: valid while
    // the current field is read. Stops before the first value that is no
    // such text (any ASCII value, a text with a NUL byte, a value of
    // another type), which FieldReadStringView then reads; how many were
    // taken.
    int FieldReadStringViewsInPlace(std::string_view* out, int count);
    // The text FieldReadString gives, put into `out` (whose storage serves
    // again): a text read from many occurrences costs no allocation in
    // each. The result is out's.
    const char* FieldReadStringTo(std::string& out);
    int FieldReadInt();
    int64_t FieldReadInt64();
    float FieldReadFloat();
    double FieldReadDouble();
    const void* FieldReadRaw(int* lengthOut);
    // A binary file's value list of every occurrence of the field at index
    // (the index order of FieldGetName) as the file holds it (each value's
    // type byte and payload), in order, put into `out` without making one
    // current: views that stay valid while the block is read. Occurrences
    // with the same bytes read as the same values. An occurrence whose list
    // is left in the file until read gets an empty view. False, with `out`
    // empty, for an ASCII file or no such field.
    bool FieldGetValueBytesOfAll(int index, std::vector<std::string_view>& out);
    KTime FieldReadTime();
    void FieldReadVector3(double* out) { FieldReadDoubles(out, 3); }
    void FieldReadVector4(double* out) { FieldReadDoubles(out, 4); }
    void FieldReadDoubles(double* out, int count);
    // `count` consecutive values read as ints (index arrays).
    void FieldReadInts(int* out, int count);

    char FieldReadCharOrDefault(const char* name, char defaultValue);
    const char* FieldReadStringOrDefault(const char* name, const char* defaultValue);
    int FieldReadIntOrDefault(const char* name, int defaultValue);
    int64_t FieldReadInt64OrDefault(const char* name, int64_t defaultValue);
    double FieldReadDoubleOrDefault(const char* name, double defaultValue);
    KTime FieldReadTimeByName(const char* name);
    void FieldReadTimeSpanByName(const char* name, KTime* start, KTime* stop);
    void FieldReadDoublesOrDefault(const char* name, double* out, const double* defaults, int count);

    // ---- field write interface (0 on success, else the error index)
    int FieldWriteBegin(const char* name);
    int FieldWriteEnd();
    int FieldWriteBlockBegin();
    int FieldWriteBlockEnd();
    int FieldWriteChar(char value);
    int FieldWriteInt(int value);
    int FieldWriteInt64(int64_t value);
    int FieldWriteFloat(float value);
    int FieldWriteDouble(double value);
    // Runs of values: the bytes, and the result, of FieldWriteInt or
    // FieldWriteDouble called for each value in turn, made in blocks.
    int FieldWriteInts(const int* values, size_t count);
    int FieldWriteDoubles(const double* values, size_t count);
    // The same for values made on the way from a caller's arrays, `Per` to
    // an item: `fill(first, n, out)` puts the values of items first ..
    // first + n - 1 in out[0] .. out[n * Per - 1], called in item order over
    // handfuls of items. A binary run goes into the write buffer without an
    // array of all the values first. Defined in KDuzValueRun.h.
    template <class Value, int Per, class Fill>
    int FieldWriteFilledValues(size_t items, Fill&& fill);
    int FieldWriteString(const char* text);
    int FieldWriteKString(const KString& text) { return FieldWriteString(text.Buffer()); }
    // The texts as FieldWriteString writes them one after the other, in one
    // step for the few short texts a field opens with.
    int FieldWriteStrings(const char* const* texts, size_t count);
    bool FieldWriteRawHeader(uint32_t length);
    bool FieldWriteRawBytes(const void* data, uint32_t length);
    bool FieldWriteRaw(const void* data, uint32_t length);
    int FieldWriteVector3(const double* v);
    int FieldWriteVector4(const double* v);
    int FieldWriteTime(KTime time);
    int FieldWriteTimeSpan(KTime start, KTime stop);
    int FieldWriteNamedString(const char* name, const char* text);
    void PatchOpenRecord(int64_t endOffset);
    // Where the next written byte goes (written bytes may still be buffered).
    int64_t WritePosition();
    void WriteNullRecord();
    // Copies of written fields (KDuzFieldCopy.h): a mark where the copy is
    // to start (before FieldWriteBegin, or between values of an open field),
    // the bytes written since, and those bytes written again where the
    // field file stands as it stood at the mark. FieldCopyTake is false
    // when the bytes are not all still in the write buffer, or the field
    // file moved on in another way (an error, a block); FieldWriteCopy is
    // false, with nothing written, where the copy does not fit: the caller
    // then writes the field with the calls it was made of.
    KDuzFieldMark FieldCopyMark() const;
    bool FieldCopyTake(const KDuzFieldMark& mark, KDuzFieldCopy& out) const;
    bool FieldWriteCopy(const KDuzFieldCopy& copy);

    // ---- header extension, ids, passwords, media
    bool ReadHeaderExtension(int64_t* position, KDuzFileHeaderInfo* headerInfo);
    bool WriteHeaderExtension(KDuzFileHeaderInfo* headerInfo);
    bool WriteFileIds();
    bool CheckFileIds();
    void ComputeFooterId(unsigned char out[16]);
    bool CheckFooterId(const unsigned char footerId[16], const unsigned char* fileId, size_t fileIdLength);
    static void MixId(unsigned char block[16], const unsigned char key[16]);
    static void UnmixId(unsigned char block[16], const unsigned char key[16]);
    int PeekFooterId(unsigned char out[16]);
    bool WriteSectionFooter();
    bool WritePasswordField(const char* password);
    bool WritePassword(const char* password) { return WritePasswordField(password); }
    void ReadPasswordField();
    bool CheckPassword(const char* password);
    bool HasPassword() const { return passwordPending_; }
    static KString MakeStoredPassword(const char* password);

    KString GetTimeStampText() const;
    bool SetTimeStampFromText(const char* text);
    // Empty when a field of the time stamp lies outside its range.
    KString GetCompactTimeStampText() const;

    KString GetMediaFolder(bool create, const char* extension);
    KString GetFbdFolder(bool create) { return GetMediaFolder(create, ".fbd"); }
    KString GetFbmFolder(bool create) { return GetMediaFolder(create, ".fbm"); }
    // False with nothing written when the file cannot be embedded (then
    // `reason`, when given, says why), or with the field file's error set
    // when the write itself failed. `openedPath`, when given, gets the file
    // whose bytes went in (or had gone in before).
    bool FieldWriteEmbeddedFile(const char* fileName, const char* relativeName, KString* reason = nullptr,
                                KString* openedPath = nullptr);
    virtual bool FieldReadEmbeddedFile(KString& fileName, KString& relativeName, const char* folder,
                                       bool* extractedOut);
    bool MakeUniqueMediaPath(const KString& folder, const KString& name, KString* pathOut, bool create);
    // The folder made (mkdtemp) for this file's media that cannot go beside
    // it; empty until one was needed, or when none can be made.
    KString PrivateMediaFolder();
    // The name relative to this file's folder; null when memory ran out
    // while it was made.
    const char* ResolvePathFromFileFolder(const char* name);
    const char* JoinFileFolderPath(const char* name);
    const char* GetFullFilePath(const char* name) { return JoinFileFolderPath(name); }

    // ---- state
    int GetFileVersion() const { return fileVersion_; }
    void SetFileVersion(int version) { fileVersion_ = version; }
    int GetOpenMode() const { return openMode_; }
    bool IsBinary() const { return binary_; }
    bool IsBigEndian() const { return bigEndian_; }
    bool IsEncrypted() const { return encrypted_; }
    bool IsVersionAbove1999() const { return versionAbove1999_; }
    bool IsOpen() const;
    int GetCurrentSectionIndex() const { return currentSection_; }
    const KString& GetFolder() const { return folder_; }
    const KString& GetFullFileName() const { return fullFileName_; }
    const KString& GetFileName() const { return fileName_; }
    const KString& GetOpenedPath() const { return openedPath_; }
    const KDuzDateTime& GetCreationTime() const { return creationTime_; }
    KChainedFile* GetCurrentStream() const { return stream_; }
    bool WasEmbeddedFileExtracted() const { return extracted_; }

private:
    // Writes media bytes under `name` in the folder (or a numbered subfolder
    // of it) without writing over anything; gives the file and whether this
    // call created it (else the same bytes were there already).
    bool PlaceEmbeddedFile(const KString& directory, bool directoryMayBeLink, const KString& name,
                           const void* data, int length, KString* targetOut, bool* createdOut);

    struct RecordSlot {
        int64_t start = 0;
        int64_t endOffset = 0;
        uint32_t valueCount = 0;
        uint32_t byteLength = 0;
    };

    bool OpenStream(const KString& path, bool readOnly);
    bool OpenByName(const char* path, bool readOnly, bool checkCrc, bool openMainSection,
                    KDuzFileHeaderInfo* headerInfo);
    // Writes go through a buffer of their own: values are small and record
    // headers are patched after the fact, mostly while still in the buffer.
    // Bytes are buffered only while the stream is open.
    bool WriteBytes(const void* data, size_t count);
    bool WriteBytesSlow(const void* data, size_t count);
    // A full-size write buffer outlives its field file, for the next one on
    // the thread: a fresh buffer is fresh pages, and touching them the first
    // time costs more than the writes that fill them.
    void KeepWriteBufferForNext();
    // False, with the error set, when a binary file would pass its limit
    // by ending at `end`.
    bool BinaryEndFits(int64_t end);
    bool FlushWrites();
    // Makes room in a full buffer: hands the stream the bytes before the
    // first open record whose head is still buffered, and keeps that
    // record's bytes, so that its head is patched in the buffer and not by
    // a seek back into the file; all of them when there is no such record
    // or it fills much of the buffer.
    bool FlushWritesBeforeOpenRecords();
    bool CheckStreamError();
    bool WriteGuard(int* result);
    int CountValue(uint32_t bytes);
    void AsciiWriteValueText(const char* text, size_t length);
    template <class Value, class Single, class Encode>
    int WriteValueRun(const Value* values, size_t count, Single single, Encode encode);
    // How many items of `itemBytes` (of up to `items`) may be put in the
    // write buffer as they are in memory, type letters included; 0 when a
    // run cannot go there now (ASCII, another byte order, no open field, an
    // error, too little room, or the file's limit near).
    size_t MadeRunRoom(size_t itemBytes, size_t items) const;
    // Counts `values` of `valueBytes` each put in the buffer.
    void CountMadeRun(size_t values, uint32_t valueBytes);
    KDuzFieldInstance* CurrentInstance();
    const unsigned char* CurrentPayload(char* typeOut, uint32_t* availableOut);
    // The text at the cursor in place where the file's bytes are the text,
    // else put into `kept`; empty, with `kept` emptied, when there is none.
    std::string_view ReadText(std::string& kept);
    double AsciiReadDouble();
    int64_t AsciiReadInt64();
    // A number token that holds no number: the file is damaged there (the
    // value would read as 0). The first such token names itself in the error.
    void AsciiValueIsNoNumber(const KDuzAsciiToken& token);
    void SetErrorText(int index, const char* format, const char* argument);
    bool StartEnciphering(bool writing, const unsigned char* block);
    void PopLastSection();
    int CurrentSectionVersion() const;

    int fileVersion_ = 6100;
    int openMode_ = kOpenReadOnly;
    KChainedFile* baseStream_ = nullptr;
    KChainedFile* stream_ = nullptr;
    std::vector<KChainedFile*> layers_;  // layers above the base, innermost first
    bool versionAbove1999_ = false;
    bool binary_ = false;
    bool bigEndian_ = false;
    bool encrypted_ = false;
    KString folder_;
    KString fullFileName_;
    KString fileName_;
    KString openedPath_;
    KString scratchPath_;
    std::vector<int64_t> sectionOffsets_;
    std::vector<int> sectionVersions_;
    // Bytes after the file's last 16-byte boundary that are not padding
    // (ReadSectionTable): no section of the file opens.
    bool tailNotPadding_ = false;
    int currentSection_ = -1;
    int sectionWriteState_ = 0;
    KDuzDateTime creationTime_;
    bool passwordPending_ = false;
    KString storedPassword_;
    std::set<std::string> embeddedNames_;       // embedded or extracted source names
    std::map<std::string, std::string> extractedNames_;  // source name -> extracted file
    std::set<std::string> extractedTargets_;    // files this file's reading created
    KString privateMediaFolder_;                // made for this file when media needed one
    std::map<std::string, size_t> nextMediaNumber_;   // media path -> next numbered subfolder to try
    bool passwordWritten_ = false;
    KDuzFieldList* rootList_ = nullptr;
    KDuzFieldList* currentList_ = nullptr;
    bool keepSection0_ = false;
    KDuzFieldList* section0Tree_ = nullptr;
    int valueCounter_ = 0;
    int level_ = 0;
    RecordSlot slots_[kMaxWriteLevels];
    int asciiDepth_ = 0;
    int asciiIndent_ = 0;
    int asciiColumn_ = 0;
    bool asciiRawPending_ = false;
    KErrorState error_;
    bool extracted_ = false;
    bool ownsMemoryBuffer_ = false;  // ProjectCreate made the buffer itself
    KString lastText_;
    // Grows up to kWriteBufferSize: a small file (a memory project) keeps a small one.
    std::unique_ptr<unsigned char[]> writeBuffer_;
    size_t writeBufferCapacity_ = 0;
    size_t writeBufferUsed_ = 0;
    int64_t writeBufferStart_ = -1;  // file position of writeBuffer_[0], -1 when empty
    bool streamTouched_ = true;      // the stream was written since its error state was read
};

// Every offset the file stores is a position that was written: with no byte
// past the limit, none of them can wrap.
inline bool KDuz::WriteBytes(const void* data, size_t count)
{
    if (writeBufferStart_ >= 0 && count <= writeBufferCapacity_ - writeBufferUsed_ &&
        (!binary_ || writeBufferStart_ + static_cast<int64_t>(writeBufferUsed_ + count) <= kBinaryFileLimit)) {
        if (count != 0)
            std::memcpy(writeBuffer_.get() + writeBufferUsed_, data, count);
        writeBufferUsed_ += count;
        return true;
    }
    return WriteBytesSlow(data, count);
}

}  // namespace duzsdk
