// Separate managers in separate threads at once: each thread makes its own
// manager, writes a seeded random scene in every format, reads each file
// back and destroys the manager, round after round, while the others do the
// same with other scenes. Every file and every scene read back must be what
// the same work gives alone.
//
// DUZ_THREAD_ROUNDS=N runs N rounds, 2 by default (longer runs by hand, or under
// ThreadSanitizer: scripts/tsan.sh).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ExportTestSupport.h"
#include "platform/Clock.h"
#include "sdk/base/KProgress.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzScene.h"
#include "tests/support/RandomScene.h"
#include "tests/support/SceneDump.h"
#include "tests/support/ScratchFolder.h"

using namespace duzsdk;
namespace fs = std::filesystem;

namespace {

struct ThreadForm {
    const char* name;
    const char* extension;
    int duzFormat;   // the registry's writer; -1: the writer for the extension
};
const ThreadForm kThreadForms[] = {
    {"duz6-binary", "duz", 0}, {"duz6-ascii", "duz", 1}, {"duz5-binary", "duz", 3}, {"duz5-ascii", "duz", 4},
    {"obj", "obj", -1},        {"dxf", "dxf", -1},       {"3ds", "3ds", -1},       {"collada", "dae", -1},
};
constexpr int kFormCount = static_cast<int>(std::size(kThreadForms));

// What one form gave: the written file and the scene read back from it,
// or the first thing that failed.
struct FormOutcome {
    std::string file;
    std::string dump;
    std::string failure;
};

// One seed through every form with a manager of its own, made and
// destroyed here. Files go to `folder`/NAME.EXT, the same depth for every
// caller, as files may name others relative to themselves.
std::vector<FormOutcome> EveryFormOnce(uint32_t seed, const fs::path& folder) {
    std::vector<FormOutcome> outcomes(kFormCount);
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    KDuzScene* scene = KDuzScene::Create(manager, "");
    duztest::RandomSceneOptions options;
    options.maxNodes = 8;
    options.sharedGeometry = true;
    duztest::BuildRandomScene(*manager, *scene, seed, options);
    for (int i = 0; i < kFormCount; ++i) {
        const ThreadForm& form = kThreadForms[i];
        FormOutcome& outcome = outcomes[static_cast<size_t>(i)];
        const fs::path path = folder / (std::string(form.name) + "." + form.extension);
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        bool ok = exporter->Initialize(path.string().c_str());
        if (ok && form.duzFormat >= 0) exporter->SetFileFormat(form.duzFormat);
        ok = ok && exporter->Export(scene);
        if (!ok) outcome.failure = std::string("export: ") + exporter->GetLastErrorString();
        exporter->Destroy();
        if (!ok) continue;
        outcome.file = exporttest::ReadText(path);
        KDuzScene* read = KDuzScene::Create(manager, "");
        if (form.duzFormat >= 0) {
            KDuzImporter* importer = KDuzImporter::Create(manager, "");
            ok = importer->Initialize(path.string().c_str()) && importer->Import(read);
            if (!ok) outcome.failure = std::string("import: ") + importer->GetLastErrorString();
            importer->Destroy();
        } else {
            ok = exporttest::ReadWithRegistry(manager, path, read);
            if (!ok) outcome.failure = "read failed";
        }
        if (ok) outcome.dump = duztest::DumpScene(*read);
        read->Destroy(true);
    }
    manager->Destroy();
    return outcomes;
}

// Hears every thread's reports: within each thread's task the percentage
// never goes back (tasks of other threads must not show through), and the
// listener may stop the work of one thread.
struct ThreadReports {
    std::atomic<int> heard{0};
    std::atomic<int> wentBack{0};
    // The thread whose work the listener stops; none when default.
    std::thread::id stopped;

