// The lines of a DXF text file, read through a window of the file rather
// than the whole file at once: a reader goes back only a few lines, or to a
// block it found earlier, and a file of any size costs a window's memory.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "sdk/io/KDuzWriteProgress.h"

namespace duzsdk {

class DxfLineReader {
public:
    // Reads the open file from its start (the file stays the caller's).
    void Start(FILE* file);
    // Drops the window and forgets the file.
    void Stop();
    // Tells the progress how far into the file the reading got (each byte
    // once, however often a block is read again); a stop asked for ends
    // the file for the reader. Null: none.
    void SetProgress(KDuzReadProgress* progress) { mProgress = progress; }

    // The next line without its end (LF, CR LF or a lone CR); `ended` tells
    // whether a line end followed it. False when nothing is left or the file
    // could not be read. The view stays valid until the next call.
    bool ReadLine(std::string_view& line, bool& ended);

    // The file offset of the next line, and a return to such an offset.
    int64_t Tell() const { return mPos; }
    // How far into the file the progress was told the reading got.
    int64_t Told() const { return mFurthest; }
    // Tells the progress the reading got this far, when it got further.
    void TellProgress();
    // The lines read again from `position` on are told as they are read (a
    // part of a section passed over before); -1: no more. Where the reading
    // again got to, -1 when it is not reading again.
    void TellReadingAgainFrom(int64_t position) { mAgainTold = position; }
    int64_t ReadingAgainTold() const { return mAgainTold; }
    // The bytes told of all the parts read again.
    int64_t ToldAgain() const { return mAgainBytes; }
    void Seek(int64_t position);

    // Lines before `position` start after the line kept from here on: a
    // window that moves on keeps them, so that going back there costs no read.
    void KeepFrom(int64_t position) { mKeep = position; }

    // Changes whenever the bytes in the window move or go: a line read
    // before stays good while it has not changed.
    uint64_t Generation() const { return mGeneration; }

    // Whether reading the file failed (not its end).
    bool Failed() const { return mFailed; }
    // The 1-based number of the line that starts at `position` (lines end
    // at LF), counted by reading the file again from its start.
    int64_t LineNumberAt(int64_t position);

private:
    // Moves the window on so that it starts at or before mPos and holds more
    // of the file; false when nothing more could be read.
    bool Refill();

    FILE* mFile = nullptr;
    KDuzReadProgress* mProgress = nullptr;
    int64_t mFurthest = 0;      // the file offset the progress was told
    int64_t mAgainTold = -1;    // the offset told of a part read again
    int64_t mAgainBytes = 0;
    uint32_t mLinesRead = 0;
    std::vector<char> mBuffer;
    int64_t mWindowStart = 0;   // file offset of mBuffer[0]
    int64_t mWindowEnd = 0;     // file offset just past the bytes held
    int64_t mPos = 0;
    int64_t mKeep = 0;
    uint64_t mGeneration = 0;
    bool mAtEnd = false;        // the window reaches the end of the file
    bool mFailed = false;
};

}  // namespace duzsdk
