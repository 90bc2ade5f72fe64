// A read or an export whose memory runs out at any one of its allocations
// ends either whole (the scene or the files exactly as without the failure)
// or failed with "Out of memory", the target and its folder as they were;
// it never crashes, throws, or says ok with less. Each allocation of a
// small read and export of every format fails in turn, a case per child
// process forked from a test process that did the same work once before
// (so that the allocations are numbered alike in every case).
//
// A test run takes every stride-th case from a fixed offset, so that every
// run meets the same cases (DUZ_ALLOCATION_FAILURE_OFFSET sets another, to
// explore the cases between); DUZ_ALLOCATION_FAILURE_EVERY=1 takes every
// case (the long sweep). Memory gone for good (every allocation failing
// from one on) runs at a wider stride. For a look at the faults:
// DUZ_ALLOCATION_FAILURE_ONLY=<part of a sweep's name> runs that sweep
// alone, DUZ_ALLOCATION_FAILURE_AT=<n> the case of allocation n alone,
// DUZ_ALLOCATION_FAILURE_TRACE=1 prints the stack of the refused allocation
// and of a case that crashes (addresses for addr2line).
#include <gtest/gtest.h>
#include <execinfo.h>
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "AllocationFailure.h"
#include "ExportTestSupport.h"
#include "MemoryTestSupport.h"
#include "platform/Clock.h"
#include "platform/ObjectPool.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzFormatRegistry.h"
#include "sdk/io/KDuzReader.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzNull.h"
#include "tests/support/SceneDump.h"

using namespace duzsdk;
namespace fs = std::filesystem;

namespace {

// The strides of a run over the single failures and over memory gone for
// good, in the Release tree and under the sanitizers (where a case costs
// several times as much). Primes, so that the cases fall at no regular
// place in the work.
constexpr int64_t kReleaseStride = 97;
constexpr int64_t kSanitizerStride = 389;
constexpr int64_t kGoneStrideFactor = 3;

// What went wrong in one case, as bits.
enum Fault : unsigned {
    kCrashed = 1u << 0,        // ended by a signal, or said nothing
    kEscaped = 1u << 1,        // an exception reached the caller
    kOkWithLess = 1u << 2,     // said ok, the scene or the files not as without the failure
    kWrongReason = 1u << 3,    // failed without "Out of memory"
    kFilesChanged = 1u << 4,   // a failed export left the folder otherwise than it was
    kSceneChanged = 1u << 5,   // an export changed the scene it wrote
    kNotGivenBack = 1u << 6,   // memory still held once the manager was destroyed
    kReadKeptPart = 1u << 7,   // a failed read left the scene or the manager otherwise than it was
};
constexpr const char* kFaultNames[] = {"crashed", "exception", "ok with less", "failed without \"Out of memory\"",
                                       "files changed", "scene changed", "memory not given back",
                                       "failed read kept part of the file"};
constexpr int kFaultKinds = sizeof kFaultNames / sizeof kFaultNames[0];

// What a case tells the test process.
struct CaseReport {
    int ok = 0;
    unsigned faults = 0;
    int64_t numbered = 0;
    char text[6000] = {};
    void Say(const std::string& said) { std::snprintf(text, sizeof text, "%s", said.c_str()); }
};

// The work without a failure, that each case is held against.
struct Reference {
    std::string dump;                         // the scene read
    int objects = 0;                          // the manager's objects after the read
    std::map<std::string, std::string> files; // the export's folder
    int64_t heldAfter = 0;                    // what the hooked routes held more once all was destroyed
    int64_t numbered = 0;
};

bool SaysOutOfMemory(const std::string& text) { return text.rfind("Out of memory", 0) == 0; }

// Runs work(report) in a child process.
template <typename Work>
CaseReport InChild(Work&& work) {
    int channel[2];
    if (pipe(channel) != 0) return CaseReport{0, kCrashed, 0, "no pipe"};
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        if (std::getenv("DUZ_ALLOCATION_FAILURE_TRACE") != nullptr) {
            for (const int sig : {SIGSEGV, SIGABRT, SIGBUS}) {
                signal(sig, [](int caught) {
                    void* frames[40];
                    const int depth = backtrace(frames, 40);
                    char line[64];
                    const int length = std::snprintf(line, sizeof line, "TRACE signal %d\n", caught);
                    (void)!write(2, line, static_cast<size_t>(length));
                    backtrace_symbols_fd(frames, depth, 2);
                    (void)!write(2, "TRACE end\n", 10);
                    signal(caught, SIG_DFL);
                    raise(caught);
                });
            }
        }
        // A case that loops for good is ended as one that crashed.
        alarm(60);
        CaseReport report;
        work(report);
        const ssize_t sent = write(channel[1], &report, sizeof report);
        _exit(sent == static_cast<ssize_t>(sizeof report) ? 0 : 1);
    }
    close(channel[1]);
    CaseReport report;
    CaseReport received;
    const bool said = child > 0 && read(channel[0], &received, sizeof received) == static_cast<ssize_t>(sizeof received);
    close(channel[0]);
    int status = 0;
    const bool waited = child > 0 && waitpid(child, &status, 0) == child;
    if (said && waited && WIFEXITED(status)) return received;
    report.faults = kCrashed;
    report.Say(waited && WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status)) : "no report");
    return report;
}

