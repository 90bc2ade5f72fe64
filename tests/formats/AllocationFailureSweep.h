// The sweep of AllocationFailureTest: a read or an export whose memory
// runs out at any one of its allocations ends either whole (the scene or
// the files exactly as without the failure) or failed with "Out of
// memory", the scene, the manager, the target and its folder as they
// were; it never crashes, throws, or says ok with less, and the same work
// done next in the same process is whole. Each allocation of the work
// fails in turn, a case per child process forked from the test process.
//
// A run takes every stride-th case from a fixed offset, so that every run
// meets the same cases (DUZ_ALLOCATION_FAILURE_OFFSET sets another, to
// explore the cases between); DUZ_ALLOCATION_FAILURE_EVERY=1 takes every
// case (the long sweep), =n every n-th in both passes (offsets 0 to n-1
// split the long sweep into n runs). Memory gone for good (every allocation
// failing from one on) otherwise runs at a wider stride. For a look at the
// faults: DUZ_ALLOCATION_FAILURE_ONLY=<part of a sweep's name> runs that
// sweep alone (parts separated by "|": the sweeps of any), DUZ_ALLOCATION_FAILURE_AT=<n> the case of allocation n alone,
// DUZ_ALLOCATION_FAILURE_TRACE=1 prints the stack of the refused allocation (=<n>: of the first n refused)
// and of a case that crashes (addresses for addr2line), with
// DUZ_ALLOCATION_FAILURE_IN_PROCESS=1 the case runs in the test process
// (for a debugger; nothing is checked; DUZ_ALLOCATION_FAILURE_GONE=1 with
// memory gone from the allocation on).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace duzsdk {
class KDuzScene;
class KDuzSdkManager;
}

namespace failsweep {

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
    kNextNotWhole = 1u << 8,   // the same work done next in the process was not whole
    kPrinted = 1u << 9,        // something was printed on standard error
};

// What a case tells the test process.
struct CaseReport {
    int ok = 0;
    unsigned faults = 0;
    int64_t numbered = 0;
    // The blocks the work made and did not give back, the manager destroyed.
    int64_t held = 0;
    char text[6000] = {};
    void Say(const std::string& said);
};

// The work without a failure, that each case is held against.
struct Reference {
    std::string dump;                          // the scene read
    // The scene as the work finds it, dumped apart: a dump makes the
    // properties it shows, which a work's scene must not have had made.
    std::string before;
    int objects = 0;                           // the manager's objects after the read
    std::map<std::string, std::string> files;  // the export's folder
    int64_t held = 0;                          // what the work kept once all was destroyed
    int64_t heldTwice = 0;                     // the same, the work done twice
    int64_t numbered = 0;
};

// The work of a case: once with `reference` (held against it, faults in
// the report) or once to make the reference (`made`, filled in).
using Work = std::function<void(CaseReport& report, const Reference* reference, Reference* made)>;

struct Sweep {
    std::string name;
    Work work;
    // Puts the files back as they were before each case.
    std::function<void()> restore = [] {};
    // The target's folder, after an export.
    std::function<std::map<std::string, std::string>()> snapshot = [] { return std::map<std::string, std::string>(); };
    // Done once in the test process before the reference, so that what the
    // work sets up for good is there before every case; without it each
    // case is the first work of a fresh process.
    bool warmUp = true;
    // The run's stride times this, outside the long sweep: a sweep whose
    // cases cost more (each the first work of a process) samples fewer.
    int64_t strideFactor = 1;
    // Only the libraries' own allocations (the C library's, libgcrypt's
    // through it, libxml2's) are numbered and failed, each in turn, where
    // the C library's fail (outside the sanitizers; elsewhere the sweep is
    // as without): few enough in a first work for every case to run, or
    // every librariesStride-th.
    bool librariesOnly = false;
    int64_t librariesStride = 1;
};

// Runs the reference and every case of the run's stride in children;
// prints the figures and fails the test on any fault.
void RunSweep(const Sweep& sweep);

// A folder for the sweep's files whose path has one length whatever the
// process id: the allocations of a case depend on the lengths of the
// paths it handles.
std::filesystem::path FixedLengthFolder(const char* stem);

// The SDK's reserve against running out of memory, which a work that ran
// out gives back and the next takes again, taken afresh while nothing is
// counted: held alike whatever the work did. Called at the end of a work.
void TakeReserveAgain();

// The end of a work: destroy() (what the work made, its manager last) run
// as part of the work, then what the process still holds and the
// allocations numbered put in the report (and in the reference, when
// making it).
void FinishWork(CaseReport& report, Reference* made, int64_t heldBefore, const std::function<void()>& destroy);

bool SaysOutOfMemory(const std::string& text);
std::string DumpOf(duzsdk::KDuzScene* scene);
// Names the first file that differs and where.
std::string FilesDiffer(const std::map<std::string, std::string>& expected,
                        const std::map<std::string, std::string>& actual);

// A read of `file` into a scene of a manager of its own, held against the
// reference as the sweep wants it.
struct ReadJob {
    enum class Call {
        // The reader from the format registry: FileOpen, GetReadOptions,
        // Read with the set it gave (null too), FileClose.
        eRegistryReader,
        // KDuzImporter: Initialize, Import with no option set.
        eImporter,
    };
    std::string file;
    Call call = Call::eRegistryReader;
    // GetReadOptions's argument (a DUZ file read without the importer
    // needs its content parsed for the set).
    bool parseFileAsNeeded = false;
    // Set in the registry reader's options when not empty.
    std::string password;
};
Work ReadWork(const ReadJob& job);

// An export of the scene build() makes in a manager of its own to `target`
// (a DUZ form by its number in the DUZ group, or the writer of the
// target's extension: -1), held against the reference as the sweep wants
// it: whole, or "Out of memory" with the target's folder as `before`.
struct ExportJob {
    std::string target;
    int duzForm = -1;
    // Set in the writer's options when not empty.
    std::string password;
    std::function<void(duzsdk::KDuzSdkManager*, duzsdk::KDuzScene*)> build;
    std::function<std::map<std::string, std::string>()> snapshot;
    std::map<std::string, std::string> before;
};
Work ExportWork(const ExportJob& job);

}  // namespace failsweep