    static bool Hear(const KProgressReport& report, void* data) {
        auto* self = static_cast<ThreadReports*>(data);
        thread_local float last = -1.0f;
        self->heard.fetch_add(1);
        if (report.percentage < last) self->wentBack.fetch_add(1);
        last = report.finished ? -1.0f : report.percentage;
        return std::this_thread::get_id() != self->stopped;
    }
};

// The global progress object's listener for the life of the object.
class ListeningTo {
public:
    explicit ListeningTo(ThreadReports& reports)
        : mProgress(static_cast<KProgress*>(KProgressGetGlobal()->GetInterface(IProgress::kObjectId))) {
        mProgress->SetCallback(&ThreadReports::Hear, &reports);
    }
    ~ListeningTo() { mProgress->SetCallback(nullptr, nullptr); }
    ListeningTo(const ListeningTo&) = delete;
    ListeningTo& operator=(const ListeningTo&) = delete;

private:
    KProgress* mProgress;
};

int ThreadRounds() {
    const char* text = std::getenv("DUZ_THREAD_ROUNDS");
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 2;
}

constexpr int kThreads = 4;

// No manager of its own: while the threads run, the last manager of the
// process may go in one thread as the next is made in another.
class ConcurrentManagersTest : public ::testing::Test {
protected:
    // What each of the first `threads` seeds gives alone.
    void ExpectAlone(int threads) {
        ASSERT_TRUE(scratch.IsValid());
        for (int s = 0; s < threads; ++s) {
            const fs::path at = folder / ("alone" + std::to_string(s));
            fs::create_directories(at);
            expected[s] = EveryFormOnce(kSeeds[s], at);
            for (int i = 0; i < kFormCount; ++i) {
                const FormOutcome& outcome = expected[s][static_cast<size_t>(i)];
                ASSERT_EQ(outcome.failure, "") << "seed " << kSeeds[s] << " " << kThreadForms[i].name;
                ASSERT_FALSE(outcome.dump.empty());
            }
        }
    }

    // Threads, each a manager a round: seeds differ between the threads of
    // a round and move on from round to round, so that every form of one
    // scene is written and read while other scenes go through other forms.
    // Each thread's outcomes against those of the same work alone; the
    // thread `stopped` (-1: none) must fail every form instead.
    void RunThreads(int threadCount, int rounds, ThreadReports& reports, int stopped = -1) {
        ExpectAlone(threadCount);
        if (HasFatalFailure()) return;
        std::vector<std::string> failures[kThreads];
        // The threads and this one: the listener learns the stopped thread
        // before any starts.
        std::atomic<int> waiting{threadCount + 1};
        std::vector<std::thread> threads;
        for (int t = 0; t < threadCount; ++t) {
            threads.emplace_back([&, t] {
                // All start together, so that their managers are made at once too.
                waiting.fetch_sub(1);
                while (waiting.load() > 0) std::this_thread::yield();
                for (int round = 0; round < rounds; ++round) {
                    const int s = (t + round) % threadCount;
                    const fs::path at = folder / ("thread" + std::to_string(t));
                    fs::create_directories(at);
                    const std::vector<FormOutcome> got = EveryFormOnce(kSeeds[s], at);
                    for (int i = 0; i < kFormCount; ++i) {
                        const FormOutcome& want = expected[s][static_cast<size_t>(i)];
                        const FormOutcome& is = got[static_cast<size_t>(i)];
                        const std::string where = "thread " + std::to_string(t) + " round " + std::to_string(round) +
                                                  " seed " + std::to_string(kSeeds[s]) + " " + kThreadForms[i].name;
                        if (t == stopped) {
                            if (is.failure.empty()) failures[t].push_back(where + ": not stopped");
                        } else if (!is.failure.empty()) {
                            failures[t].push_back(where + ": " + is.failure);
                        } else if (is.file != want.file) {
                            failures[t].push_back(where + ": other bytes written");
                        } else if (is.dump != want.dump) {
                            failures[t].push_back(where + ": read back otherwise\n" +
                                                  duztest::DiffDumps(want.dump, is.dump));
                        }
                    }
                }
            });
        }
        if (stopped >= 0) reports.stopped = threads[static_cast<size_t>(stopped)].get_id();
        waiting.fetch_sub(1);
        for (std::thread& thread : threads) thread.join();
        for (int t = 0; t < kThreads; ++t)
            for (const std::string& failure : failures[t]) ADD_FAILURE() << failure;
    }

