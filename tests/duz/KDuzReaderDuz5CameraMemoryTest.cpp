// Version 5 cameras and lights are read with their takes waiting to be
// filled: ten thousand minimal records (a model and its "Type", 0.6 MB)
// read within a limit of 64 MiB, where a filled take each (some 90 KB a
// camera) took 0.9 GB and the default limit refused a legitimate file of
// some 45,000 cameras. The read runs in a child process, whose resident
// peak is measured (run alone: DUZ_ISOLATED_TESTS_duz).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "formats/MemoryTestSupport.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzScene.h"
#include "support/FreshProcess.h"
#include "support/ScratchFolder.h"

namespace duzsdk {
namespace {

TEST(Duz5CameraMemory, TenThousandCameraAndLightRecordsReadWithinAFewMegabytes) {
    DUZ_TEST_IN_FRESH_PROCESS();
    if (memorytest::UnderAddressSanitizer()) GTEST_SKIP() << "resident memory says little under the sanitizer";
    const std::filesystem::path path = duztest::ProcessScratchFolder() / "duz5cameras.duz";
    constexpr int kRecords = 10000;
    {
        FILE* out = std::fopen(path.string().c_str(), "w");
        ASSERT_NE(out, nullptr);
        std::fprintf(out, "; DUZ 5.0.0 project file\n");
        for (int i = 0; i < kRecords; ++i)
            std::fprintf(out, "Model: \"Model::n%d\" {\n    Type: \"%s\"\n}\n", i, i % 2 == 0 ? "Camera" : "Light");
        std::fclose(out);
    }
    constexpr int kLimitMiB = 64;
    const memorytest::Outcome outcome = memorytest::InChild([&](memorytest::Outcome& said, auto&&) {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        memorytest::ReadInto(manager, scene, path.string(), kLimitMiB, said);
        manager->Destroy();
    });
    std::filesystem::remove(path);
    ASSERT_EQ(outcome.reported, 1) << "signal " << outcome.signal;
    EXPECT_EQ(outcome.ok, 1) << outcome.text;
    EXPECT_EQ(outcome.nodesRead, kRecords);
    EXPECT_LT(outcome.peakGrowth, kLimitMiB * memorytest::kMiB)
        << static_cast<double>(outcome.peakGrowth) / kRecords / 1024.0 << " KB a record";
}

}  // namespace
}  // namespace duzsdk
