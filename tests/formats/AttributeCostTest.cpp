// What a camera, a light or a joint costs once read from a file or made in
// code, in the C heap's and the object pool's bytes: with its node, a few
// KiB, however many properties it lists. Each made its seventy properties
// and filled its node's take before, tens of KiB whatever the file held.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/ObjectPool.h"
#include "sdk/formats/3ds/KDuzReader3ds.h"
#include "sdk/formats/3ds/KDuzWriter3ds.h"
#include "sdk/formats/collada/KDuzReaderCollada.h"
#include "sdk/io/KDuzExporter.h"
#include "sdk/io/KDuzImporter.h"
#include "sdk/io/KDuzStreamOptions.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzLight.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNull.h"
#include "sdk/scene/KDuzScene.h"
#include "sdk/scene/KDuzSkeleton.h"
#include "support/ScratchFolder.h"

namespace duzsdk {
namespace {

enum Kind { kNull, kCamera, kLight, kJoint };
constexpr const char* kKindNames[] = {"null", "camera", "light", "joint"};
constexpr int kCount = 100;

// The C heap's bytes in use, headers and rounding included, and the pool's.
int64_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd) + duzplatform::ObjectPoolStatus().bytesInUse;
}

KDuzNode* MakeNode(KDuzSdkManager* manager, Kind kind, int index) {
    KDuzNode* node = KDuzNode::Create(manager, ("n" + std::to_string(index)).c_str());
    switch (kind) {
        case kCamera: {
            KDuzCamera* camera = KDuzCamera::Create(manager, "");
            node->SetNodeAttribute(camera);
            camera->SetFieldOfView(40.0 + index % 7);
            camera->SetNearPlane(1.0);
            break;
        }
        case kLight: {
            KDuzLight* light = KDuzLight::Create(manager, "");
            node->SetNodeAttribute(light);
            light->SetColor(KDuzRGBAColor(1.0, 0.5, 0.25, 1.0));
            break;
        }
        case kJoint: {
            KDuzSkeleton* joint = KDuzSkeleton::Create(manager, "");
            joint->SetSkeletonType(KDuzSkeleton::eLimbNode);
            node->SetNodeAttribute(joint);
            break;
        }
        case kNull: node->SetNodeAttribute(KDuzNull::Create(manager, "")); break;
    }
    node->SetLclTranslation(duzVectorTemplate3<double>(index % 10, index / 10, 0.0));
    return node;
}

class AttributeCostTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!duzplatform::ObjectPoolActive()) GTEST_SKIP() << "the sanitizers' allocator keeps its own count";
        folder = duztest::ProcessScratchFolder() / "attributecost";
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string PathOf(const std::string& name) const { return (folder / name).string(); }

    // A document of kCount nodes, each instancing a library entry of its own.
    std::string ColladaFile(Kind kind) {
        const std::string path = PathOf(std::string(kKindNames[kind]) + ".dae");
        FILE* out = std::fopen(path.c_str(), "w");
        std::fprintf(out, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<COLLADA "
                          "xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
                          "<asset><unit meter=\"1\"/><up_axis>Y_UP</up_axis></asset>\n");
        if (kind == kCamera || kind == kLight) {
            std::fprintf(out, kind == kCamera ? "<library_cameras>\n" : "<library_lights>\n");
            for (int i = 0; i < kCount; ++i) {
                if (kind == kCamera)
                    std::fprintf(out, "<camera id=\"c%d\"><optics><technique_common><perspective><yfov>%d</yfov>"
                                      "</perspective></technique_common></optics></camera>\n", i, 30 + i % 20);
                else
                    std::fprintf(out, "<light id=\"c%d\"><technique_common><point><color>1 0.5 0.25</color>"
                                      "</point></technique_common></light>\n", i);
            }
            std::fprintf(out, kind == kCamera ? "</library_cameras>\n" : "</library_lights>\n");
        }
        std::fprintf(out, "<library_visual_scenes><visual_scene id=\"s\">\n");
        for (int i = 0; i < kCount; ++i) {
            const char* type = kind == kJoint ? " type=\"JOINT\"" : "";
            std::fprintf(out, "<node id=\"n%d\"%s><translate>%d %d 0</translate>", i, type, i % 10, i / 10);
            if (kind == kCamera) std::fprintf(out, "<instance_camera url=\"#c%d\"/>", i);
            if (kind == kLight) std::fprintf(out, "<instance_light url=\"#c%d\"/>", i);
            std::fprintf(out, "</node>\n");
        }
        std::fprintf(out, "</visual_scene></library_visual_scenes>\n"
                          "<scene><instance_visual_scene url=\"#s\"/></scene>\n</COLLADA>\n");
        std::fclose(out);
        return path;
    }

    // The nodes made in code, written by the SDK's own writers: a 3DS file
    // or an ASCII version 6 file.
    std::string WrittenFile(Kind kind, bool threeDs) {
        const std::string path = PathOf(std::string(kKindNames[kind]) + (threeDs ? ".3ds" : ".duz"));
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        for (int i = 0; i < kCount; ++i) scene->GetRootNode()->AddChild(MakeNode(manager, kind, i));
        bool written = false;
        if (threeDs) {
            KDuzWriter3DS writer(manager);
            KDuzStreamOptions* options = writer.GetWriteOptions();
            written = writer.FileCreate(path.c_str()) && writer.Write(scene, options);
            writer.FileClose();
            options->Destroy();
        } else {
            KDuzExporter* exporter = KDuzExporter::Create(manager, "");
            auto* options = KDuzStreamOptionsDuzWriter::Create(manager, "");
            options->Reset();
            written = exporter->Initialize(path.c_str());
            exporter->SetFileFormat(1);
            written = written && exporter->Export(scene, options);
            exporter->Destroy();
            options->Destroy();
        }
        manager->Destroy();
        EXPECT_TRUE(written) << path;
        return path;
    }

    // Reads the file into the scene with the reader of its format.
    template <typename Reader>
    static bool ReadWith(KDuzSdkManager* manager, const std::string& path, KDuzScene* scene) {
        Reader reader(manager);
        KDuzStreamOptions* options = reader.FileOpen(path.c_str()) ? reader.GetReadOptions(false) : nullptr;
        const bool read = options != nullptr && reader.Read(scene, options);
        reader.FileClose();
        if (options != nullptr) options->Destroy();
        return read;
    }
    static bool ReadDuz(KDuzSdkManager* manager, const std::string& path, KDuzScene* scene) {
        KDuzImporter* importer = KDuzImporter::Create(manager, "");
        KDuzStreamOptions* options = importer->Initialize(path.c_str()) ? importer->GetImportOptions(false) : nullptr;
        const bool read = options != nullptr && importer->Import(scene, options);
        if (options != nullptr) options->Destroy();
        importer->Destroy();
        return read;
    }

    // The bytes the scene holds after the file is read into it, per node of
    // the file (a 3DS camera's target is a node of its own, counted with it).
    static double ReadCost(const std::string& path) {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        const std::string extension = std::filesystem::path(path).extension().string();
        const int64_t before = HeapInUse();
        const bool read = extension == ".dae"   ? ReadWith<KDuzReaderCollada>(manager, path, scene)
                          : extension == ".3ds" ? ReadWith<KDuzReader3DS>(manager, path, scene)
                                                : ReadDuz(manager, path, scene);
        const int64_t held = HeapInUse() - before;
        EXPECT_TRUE(read) << path;
        EXPECT_GE(scene->GetRootNode()->GetChildCount(), kCount) << path;
        manager->Destroy();
        return static_cast<double>(held) / kCount;
    }

    static double MadeCost(Kind kind) {
        KDuzSdkManager* manager = KDuzSdkManager::Create();
        KDuzScene* scene = KDuzScene::Create(manager, "");
        const int64_t before = HeapInUse();
        for (int i = 0; i < kCount; ++i) scene->GetRootNode()->AddChild(MakeNode(manager, kind, i));
        const int64_t held = HeapInUse() - before;
        manager->Destroy();
        return static_cast<double>(held) / kCount;
    }

    std::filesystem::path folder;
};

// Read from each format or made in code, a camera, light or joint with its
// node holds no more than 8 KiB, and at most 7 KiB more than a null node
// read or made the same way (a 3DS camera twice that: its target is a node
// of its own).
TEST_F(AttributeCostTest, AttributesCostAboutWhatANullNodeCosts) {
    enum Source { kCollada, kThreeDs, kDuzAscii, kMade };
    constexpr const char* kSourceNames[] = {"Collada", "3DS", "ASCII DUZ 6", "made in code"};
    for (int source = kCollada; source <= kMade; ++source) {
        double floor = 0.0;
        for (Kind kind : {kNull, kCamera, kLight, kJoint}) {
            if (source == kThreeDs && kind == kJoint) continue;   // the format holds no joints
            SCOPED_TRACE(std::string(kSourceNames[source]) + ", " + kKindNames[kind]);
            const double cost = source == kCollada ? ReadCost(ColladaFile(kind))
                                : source == kMade  ? MadeCost(kind)
                                                   : ReadCost(WrittenFile(kind, source == kThreeDs));
            if (kind == kNull) floor = cost;
            // A 3DS camera brings its target's node along.
            const double nodes = source == kThreeDs && kind == kCamera ? 2.0 : 1.0;
            EXPECT_LE(cost, nodes * 8192.0);
            EXPECT_LE(cost, nodes * (floor + 7168.0));
        }
    }
}

}  // namespace
}  // namespace duzsdk
