#include "sdk/io/KDuzReadBudget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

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
    KDuzStreamOptions* sets[] = {KDuzStreamOptionsDxfReader::Create(manager, "d"),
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
    manager->Destroy();
}
