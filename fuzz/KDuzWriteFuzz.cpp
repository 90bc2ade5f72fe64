// libFuzzer target for the writers and the read after a write. An input of
// any kind the SDK reads is read as the import target reads it
// (KDuzFuzzImportSpace.h); the scene it made, hostile names, counts and
// links included, is then exported with every writer of the format registry
// (DUZ 6 binary, ASCII and enciphered, DUZ 5 binary and ASCII, DXF, 3DS, OBJ
// and Collada) into the input's folder, as a program exports, and a DUZ 6
// file written is read back: one form per input, chosen by the input's size
// (a read back costs as much as three writes, and the three forms' reads
// differ only below the field file).
//
// A DUZ 6 file the exporter reported written must read back, with as many
// nodes as the scene that was written: anything else is a writer that wrote
// what its own reader cannot read, and is reported as a crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "KDuzFuzzImportSpace.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzFormatRegistry.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"

namespace {

// Without recursion: a hostile file may chain its nodes deep.
int CountNodes(duzsdk::KDuzNode* root)
{
    int count = 0;
    std::vector<duzsdk::KDuzNode*> pending{root};
    while (!pending.empty()) {
        duzsdk::KDuzNode* node = pending.back();
        pending.pop_back();
        ++count;
        for (int i = 0; i < node->GetChildCount(); ++i)
            pending.push_back(node->GetChild(i));
    }
    return count;
}

// Exports the scene with every writer. Returns the DUZ 6 file of the given
// form (0 binary, 1 ASCII, 2 enciphered) when it was written, else an empty
// text; `format` gets its writer index.
std::string WriteEveryFormat(duzfuzz::ImportSpace& space, int duz6Form, int& format)
{
    std::string duz6;
    const duzsdk::KDuzFormatRegistry* registry = duzsdk::KDuzFormatRegistry::Get();
    duzsdk::KDuzExporter* exporter = duzsdk::KDuzExporter::Create(space.Manager(), "");
    if (registry == nullptr || exporter == nullptr)
        std::abort();
    // The first three DUZ writers are version 6: binary, ASCII, enciphered.
    format = registry->GetFirstDuzWriterIndex() + duz6Form;
    for (int i = 0; i < registry->GetWriterCount(); ++i) {
        const std::string path =
            space.InFolder("written-" + std::to_string(i) + "." + registry->GetWriterEntry(i)->extension);
        exporter->SetFileFormat(i);
        const bool written = exporter->Initialize(path.c_str()) && exporter->Export(space.Scene());
        if (written && i == format)
            duz6 = path;
    }
    exporter->Destroy();
    return duz6;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static duzfuzz::ImportSpace space("write-fuzz");
    static const bool temporaryInScratch = [] {
        duzfuzz::KeepTemporaryFilesIn(space.Folder().string());
        return true;
    }();
    (void)temporaryInScratch;
    const std::string input = space.WriteInput(data, size);
    if (!input.empty()) {
        space.StartInput();
        space.Read(input);
        const int nodes = CountNodes(space.Scene()->GetRootNode());
        int format = -1;
        const std::string written = WriteEveryFormat(space, static_cast<int>(size % 3), format);
        if (!written.empty()) {
            if (!space.Read(written)) {
                std::fprintf(stderr, "writer %d wrote a file its reader refuses: %s\n", format, written.c_str());
                std::abort();
            }
            const int read = CountNodes(space.Scene()->GetRootNode());
            if (read != nodes) {
                std::fprintf(stderr, "writer %d wrote %d nodes, %d read back\n", format, nodes, read);
                std::abort();
            }
        }
        space.FinishInput();
    }
    space.EmptyFolder();
    return 0;
}
