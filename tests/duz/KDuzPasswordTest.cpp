// Password-protected files: only the binary forms hold a password, an ASCII
// form refuses to pass for protected, and a reader is told whether the
// password it was given is wrong or missing.
#include <gtest/gtest.h>

#include <string>

#include "KDuzWriterDuzTestSupport.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzIO.h"
#include "sdk/io/KDuzImporter.h"

using namespace duzsdk;
using namespace duztest;

namespace {

class Passwords : public Duz5WriterTestBase {
protected:
    // Exports with the password through the exporter; the exporter's error.
    bool ExportProtected(const std::string& path, int format, const char* password, int& error) {
        KDuzStreamOptionsDuzWriter* options = WriteOptions();
        options->SetStringOption("PASSWORD", password);
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        exporter->Initialize(path.c_str());
        exporter->SetFileFormat(format);
        const bool done = exporter->Export(scene, options);
        error = exporter->GetLastErrorID();
        lastExportError = exporter->GetLastErrorString();
        exporter->Destroy();
        options->Destroy();
        return done;
    }
    // Imports with the given password (none when null); the importer's error.
    bool ImportWith(const std::string& path, const char* password, int& error) {
        KDuzScene* target = KDuzScene::Create(manager, "");
        KDuzImporter* importer = KDuzImporter::Create(manager, "");
        bool done = importer->Initialize(path.c_str());
        KDuzStreamOptions* options = done ? importer->GetImportOptions(false) : nullptr;
        if (options != nullptr && password != nullptr) options->SetStringOption("PASSWORD", password);
        done = done && options != nullptr && importer->Import(target, options);
        error = importer->GetLastErrorID();
        lastImportError = importer->GetLastErrorString();
        if (options != nullptr) options->Destroy();
        importer->Destroy();
        target->Destroy();
        return done;
    }
};

// Registry formats: 0 version 6 binary, 1 ASCII, 2 enciphered; 3 version 5
// binary, 4 ASCII.
TEST_F(Passwords, BinaryFormsAskForTheirPasswordAndSayWhenItIsMissing) {
    KDuzNode* cube = KDuzNode::Create(manager, "Cube");
    scene->GetRootNode()->AddChild(cube);
    for (int format : {0, 2, 3}) {
        SCOPED_TRACE("format " + std::to_string(format));
        const std::string path = PathOf("locked" + std::to_string(format) + ".duz");
        int error = -1;
        ASSERT_TRUE(ExportProtected(path, format, "open sesame", error)) << lastExportError;
        struct Attempt {
            const char* password;
            bool read;
            const char* says;
        };
        for (const Attempt& attempt : {Attempt{nullptr, false, "no password was provided"},
                                       Attempt{"", false, "no password was provided"},
                                       Attempt{"wrong", false, "the provided password is wrong"},
                                       Attempt{"open sesame", true, ""}}) {
            SCOPED_TRACE(attempt.password != nullptr ? attempt.password : "(none)");
            EXPECT_EQ(ImportWith(path, attempt.password, error), attempt.read);
            if (attempt.read) continue;
            EXPECT_EQ(error, KDuzIO::ePasswordError);
            EXPECT_NE(lastImportError.find(attempt.says), std::string::npos) << lastImportError;
        }
    }
}

// Written without its password, an ASCII file would pass for protected:
// the export fails and the file already there stays as it was.
TEST_F(Passwords, AsciiFormsRefuseAPassword) {
    for (int format : {1, 4}) {
        SCOPED_TRACE("format " + std::to_string(format));
        const std::string path = PathOf("text" + std::to_string(format) + ".duz");
        int error = -1;
        ASSERT_TRUE(ExportProtected(path, format, "", error)) << lastExportError;
        const std::string before = ReadFileBytes(path);
        EXPECT_FALSE(ExportProtected(path, format, "open sesame", error));
        EXPECT_EQ(error, KDuzIO::eStreamOptionsNotSet);
        EXPECT_NE(lastExportError.find("Only binary DUZ files can be password protected"), std::string::npos)
            << lastExportError;
        EXPECT_EQ(ReadFileBytes(path), before);
    }
}

}  // namespace
