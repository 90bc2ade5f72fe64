// The baseline of the DUZ write benchmarks: the bytes of a written file
// written again with one fwrite per field, as a program that knows its
// bytes already would hand them to stdio. A binary file is cut at every
// record's start, at the end of its values (where its nested block starts)
// and around every null record; an ASCII file at every line end. What a
// writer pays beyond this is its own.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace duzbench {

// A written file, mapped, with the lengths of its pieces.
class FieldPieces {
public:
    explicit FieldPieces(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_size <= 0) {
            if (fd >= 0) ::close(fd);
            return;
        }
        size_ = static_cast<size_t>(info.st_size);
        void* map = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (map == MAP_FAILED) {
            size_ = 0;
            return;
        }
        data_ = static_cast<const unsigned char*>(map);
        // Every page in memory before the timing starts.
        unsigned char sum = 0;
        for (size_t at = 0; at < size_; at += 4096) sum = static_cast<unsigned char>(sum + data_[at]);
        touched_ = sum;
        constexpr char kBinaryMagic[] = "Dizidir DUZ Binary  ";
        if (size_ > 27 && std::memcmp(data_, kBinaryMagic, sizeof kBinaryMagic) == 0)
            CutBinary();
        else
            CutLines();
    }
    ~FieldPieces() {
        if (data_ != nullptr) ::munmap(const_cast<unsigned char*>(data_), size_);
    }
    FieldPieces(const FieldPieces&) = delete;
    FieldPieces& operator=(const FieldPieces&) = delete;

    bool IsValid() const { return data_ != nullptr; }
    size_t GetPieceCount() const { return lengths_.size(); }

    // Writes the pieces to `path`; false when the file cannot be written.
    // With `replacing`, they go to a temporary beside it that is then renamed
    // over it, as the SDK's writers save: an existing file stays whole until
    // the new one is complete.
    bool Write(const std::string& path, bool replacing = false) const {
        if (replacing) {
            const std::string temporary = path + ".partial";
            if (!Write(temporary)) return false;
            return std::rename(temporary.c_str(), path.c_str()) == 0;
        }
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) return false;
        const unsigned char* at = data_;
        bool written = true;
        for (uint32_t length : lengths_) {
            written = std::fwrite(at, 1, length, file) == length && written;
            at += length;
        }
        return std::fclose(file) == 0 && written;
    }

private:
    uint32_t Word(size_t at) const {
        uint32_t value;
        std::memcpy(&value, data_ + at, sizeof value);
        return value;
    }

    void Cut(size_t at) {
        if (at > cut_ && at <= size_) {
            lengths_.push_back(static_cast<uint32_t>(at - cut_));
            cut_ = at;
        }
    }

    // The records from `at` to their closing null record, nested blocks
    // included; where the walk stopped (past the null record).
    size_t CutRecords(size_t at, bool topLevel) {
        while (at + 13 <= size_) {
            const size_t end = Word(at);
            if (end == 0) {
                Cut(at);
                Cut(at + 13);
                at += 13;
                // The top level goes on as long as a record follows.
                if (!topLevel || at + 13 > size_ || Word(at) <= at || Word(at) > size_) return at;
                continue;
            }
            if (end <= at || end > size_) return at;
            const size_t valuesEnd = at + 13 + data_[at + 12] + Word(at + 8);
            Cut(at);
            Cut(valuesEnd);
            if (valuesEnd < end) CutRecords(valuesEnd, false);
            at = end;
        }
        return at;
    }

    void CutBinary() {
        CutRecords(27, true);
        Cut(size_);
    }

    void CutLines() {
        const unsigned char* at = data_;
        const unsigned char* end = data_ + size_;
        while (at < end) {
            const void* line = std::memchr(at, '\n', static_cast<size_t>(end - at));
            at = line != nullptr ? static_cast<const unsigned char*>(line) + 1 : end;
            Cut(static_cast<size_t>(at - data_));
        }
    }

    const unsigned char* data_ = nullptr;
    size_t size_ = 0;
    size_t cut_ = 0;
    volatile unsigned char touched_ = 0;
    std::vector<uint32_t> lengths_;
};

}  // namespace duzbench
