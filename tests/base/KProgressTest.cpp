/*
 * Checks KProgress: how steps, a total and the current step's share combine into a percentage, how
 * nested Begin and End calls count, when the listener callback hears a report, and the cancel
 * handshake. Test scripts are vectors of Call values built by small helpers and replayed with
 * Apply through the IProgress interface, so every case drives the object the same way. Listener
 * stores each report as a Seen of whole percent, status text and end flag, and returns false once
 * the percentage reaches stopAt, which KProgress takes as a stop request. The last tests use the
 * global object from several threads, where each thread keeps its own task.
 */
#include "sdk/base/KProgress.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using namespace duzsdk;

namespace {

enum class Op { Begin, Total, Step, Status, Text, End, EndFailed, Reset };

// number carries the total for Total and the count for Step; text, detail and percentage are used
// only by Status and Text.
struct Call {
    Op op;
    int number = 0;
    const char* text = nullptr;
    const char* detail = nullptr;
    float percentage = 0.0f;
};

Call Begin() { return {Op::Begin}; }
Call Total(int total) { return {Op::Total, total}; }
// Step() passes 0, which the cases show advancing by one step, as a negative count does.
Call Step(int count = 0) { return {Op::Step, count}; }
Call Status(const char* text, float percentage, const char* detail = nullptr)
{
    return {Op::Status, 0, text, detail, percentage};
}
Call Text(const char* text) { return {Op::Text, 0, text}; }
Call End() { return {Op::End}; }
Call EndFailed() { return {Op::EndFailed}; }

void Apply(IProgress& progress, const Call& call)
{
    switch (call.op) {
    case Op::Begin: progress.Begin(); break;
    case Op::Total: progress.SetTotal(call.number); break;
    case Op::Step: progress.Step(call.number); break;
    case Op::Status: progress.SetStatus(call.text, call.detail, call.percentage); break;
    case Op::Text: progress.SetStatusText(call.text); break;
    case Op::End: progress.End(); break;
    case Op::EndFailed: progress.EndFailed(); break;
    case Op::Reset: progress.Reset(); break;
    }
}

// whole is the percentage cut to an int, so 37.5 reads 37; the defaulted == lets EXPECT_EQ compare
// whole vectors of reports.
struct Seen {
    int whole;
    std::string status;
    bool finished;
    bool operator==(const Seen&) const = default;
};

// Lets gtest print a Seen when vectors differ.
std::ostream& operator<<(std::ostream& out, const Seen& seen)
{
    return out << "{" << seen.whole << "%, \"" << seen.status << "\"" << (seen.finished ? ", end" : "")
               << "}";
}

struct Listener {
    std::vector<Seen> seen;
    // Asks to stop once the percentage reaches this.
    float stopAt = 1000.0f;

    // data is the Listener given to SetCallback. Returning false asks for a stop: with stopAt 20,
    // a report at 25 returns false.
    static bool Record(const KProgressReport& report, void* data)
    {
        auto* self = static_cast<Listener*>(data);
        // statusText is copied at once into a std::string, so later changes to the reported text
        // cannot alter what was recorded.
        self->seen.push_back({static_cast<int>(report.percentage), report.statusText, report.finished});
        return report.percentage < self->stopAt;
    }
};

// Used to show that a NaN or infinite share counts as 0.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

}  // namespace

