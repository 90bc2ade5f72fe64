// What a caller learns when a file cannot be imported: whether it could not
// be opened (and the system's reason), is not a DUZ file, or is damaged.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "sdk/io/KDuzImporter.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzScene.h"
#include "tests/io/DuzTestSupport.h"

using namespace duzsdk;

namespace {

// Builds one case for each way an import can fail: a missing path, the folder itself, a named pipe
// made with POSIX mkfifo, an empty and a plain-text file with the .duz extension, an OBJ-looking
// file and a file with an unknown extension.
TEST(ImporterOpenErrors, EachFailureSaysWhatWentWrong) {
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    duztest::TempFolder folder;
    duztest::WriteText(folder.File("empty.duz"), "");
    duztest::WriteText(folder.File("text.duz"), "just some words\nand more\n");
    duztest::WriteText(folder.File("model.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    duztest::WriteText(folder.File("model.bin"), "v 0 0 0\n");
    ASSERT_EQ(mkfifo(folder.File("pipe.duz").c_str(), 0644), 0);
    // Builds the exact open-failure phrase with the path in quotes; std::strerror supplies the C
    // library's own text for ENOENT or EISDIR, so the expected reason matches the platform's
    // wording.
    auto notOpened = [](const std::string& path, const char* reason) {
        return "File not opened: \"" + path + "\": " + reason;
    };
    struct Row {
        const char* name;
        std::string path;
        int error;
        // Each part only has to appear somewhere in the error text; order and any other words are
        // not checked.
        std::vector<std::string> inText;   // parts of the error text
    };
    // Failures to open keep eFileNotOpened with the system's reason, damaged DUZ files give
    // eFileCorrupted naming the file, and other formats give eFileNotOpened pointing to
    // KDuzFormatRegistry.
    const Row rows[] = {
        {"missing", folder.File("nowhere.duz"), KDuzIO::eFileNotOpened,
         {notOpened(folder.File("nowhere.duz"), std::strerror(ENOENT))}},
        {"folder", folder.Path().string(), KDuzIO::eFileNotOpened,
         {notOpened(folder.Path().string(), std::strerror(EISDIR))}},
        {"fifo", folder.File("pipe.duz"), KDuzIO::eFileNotOpened,
         {notOpened(folder.File("pipe.duz"), "Not a regular file")}},
        // The reader's own reason names the file.
        {"empty", folder.File("empty.duz"), KDuzIO::eFileCorrupted, {"empty.duz"}},
        {"not duz", folder.File("text.duz"), KDuzIO::eFileCorrupted, {"text.duz"}},
        // Another format: what the importer reads, and where that format's reader is.
        {"obj", folder.File("model.obj"), KDuzIO::eFileNotOpened,
         {"KDuzImporter reads DUZ files only", "\"" + folder.File("model.obj") + "\"", "Wavefront OBJ",
          "KDuzFormatRegistry"}},
        {"unknown", folder.File("model.bin"), KDuzIO::eFileNotOpened,
         {"KDuzImporter reads DUZ files only", "\"" + folder.File("model.bin") + "\"", "KDuzFormatRegistry"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh importer per row, so one row's error cannot carry into the next.
        KDuzImporter* importer = KDuzImporter::Create(manager, "");
        EXPECT_FALSE(importer->Initialize(row.path.c_str()));
        EXPECT_EQ(importer->GetLastErrorID(), row.error);
        // A null error string becomes empty text, so a missing message fails the find checks with
        // the row name instead of crashing.
        const std::string text = importer->GetLastErrorString() != nullptr ? importer->GetLastErrorString() : "";
        for (const std::string& part : row.inText) EXPECT_NE(text.find(part), std::string::npos) << text;
        // Checked on every row, not only the OBJ one: no error text may contain ".obj.duz".
        EXPECT_EQ(text.find(".obj.duz"), std::string::npos) << text;
        importer->Destroy();
    }
    // The manager is destroyed only after every importer made from it has been destroyed in the
    // loop.
    manager->Destroy();
}

}  // namespace
