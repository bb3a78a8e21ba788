// The cloud demo as scripts/run-cloud.sh plays it: kestra_fake_cloud as a program of its own, the demo's
// test build pointed at it through its cloud settings. A first run logs in, installs the pack and buys the
// unlock with U; a second plays the pack's level with P. The captures show what the player saw.
#include "DemoCloudFixture.h"
#include "DemoFixture.h"
#include "FontMasks.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace demo_test;

std::string keyTap(int frame, const char* key) {
    return "{\"frame\":" + std::to_string(frame) + ",\"type\":\"key\",\"key\":\"" + key + "\",\"down\":true}\n" +
           "{\"frame\":" + std::to_string(frame + 1) + ",\"type\":\"key\",\"key\":\"" + key + "\",\"down\":false}\n";
}

class DemoFakeCloudTest : public TempRoots {
protected:
    void SetUp() override {
        TempRoots::SetUp();
        fakeOutput = dir + "fake.txt";
        writeFile(fakeOutput, "");
        fake = kestra_test::spawnProgram(
            {KESTRA_FAKE_CLOUD_PROGRAM, "--bundle", (std::filesystem::path(KESTRA_DEMO_TEST_PROGRAM).parent_path() / "data").string(),
             "--store", dir + "store.json"},
            {"ASAN_OPTIONS=detect_leaks=0", "PATH=" + Child::testPath()}, fakeOutput);
        ASSERT_NE(fake, 0);
        const std::string prefix = "Fake cloud at ";
        ASSERT_TRUE(awaitWrites({fakeOutput}, [&] { return readFile(fakeOutput).find('\n') != std::string::npos; }));
        const std::string first = readFile(fakeOutput).substr(0, readFile(fakeOutput).find('\n'));
        ASSERT_EQ(first.rfind(prefix + "http://127.0.0.1:", 0), 0u) << first;
        address = first.substr(prefix.size());
        // The shelf's launcher finds no title installed and opens nothing of the machine's.
        writeFile(dir + "bin/xdg-mime", "#!/bin/sh\nexit 0\n");
        writeFile(dir + "bin/xdg-open", "#!/bin/sh\nexit 0\n");
        for (const char* program : {"xdg-open", "xdg-mime"})
            std::filesystem::permissions(dir + "bin/" + program, std::filesystem::perms::owner_all);
    }
    void TearDown() override {
        if (fake != 0) {
            kill(fake, SIGTERM);
            int status = 0;
            waitpid(fake, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(fakeOutput);
        }
        TempRoots::TearDown();
    }

    // The settings scripts/run-cloud.sh gives the demo.
    std::vector<std::string> settings() const {
        return {"KESTRA_CLOUD_DOMAIN=" + address, "KESTRA_PLAYFAB_BASE_URL=" + address,
                "KESTRA_SOCIAL_GRAPH_ADDRESS=" + address + "/graph/", "KESTRA_TEST_STORE_FILE=" + dir + "store.json",
                "KESTRA_TEST_STORE_STATE=" + dir + "store-state.json", "PATH=" + dir + "bin:" + Child::testPath()};
    }

    // Waits until the child has printed every one of the texts, woken by each write of the child or the
    // fake; false when the child ended first or after a minute and a half.
    bool awaitOutput(Child& child, const std::vector<std::string>& texts) {
        return awaitWrites({dir + "output.txt", fakeOutput}, [&] {
            const std::string output = child.output();
            for (const std::string& text : texts)
                if (output.find(text) == std::string::npos) return !child.running();
            return true;
        }) && child.running();
    }
    static bool awaitWrites(const std::vector<std::string>& files, const std::function<bool()>& done) {
        const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (watch < 0) return false;
        for (const std::string& file : files)
            inotify_add_watch(watch, file.c_str(), IN_MODIFY | IN_CLOSE_WRITE);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        bool met = done();
        while (!met && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{watch, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            poll(&ready, 1, int(std::max<int64_t>(1, left.count())));
            char events[4096];
            while (read(watch, events, sizeof events) > 0) {
            }
            met = done();
        }
        close(watch);
        return met;
    }

    std::string fakeOutput, address;
    pid_t fake = 0;
    const FontMasks font;
};

TEST_F(DemoFakeCloudTest, theDemoLogsInBuysTheUnlockAndPlaysThePackItInstalledAndThePlayerSeesEach) {
    // The first run waits for the pack, then buys; once the purchase is delivered it quits with Escape a
    // few frames later, the line that tells of it drawn.
    writeFile(dir + "buy.jsonl", "{\"frame\":0,\"type\":\"wait\"}\n" + keyTap(1, "U") +
                                     "{\"frame\":3,\"type\":\"wait\"}\n" + keyTap(8, "ESCAPE"));
    {
        Child child(dir, settings(), dir + "bought.png", dir + "buy.jsonl");
        ASSERT_TRUE(awaitOutput(child, {"Logged in as Guest", "Pack demoPack installed", "Payment ready"}))
            << child.output();
        ASSERT_EQ(kill(child.pid(), SIGUSR1), 0);
        ASSERT_TRUE(awaitOutput(child, {"Purchased demo.unlock, deliveries: 1"})) << child.output();
        ASSERT_EQ(kill(child.pid(), SIGUSR1), 0);
        // No signal: the run ends by itself.
        EXPECT_EQ(child.stop(0), 0);
        const std::string output = child.output();
        EXPECT_EQ(faultLines(output, true), "") << output;
        EXPECT_NE(output.find("Pack demoPack: NOT DOWNLOADED"), std::string::npos) << output;

        std::filesystem::copy_file(dir + "bought.png", "DemoFakeCloudTest-bought.png",
                                   std::filesystem::copy_options::overwrite_existing);
        const Picture picture = readPicture(dir + "bought.png");
        const size_t named = output.find("Logged in as ");
        std::string guest = output.substr(named + 13, output.find('\n', named) - named - 13);
        for (char& c : guest)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_TRUE(font.drawn(picture, "LOGGED IN: " + guest, 0)) << guest;
        EXPECT_TRUE(font.drawn(picture, "PACK READY - P PLAYS", 0));
        EXPECT_TRUE(font.drawn(picture, "BOUGHT DEMO.UNLOCK", picture.height / 2));
        EXPECT_TRUE(font.drawn(picture, "LEVEL 1", 0));
    }
    // The fake told of each request it answered.
    const std::string answered = readFile(fakeOutput);
    EXPECT_NE(answered.find("cloud POST /Client/LoginWithCustomID 200\n"), std::string::npos) << answered;
    EXPECT_NE(answered.find("files GET /files/demoPack.7z 200\n"), std::string::npos) << answered;

    // The next run finds the pack installed, and P plays its level.
    writeFile(dir + "play.jsonl", "{\"frame\":0,\"type\":\"wait\"}\n" + keyTap(1, "P"));
    Child child(dir, settings(), dir + "pack.png", dir + "play.jsonl");
    ASSERT_TRUE(awaitOutput(child, {"Pack demoPack installed"})) << child.output();
    ASSERT_EQ(kill(child.pid(), SIGUSR1), 0);
    ASSERT_TRUE(awaitOutput(child, {"Level levels/demo3: 4 of 4 objects built"})) << child.output();
    EXPECT_EQ(child.stop(SIGTERM), 0);
    EXPECT_EQ(faultLines(child.output(), true), "") << child.output();
    std::filesystem::copy_file(dir + "pack.png", "DemoFakeCloudTest-pack.png",
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_TRUE(font.drawn(readPicture(dir + "pack.png"), "CLOUD LEVEL", 0));
}

} // namespace