// The scene every format writes: two triangles, each with its material
// and its own texture, a camera, a light and a null below them.
void BuildScene(KDuzSdkManager* manager, KDuzScene* scene, const fs::path& textures) {
    exporttest::AddTexturedTriangle(manager, scene, "First", "Paint", "Grain", textures / "grain.png");
    exporttest::AddTexturedTriangle(manager, scene, "Second", "Gloss", "Marble", textures / "marble.png");
    KDuzNode* camera = KDuzNode::Create(manager, "Eye");
    camera->SetNodeAttribute(KDuzCamera::Create(manager, ""));
    camera->SetLclTranslation(duzVectorTemplate3<double>(0, 2, 10));
    scene->GetRootNode()->AddChild(camera);
    KDuzNode* light = KDuzNode::Create(manager, "Lamp");
    light->SetNodeAttribute(KDuzLight::Create(manager, ""));
    scene->GetRootNode()->AddChild(light);
    KDuzNode* null = KDuzNode::Create(manager, "Handle");
    null->SetNodeAttribute(KDuzNull::Create(manager, ""));
    scene->GetRootNode()->GetChild(0)->AddChild(null);
}

// A writer of the exporter: a DUZ form by its number in the DUZ group, or
// the writer of the extension (-1).
struct Writer {
    const char* name;
    const char* file;
    int duzForm;
};
const Writer kWriters[] = {
    {"DUZ 6 binary", "scene.duz", 0}, {"DUZ 6 ASCII", "scene.duz", 1}, {"DUZ 5 binary", "scene.duz", 3},
    {"DUZ 5 ASCII", "scene.duz", 4},  {"OBJ", "scene.obj", -1},       {"DXF", "scene.dxf", -1},
    {"3DS", "scene.3ds", -1},         {"Collada", "scene.dae", -1},
};

class AllocationFailureTest : public exporttest::ExportFolderTest {
protected:
    void SetUp() override {
        failalloc::Install();
        ExportFolderTest::SetUp();
        // The allocations of a case depend on the lengths of the paths it
        // handles: a folder whose name has one length whatever the process
        // id numbers them alike in every run.
        fs::remove_all(folder);
        char name[64];
        std::snprintf(name, sizeof name, "allocation_failure_%010lld", static_cast<long long>(getpid()));
        folder = fs::temp_directory_path() / name;
        fs::remove_all(folder);
        fs::create_directories(folder);
        // Readers join relative names to the working folder: one whose name
        // has one length whatever the checkout's.
        workingBefore = fs::current_path();
        fs::current_path(folder);
        textures = folder / "textures";
        fs::create_directories(textures);
        for (const char* name : {"grain.png", "marble.png"}) memorytest::WriteText((textures / name).string(), name);
        BuildScene(manager, scene, textures);
    }
    void TearDown() override {
        fs::current_path(workingBefore);
        ExportFolderTest::TearDown();
    }

    // The cases of a sweep of `count` allocations: all of them, or every
    // stride-th from the run's offset.
    static std::vector<int64_t> Cases(int64_t count, int64_t stride, int64_t offset) {
        std::vector<int64_t> cases;
        if (const char* at = std::getenv("DUZ_ALLOCATION_FAILURE_AT"); at != nullptr) {
            if (std::atoll(at) <= count) cases.push_back(std::atoll(at));
            return cases;
        }
        for (int64_t at = 1 + offset % stride; at <= count; at += stride) cases.push_back(at);
        return cases;
    }

