// A read that fails keeps no part of the file, whatever stopped it (damage
// near the file's end, the progress listener, a wrong password) and in
// every reader: the manager holds what it held before, a scene read into by
// a DUZ reader (which empties it first) is left empty with its settings
// objects in place, and any other reader's scene is as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "sdk/base/KProgress.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzGlobalLightSettings.h"
#include "sdk/scene/KDuzGlobalSettings.h"
#include "support/SceneDump.h"

using namespace duzsdk;
namespace fs = std::filesystem;

namespace failedreads {

// The exporter's format index (-1: by extension), whether the file is DUZ
// and whether it is written with a password.
struct Form {
    const char* file;
    int format;
    bool duz;
    bool password;
};
const Form kForms[] = {
    {"binary6.duz", 0, true, false}, {"ascii6.duz", 1, true, false}, {"enciphered6.duz", 2, true, true},
    {"binary5.duz", 3, true, false}, {"ascii5.duz", 4, true, false}, {"binary5p.duz", 3, true, true},
    {"scene.obj", -1, false, false}, {"scene.3ds", -1, false, false}, {"scene.dxf", -1, false, false},
    {"scene.dae", -1, false, false},
};
constexpr const char* kPassword = "open sesame";

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// What the manager holds: its objects and each list of layer elements.
std::vector<int> Holdings(KDuzSdkManager* manager) {
    std::vector<int> counts{manager->GetObjectCount()};
    for (int list = 0; list < eDuzLayerElementListCount; ++list)
        counts.push_back(manager->GetLayerElementCount(static_cast<EDuzLayerElementList>(list)));
    return counts;
}

// Stops the work at its `stopAt`-th report; counts the reports.
struct Listener {
    int reports = 0;
    int stopAt = 0;   // 0: never
    static bool Hear(const KProgressReport& report, void* data) {
        auto* self = static_cast<Listener*>(data);
        if (report.finished) return true;
        ++self->reports;
        return self->stopAt == 0 || self->reports < self->stopAt;
    }
};

class FailedReadKeepsNothingTest : public exporttest::ExportFolderTest {
protected:
    void SetUp() override {
        ExportFolderTest::SetUp();
        progress = static_cast<KProgress*>(KProgressGetGlobal()->GetInterface(IProgress::kObjectId));
        // Textured meshes, each with a material of its own, a grid of many
        // faces (enough lines that a DXF read reports its progress on the
        // way) and a camera: objects of several kinds and layer elements.
        const fs::path texture = folder / "paint.bmp";
        WriteBytes(texture, "BM not really an image");
        for (int i = 0; i < 20; ++i) {
            const std::string name = "tri" + std::to_string(i);
            exporttest::AddTexturedTriangle(manager, scene, name.c_str(), ("paint" + std::to_string(i)).c_str(),
                                            ("tex" + std::to_string(i)).c_str(), texture);
        }
        constexpr int kSide = 20;
        KDuzMesh* grid = KDuzMesh::Create(manager, "");
        grid->InitControlPoints((kSide + 1) * (kSide + 1));
        for (int p = 0; p < (kSide + 1) * (kSide + 1); ++p)
            grid->GetControlPoints()[p] = KgeTVector(p % (kSide + 1), p / (kSide + 1), 0, 1);
        for (int q = 0; q < kSide * kSide; ++q) {
            const int a = q % kSide + (kSide + 1) * (q / kSide);
            grid->BeginPolygon();
            for (const int corner : {a, a + 1, a + kSide + 2, a + kSide + 1}) grid->AddPolygon(corner);
            grid->EndPolygon();
        }
        KDuzNode* gridNode = KDuzNode::Create(manager, "grid");
        gridNode->SetNodeAttribute(grid);
        scene->GetRootNode()->AddChild(gridNode);
        KDuzNode* camera = KDuzNode::Create(manager, "cam");
        camera->SetNodeAttribute(KDuzCamera::Create(manager, ""));
        scene->GetRootNode()->AddChild(camera);
    }
    void TearDown() override {
        if (progress != nullptr) progress->SetCallback(nullptr, nullptr);
        ExportFolderTest::TearDown();
    }

