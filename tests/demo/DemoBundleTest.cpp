// What the build packs of the demo's content: every script and level by its name, so that a new one is
// its file alone (and, for a level, its line in the game's level list).
#include "kestra/framework/RunProgram.h"
#include "kestra/io/TempRoots.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

class DemoBundleTest : public TempRoots {};

TEST_F(DemoBundleTest, everyScriptAndLevelOfAContentFolderIsPackedWithoutBeingListed) {
    const std::string content = dir + "content/";
    for (const char* file : {"levels/new.json", "levels/other.lua", "scripts/extra.lua", "scripts/iphone/more.lua",
                             "kestra/gamerservices/config.json", "images/sheet.json", "levels/notes.txt"})
        writeFile(content + file, "");
    // A project that includes the bundle's rules and writes out the files they pack.
    writeFile(dir + "probe/CMakeLists.txt", "cmake_minimum_required(VERSION 3.25)\nproject(probe NONE)\n"
                                            "include(\"" KESTRA_DEMO_SOURCE "Bundle.cmake\")\n"
                                            "kestra_demo_packed_files(packed \"" + content + "\")\n"
                                            "file(WRITE \"" + dir + "packed.txt\" \"${packed}\")\n");
    const char* path = std::getenv("PATH");
    std::string output;
    ASSERT_EQ(kestra_test::runProgram({KESTRA_CMAKE, "-S", dir + "probe", "-B", dir + "probe/build", "-G", "Ninja"},
                                      {std::string("PATH=") + (path ? path : "/usr/bin")}, dir + "cmake.txt", output),
              0)
        << output;
    EXPECT_EQ(readFile(dir + "packed.txt"), "levels/new.json;levels/other.lua;scripts/extra.lua;scripts/iphone/more.lua;"
                                            "kestra/gamerservices/config.json");
}

TEST_F(DemoBundleTest, theProgramsBundleHoldsEveryScriptAndLevelOfTheDemo) {
    size_t checked = 0;
    for (const char* folder : {"scripts", "levels"})
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(KESTRA_DEMO_SOURCE) / folder)) {
            if (!entry.is_regular_file()) continue;
            const fs::path relative = fs::relative(entry.path(), KESTRA_DEMO_SOURCE);
            EXPECT_TRUE(fs::exists(fs::path(KESTRA_DEMO_BUNDLE) / relative)) << relative;
            ++checked;
        }
    EXPECT_GT(checked, 0u);
}

} // namespace
