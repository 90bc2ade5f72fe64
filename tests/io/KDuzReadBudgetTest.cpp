#include "sdk/io/KDuzReadBudget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/io/KDuzStreamOptionsFormats.h"
#include "sdk/object/KDuzSdkManager.h"

using namespace duzsdk;

TEST(KDuzReadBudgetTest, SpendsUpToTheLimitAndStaysSpentPastIt) {
    KDuzReadBudget budget;
    budget.SetLimit(1000);
    EXPECT_TRUE(budget.Spend(600));
    EXPECT_TRUE(budget.Spend(400));
    EXPECT_FALSE(budget.Exceeded());
    EXPECT_FALSE(budget.Spend(1));
    EXPECT_TRUE(budget.Exceeded());
    // Nothing brings a spent budget back, and a huge estimate cannot wrap.
    EXPECT_FALSE(budget.Spend(-5));
    EXPECT_FALSE(budget.Spend(std::numeric_limits<int64_t>::max()));
    EXPECT_TRUE(budget.Exceeded());

    KDuzReadBudget huge;
    huge.SetLimit(10);
    EXPECT_FALSE(huge.Spend(std::numeric_limits<int64_t>::max()));
    EXPECT_TRUE(huge.Exceeded());
}

TEST(KDuzReadBudgetTest, TakesItsLimitFromTheReadOptions) {
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    ASSERT_NE(manager, nullptr);
    // Every reader's set has the option.
    KDuzStreamOptions* sets[] = {KDuzStreamOptionsDuzReader::Create(manager, "duz"),
                                 KDuzStreamOptionsObjReader::Create(manager, "o"),
                                 KDuzStreamOptions3dsReader::Create(manager, "3"),
                                 KDuzStreamOptionsDxfReader::Create(manager, "d"),
                                 KDuzStreamOptionsColladaReader::Create(manager, "c")};
    for (KDuzStreamOptions* set : sets) {
        ASSERT_NE(set, nullptr);
        SCOPED_TRACE(set->GetName());
        set->Reset();
        KDuzReadBudget budget;
        budget.Start(set);
        EXPECT_EQ(budget.GetLimit(), KDuzReadBudget::kDefaultLimitBytes);
        ASSERT_TRUE(set->SetIntOption(KDuzReadBudget::kOptionName, 3));
        budget.Spend(100);
        budget.Start(set);
        EXPECT_EQ(budget.GetSpent(), 0);
        EXPECT_EQ(budget.GetLimit(), int64_t{3} << 20);
        EXPECT_NE(std::string(budget.Describe().Buffer()).find("3 MiB"), std::string::npos);
    }
    KDuzReadBudget none;
    none.Start(nullptr);
    EXPECT_EQ(none.GetLimit(), KDuzReadBudget::kDefaultLimitBytes);
    // Without a limit of the caller's, a large file may take more.
    none.Start(nullptr, int64_t{1} << 30);
    EXPECT_EQ(none.GetLimit(), KDuzReadBudget::kDefaultLimitBytes + (int64_t{16} << 30));
    manager->Destroy();
}

// What a read holds is counted as it allocates, not estimated: memory taken
// passes the limit (the block that would pass it is refused, or the budget
// says so at its next look), memory given back is no longer charged, and
// memory another thread takes is charged to no read of this one.
TEST(KDuzReadBudgetTest, ChargesTheMemoryTheReadHolds) {
    KDuzSdkManager* manager = KDuzSdkManager::Create();
    KDuzStreamOptions* options = KDuzStreamOptionsObjReader::Create(manager, "o");
    ASSERT_TRUE(options->SetIntOption(KDuzReadBudget::kOptionName, 4));
    constexpr size_t kMiB = size_t{1} << 20;
    const auto take = [](std::vector<std::unique_ptr<char[]>>& held) {
        try {
            held.push_back(std::make_unique<char[]>(kMiB));
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    };
    KDuzReadBudget budget;
    budget.Start(options);
    for (int i = 0; i < 10000; ++i) ASSERT_TRUE(budget.Made());

    // Three MiB taken and given back, twice: never more than three held.
    std::vector<std::unique_ptr<char[]>> held;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(take(held));
        EXPECT_TRUE(budget.Measure());
        EXPECT_GE(budget.GetSpent(), int64_t{3} << 20);
        held.clear();
    }
    // Another thread's 64 MiB are not the read's.
    std::thread other([] {
        std::vector<std::unique_ptr<char[]>> theirs;
        for (int i = 0; i < 64; ++i) theirs.push_back(std::make_unique<char[]>(kMiB));
    });
    other.join();
    EXPECT_TRUE(budget.Measure());
    EXPECT_LT(budget.GetSpent(), int64_t{1} << 20);

    int mebibytes = 0;
    while (budget.Measure() && mebibytes < 256 && take(held)) ++mebibytes;
    budget.Measure();
    EXPECT_TRUE(budget.Exceeded());
    EXPECT_GE(mebibytes, 3);
    EXPECT_LE(mebibytes, 4);
    EXPECT_GT(budget.GetPeakHeld(), int64_t{4} << 20);
    // Once past, it stays past, whatever is freed.
    held.clear();
    EXPECT_FALSE(budget.Measure());
    EXPECT_FALSE(budget.Made());
    budget.Stop();
    // Stopped, it charges nothing more.
    EXPECT_TRUE(take(held));
    manager->Destroy();
}
