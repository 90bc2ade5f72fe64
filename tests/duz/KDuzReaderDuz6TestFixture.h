/*
 * Gives each test a fresh manager, scene, reader options, scratch folder and version 6 reader.
 * Load writes the given body behind a version 6.1.0 header line into the folder's scene.duz, opens
 * that file with the reader and reads it into the scene. FileText returns the file's bytes as they
 * stand. TearDown drops the reader before the folder and manager go.
 */
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "sdk/duz/KDuzReaderDuz6.h"
#include "sdk/io/KDuzStreamOptionsDuz.h"
#include "sdk/object/KDuzSdkManager.h"
#include "sdk/scene/KDuzScene.h"
#include "support/ScratchFolder.h"

namespace duzsdk {

// Writes an ASCII version 6 file for each test and reads it with a reader
// of its own.
class Duz6ReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = KDuzSdkManager::Create();
        ASSERT_NE(manager, nullptr);
        scene = KDuzScene::Create(manager, "");
        ASSERT_NE(scene, nullptr);
        options = KDuzStreamOptionsDuzReader::Create(manager, "");
        ASSERT_NE(options, nullptr);
        options->Reset();
        folder = TestScratchPath("duz6reader_");
        std::filesystem::create_directories(folder);
        path = (folder / "scene.duz").string();
        reader = std::make_unique<KDuzReaderDuz6>(manager, nullptr);
    }
    void TearDown() override {
        // The reader was built on the manager, so it is released while the manager still exists.
        reader.reset();
        std::filesystem::remove_all(folder);
        manager->Destroy();
    }

    void Write(const std::string& body) {
        std::ofstream out(path, std::ios::binary);
        // The header line always comes first, and the body ends with a newline.
        out << "; DUZ 6.1.0 project file\n" << body << "\n";
    }
    bool Load(const std::string& body) {
        Write(body);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions
        // returning void. A failed open is reported, and Read still runs.
        EXPECT_TRUE(reader->FileOpen(path.c_str())) << reader->GetLastErrorString();
        return reader->Read(scene, options);
    }
    std::string FileText() const {
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses keep this from parsing as a function declaration.
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    KDuzSdkManager* manager = nullptr;
    KDuzScene* scene = nullptr;
    KDuzStreamOptionsDuzReader* options = nullptr;
    std::unique_ptr<KDuzReaderDuz6> reader;
    std::filesystem::path folder;
    std::string path;
};

}  // namespace duzsdk
