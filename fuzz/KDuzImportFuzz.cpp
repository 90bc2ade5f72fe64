// libFuzzer target for the whole import road: a file of any kind the SDK
// reads goes through the format registry's reader choice into a scene: the
// DUZ 5 and 6 readers with every record reader, and the OBJ, DXF, 3DS and
// Collada readers. The reader is the one a file with the input's content
// would get (KDuzFuzzFormat.h); KDuzFuzzImportSpace.h says how inputs are
// written and how one manager and scene serve many of them.
//
// An import touches tens of thousands of features, for which the entropic
// schedule's bookkeeping costs more than the import; KDuzImportFuzz.flags
// turns it off (twice the executions per second), with the per-input leak
// check.
#include <cstdint>
#include <string>

#include "KDuzFuzzImportSpace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static duzfuzz::ImportSpace space("import-fuzz");
    static const bool temporaryInScratch = [] {
        duzfuzz::KeepTemporaryFilesIn(space.Folder().string());
        return true;
    }();
    (void)temporaryInScratch;
    const std::string input = space.WriteInput(data, size);
    if (!input.empty()) {
        space.StartInput();
        space.Read(input);
        space.FinishInput();
    }
    space.EmptyFolder();
    return 0;
}
