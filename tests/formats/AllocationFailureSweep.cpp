#include "AllocationFailureSweep.h"

#include <gtest/gtest.h>
#include <execinfo.h>
#include <malloc.h>
#include <signal.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string_view>
#include <vector>

#include "AllocationFailure.h"
#include "MemoryTestSupport.h"
#include "platform/ObjectPool.h"
#include "sdk/base/KMemory.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzFormatRegistry.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/io/KDuzReader.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/object/KClassId.h"
#include "sdk/object/KDuzObject.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzScene.h"
#include "support/ScratchFolder.h"
#include "tests/support/SceneDump.h"

using namespace duzsdk;
namespace fs = std::filesystem;

#ifdef DUZ_TEST_UNDER_ASAN
// The leak sanitizer's check of what nothing reaches, callable at any time.
extern "C" int __lsan_do_recoverable_leak_check();
#endif

namespace failsweep {

namespace {

// Whether blocks nothing reaches are left (under the address sanitizer;
// elsewhere the count of held blocks stands in).
bool LeaksFound() {
#ifdef DUZ_TEST_UNDER_ASAN
    return __lsan_do_recoverable_leak_check() != 0;
#else
    return false;
#endif
}

// The strides of a run over the single failures and over memory gone for
// good, in the Release tree and under the sanitizers (where a case costs
// several times as much). Primes, so that the cases fall at no regular
// place in the work.
constexpr int64_t kReleaseStride = 97;
constexpr int64_t kSanitizerStride = 389;
constexpr int64_t kGoneStrideFactor = 3;

constexpr const char* kFaultNames[] = {"crashed",
                                       "exception",
                                       "ok with less",
                                       "failed without \"Out of memory\"",
                                       "files changed",
                                       "scene changed",
                                       "memory not given back",
                                       "failed read kept part of the file",
                                       "the next work in the process not whole",
                                       "printed on standard error"};
constexpr int kFaultKinds = sizeof kFaultNames / sizeof kFaultNames[0];

// Runs work(report) in a child process.
template <typename Body>
CaseReport InChild(Body&& work) {
    int channel[2];
    if (pipe(channel) != 0) {
        CaseReport failed;
        failed.faults = kCrashed;
        failed.Say("no pipe");
        return failed;
    }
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
        auto report = std::make_unique<CaseReport>();
        // An exception out of the work (its own part or the test's end of
        // it) is the case's fault: left to run on, the child would go back
        // into the test program and run the rest of the test, whose end
        // removes the files every later case reads.
        try {
            work(*report);
        } catch (...) {
            // Memory may still be failing: saying so needs it.
            failalloc::Pause();
            failalloc::StopFailing();
            report->faults |= kEscaped;
            report->Say(std::string(report->text) + " (an exception left the work)");
        }
        const ssize_t sent = write(channel[1], report.get(), sizeof *report);
        _exit(sent == static_cast<ssize_t>(sizeof *report) ? 0 : 1);
    }
    close(channel[1]);
    CaseReport report;
    auto received = std::make_unique<CaseReport>();
    const bool said = child > 0 && read(channel[0], received.get(), sizeof *received) == static_cast<ssize_t>(sizeof *received);
    close(channel[0]);
    int status = 0;
    const bool waited = child > 0 && waitpid(child, &status, 0) == child;
    if (said && waited && WIFEXITED(status)) return *received;
    report.faults = kCrashed;
    report.Say(waited && WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status)) : "no report");
    return report;
}

// The cases of a sweep of `count` allocations: all of them, or every
// stride-th from the run's offset.
std::vector<int64_t> Cases(int64_t count, int64_t stride, int64_t offset) {
    std::vector<int64_t> cases;
    if (const char* at = std::getenv("DUZ_ALLOCATION_FAILURE_AT"); at != nullptr) {
        if (std::atoll(at) <= count) cases.push_back(std::atoll(at));
        return cases;
    }
    for (int64_t at = 1 + offset % stride; at <= count; at += stride) cases.push_back(at);
    return cases;
}

