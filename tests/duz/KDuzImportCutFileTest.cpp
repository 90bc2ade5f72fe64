// A DUZ file whose body breaks off: the importer's error carries the
// reader's own reason (what it was reading, and where), never only
// "Unidentified error". A binary file says where it ends, so a cut one
// never imports as part of the scene.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "KDuzWriterDuzTestSupport.h"
#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/animation/KFCurve.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzTakeDescription.h"

namespace {

struct CutFileForm {
    const char* name;
    bool version6;
    int mode;  // registry format (version 6) or file mode (version 5)
    bool binary;
};

const CutFileForm kCutFileForms[] = {
    {"duz6 binary", true, duztest::kBinary, true},
    {"duz6 ascii", true, duztest::kAscii, false},
    {"duz6 enciphered", true, duztest::kEnciphered, true},
    {"duz5 binary", false, duzsdk::KDuzWriterDuz::eBinary, true},
    {"duz5 ascii", false, duzsdk::KDuzWriterDuz::eAscii, false},
};

class ImportCutFile : public duztest::Duz5WriterTestBase {
protected:
    void BuildCutFileScene() {
        using namespace duzsdk;
        auto* red = KDuzSurfacePhong::Create(manager, "Red");
        auto* bricks = KDuzTexture::Create(manager, "Bricks");
        bricks->SetFileName("/nonexistent/bricks.bmp");
        scene->ConnectSrcObject(red);
        scene->ConnectSrcObject(bricks);
        KDuzNode* body = KDuzNode::Create(manager, "Body");
        scene->GetRootNode()->AddChild(body);
        body->SetNodeAttribute(duztest::TexturedMesh(manager, red, bricks));
        body->ConnectSrcObject(red);
        duztest::AddWalkTake(scene, body);
    }

    // Imports the file; on failure returns the importer's error text.
    bool ImportCut(const std::string& path, std::string& error) {
        duzsdk::KDuzScene* read = Import(path);
        error = lastImportError;
        if (read == nullptr) return false;
        read->Destroy();
        return true;
    }
};

TEST_F(ImportCutFile, EveryFailureSaysWhatTheReaderFound) {
    BuildCutFileScene();
    for (const CutFileForm& form : kCutFileForms) {
        SCOPED_TRACE(form.name);
        const std::string path = PathOf(std::string(form.name) + ".duz");
        const bool written = form.version6 ? Export(scene, path, form.mode) : WriteDuz5(scene, path, form.mode);
        ASSERT_TRUE(written) << lastExportError;
        const std::string whole = duztest::ReadFileBytes(path);
        ASSERT_GT(whole.size(), 200u);
        std::string wholeError;
        ASSERT_TRUE(ImportCut(path, wholeError)) << wholeError;
        const std::string cutPath = PathOf("cut.duz");
        int failed = 0;
        // Cuts spread over the whole file, the header included, and cuts in
        // its last kilobyte: a binary file's trailing section, the footer id,
        // its padding, the footer's block and its closing constant.
        std::vector<size_t> lengths;
        const size_t step = whole.size() / 97 + 1;
        for (size_t length = 0; length < whole.size(); length += step) lengths.push_back(length);
        for (size_t back : {1, 2, 8, 15, 16, 17, 100, 128, 143, 144, 145, 159, 160, 161, 176, 192, 500, 1000})
            lengths.push_back(whole.size() - back);
        for (size_t length : lengths) {
            {
                std::ofstream out(cutPath, std::ios::binary | std::ios::trunc);
                out << whole.substr(0, length);
            }
            std::string error;
            if (ImportCut(cutPath, error)) {
                // A text file may break off where its records end.
                EXPECT_FALSE(form.binary) << "a cut at " << length << " of " << whole.size() << " imported";
                continue;
            }
            ++failed;
            EXPECT_FALSE(error.empty()) << "cut at " << length;
            EXPECT_NE(error, "Unidentified error") << "cut at " << length;
            // Enciphered or not, a file that breaks off is a corrupted one.
            if (length > 0) {
                EXPECT_EQ(lastImportErrorId, duzsdk::KDuzIO::eFileCorrupted) << "cut at " << length << ": " << error;
            }
        }
        EXPECT_GT(failed, 0);
    }
}

}  // namespace
