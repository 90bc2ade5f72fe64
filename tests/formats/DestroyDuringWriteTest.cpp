// A progress listener that destroys an object of the scene being written
// (a material, a texture, a mesh, a node) at any report of the write: the
// writer never touches what went. The export either ends whole,
// its file read back by its own reader, or fails as stopped with nothing
// left at the target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "ExportTestSupport.h"
#include "sdk/animation/KDuzTakeNode.h"
#include "sdk/base/KProgress.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"
#include "support/SceneDump.h"

using namespace duzsdk;
namespace fs = std::filesystem;

namespace destroyduringwrite {

// Every writer, by the registry's index or the target's extension.
struct WriterCase {
    const char* name;
    int format;   // -1: by extension
    const char* extension;
};
// The text forms of DUZ walk the scene as the binary ones do.
constexpr WriterCase kWriters[] = {
    {"DUZ 6", 0, "duz"}, {"DUZ 5", 3, "duz"}, {"OBJ", -1, "obj"},
    {"DXF", -1, "dxf"},  {"3DS", -1, "3ds"},  {"Collada", -1, "dae"},
};

// The reports to destroy at: every one of a short write, else this many
// spread over it, the first and the last among them.
constexpr int kMostPoints = 10;

// What the listener destroys, of the second of the scene's textured
// triangles (whose child is animated).
struct DestroyCase {
    const char* name;
    std::function<void(KDuzScene*)> destroy;
};

KDuzMesh* MeshOf(KDuzScene* scene, const char* node) {
    return dynamic_cast<KDuzMesh*>(scene->FindNode(node)->GetNodeAttribute());
}

const DestroyCase kDestroys[] = {
    {"material", [](KDuzScene* s) { s->FindMaterial("Paint1")->Destroy(); }},
    {"texture", [](KDuzScene* s) { s->FindTexture("Skin1")->Destroy(); }},
    {"mesh", [](KDuzScene* s) { MeshOf(s, "Part1")->Destroy(); }},
    {"node", [](KDuzScene* s) { s->FindNode("Part1")->Destroy(); }},
    {"node and below", [](KDuzScene* s) { s->FindNode("Part1")->Destroy(true); }},
};

// Calls the destroy at report `at` of the write (never when negative), or
// without a destroy stops the write there, and counts the reports.
struct Listener {
    KDuzScene* scene = nullptr;
    const DestroyCase* destroy = nullptr;
    int at = -1;
    int reports = 0;
    bool destroyed = false;

    static bool Hear(const KProgressReport&, void* data) {
        auto* self = static_cast<Listener*>(data);
        if (self->reports++ != self->at) return true;
        if (self->destroy == nullptr) return false;
        self->destroyed = true;
        self->destroy->destroy(self->scene);
        return true;
    }
};

class DestroyDuringWriteTest : public exporttest::ExportFolderTest, public ::testing::WithParamInterface<WriterCase> {
protected:
    // Three textured triangles, the second with a null below it that moves
    // in a take of its own.
    void Build(KDuzScene* into) {
        for (int i = 0; i < 3; ++i) {
            const std::string n = std::to_string(i);
            exporttest::AddTexturedTriangle(manager, into, ("Part" + n).c_str(), ("Paint" + n).c_str(),
                                            ("Skin" + n).c_str(), folder / "skin.png");
        }
        exporttest::AddOpeningLid(manager, into, "Part1");
    }

    bool Export(KDuzScene* from, const WriterCase& writer, const fs::path& path, Listener& listener,
                std::string& error) {
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        const bool initialized = exporter->Initialize(path.string().c_str());
        if (writer.format >= 0) exporter->SetFileFormat(writer.format);
        auto* progress = static_cast<KProgress*>(KProgressGetGlobal()->GetInterface(IProgress::kObjectId));
        progress->SetCallback(&Listener::Hear, &listener);
        const bool exported = initialized && exporter->Export(from);
        progress->SetCallback(nullptr, nullptr);
        error = exporter->GetLastErrorString();
        exporter->Destroy();
        return exported;
    }

    bool Read(const fs::path& path, KDuzScene* into, std::string& error) {
        if (path.extension() != ".duz") return exporttest::ReadWithRegistry(manager, path, into, &error);
        KDuzImporter* importer = KDuzImporter::Create(manager, "");
        const bool read = importer->Initialize(path.string().c_str()) && importer->Import(into);
        error = importer->GetLastErrorString();
        importer->Destroy();
        return read;
    }
};

TEST_P(DestroyDuringWriteTest, EndsWholeOrStoppedWhateverTheListenerDestroys) {
    std::ofstream(folder / "skin.png", std::ios::binary) << "\x89PNG\r\n\x1a\n";
    const WriterCase& writer = GetParam();
    // The reports of a write that destroys nothing.
    Listener count;
    std::string error;
    {
        KDuzScene* whole = KDuzScene::Create(manager, "");
        Build(whole);
        ASSERT_TRUE(Export(whole, writer, folder / (std::string("whole.") + writer.extension), count, error)) << error;
        whole->Destroy(true);
    }
    ASSERT_GT(count.reports, 1);
    for (const DestroyCase& destroy : kDestroys) {
        SCOPED_TRACE(destroy.name);
        const int points = std::min(count.reports, kMostPoints);
        for (int point = 0; point < points; ++point) {
            const int at = points > 1 ? point * (count.reports - 1) / (points - 1) : 0;
            SCOPED_TRACE("at report " + std::to_string(at) + " of " + std::to_string(count.reports));
            KDuzScene* from = KDuzScene::Create(manager, "");
            Build(from);
            Listener listener{from, &destroy, at};
            const fs::path target = folder / (std::string("cut.") + writer.extension);
            fs::remove(target);
            const bool exported = Export(from, writer, target, listener, error);
            if (exported) {
                KDuzScene* back = KDuzScene::Create(manager, "back");
                EXPECT_TRUE(Read(target, back, error)) << error;
                back->Destroy(true);
            } else {
                EXPECT_TRUE(listener.destroyed);
                EXPECT_NE(error.find("canceled"), std::string::npos) << error;
                EXPECT_FALSE(fs::exists(target));
                // The scene comes back as a write stopped there gives
                // it back, less what went (looked at every few points:
                // a dump of a whole scene is slow under the sanitizers).
                if (point % 3 != 0) {
                    from->Destroy(true);
                    continue;
                }
                KDuzScene* stopped = KDuzScene::Create(manager, "");
                Build(stopped);
                Listener stop{stopped, nullptr, at};
                EXPECT_FALSE(Export(stopped, writer, target, stop, error));
                destroy.destroy(stopped);
                EXPECT_EQ(duztest::DiffDumps(duztest::DumpScene(*stopped), duztest::DumpScene(*from)), "");
                stopped->Destroy(true);
            }
            from->Destroy(true);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, DestroyDuringWriteTest, ::testing::ValuesIn(kWriters),
                         [](const ::testing::TestParamInfo<WriterCase>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c != '\0'; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

}  // namespace destroyduringwrite