// The libraries' allocations alone are numbered while it lives.
class LibrariesOnly {
public:
    explicit LibrariesOnly(bool only) : mOnly(only) { failalloc::OnlyTheLibraries(mOnly); }
    ~LibrariesOnly() { failalloc::OnlyTheLibraries(false); }
    LibrariesOnly(const LibrariesOnly&) = delete;
    LibrariesOnly& operator=(const LibrariesOnly&) = delete;

private:
    bool mOnly;
};

// The standard error of a case's work, kept aside (in memory of the
// system's, no block of the heap) from the moment it is made: the SDK
// prints nothing there, nor lets the libraries it uses print for it,
// memory running out or not. Not with the stacks of
// DUZ_ALLOCATION_FAILURE_TRACE, which go there.
class ErrorOutput {
public:
    ErrorOutput() {
        if (std::getenv("DUZ_ALLOCATION_FAILURE_TRACE") != nullptr) return;
        mKept = memfd_create("case standard error", MFD_CLOEXEC);
        mSaved = mKept >= 0 ? dup(2) : -1;
        std::fflush(stderr);
        if (mSaved < 0 || dup2(mKept, 2) < 0) End();
    }
    ~ErrorOutput() { End(); }
    ErrorOutput(const ErrorOutput&) = delete;
    ErrorOutput& operator=(const ErrorOutput&) = delete;

    // Standard error as it was; what was printed meanwhile (its start).
    std::string End() {
        std::string printed;
        if (mKept < 0) return printed;
        std::fflush(stderr);
        if (mSaved >= 0) {
            dup2(mSaved, 2);
            close(mSaved);
        }
        char text[300];
        const ssize_t length = pread(mKept, text, sizeof text, 0);
        close(mKept);
        mKept = mSaved = -1;
        if (length > 0) printed.assign(text, static_cast<size_t>(length));
        return printed;
    }

private:
    int mKept = -1;
    int mSaved = -1;
};

// The stride DUZ_ALLOCATION_FAILURE_EVERY chooses for both passes (1 for
// the long sweep; n with offsets 0 to n-1 splits it into n runs), or 0.
int64_t ChosenStride() {
    const char* every = std::getenv("DUZ_ALLOCATION_FAILURE_EVERY");
    return every != nullptr ? std::max<int64_t>(0, std::atoll(every)) : 0;
}

// The stride of this run's single failures, CI's by default.
int64_t SingleStride() {
    if (ChosenStride() > 0) return ChosenStride();
    return memorytest::UnderAddressSanitizer() ? kSanitizerStride : kReleaseStride;
}

// Cases printed per fault: DUZ_ALLOCATION_FAILURE_EXAMPLES, else 3.
int ExamplesShown() {
    const char* set = std::getenv("DUZ_ALLOCATION_FAILURE_EXAMPLES");
    return set != nullptr ? std::atoi(set) : 3;
}

// With DUZ_ALLOCATION_FAILURE_TRACE set: the allocations that made the
// blocks still held (DUZ_ALLOCATION_FAILURE_SHOW=<n> shows where one was).
std::string KeptBlocks() {
    if (std::getenv("DUZ_ALLOCATION_FAILURE_TRACE") == nullptr) return "";
    int64_t numbers[16];
    const int count = failalloc::KeptNumbers(numbers, 16);
    std::sort(numbers, numbers + count);
    std::string listed = "; made by allocations";
    for (int i = 0; i < count; ++i) listed += " " + std::to_string(numbers[i]);
    return listed;
}

int64_t RunOffset() {
    const char* set = std::getenv("DUZ_ALLOCATION_FAILURE_OFFSET");
    return set != nullptr ? std::atoll(set) : int64_t{0};
}

// The class names of the manager's objects, with their counts.
std::map<std::string, int> ObjectClasses(KDuzSdkManager* manager) {
    std::map<std::string, int> classes;
    if (manager == nullptr) return classes;
    for (int i = 0; i < manager->GetObjectCount(); ++i) {
        const KDuzObject* object = manager->GetObject(KClassId(), i);
        ++classes[object != nullptr ? object->GetClassId().GetName() : "null"];
    }
    return classes;
}