    // The stride of this run's single failures: 1 for the long sweep.
    static int64_t SingleStride() {
        const char* every = std::getenv("DUZ_ALLOCATION_FAILURE_EVERY");
        if (every != nullptr && every[0] == '1') return 1;
        return memorytest::UnderAddressSanitizer() ? kSanitizerStride : kReleaseStride;
    }
    // Cases printed per fault: DUZ_ALLOCATION_FAILURE_EXAMPLES, else 3.
    static int ExamplesShown() {
        const char* set = std::getenv("DUZ_ALLOCATION_FAILURE_EXAMPLES");
        return set != nullptr ? std::atoi(set) : 3;
    }
    static int64_t RunOffset() {
        static const int64_t offset = [] {
            const char* set = std::getenv("DUZ_ALLOCATION_FAILURE_OFFSET");
            return set != nullptr ? std::atoll(set) : int64_t{0};
        }();
        return offset;
    }

    // Runs the work once without a failure in this process (what it sets
    // up for good is then set up before every case) and once more for the
    // reference, then each case of the sweeps in a child; `restore` puts
    // the files back as they were before each. Prints the figures and
    // fails on any fault.
    void Sweep(const std::string& name, const std::function<void(CaseReport&, const Reference*, Reference*)>& work,
               const std::function<void()>& restore,
               const std::function<std::map<std::string, std::string>()>& snapshot) {
        if (const char* only = std::getenv("DUZ_ALLOCATION_FAILURE_ONLY"); only != nullptr && name.find(only) == std::string::npos)
            return;
        // Once here, so that what the work sets up for good (the format
        // registry, libxml2, spare blocks) is there before the reference and
        // every case alike; the reference in a child, as the cases run.
        Reference warm;
        CaseReport unused;
        restore();
        failalloc::Start(failalloc::Mode::eCount);
        failalloc::Pause();
        work(unused, nullptr, &warm);
        restore();
        const fs::path kept = folder / "reference";
        const CaseReport counted = InChild([&](CaseReport& said) {
            Reference made;
            failalloc::Start(failalloc::Mode::eCount);
            failalloc::Pause();
            work(said, nullptr, &made);
            std::ofstream(kept, std::ios::binary) << made.objects << " " << made.heldAfter << "\n" << made.dump;
            said.numbered = made.numbered;
        });
        ASSERT_EQ(counted.faults, 0u) << name << ": " << counted.text;
        ASSERT_TRUE(counted.ok) << name << ": " << counted.text;
        Reference reference;
        reference.numbered = counted.numbered;
        {
            std::ifstream in(kept, std::ios::binary);
            in >> reference.objects >> reference.heldAfter;
            in.ignore(1);
            reference.dump.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        reference.files = snapshot();
        ASSERT_GT(reference.numbered, 0) << name;

        const int64_t stride = SingleStride();
        const int64_t goneStride = stride == 1 ? 1 : stride * kGoneStrideFactor;
        const int64_t offset = RunOffset();
        struct Pass {
            failalloc::Mode mode;
            const char* what;
            std::vector<int64_t> cases;
        };
        const Pass passes[] = {
            {failalloc::Mode::eFailOne, "one allocation failing", Cases(reference.numbered, stride, offset)},
            {failalloc::Mode::eFailFromOn, "memory gone from one on", Cases(reference.numbered, goneStride, offset)},
        };
        // A child's first write to a page it shares with this process costs
        // a copy and a flush: memory this process no longer uses goes back
        // first, so that the cases write to fresh pages.
        duzplatform::ObjectPoolTrim();
        malloc_trim(0);
        for (const Pass& pass : passes) {
            int64_t ok = 0, outOfMemory = 0;
            int64_t counts[kFaultKinds] = {};
            std::string examples;
            int exampleCount[kFaultKinds] = {};
            for (const int64_t at : pass.cases) {
                restore();
                const CaseReport report = InChild([&](CaseReport& said) {
                    failalloc::Start(pass.mode, at);
                    failalloc::Pause();
                    work(said, &reference, nullptr);
                });
                if (report.faults == 0) (report.ok ? ok : outOfMemory) += 1;
                for (int kind = 0; kind < kFaultKinds; ++kind) {
                    if ((report.faults & (1u << kind)) == 0) continue;
                    ++counts[kind];
                    if (exampleCount[kind]++ < ExamplesShown())
                        examples += "    allocation " + std::to_string(at) + ": " + kFaultNames[kind] + ": " +
                                    report.text + "\n";
                }
            }
            std::string figures = name + ", " + pass.what + ": " + std::to_string(pass.cases.size()) + " of " +
                                  std::to_string(reference.numbered) + " allocations (stride " +
                                  std::to_string(pass.mode == failalloc::Mode::eFailOne ? stride : goneStride) +
                                  ", offset " + std::to_string(offset) + "), " + std::to_string(ok) + " whole, " + std::to_string(outOfMemory) +
                                  " out of memory";
            for (int kind = 0; kind < kFaultKinds; ++kind)
                if (counts[kind] != 0) figures += ", " + std::to_string(counts[kind]) + " " + kFaultNames[kind];
            std::printf("%s\n%s", figures.c_str(), examples.c_str());
            for (int kind = 0; kind < kFaultKinds; ++kind)
                EXPECT_EQ(counts[kind], 0) << name << ", " << pass.what << ": " << kFaultNames[kind];
        }
    }

    fs::path textures;
    fs::path workingBefore;
};

// Names the first file that differs and where.
std::string FilesDiffer(const std::map<std::string, std::string>& expected,
                        const std::map<std::string, std::string>& actual) {
    for (const auto& [name, content] : expected) {
        const auto found = actual.find(name);
        if (found == actual.end()) return name + " missing";
        if (found->second == content) continue;
        std::size_t at = 0;
        while (at < content.size() && at < found->second.size() && content[at] == found->second[at]) ++at;
        const std::size_t from = at > 60 ? at - 60 : 0;
        return name + " differs at byte " + std::to_string(at) + ": expected \"" + content.substr(from, 120) +
               "\", written \"" + found->second.substr(from, 120) + "\"";
    }
    for (const auto& [name, content] : actual)
        if (expected.count(name) == 0) return name + " not expected";
    return "";
}

std::string DumpOf(KDuzScene* scene) { return duztest::DumpScene(*scene); }

TEST_F(AllocationFailureTest, EveryReadEndsWholeOrOutOfMemory) {
    const duzplatform::ScopedFixedLocalDateTime clock({2024, 5, 6, 7, 8, 9, 0, 1});
    const KDuzFormatRegistry* registry = KDuzFormatRegistry::Get();
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.name);
        // The file, as the SDK writes it.
        const fs::path file = folder / "read" / w.name / w.file;
        fs::create_directories(file.parent_path());
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        exporter->Initialize(file.string().c_str());
        if (w.duzForm >= 0) exporter->SetFileFormat(registry->GetFirstDuzWriterIndex() + w.duzForm);
        ASSERT_TRUE(exporter->Export(scene)) << exporter->GetLastErrorString();
        exporter->Destroy();
        int readerIndex = -1;
        const std::string extension = file.extension().string().substr(1);
        for (int i = 0; i < registry->GetReaderCount() && readerIndex < 0; ++i)
            if (extension == registry->GetReaderEntry(i)->extension) readerIndex = i;
        ASSERT_GE(readerIndex, 0);
        // A DUZ read empties the scene first: it starts from an empty one.
        const bool startsEmpty = w.duzForm >= 0;