    fs::path Export(const Form& form) {
        const fs::path path = folder / form.file;
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        KDuzStreamOptionsDuzWriter* options = nullptr;
        if (form.password) {
            options = KDuzStreamOptionsDuzWriter::Create(manager, "");
            options->Reset();
            options->SetStringOption("PASSWORD", kPassword);
        }
        EXPECT_TRUE(exporter->Initialize(path.string().c_str()));
        if (form.format >= 0) exporter->SetFileFormat(form.format);
        EXPECT_TRUE(exporter->Export(scene, options)) << exporter->GetLastErrorString();
        exporter->Destroy();
        if (options != nullptr) options->Destroy();
        return path;
    }

    // Reads the file into `target` (the DUZ forms through the importer, with
    // `password`). The manager's holdings are compared from the moment the
    // reader and its options exist to the moment the read returned.
    struct Outcome {
        std::string error;   // empty when the read succeeded
        bool ran = false;    // the read itself ran (the file opened and gave its options)
        std::vector<int> before, after;
    };
    Outcome Read(const Form& form, const fs::path& path, KDuzScene* target, const char* password) {
        Outcome outcome;
        if (form.duz) {
            KDuzImporter* importer = KDuzImporter::Create(manager, "");
            KDuzStreamOptions* options = nullptr;
            if (importer->Initialize(path.string().c_str())) options = importer->GetImportOptions(false);
            if (options == nullptr) {
                outcome.error = importer->GetLastErrorString();
            } else {
                if (password != nullptr) options->SetStringOption("PASSWORD", password);
                outcome.ran = true;
                outcome.before = Holdings(manager);
                if (!importer->Import(target, options)) outcome.error = importer->GetLastErrorString();
                outcome.after = Holdings(manager);
                options->Destroy();
            }
            importer->Destroy();
            return outcome;
        }
        const KDuzFormatRegistry* registry = KDuzFormatRegistry::Get();
        const std::string extension = path.extension().string().substr(1);
        for (int i = 0; i < registry->GetReaderCount(); ++i) {
            const auto* entry = registry->GetReaderEntry(i);
            if (entry == nullptr || entry->flag != 0 || entry->extension == nullptr || extension != entry->extension)
                continue;
            std::unique_ptr<KDuzReader> reader(registry->CreateReader(manager, nullptr, i));
            KDuzStreamOptions* options = reader->FileOpen(path.string().c_str()) ? reader->GetReadOptions(false) : nullptr;
            if (options == nullptr) {
                outcome.error = reader->GetLastErrorString();
                return outcome;
            }
            outcome.ran = true;
            outcome.before = Holdings(manager);
            if (!reader->Read(target, options)) outcome.error = reader->GetLastErrorString();
            outcome.after = Holdings(manager);
            options->Destroy();
            return outcome;
        }
        outcome.error = "no reader";
        return outcome;
    }

    // A scene read into by a reader other than DUZ holds a node of its own,
    // a material, an ambient colour and an up axis of the caller's.
    KDuzScene* TargetScene(const Form& form) {
        KDuzScene* target = KDuzScene::Create(manager, "");
        if (form.duz) return target;
        exporttest::AddTexturedTriangle(manager, target, "mine", "my paint", "my texture", folder / "mine.bmp");
        target->GetGlobalLightSettings()->SetAmbientColor(KDuzRGBAColor(0.25, 0.5, 0.75));
        target->GetGlobalSettings()->SetAxisSystem(KDuzAxisSystem(3, -2, 0));
        return target;
    }

