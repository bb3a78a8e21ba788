// The demo's content pack "demoPack" as the fake backend serves it: its manifest, version notice and
// archive, written here with the data packer under the bundle's data key, travel to the child, which
// installs the pack and plays its level "levels/demo3"; a pack or manifest that does not verify installs
// nothing, and the bundled level plays.
#include "DemoCloudFixture.h"

#include "DataPack.h"
#include "util/AesCipher.h"
#include "util/JSON.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace demo_test;
using Bytes = std::vector<uint8_t>;

Bytes bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}
std::string text(const Bytes& data) {
    return std::string(data.begin(), data.end());
}

// A key of the test program's bundle, as its Info.json holds it.
Bytes bundleKey(const std::string& name) {
    std::ifstream in(std::filesystem::path(KESTRA_DEMO_TEST_PROGRAM).parent_path() / "data/Info.json");
    const std::string info(std::istreambuf_iterator<char>(in), {});
    return datapack::keyFromHex(util::JSON::parse(info)[name].getString(), name);
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// What the child printed at the end of the pack's level: "Level levels/demo3 clear: score S, best B, C collisions"
// (or "over"), the first such line.
struct LevelResult {
    long score = 0, best = 0, collisions = 0;
};
std::optional<LevelResult> demo3Result(const std::string& output) {
    for (const char* end : {"Level levels/demo3 clear: ", "Level levels/demo3 over: "}) {
        const size_t at = output.find(end);
        if (at == std::string::npos) continue;
        LevelResult result;
        if (std::sscanf(output.c_str() + at + std::strlen(end), "score %ld, best %ld, %ld collisions", &result.score,
                        &result.best, &result.collisions) == 3)
            return result;
    }
    return std::nullopt;
}

// A touch on the launcher (6, 24) at the start of a level on the child's screen, 480 x 320 as the game
// turns it (a view of scale 0.6 whose top is 86.7 world pixels below the origin), pulled 48 pixels (the longest pull)
// straight back and let go.
std::string shot(int64_t at) {
    std::string script;
    const auto touch = [&](int64_t frame, const char* phase, int x) {
        script.append("{\"frame\":").append(std::to_string(frame)).append(",\"type\":\"touch\",\"phase\":\"")
            .append(phase).append("\",\"x\":").append(std::to_string(x)).append(",\"y\":236,\"id\":1}\n");
    };
    touch(at, "began", 72);
    for (int i = 1; i <= 3; ++i)
        touch(at + 2 * i, "moved", 72 - 16 * i);
    touch(at + 10, "ended", 24);
    return script;
}

class DemoCloudPackTest : public DemoCloudTest {
protected:
    void SetUp() override {
        DemoCloudTest::SetUp();
        dataKey = bundleKey("KESTRA_DATA_KEY");
    }

    size_t downloads(const std::string& name) const {
        size_t n = 0;
        for (const Seen& seen : files.seen("GET"))
            if (seen.path == "/files/" + name) ++n;
        return n;
    }
    static std::string appDataOf(const std::string& roots) { return roots + "xdg-data/org.kestra.demo/"; }

    Bytes dataKey;
};

TEST_F(DemoCloudPackTest, thePackIsDownloadedVerifiedAndInstalledAndItsLevelPlaysToItsEndAtTheNextStart) {
    servePack(dataKey, dataKey);
    {
        Child child(dir, cloudEnvironment());
        ASSERT_TRUE(awaitOutput(child, "Pack demoPack installed")) << child.output();
        EXPECT_EQ(child.stop(SIGTERM), 0);
        const std::string output = child.output();
        EXPECT_EQ(faultLines(output, false), "") << output;
        EXPECT_NE(output.find("Pack demoPack: NOT DOWNLOADED"), std::string::npos) << output;
        EXPECT_EQ(downloads("cloudManifest.json"), 1u);
        EXPECT_EQ(downloads("demoPack.7z"), 1u);
    }

    // The next start finds the pack installed before anything is asked of the backend; P plays its level,
    // which a shot on its crate clears (three shots end it in any case).
    writeFile(dir + "play.jsonl", "{\"frame\":5,\"type\":\"key\",\"key\":\"P\",\"down\":true}\n"
                                  "{\"frame\":6,\"type\":\"key\",\"key\":\"P\",\"down\":false}\n" +
                                      shot(10) + shot(810) + shot(1610));
    Child child(dir, cloudEnvironment(), "", dir + "play.jsonl");
    ASSERT_TRUE(await(child, [&] {
        const std::string output = child.output();
        return demo3Result(output) && output.find("A newer version of the demo exists") != std::string::npos;
    })) << child.output();
    EXPECT_EQ(child.stop(SIGTERM), 0);
    const std::string output = child.output();
    EXPECT_EQ(faultLines(output, false), "") << output;
    const size_t announced = output.find("Pack demoPack installed");
    ASSERT_NE(announced, std::string::npos) << output;
    EXPECT_LT(announced, output.find("Level levels/demo3: 4 of 4 objects built")) << output;
    EXPECT_EQ(output.find("levels/demo3 is not installed"), std::string::npos) << output;
    EXPECT_EQ(downloads("demoPack.7z"), 1u);
    const std::optional<LevelResult> found = demo3Result(output);
    ASSERT_TRUE(found) << output;
    EXPECT_GT(found->score, 0) << output;
    EXPECT_GT(found->collisions, 0) << output;

    // The level's best score is in the saved high scores.
    const std::string saved = readFile(appDataOf(dir) + "highscores.lua");
    util::AesCipher cipher(bundleKey("KESTRA_SAVE_KEY"), util::AesCipher::KEY_LENGTH_FROM_KEY, util::AesCipher::PAD_MODE_PKCS7);
    Bytes plain;
    ASSERT_TRUE(cipher.decrypt(bytes(saved), plain));
    EXPECT_NE(text(plain).find("levels/demo3"), std::string::npos) << text(plain);
    EXPECT_NE(text(plain).find(std::to_string(found->best)), std::string::npos) << text(plain);
}

TEST_F(DemoCloudPackTest, aPackOfAnotherMd5OrAManifestUnderAnotherKeyInstallsNothingAndTheBundledLevelPlays) {
    struct Case {
        const char* what;
        std::function<void()> serve;
        // The child's line that shows the refusal, and what only such a run logs.
        std::string refused, logged;
        // Every ERROR line holds this, or none is logged.
        std::string fault;
    };
    const std::vector<Case> cases = {
        {"a pack whose bytes are not those its MD5 was listed for",
         [&] {
             std::string tampered = packArchive(dataKey);
             tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 0x20);
             nbx::test::ServedFile served;
             served.body = tampered;
             servePack(dataKey, dataKey, served);
         },
         "Pack demoPack stepped again in 2 s", "differs from expected checksum", ""},
        {"a manifest under another key",
         [&] { servePack(dataKey, Bytes(32, 0x5a)); },
         "Cannot read cloudManifest.json", "Pack demoPack: NEED_REMOTE_META", "Cannot read cloudManifest.json"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        // A second set of roots for each run.
        const std::string roots = dir + "case" + std::to_string(i) + "/";
        std::filesystem::create_directories(roots);
        c.serve();
        const size_t before = downloads("demoPack.7z");
        Child child(roots, cloudEnvironment());
        ASSERT_TRUE(awaitOutput(child, c.refused)) << child.output();
        EXPECT_EQ(child.stop(SIGTERM), 0);
        const std::string output = child.output();
        EXPECT_NE(output.find(c.logged), std::string::npos) << output;
        const std::string faults = faultLines(output, false);
        EXPECT_EQ(occurrences(faults, "\n"), c.fault.empty() ? 0 : occurrences(faults, c.fault)) << faults;
        EXPECT_EQ(output.find("Pack demoPack installed"), std::string::npos) << output;
        EXPECT_NE(output.find("Level levels/demo1: 8 of 8 objects built"), std::string::npos) << output;
        EXPECT_EQ(output.find("levels/demo3"), std::string::npos) << output;
        // Nothing of the pack reached the installed content; a failed pack is fetched again only later,
        // once for each time the demo said it would step it again.
        for (const auto& entry : std::filesystem::directory_iterator(appDataOf(roots) + "cloud_fs"))
            EXPECT_EQ(entry.path().filename().string().find("demoPack"), std::string::npos) << entry.path();
        EXPECT_LE(downloads("demoPack.7z") - before, occurrences(output, "Pack demoPack stepped again") + 1) << output;
    }
}

TEST_F(DemoCloudPackTest, aCoreAssetWhoseListingFailsIsAskedForAgainAfterLongerAndLongerWaits) {
    backend.endpoint("GET", assets.listPath(1), FakeBackend::Access::Token,
                     [](const Seen&) { return nbx::test::Reply{500, R"({"error":"unavailable"})"}; });
    Child child(dir, cloudEnvironment());
    const std::string next = "Download of cloudManifest.json failed; next try in ";
    ASSERT_TRUE(awaitOutput(child, next + "4 s")) << child.output();
    EXPECT_EQ(child.stop(SIGTERM), 0);
    const std::string output = child.output();
    EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
    EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
    const size_t first = output.find(next + "1 s"), second = output.find(next + "2 s");
    ASSERT_NE(first, std::string::npos) << output;
    EXPECT_LT(first, second) << output;
    EXPECT_LT(second, output.find(next + "4 s")) << output;
    // One listing of the manifest for each failure told, and one more at most under way.
    size_t asked = 0;
    for (const Seen& seen : backend.seen("GET", assets.listPath(1)))
        if (seen.query.find("name=cloudManifest.json") != std::string::npos) ++asked;
    EXPECT_LE(asked, occurrences(output, next) + 1) << output;
    EXPECT_GE(asked, 3u) << output;
    EXPECT_NE(output.find("Level levels/demo1: 8 of 8 objects built"), std::string::npos) << output;
    EXPECT_EQ(output.find("Pack demoPack installed"), std::string::npos) << output;
}

} // namespace