    static constexpr uint32_t kSeeds[kThreads] = {3u, 7u, 11u, 19u};
    ScratchFolder scratch;
    const fs::path folder{scratch.Path()};
    const duzplatform::ScopedFixedLocalDateTime clock{{2024, 5, 6, 7, 8, 9, 0, 1}};
    std::vector<FormOutcome> expected[kThreads];
};

// Managers made, used and destroyed in four threads at once, round after
// round, every thread's progress heard by one listener.
TEST_F(ConcurrentManagersTest, EveryFormatReadsAndWritesInFourThreadsAtOnce) {
    ThreadReports reports;
    const ListeningTo listening(reports);
    RunThreads(kThreads, ThreadRounds(), reports);
    EXPECT_GT(reports.heard.load(), 0);
    EXPECT_EQ(reports.wentBack.load(), 0) << "of " << reports.heard.load() << " reports";
}

// The listener stops the work of one thread: that thread's exports fail,
// the other thread's go on whole.
TEST_F(ConcurrentManagersTest, AListenerStopsTheWorkOfItsOwnThreadAlone) {
    ThreadReports reports;
    const ListeningTo listening(reports);
    RunThreads(2, 1, reports, 0);
}

// A listener that asks for a stop in the last report of its own thread's
// export (the export's task over, none running on that thread) stops that
// export alone, which is whole by then: an export another thread runs at
// that moment goes on whole.
TEST_F(ConcurrentManagersTest, AStopAskedInTheLastReportOfAnExportLeavesOtherThreadsAlone) {
    auto* progress = static_cast<KProgress*>(KProgressGetGlobal()->GetInterface(IProgress::kObjectId));
    struct Listener {
        KProgress* progress;
        std::thread::id stopping = std::this_thread::get_id();
        std::atomic<int> stopsAsked{0};
        static bool Hear(const KProgressReport& report, void* data) {
            auto* self = static_cast<Listener*>(data);
            if (report.finished && std::this_thread::get_id() == self->stopping) {
                self->progress->RequestCancel();
                self->stopsAsked.fetch_add(1);
            }
            return true;
        }
    } listener{progress};
    // Each thread exports a scene of its own manager.
    auto exportScene = [&](const char* name, uint32_t seed) {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        duztest::BuildRandomScene(*manager, *scene, seed);
        KDuzExporter* exporter = KDuzExporter::Create(manager, "");
        const fs::path path = folder / name;
        const bool ok = exporter->Initialize(path.string().c_str()) && exporter->Export(scene);
        std::string failure = ok ? "" : exporter->GetLastErrorString();
        exporter->Destroy();
        manager->Destroy();
        return failure;
    };
    progress->SetCallback(&Listener::Hear, &listener);
    // The other thread's export runs within a task of its thread begun
    // before the stop, as a program's own task around its export.
    std::atomic<int> stage{0};
    std::string otherFailure = "not run";
    std::thread other([&] {
        progress->Begin();
        stage.store(1);
        while (stage.load() < 2) std::this_thread::yield();
        otherFailure = exportScene("other.duz", 7u);
        progress->End();
    });
    while (stage.load() < 1) std::this_thread::yield();
    const std::string ownFailure = exportScene("own.duz", 3u);
    stage.store(2);
    other.join();
    progress->SetCallback(nullptr, nullptr);
    EXPECT_EQ(ownFailure, "");
    EXPECT_GT(listener.stopsAsked.load(), 0);
    EXPECT_EQ(otherFailure, "");
}

}  // namespace
