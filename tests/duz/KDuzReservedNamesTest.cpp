// Names a DUZ write keeps for the file's own nodes: "Scene" (the root in the
// file), "Camera Switcher" and the producer cameras'. A caller's node of one
// of them is written under the name with the equal-name marker and comes
// back under its own name, in its place, in every form; the scene's root,
// switcher and producer cameras stay the file's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "KDuzWriterDuzTestSupport.h"
#include "sdk/scene/KDuzCamera.h"
#include "sdk/scene/KDuzGlobalCameraSettings.h"
#include "sdk/scene/KDuzNode.h"
#include "sdk/scene/KDuzNull.h"
#include "sdk/scene/KDuzScene.h"

using namespace duzsdk;
using namespace duztest;

namespace {

class ReservedNames : public Duz5WriterTestBase {
protected:
    // A node of each kept name below the root, a camera among them ("Producer
    // Perspective"), each with a child named after its place; "Scene" twice;
    // names a write makes of kept ones, which are a caller's own too, and
    // names only like them.
    std::vector<std::string> Build() {
        std::vector<std::string> names = {"Scene",         "Camera Switcher", "Producer Perspective",
                                          "Producer Top",  "Producer Bottom", "Producer Front",
                                          "Producer Back", "Producer Right",  "Producer Left",
                                          "Scene",         "Scene_ncl1_1",    "Camera Switcher_ncl1_2",
                                          "Scene_ncl1_1_ncl1_1", "Scene_ncl1_1", "Scene_ncl1_",
                                          "Scene_ncl1_x",  "Box_ncl1_1"};
        for (size_t i = 0; i < names.size(); ++i) {
            KDuzNode* node = KDuzNode::Create(manager, names[i].c_str());
            node->SetNodeAttribute(i == 2 ? static_cast<KDuzObject*>(KDuzCamera::Create(manager, ""))
                                          : KDuzNull::Create(manager, ""));
            node->SetLclTranslation(duzVectorTemplate3<double>(static_cast<double>(i), 1.0, 2.0));
            scene->GetRootNode()->AddChild(node);
            node->AddChild(KDuzNode::Create(manager, ("Kid" + std::to_string(i)).c_str()));
        }
        return names;
    }
};

}  // namespace

TEST_F(ReservedNames, ACallersNodeOfAKeptNameComesBackUnderItInEveryForm) {
    const std::vector<std::string> names = Build();
    for (const DuzForm& form : kSixDuzForms) {
        SCOPED_TRACE(form.name);
        const std::string path = PathOf("reserved.duz");
        ASSERT_TRUE(WriteInForm(scene, form, path)) << lastExportError;
        // The caller's scene keeps its names.
        EXPECT_STREQ(scene->GetRootNode()->GetChild(0)->GetName(), "Scene");
        KDuzScene* read = ReadInForm(form, path);
        ASSERT_NE(read, nullptr) << lastImportError;
        KDuzNode* root = read->GetRootNode();
        ASSERT_EQ(root->GetChildCount(), static_cast<int>(names.size()));
        std::vector<bool> found(names.size(), false);
        for (int c = 0; c < root->GetChildCount(); ++c) {
            KDuzNode* node = root->GetChild(c);
            // Its child says which node it was.
            ASSERT_EQ(node->GetChildCount(), 1) << node->GetName();
            const size_t place = std::stoul(std::string(node->GetChild(0)->GetName()).substr(3));
            ASSERT_LT(place, names.size());
            EXPECT_EQ(node->GetName(), names[place]);
            EXPECT_EQ(node->GetLclTranslation()[0], static_cast<double>(place));
            EXPECT_EQ(node->GetCamera() != nullptr, place == 2) << node->GetName();
            found[place] = true;
        }
        EXPECT_EQ(std::count(found.begin(), found.end(), true), static_cast<long>(names.size()));
        // The file's own nodes are the scene's, not the caller's.
        EXPECT_NE(read->GetCameraSwitcherNode(), nullptr);
        EXPECT_EQ(read->GetCameraSwitcherNode()->GetParent(), nullptr);
        for (int producer = 0; producer < KDuzGlobalCameraSettings::eProducerCount; ++producer) {
            KDuzNode* camera = read->GetGlobalCameraSettings()->GetProducerNode(producer);
            ASSERT_NE(camera, nullptr);
            EXPECT_EQ(camera->GetParent(), nullptr) << camera->GetName();
        }
        read->Destroy();
    }
}