        // Made here: the cases count the SDK's allocations alone.
        const std::string fileName = file.string();
        const auto work = [&](CaseReport& report, const Reference* reference, Reference* made) {
            const int64_t heldBefore = failalloc::Held();
            KDuzSdkManager* reading = KDuzSdkManager::Create();
            KDuzScene* into = KDuzScene::Create(reading, "");
            // The emptied scene is what a failed DUZ read leaves (emptying
            // gives the camera switcher index 0, a new scene has 100).
            if (startsEmpty) into->Clear();
            if (!startsEmpty) into->GetRootNode()->AddChild(KDuzNode::Create(reading, "Kept"));
            const std::string before = DumpOf(into);
            const int objectsBefore = reading->GetObjectCount();
            std::string text = "no reader";
            failalloc::Resume();
            try {
                KDuzReader* reader = registry->CreateReader(reading, nullptr, readerIndex);
                if (reader != nullptr) {
                    if (reader->FileOpen(fileName.c_str())) {
                        KDuzStreamOptions* options = reader->GetReadOptions(true);
                        if (options != nullptr) {
                            report.ok = reader->Read(into, options);
                            options->Destroy();
                        }
                        reader->FileClose();
                    }
                    failalloc::Pause();
                    text = reader->GetLastErrorString() != nullptr ? reader->GetLastErrorString() : "";
                    failalloc::Resume();
                    delete reader;
                }
            } catch (...) {
                report.faults |= kEscaped;
            }
            failalloc::Pause();
            report.Say(text);
            const std::string after = DumpOf(into);
            const int objectsAfter = reading->GetObjectCount();
            if (made != nullptr) {
                made->dump = after;
                made->objects = objectsAfter;
            } else if (report.ok && (after != reference->dump || objectsAfter != reference->objects)) {
                report.faults |= kOkWithLess;
                report.Say(duztest::DiffDumps(reference->dump, after));
            } else if (!report.ok) {
                // A reader that could not be made has no error to say why.
                if (text != "no reader" && !SaysOutOfMemory(text)) report.faults |= kWrongReason;
                if (after != before || objectsAfter != objectsBefore) {
                    report.faults |= kReadKeptPart;
                    report.Say(text + "; " + (after != before ? duztest::DiffDumps(before, after)
                                                               : std::to_string(objectsAfter - objectsBefore) +
                                                                     " objects more in the manager"));
                }
            }
            failalloc::Resume();
            into->Destroy();
            reading->Destroy();
            failalloc::Pause();
            const int64_t held = failalloc::Held() - heldBefore;
            if (made != nullptr) {
                made->heldAfter = held;
                made->numbered = failalloc::Numbered();
            } else if (held != reference->heldAfter) {
                report.faults |= kNotGivenBack;
                report.Say(std::string(report.text) + " (" + std::to_string(held - reference->heldAfter) + " blocks kept)");
            }
            report.numbered = failalloc::Numbered();
        };
        Sweep(std::string("read ") + w.name, work, [] {}, [] { return std::map<std::string, std::string>(); });
    }
}