// "2 objects more in the manager (KDuzNode 2)": what a failed read left.
std::string ObjectsMore(const std::map<std::string, int>& before, KDuzSdkManager* manager, int more) {
    std::string text = std::to_string(more) + " objects more in the manager (";
    for (const auto& [name, count] : ObjectClasses(manager)) {
        const auto found = before.find(name);
        const int was = found != before.end() ? found->second : 0;
        if (count != was) text += name + " " + std::to_string(count - was) + " ";
    }
    return text + ")";
}

// The dump of a scene made as a work makes its own, in a manager of its
// own, once the work is done: the work's scene is dumped only after it.
std::string DumpOfAnother(const std::function<void(KDuzSdkManager*, KDuzScene*)>& make) {
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    KDuzScene* scene = KDuzScene::Create(manager, "");
    make(manager, scene);
    std::string dump = DumpOf(scene);
    scene->Destroy();
    manager->Destroy();
    return dump;
}

}  // namespace

void TakeReserveAgain() {
    KMemReserveRelease();
    KMemReserveTake();
}

void FinishWork(CaseReport& report, Reference* made, int64_t heldBefore, const std::function<void()>& destroy) {
    failalloc::Resume();
    destroy();
    failalloc::Pause();
    TakeReserveAgain();
    report.held = failalloc::Held() - heldBefore;
    report.numbered = failalloc::Numbered();
    if (made != nullptr) {
        made->held = report.held;
        made->numbered = report.numbered;
    }
}

void CaseReport::Say(const std::string& said) { std::snprintf(text, sizeof text, "%s", said.c_str()); }

bool SaysOutOfMemory(const std::string& text) { return text.rfind("Out of memory", 0) == 0; }

std::string DumpOf(KDuzScene* scene) { return duztest::DumpScene(*scene); }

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

fs::path FixedLengthFolder(const char* stem) {
    return duztest::ProcessScratchFolder() / stem;
}