    // The failed read of the file left the manager and `target` as the
    // form's reader must leave them; the error says `says`. With
    // `mayRead`, a read that succeeds passes too; false then.
    bool ExpectNothingKept(const Form& form, const fs::path& path, const char* password, const std::string& says,
                           bool mayRead = false) {
        KDuzScene* target = TargetScene(form);
        // A DUZ read empties the scene first: what it held does not count.
        const std::string dumpBefore = form.duz ? std::string() : duztest::DumpScene(*target);
        const Outcome outcome = Read(form, path, target, password);
        const std::string& error = outcome.error;
        if (mayRead && error.empty()) {
            target->Destroy();
            return false;
        }
        EXPECT_FALSE(error.empty()) << "the read succeeded";
        EXPECT_TRUE(outcome.ran) << "failed before the read: " << error;
        EXPECT_NE(error.find(says), std::string::npos) << error;
        EXPECT_EQ(error.find("Out of memory"), std::string::npos) << error;
        EXPECT_EQ(error.find("the read failed"), std::string::npos) << error;
        EXPECT_EQ(outcome.after, outcome.before) << "objects and layer elements left by: " << error;
        if (form.duz) {
            // Emptied as the read began, and empty again: as a new scene
            // emptied (dumped once a test).
            if (emptied.empty()) {
                KDuzScene* fresh = KDuzScene::Create(manager, "");
                fresh->Clear();
                emptied = duztest::DumpScene(*fresh);
                fresh->Destroy();
            }
            EXPECT_NE(target->GetGlobalSettings(), nullptr) << error;
            EXPECT_EQ(target->GetRootNode()->GetChildCount(), 0) << error;
            EXPECT_EQ(duztest::DiffDumps(emptied, duztest::DumpScene(*target)), "") << error;
        } else {
            EXPECT_EQ(duztest::DiffDumps(dumpBefore, duztest::DumpScene(*target)), "") << error;
            EXPECT_TRUE(target->GetSourceFiles().empty()) << error;
        }
        target->Destroy();
        return true;
    }

    KProgress* progress = nullptr;
    std::string emptied;  // the dump of a new scene emptied
};

// A copy of the file damaged near its end, so that most of it reads first:
// a bad statement or a cut closing element in text, bytes changed in a
// binary DUZ file (which its opening would find cut), the last bytes cut
// from the others. Null where no damage reaches the read: an ASCII DUZ read
// takes what it can, and an enciphered file's check sum fails its opening.
std::optional<fs::path> Damaged(const fs::path& path, const Form& form) {
    std::string bytes = exporttest::ReadText(path);
    const std::string extension = path.extension().string();
    if (extension == ".obj") {
        bytes += "v 1 2\n";
    } else if (extension == ".dae") {
        bytes.resize(bytes.rfind("</library_visual_scenes>"));
    } else if (form.duz) {
        if (form.format != 0 && form.format != 3) return std::nullopt;
        for (const size_t tenths : {8, 9})
            for (size_t at = bytes.size() * tenths / 10, end = at + 8; at < end; ++at) bytes[at] ^= 0x5a;
    } else {
        bytes.resize(bytes.size() - bytes.size() / 20);
    }
    const fs::path damaged = path.parent_path() / ("damaged_" + path.filename().string());
    WriteBytes(damaged, bytes);
    return damaged;
}

TEST_F(FailedReadKeepsNothingTest, ADamagedFileKeepsNothing) {
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.file);
        const std::optional<fs::path> damaged = Damaged(Export(form), form);
        if (damaged) ExpectNothingKept(form, *damaged, form.password ? kPassword : nullptr, "");
    }
}

// Stopped at its first report, about half way, and at its last report but
// one. A stop asked once the work is done may leave the read whole; each
// reader stops at least once.
TEST_F(FailedReadKeepsNothingTest, AReadTheListenerStopsKeepsNothing) {
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.file);
        const fs::path path = Export(form);
        Listener whole;
        progress->SetCallback(&Listener::Hear, &whole);
        KDuzScene* target = KDuzScene::Create(manager, "");
        EXPECT_EQ(Read(form, path, target, form.password ? kPassword : nullptr).error, "");
        target->Destroy();
        int stopped = 0;
        for (const int stopAt : std::set<int>{1, whole.reports / 2, whole.reports - 1}) {
            if (stopAt < 1) continue;
            SCOPED_TRACE("stopped at report " + std::to_string(stopAt) + " of " + std::to_string(whole.reports));
            Listener stopper;
            stopper.stopAt = stopAt;
            progress->SetCallback(&Listener::Hear, &stopper);
            stopped += ExpectNothingKept(form, path, form.password ? kPassword : nullptr, "Operation canceled", true);
        }
        progress->SetCallback(nullptr, nullptr);
        EXPECT_GT(stopped, 0) << "no stop failed the read, of " << whole.reports << " reports";
    }
}

TEST_F(FailedReadKeepsNothingTest, AWrongPasswordKeepsNothing) {
    for (const Form& form : kForms) {
        if (!form.password) continue;
        SCOPED_TRACE(form.file);
        const fs::path path = Export(form);
        for (const char* password : {"", "wrong"}) {
            SCOPED_TRACE(password);
            ExpectNothingKept(form, path, password, "password");
        }
    }
}

}  // namespace failedreads
