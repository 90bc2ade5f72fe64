// The peer checks themselves: a validator that cannot read a document, or
// finds a file missing, must show up as a finding, never as a pass.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "formats/collada/ColladaTestSupport.h"
#include "support/ScratchFolder.h"

namespace colladatest {
namespace {

namespace fs = std::filesystem;

const char* const kDocumentNamingAnImage =
    "<?xml version=\"1.0\"?><COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">"
    "<asset><created>2020-01-01T00:00:00</created><modified>2020-01-01T00:00:00</modified></asset>"
    "<library_images><image id=\"i\"><init_from>tex.png</init_from></image></library_images><scene/></COLLADA>";

TEST(ColladaPeerTools, UnresolvedFilesFailsWhereTheValidatorDoes) {
    const fs::path folder = duztest::ProcessScratchFolder() / "duz_peer_tools";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string document = (folder / "a.dae").string();
    std::ofstream(document) << kDocumentNamingAnImage;

    // The image is missing: the finding names it.
    EXPECT_NE(UnresolvedFiles(document).find("tex.png"), std::string::npos);
    // Once it is there, nothing is unresolved.
    std::ofstream(folder / "tex.png") << "x";
    EXPECT_EQ(UnresolvedFiles(document), "");
    // A document the validator cannot load is no pass.
    EXPECT_NE(UnresolvedFiles((folder / "missing.dae").string()), "");
    fs::remove_all(folder);
}

}  // namespace
}  // namespace colladatest