TEST_F(AllocationFailureTest, EveryExportEndsWholeOrLeavesTheFilesAsTheyWere) {
    const duzplatform::ScopedFixedLocalDateTime clock({2024, 5, 6, 7, 8, 9, 0, 1});
    const KDuzFormatRegistry* registry = KDuzFormatRegistry::Get();
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.name);
        const fs::path target = folder / "export" / w.name / w.file;
        // The folder holds an earlier file in the target's place.
        const auto restore = [&] {
            fs::remove_all(target.parent_path());
            fs::create_directories(target.parent_path());
            memorytest::WriteText(target.string(), "an earlier file\n");
        };
        restore();
        const std::map<std::string, std::string> before = exporttest::Snapshot(target.parent_path());

        const std::string targetName = target.string();
        const auto work = [&](CaseReport& report, const Reference* reference, Reference* made) {
            const int64_t heldBefore = failalloc::Held();
            KDuzSdkManager* writing = KDuzSdkManager::Create();
            KDuzScene* written = KDuzScene::Create(writing, "");
            BuildScene(writing, written, textures);
            const std::string sceneBefore = DumpOf(written);
            std::string text = "no exporter";
            failalloc::Resume();
            try {
                KDuzExporter* exporter = KDuzExporter::Create(writing, "");
                if (exporter != nullptr) {
                    if (w.duzForm >= 0) exporter->SetFileFormat(registry->GetFirstDuzWriterIndex() + w.duzForm);
                    report.ok = exporter->Initialize(targetName.c_str()) && exporter->Export(written);
                    failalloc::Pause();
                    text = exporter->GetLastErrorString() != nullptr ? exporter->GetLastErrorString() : "";
                    failalloc::Resume();
                    exporter->Destroy();
                }
            } catch (...) {
                report.faults |= kEscaped;
            }
            failalloc::Pause();
            report.Say(text);
            const std::map<std::string, std::string> files = exporttest::Snapshot(target.parent_path());
            // The scene as the export without a failure leaves it (a DUZ
            // writer gives its textures videos), or as it was.
            const std::string sceneAfter = DumpOf(written);
            if (made != nullptr) {
                made->dump = sceneAfter;
            } else if (sceneAfter != reference->dump && (report.ok || sceneAfter != sceneBefore)) {
                report.faults |= kSceneChanged;
                report.Say(duztest::DiffDumps(reference->dump, sceneAfter));
            }
            if (made != nullptr) {
                made->files = files;
            } else if (report.ok && files != reference->files) {
                report.faults |= kOkWithLess;
                report.Say(FilesDiffer(reference->files, files));
            } else if (!report.ok) {
                if (text != "no exporter" && !SaysOutOfMemory(text)) report.faults |= kWrongReason;
                if (files != before) {
                    report.faults |= kFilesChanged;
                    std::string listed = text + "; the folder holds";
                    for (const auto& [name, content] : files)
                        listed += " " + name + " (" + std::to_string(content.size()) + " bytes)";
                    report.Say(listed);
                }
            }
            failalloc::Resume();
            written->Destroy();
            writing->Destroy();
            failalloc::Pause();
            const int64_t held = failalloc::Held() - heldBefore;
            if (made != nullptr) {
                made->heldAfter = held;
                made->numbered = failalloc::Numbered();
            } else if (held != reference->heldAfter) {
                report.faults |= kNotGivenBack;
                report.Say(std::string(report.text) + " (" + std::to_string(held - reference->heldAfter) + " blocks kept)");
            }
            report.numbered = failalloc::Numbered();
        };
        Sweep(std::string("export ") + w.name, work, restore, [&] { return exporttest::Snapshot(target.parent_path()); });
    }
}

}  // namespace