TEST(KProgressTest, PercentageCombinesStepsAndTheCurrentStepsShare)
{
    struct Case {
        const char* name;
        std::vector<Call> calls;
        float expected;
    };
    // With a total T, V steps done and a share s, the percentage is (V + s/100) / T * 100, so one
    // step of four plus half the next is (1 + 0.5) / 4 * 100 = 37.5. The share is clamped to
    // 0..100, and while running the result is capped at 99. Without a total the share alone
    // counts. Only the outermost task counts, unless it has no total, in which case the inner task
    // counts but its End stops at 99.
    const Case cases[] = {
        {"nothing yet", {Begin()}, 0.0f},
        {"no total: the step's own share", {Begin(), Status("x", 40.0f)}, 40.0f},
        {"one of four steps", {Begin(), Total(4), Step()}, 25.0f},
        {"half into the second of four", {Begin(), Total(4), Step(), Status(nullptr, 50.0f)}, 37.5f},
        {"a step resets the share", {Begin(), Total(4), Status(nullptr, 90.0f), Step()}, 25.0f},
        {"explicit step count", {Begin(), Total(10), Step(3)}, 30.0f},
        {"negative count is one step", {Begin(), Total(10), Step(-4)}, 10.0f},
        // 100% is the task ended whole: a running one shows at most 99.
        {"all steps", {Begin(), Total(4), Step(), Step(), Step(), Step()}, 99.0f},
        {"more steps than the total", {Begin(), Total(2), Step(), Step(), Step()}, 99.0f},
        {"one third", {Begin(), Total(3), Step()}, 100.0f / 3.0f},
        {"negative total is unknown", {Begin(), Total(-2), Step(), Status(nullptr, 20.0f)}, 20.0f},
        {"share above 100", {Begin(), Total(1), Status(nullptr, 150.0f)}, 99.0f},
        {"share below 0", {Begin(), Status(nullptr, -5.0f)}, 0.0f},
        {"NaN share", {Begin(), Status(nullptr, kNaN)}, 0.0f},
        {"infinite share", {Begin(), Status(nullptr, kInf)}, 0.0f},
        {"huge total", {Begin(), Total(INT_MAX), Step(INT_MAX - 1)}, 99.0f},
        {"saturating value", {Begin(), Total(INT_MAX), Step(INT_MAX), Step(INT_MAX)}, 99.0f},
        {"ended without steps", {Begin(), Total(5), End()}, 100.0f},
        {"ended without a total", {Begin(), End()}, 100.0f},
        {"no task begun", {Total(2), Step()}, 50.0f},
        {"nested totals do not count", {Begin(), Total(4), Begin(), Total(100), Step(50), End()}, 0.0f},
        {"nested share does not count", {Begin(), Total(2), Begin(), Status(nullptr, 80.0f), End()}, 0.0f},
        {"after nesting the outer task goes on",
         {Begin(), Total(4), Begin(), Step(), End(), Step(), Status(nullptr, 50.0f)}, 37.5f},
        {"a new task starts from 0", {Begin(), Total(2), Step(), End(), Begin()}, 0.0f},
        // An export's task around its writer's: the writer counts, the
        // export holds the end.
        {"an outer task without a total lets the inner count", {Begin(), Begin(), Total(4), Step()}, 25.0f},
        {"the inner task's end is not the whole", {Begin(), Begin(), Total(4), Step(), End()}, 99.0f},
        {"the outer end is", {Begin(), Begin(), Total(4), Step(), End(), End()}, 100.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KProgress progress;
        for (const Call& call : c.calls) {
            Apply(progress, call);
        }
        // The tolerance covers 100 / 3, which has no exact float.
        EXPECT_NEAR(progress.GetPercentage(), c.expected, 1e-4);
    }
}

TEST(KProgressTest, ListenerHearsChangesOfWholePercentOrText)
{
    struct Case {
        const char* name;
        std::vector<Call> calls;
        std::vector<Seen> expected;
        // The listener asks to stop from this percentage on.
        float stopAt = 1000.0f;
    };
    // Begin reports 0 with no text, End reports 100 with finished set, and between them a report
    // is heard only when the whole percent, the status text or the detail changes. In the first
    // case Step makes 33, the share 50 gives (1 + 0.5) / 3 = 50, and 50.4 gives 50.13, the same
    // whole percent, so nothing is heard. With 400 steps each step adds 0.25, so four steps report
    // 1 and a fifth does not. SetStatusText clears the detail, so the third "Reading" in the
    // fourth case is heard again.
    const Case cases[] = {
        {"a read with takes",
         {Begin(), Total(3), Status("Retrieving content information", 0.0f), Step(),
          Status("Retrieving take A", 0.0f, ""), Status(nullptr, 50.0f), Status(nullptr, 50.4f),
          Step(), Step(), End()},
         {{0, "", false},
          {0, "Retrieving content information", false},
          {33, "Retrieving content information", false},
          {33, "Retrieving take A", false},
          {50, "Retrieving take A", false},
          {66, "Retrieving take A", false},
          {99, "Retrieving take A", false},
          {100, "Retrieving take A", true}}},
        {"the same text again is not news",
         {Begin(), Status("Storing models", 0.0f), Status("Storing models", 0.2f),
          Status("Storing models", 1.0f), End()},
         {{0, "", false}, {0, "Storing models", false}, {1, "Storing models", false},
          {100, "Storing models", true}}},
        {"a new detail is news",
         {Begin(), Status("Storing", 0.0f, "a"), Status("Storing", 0.0f, "b"), Status("Storing", 0.0f, "b")},
         {{0, "", false}, {0, "Storing", false}, {0, "Storing", false}}},
        {"repeating the status text is not news",
         {Begin(), Text("Reading"), Text("Reading"), Status(nullptr, 0.0f, "detail"), Text("Reading")},
         {{0, "", false}, {0, "Reading", false}, {0, "Reading", false}, {0, "Reading", false}}},
        // A reader asked for its options between tasks: the last task's 100%
        // must not come back to the bar.
        {"outside a task nothing is heard",
         {Begin(), Total(1), End(), Text("Reading"), Status(nullptr, 0.0f, "detail"), Step()},
         {{0, "", false}, {100, "", true}}},
        {"nested task reports only texts",
         {Begin(), Total(2), Begin(), Total(10), Step(), Status("inner", 90.0f), End(), Step(), End()},
         {{0, "", false}, {0, "inner", false}, {50, "inner", false}, {100, "inner", true}}},
        {"end without begin says nothing", {End(), End()}, {}},
        {"fine steps report each whole percent once",
         {Begin(), Total(400), Step(), Step(), Step(), Step(), Step(), End()},
         {{0, "", false}, {1, "", false}, {100, "", true}}},
        // Once the listener asked to stop, the bar stays where the work
        // stopped: nothing more is heard but the end, at that place unless
        // the work ended whole all the same.
        {"after a stop: steps, shares and texts",
         {Begin(), Total(4), Step(), Step(), Status("Storing", 50.0f), Text("Closing"), Step(), EndFailed()},
         {{0, "", false}, {25, "", false}, {25, "Closing", true}}, 20.0f},
        {"after a stop: a nested task's end", {Begin(), Begin(), Total(4), Step(), Step(), End(), EndFailed()},
         {{0, "", false}, {25, "", false}, {25, "", true}}, 20.0f},
        {"after a stop: a new total", {Begin(), Total(4), Step(), Total(2), EndFailed()},
         {{0, "", false}, {25, "", false}, {25, "", true}}, 20.0f},
        {"after a stop: work that ended whole all the same", {Begin(), Total(4), Step(), Step(), End()},
         {{0, "", false}, {25, "", false}, {100, "", true}}, 20.0f},
        // The next task is heard again, from 0 and without the texts of the
        // one before.
        {"after a stop: the next task",
         {Begin(), Text("Reading"), Total(4), Step(), EndFailed(), Begin(), Total(8), Step(), End()},
         {{0, "", false}, {0, "Reading", false}, {25, "Reading", false}, {25, "Reading", true},
          {0, "", false}, {12, "", false}, {100, "", true}}, 20.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KProgress progress;
        Listener listener;
        listener.stopAt = c.stopAt;
        progress.SetCallback(&Listener::Record, &listener);
        for (const Call& call : c.calls) {
            Apply(progress, call);
        }
        EXPECT_EQ(listener.seen, c.expected);
        // Every case with a lowered stopAt reaches it, while no report can reach the default 1000.
        EXPECT_EQ(progress.IsCancelRequested(), c.stopAt < 1000.0f);
    }
}

TEST(KProgressTest, ListenerCanAskTheWorkerToStop)
{
    KProgress progress;
    Listener listener;
    // Begin reports 0 and the first step 25; the second step reaches 50, the listener returns
    // false, and End adds the fourth report.
    listener.stopAt = 50.0f;
    progress.SetCallback(&Listener::Record, &listener);
    progress.Begin();
    progress.SetTotal(4);
    progress.Step(0);
    // Before any stop, acknowledging returns false and records nothing.
    EXPECT_FALSE(progress.AcknowledgeCancel());
    EXPECT_FALSE(progress.IsCancelAcknowledged());
    progress.Step(0);
    EXPECT_TRUE(progress.IsCancelRequested());
    EXPECT_TRUE(progress.AcknowledgeCancel());
    EXPECT_TRUE(progress.IsCancelAcknowledged());
    progress.End();
    // Without a listener nothing is reported and nothing breaks.
    progress.SetCallback(nullptr, nullptr);
    progress.Begin();
    // A new Begin starts without the earlier request.
    EXPECT_FALSE(progress.IsCancelRequested());
    progress.Step(0);
    progress.End();
    // With the callback removed, the second task adds nothing to the four reports.
    EXPECT_EQ(listener.seen.size(), 4u);
}

TEST(KProgressTest, CancelHandshakeAndResetFollowTheProtocol)
{
    KProgress progress;
    EXPECT_FALSE(progress.AcknowledgeCancel());
    EXPECT_FALSE(progress.IsCancelAcknowledged());
    // A request may come without any task or listener.
    progress.RequestCancel();
    EXPECT_FALSE(progress.IsCancelAcknowledged());
    EXPECT_TRUE(progress.AcknowledgeCancel());
    EXPECT_TRUE(progress.IsCancelAcknowledged());
    EXPECT_TRUE(progress.AcknowledgeCancel());  // the request stays until reset

    // Value and total work with no Begin, and Reset clears them with the cancel state.
    progress.SetTotal(7);
    progress.Step(3);
    EXPECT_EQ(progress.GetValue(), 3);
    progress.Reset();
    EXPECT_FALSE(progress.AcknowledgeCancel());
    EXPECT_FALSE(progress.IsCancelAcknowledged());
    EXPECT_EQ(progress.GetValue(), 0);
    EXPECT_EQ(progress.GetTotal(), 0);
    progress.Step(0);
    EXPECT_EQ(progress.GetValue(), 1);  // step size 1 after a reset
}

TEST(KProgressTest, TextsAreRecorded)
{
    KProgress progress;
    EXPECT_STREQ(progress.GetStatusText(), "");
    EXPECT_STREQ(progress.GetDetailText(), "");
    EXPECT_STREQ(progress.NoText(), "");
    progress.SetStatus("Retrieving models", "Model::Cube", 10.0f);
    EXPECT_STREQ(progress.GetStatusText(), "Retrieving models");
    EXPECT_STREQ(progress.GetDetailText(), "Model::Cube");
    // Null arguments leave both texts as they were; SetStatusText, even with a non-null text,
    // clears the detail.
    progress.SetStatus(nullptr, nullptr, 20.0f);  // keeps both texts
    EXPECT_STREQ(progress.GetStatusText(), "Retrieving models");
    EXPECT_STREQ(progress.GetDetailText(), "Model::Cube");
    progress.SetStatusText("Storing models");
    EXPECT_STREQ(progress.GetStatusText(), "Storing models");
    EXPECT_STREQ(progress.GetDetailText(), "");
    progress.SetStatusText(nullptr);
    EXPECT_STREQ(progress.GetStatusText(), "");
    progress.SetStatus("a", "b", 0.0f);
    progress.ClearTexts();
    EXPECT_STREQ(progress.GetStatusText(), "");
    EXPECT_STREQ(progress.GetDetailText(), "");
}

TEST(KProgressTest, InterfaceIds)
{
    KProgress progress;
    struct Case {
        int id;
        void* expected;
    };
    // Ids 0 and 3 give the object's address, 12 gives its IProgress part, and every other id tried
    // gives null.
    const Case cases[] = {
        {0, &progress}, {3, &progress}, {12, static_cast<IProgress*>(&progress)},
        {1, nullptr},   {2, nullptr},   {4, nullptr},
        {11, nullptr},  {13, nullptr},  {-1, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(progress.GetInterface(c.id), c.expected) << c.id;
    }
    // An object from KProgressCreate is freed with Destroy.
    IProgress* created = KProgressCreate();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->GetInterface(IProgress::kProgressId), created);
    created->Destroy();
}

// KProgressGetGlobal returns the same object until it is destroyed; the next call then makes a
// fresh one with empty texts and value 0.
TEST(KProgressTest, GlobalObjectIsRemadeAfterItIsDestroyed)
{
    IProgress* global = KProgressGetGlobal();
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(KProgressGetGlobal(), global);
    global->SetStatusText("Retrieving models");
    global->Step(0);
    global->Destroy();

    IProgress* fresh = KProgressGetGlobal();
    ASSERT_NE(fresh, nullptr);
    EXPECT_STREQ(fresh->GetStatusText(), "");
    EXPECT_EQ(fresh->GetValue(), 0);
    EXPECT_EQ(KProgressGetGlobal(), fresh);
    fresh->Destroy();
}

// The global object in several threads: each thread's task is its own.
TEST(KProgressTest, TheGlobalObjectKeepsATaskForEachThread)
{
    // The KProgress cast gives access to GetDepth, which IProgress is not used for here.
    auto* global = static_cast<KProgress*>(KProgressGetGlobal()->GetInterface(IProgress::kObjectId));
    global->Begin();
    global->SetTotal(4);
    global->Step(0);
    global->SetStatusText("main");
    struct Seen {
        int depthBefore = -1;
        float percentage = -1.0f;
        std::string status;
        float ended = -1.0f;
    } other;
    // The thread starts at depth 0 and sees only its own task: 5 of 10 steps gives 50, and its End
    // gives 100.
    std::thread([&] {
        other.depthBefore = global->GetDepth();
        global->Begin();
        global->SetTotal(10);
        global->Step(5);
        global->SetStatusText("other");
        other.percentage = global->GetPercentage();
        other.status = global->GetStatusText();
        global->End();
        other.ended = global->GetPercentage();
    }).join();
    EXPECT_EQ(other.depthBefore, 0);
    EXPECT_FLOAT_EQ(other.percentage, 50.0f);
    EXPECT_EQ(other.status, "other");
    EXPECT_FLOAT_EQ(other.ended, 100.0f);
    // The main thread's task, untouched by the other's.
    EXPECT_EQ(global->GetDepth(), 1);
    EXPECT_FLOAT_EQ(global->GetPercentage(), 25.0f);
    EXPECT_STREQ(global->GetStatusText(), "main");
    global->End();
}

// A stop reaches the tasks it means: the listener's false the task of the
// thread it heard, a request from within a task that task, and a request
// from a thread without a task every task running then, not one begun later.
TEST(KProgressTest, AStopOnTheGlobalObjectReachesTheTasksItMeans)
{
    auto* global = static_cast<KProgress*>(KProgressGetGlobal()->GetInterface(IProgress::kObjectId));
    // A captureless lambda serves as the callback; it asks to stop only on the text "stop me".
    global->SetCallback(
        [](const KProgressReport& report, void*) { return std::string(report.statusText) != "stop me"; }, nullptr);
    global->Begin();
    bool stopped = false;
    bool stoppedItself = false;
    // The listener's false stops the task of the thread whose report it heard, so that thread can
    // acknowledge it.
    std::thread([&] {
        global->Begin();
        global->SetStatusText("stop me");
        stopped = global->AcknowledgeCancel();
        global->EndFailed();
    }).join();
    std::thread([&] {
        global->Begin();
        global->RequestCancel();
        stoppedItself = global->IsCancelRequested();
        global->EndFailed();
    }).join();
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(stoppedItself);
    // Neither thread's stop reached the main thread's task.
    EXPECT_FALSE(global->IsCancelRequested());

    // A request from a thread with no task reaches the main thread's running task.
    std::thread([&] { global->RequestCancel(); }).join();
    EXPECT_TRUE(global->AcknowledgeCancel());
    bool laterStopped = true;
    std::thread([&] {
        global->Begin();
        laterStopped = global->IsCancelRequested();
        global->End();
    }).join();
    // A task begun after that request does not inherit it.
    EXPECT_FALSE(laterStopped);
    global->EndFailed();
    // The callback is removed so later users of the global object do not hear this test's
    // listener.
    global->SetCallback(nullptr, nullptr);
}