void RunSweep(const Sweep& sweep) {
    if (const char* only = std::getenv("DUZ_ALLOCATION_FAILURE_ONLY"); only != nullptr) {
        bool chosen = false;
        for (std::string_view parts = only; !chosen;) {
            const size_t bar = parts.find('|');
            chosen = sweep.name.find(parts.substr(0, bar)) != std::string::npos;
            if (bar == std::string_view::npos) break;
            parts.remove_prefix(bar + 1);
        }
        if (!chosen) return;
    }
    failalloc::Install();
    const bool librariesOnly = sweep.librariesOnly && failalloc::FailsTheCLibrary();
    const LibrariesOnly numbered(librariesOnly);
    // The case of DUZ_ALLOCATION_FAILURE_AT in this process, for a debugger.
    if (const char* at = std::getenv("DUZ_ALLOCATION_FAILURE_AT");
        at != nullptr && std::getenv("DUZ_ALLOCATION_FAILURE_IN_PROCESS") != nullptr) {
        Reference none;
        CaseReport report;
        if (sweep.warmUp) {
            failalloc::Start(failalloc::Mode::eCount);
            failalloc::Pause();
            sweep.work(report, nullptr, &none);
        }
        sweep.restore();
        const bool gone = std::getenv("DUZ_ALLOCATION_FAILURE_GONE") != nullptr;
        failalloc::Start(gone ? failalloc::Mode::eFailFromOn : failalloc::Mode::eFailOne, std::atoll(at));
        failalloc::Pause();
        sweep.work(report, nullptr, &none);
        std::printf("%s: allocation %s failing: %s\n", sweep.name.c_str(), at, report.ok ? "whole" : report.text);
        return;
    }
    if (sweep.warmUp) {
        Reference warm;
        CaseReport unused;
        sweep.restore();
        failalloc::Start(failalloc::Mode::eCount);
        failalloc::Pause();
        sweep.work(unused, nullptr, &warm);
    }
    // The reference in a child, as the cases run: the work, and the same
    // work once more (what a case's next work is held against).
    sweep.restore();
    const fs::path kept = duztest::ProcessScratchFolder() / "allocation_failure_reference";
    const CaseReport counted = InChild([&](CaseReport& said) {
        Reference made;
        failalloc::Start(failalloc::Mode::eCount);
        failalloc::Pause();
        sweep.work(said, nullptr, &made);
        said.numbered = made.numbered;
        said.held = made.held;
        sweep.restore();
        Reference again;
        CaseReport saidAgain;
        sweep.work(saidAgain, nullptr, &again);
        if (!saidAgain.ok || again.dump != made.dump || again.objects != made.objects) {
            said.faults |= kNextNotWhole;
            said.Say(std::string("the work done again: ") + saidAgain.text + " " + duztest::DiffDumps(made.dump, again.dump));
        }
        std::ofstream(kept, std::ios::binary)
            << made.objects << " " << failalloc::Held() << " " << made.dump.size() << "\n" << made.dump << made.before;
    });
    ASSERT_EQ(counted.faults, 0u) << sweep.name << ": " << counted.text;
    ASSERT_TRUE(counted.ok) << sweep.name << ": " << counted.text;
    Reference reference;
    reference.numbered = counted.numbered;
    reference.held = counted.held;
    {
        std::ifstream in(kept, std::ios::binary);
        size_t dumpSize = 0;
        in >> reference.objects >> reference.heldTwice >> dumpSize;
        in.ignore(1);
        reference.dump.resize(dumpSize);
        in.read(reference.dump.data(), static_cast<std::streamsize>(dumpSize));
        reference.before.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::remove(kept);
    reference.files = sweep.snapshot();
    ASSERT_GT(reference.numbered, 0) << sweep.name;

    const int64_t chosen = ChosenStride();
    const int64_t stride = chosen > 0      ? chosen
                           : librariesOnly ? sweep.librariesStride
                                           : SingleStride() * sweep.strideFactor;
    const int64_t goneStride = chosen > 0 ? chosen : stride * kGoneStrideFactor;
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
            sweep.restore();
            const CaseReport report = InChild([&](CaseReport& said) {
                ErrorOutput errors;
                failalloc::Start(pass.mode, at);
                failalloc::Pause();
                sweep.work(said, &reference, nullptr);
                if (const std::string printed = errors.End(); !printed.empty()) {
                    said.faults |= kPrinted;
                    said.Say(std::string(said.text) + " (printed \"" + printed.substr(0, 120) + "\")");
                }
                // A work that fails gave back what it made: with a warm
                // process it keeps exactly what a whole one keeps (nothing
                // of the file); a first work keeps what it set up for the
                // process, no more than a whole first work does.
                if (sweep.warmUp ? said.held != reference.held : said.held > reference.held) {
                    said.faults |= kNotGivenBack;
                    said.Say(std::string(said.text) + " (" + std::to_string(said.held - reference.held) + " blocks kept" +
                             KeptBlocks() + ")");
                }
                // Then the same work once more, memory there again: it is
                // whole, and the process holds what it holds after two
                // whole works.
                failalloc::StopFailing();
                sweep.restore();
                CaseReport again;
                sweep.work(again, &reference, nullptr);
                if (!again.ok || again.faults != 0) {
                    said.faults |= kNextNotWhole;
                    said.Say(std::string(said.text) + "; then: " + again.text);
                } else if (sweep.warmUp && failalloc::Held() != reference.heldTwice) {
                    said.faults |= kNotGivenBack;
                    said.Say(std::string(said.text) + " (" + std::to_string(failalloc::Held() - reference.heldTwice) +
                             " blocks kept after the next work" + KeptBlocks() + ")");
                } else if (!sweep.warmUp && LeaksFound()) {
                    // A first work sets up what the process keeps: what
                    // nothing reaches is what it lost.
                    said.faults |= kNotGivenBack;
                    said.Say(std::string(said.text) + " (blocks nothing reaches: the sanitizer's report says which)");
                }
            });
            if (report.faults == 0) (report.ok ? ok : outOfMemory) += 1;
            for (int kind = 0; kind < kFaultKinds; ++kind) {
                if ((report.faults & (1u << kind)) == 0) continue;
                ++counts[kind];
                if (exampleCount[kind]++ < ExamplesShown())
                    examples += "    allocation " + std::to_string(at) + ": " + kFaultNames[kind] + ": " + report.text + "\n";
            }
        }
        std::string figures = sweep.name + ", " + pass.what + ": " + std::to_string(pass.cases.size()) + " of " +
                              std::to_string(reference.numbered) + " allocations (stride " +
                              std::to_string(pass.mode == failalloc::Mode::eFailOne ? stride : goneStride) +
                              ", offset " + std::to_string(offset) + "), " + std::to_string(ok) + " whole, " +
                              std::to_string(outOfMemory) + " out of memory";
        for (int kind = 0; kind < kFaultKinds; ++kind)
            if (counts[kind] != 0) figures += ", " + std::to_string(counts[kind]) + " " + kFaultNames[kind];
        std::printf("%s\n%s", figures.c_str(), examples.c_str());
        for (int kind = 0; kind < kFaultKinds; ++kind)
            EXPECT_EQ(counts[kind], 0) << sweep.name << ", " << pass.what << ": " << kFaultNames[kind];
    }
}

Work ReadWork(const ReadJob& job) {
    // A DUZ read empties the scene first: it starts from an empty one. The
    // others add to what the scene holds: it starts with a node.
    const std::string extension = fs::path(job.file).extension().string();
    const bool startsEmpty = job.call == ReadJob::Call::eImporter || strcasecmp(extension.c_str(), ".duz") == 0;
    return [job, startsEmpty, extension](CaseReport& report, const Reference* reference, Reference* made) {
        const int64_t heldBefore = failalloc::Held();
        std::string text;
        KDuzSdkManager* reading = nullptr;
        KDuzScene* into = nullptr;
        int objectsBefore = 0;
        std::map<std::string, int> classesBefore;
        // Made before the read, as a program makes them; in a fresh
        // process the manager sets up what the process shares.
        reading = KDuzSdkManager::Create();
        into = reading != nullptr ? KDuzScene::Create(reading, "") : nullptr;
        if (into == nullptr) {
            text = "no manager";
        } else {
            // The emptied scene is what a failed DUZ read leaves (emptying
            // gives the camera switcher index 0, a new scene has 100).
            if (startsEmpty) into->Clear();
            if (!startsEmpty) into->GetRootNode()->AddChild(KDuzNode::Create(reading, "Kept"));
            objectsBefore = reading->GetObjectCount();
            classesBefore = ObjectClasses(reading);
            failalloc::Resume();
            try {
                if (job.call == ReadJob::Call::eImporter) {
                    text = "no importer";
                    if (KDuzImporter* importer = KDuzImporter::Create(reading, "")) {
                        report.ok = importer->Initialize(job.file.c_str()) && importer->Import(into);
                        failalloc::Pause();
                        text = importer->GetLastErrorString() != nullptr ? importer->GetLastErrorString() : "";
                        failalloc::Resume();
                        importer->Destroy();
                    }
                } else {
                    // As a program reads a file of another format: the
                    // registry's reader of its extension.
                    text = "no reader";
                    const KDuzFormatRegistry* registry = KDuzFormatRegistry::Get();
                    for (int i = 0; registry != nullptr && i < registry->GetReaderCount(); ++i) {
                        const auto* entry = registry->GetReaderEntry(i);
                        if (entry == nullptr || entry->extension == nullptr ||
                            strcasecmp(extension.c_str() + 1, entry->extension) != 0)
                            continue;
                        std::unique_ptr<KDuzReader> reader(registry->CreateReader(reading, nullptr, i));
                        if (reader == nullptr) break;
                        if (reader->FileOpen(job.file.c_str())) {
                            KDuzStreamOptions* options = reader->GetReadOptions(job.parseFileAsNeeded);
                            // The program's own setting, not the read's work.
                            if (options != nullptr && !job.password.empty()) {
                                failalloc::Pause();
                                options->SetStringOption("PASSWORD", job.password.c_str());
                                failalloc::Resume();
                            }
                            report.ok = reader->Read(into, options);
                            if (options != nullptr) options->Destroy();
                            reader->FileClose();
                        }
                        failalloc::Pause();
                        text = reader->GetLastErrorString() != nullptr ? reader->GetLastErrorString() : "";
                        failalloc::Resume();
                        break;
                    }
                }
            } catch (...) {
                report.faults |= kEscaped;
            }
            failalloc::Pause();
        }
        report.Say(text);
        const std::string after = into != nullptr ? DumpOf(into) : std::string();
        const int objectsAfter = reading != nullptr ? reading->GetObjectCount() : 0;
        if (made != nullptr) {
            made->dump = after;
            made->objects = objectsAfter;
        } else if (report.ok && (after != reference->dump || objectsAfter != reference->objects)) {
            report.faults |= kOkWithLess;
            report.Say(after != reference->dump ? duztest::DiffDumps(reference->dump, after)
                                                : std::to_string(objectsAfter - reference->objects) +
                                                      " objects more in the manager");
        } else if (!report.ok) {
            // What could not be made has no error to say why.
            if (text != "no manager" && text != "no importer" && text != "no reader" && !SaysOutOfMemory(text))
                report.faults |= kWrongReason;
            const std::string before = into != nullptr ? reference->before : std::string();
            if (after != before || objectsAfter != objectsBefore) {
                report.faults |= kReadKeptPart;
                report.Say(text + "; " + (after != before ? duztest::DiffDumps(before, after)
                                                           : ObjectsMore(classesBefore, reading, objectsAfter - objectsBefore)));
            }
        }
        FinishWork(report, made, heldBefore, [&] {
            if (into != nullptr) into->Destroy();
            if (reading != nullptr) reading->Destroy();
        });
        if (made != nullptr) {
            made->before = DumpOfAnother([startsEmpty](KDuzSdkManager* manager, KDuzScene* scene) {
                if (startsEmpty) scene->Clear();
                else scene->GetRootNode()->AddChild(KDuzNode::Create(manager, "Kept"));
            });
        }
    };
}

Work ExportWork(const ExportJob& job) {
    return [job](CaseReport& report, const Reference* reference, Reference* made) {
        const int64_t heldBefore = failalloc::Held();
        // Made before the export, as a program makes them; in a fresh
        // process the manager sets up what the process shares.
        KDuzSdkManager* writing = KDuzSdkManager::Create();
        KDuzScene* written = KDuzScene::Create(writing, "");
        job.build(writing, written);
        // The program's own setting, not the export's work.
        KDuzStreamOptions* options = nullptr;
        if (!job.password.empty()) {
            options = KDuzStreamOptionsDuzWriter::Create(writing, "");
            options->Reset();
            options->SetStringOption("PASSWORD", job.password.c_str());
        }
        const KDuzFormatRegistry* registry = KDuzFormatRegistry::Get();
        std::string text = "no exporter";
        failalloc::Resume();
        try {
            KDuzExporter* exporter = KDuzExporter::Create(writing, "");
            if (exporter != nullptr) {
                if (job.duzForm >= 0) exporter->SetFileFormat(registry->GetFirstDuzWriterIndex() + job.duzForm);
                report.ok = exporter->Initialize(job.target.c_str()) && exporter->Export(written, options);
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
        const std::map<std::string, std::string> files = job.snapshot();
        // The scene as the export without a failure leaves it (a DUZ
        // writer gives its textures videos), or as it was.
        const std::string sceneAfter = DumpOf(written);
        if (made != nullptr) {
            made->dump = sceneAfter;
            made->files = files;
        } else {
            if (sceneAfter != reference->dump && (report.ok || sceneAfter != reference->before)) {
                report.faults |= kSceneChanged;
                report.Say(duztest::DiffDumps(reference->dump, sceneAfter));
            }
            if (report.ok && files != reference->files) {
                report.faults |= kOkWithLess;
                report.Say(FilesDiffer(reference->files, files));
            } else if (!report.ok) {
                if (text != "no exporter" && !SaysOutOfMemory(text)) report.faults |= kWrongReason;
                if (files != job.before) {
                    report.faults |= kFilesChanged;
                    std::string listed = text + "; the folder holds";
                    for (const auto& [name, content] : files)
                        listed += " " + name + " (" + std::to_string(content.size()) + " bytes)";
                    report.Say(listed);
                }
            }
        }
        FinishWork(report, made, heldBefore, [&] {
            if (options != nullptr) options->Destroy();
            written->Destroy();
            writing->Destroy();
        });
        if (made != nullptr) made->before = DumpOfAnother(job.build);
    };
}

}  // namespace failsweep
