/*
 * Runs the Channel facade as a whole, over a fake identity and a scripted server: its start, its
 * stored state and the opening of its view. start() scripts the configuration, then the answers a
 * test gives, and returns once two new requests have been seen. Suspending the application or
 * ending the facade saves the state to the file channel.data, and the next facade reads it. The
 * tests look at that file both decrypted, through LocalStorage, and as raw bytes. Completions are
 * collected in vectors while the test pumps frames.
 */
#include "CloudClientSupport.h"
#include "CoreTestSupport.h"
#include "RegistryRoots.h"

#include "glimmo/channel/Channel.h"
#include "glimmo/channel/ChannelPlatform.h"
#include "io/Roots.h"
#include "pf/Launcher.h"
#include "util/JSON.h"
#include "veltra/core/Exception.h"
#include "veltra/core/Lifecycle.h"
#include "veltra/core/LocalStorage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace nbx {
namespace {

using test::FakeIdentity;
using test::ScriptServer;

// Thirty-two equal bytes. One test swaps in another key of the same length, so the two differ in
// content and not in form.
const std::vector<uint8_t> KEY(32, 0x42);

// A facade over a backend whose session configuration points the channel back at it; the local storage
// has a key of the test's own.
class ChannelTest : public test::RegistryRoots {
protected:
    void SetUp() override {
        RegistryRoots::SetUp();
        // The key has to be in place before a facade starts, because starting reads the stored
        // state. It is shared by the whole process, so TearDown() clears it again.
        LocalStorage::setKey(KEY);
        glimmotv::PlatformSettings settings;
        settings.screenWidth = 320;
        settings.screenHeight = 480;
        glimmotv::setPlatformSettings(settings);
    }
    void TearDown() override {
        glimmotv::setPlatformSettings({});
        LocalStorage::setKey({});
        RegistryRoots::TearDown();
    }

    // The configuration's first answer names the backend's address; the answers after it are given.
    std::unique_ptr<Channel> start(const std::vector<ScriptServer::Answer>& later = {}) {
        // The order matters: the configuration takes the first answer, the default group's content
        // the second, and a configuration loaded by an opening comes after those. A test that
        // scripts such a load therefore gives a content answer first.
        std::vector<ScriptServer::Answer> answers{{200, configuration()}};
        answers.insert(answers.end(), later.begin(), later.end());
        server.script(answers);
        // A test may start several facades on one server. After three requests, for example, the
        // next start waits for five, so older ones cannot satisfy it.
        const size_t before = server.seen().size();
        auto channel = std::make_unique<Channel>(identity, "FenwhistleTidesFull", nullptr);
        // The core asks for the default group's content once it has started.
        EXPECT_TRUE(test::eventually([&] {
            test::frame();
            return server.seen().size() >= before + 2;
        }));
        test::frame();
        return channel;
    }

    std::string configuration(const std::string& more = "") const {
        // The extra text follows the address member directly, so it has to begin with a comma when
        // it is not empty.
        return std::string(R"({"config": {"channel.env_url": ")")
            .append(server.base())
            .append("/\"")
            .append(more)
            .append("}}");
    }

    // The stored state, decrypted.
    static std::string stored() {
        LocalStorage storage("channel.data");
        return storage.getData();
    }
    static void store(const std::string& text) {
        // Writes under whatever key is set at the moment, which is how a file of another key is
        // made below.
        LocalStorage storage("channel.data");
        storage.setData(text);
        storage.save();
    }
    std::string file() const { return appData + "channel.data"; }

    ScriptServer server;
    std::shared_ptr<FakeIdentity> identity = std::make_shared<FakeIdentity>(server.base());
};

TEST_F(ChannelTest, ANullSessionMakesNoFacade) {
    try {
        Channel channel(nullptr, "FenwhistleTidesFull", nullptr);
        FAIL() << "a facade without a session";
    } catch (const Exception& e) {
        // The text names the core: the check is made there and its exception passes through the
        // facade's constructor.
        EXPECT_STREQ(e.what(), "ChannelCore: Identity is null.");
    }
}

TEST_F(ChannelTest, TheStateIsStoredEncryptedOnSuspendAndReadBackByTheNextFacade) {
    {
        // Scoped because the end of a facade saves once more; if this one lived longer, that save
        // would overwrite the state planted below.
        auto channel = start();
        EXPECT_FALSE(std::filesystem::exists(file())) << "nothing stored before the first suspend";
        applicationSuspended();
        ASSERT_TRUE(std::filesystem::exists(file()));
        EXPECT_NO_THROW(util::JSON::parse(stored())) << stored();
        // A resume reaches the core too: the group's content, which never read, is asked for again.
        const size_t seen = server.seen().size();
        applicationResumed();
        EXPECT_TRUE(test::eventually([&] { return server.seen().size() > seen; }));
    }
    // A watched video stored by an earlier run comes back and is stored again.
    store(R"({"glimmotv": {"watchedVideos": {"v7": {"ts": "1700000000"}}}})");
    auto channel = start();
    // With the planted file gone, a file found after the suspend can only be a new one, written
    // from what the facade had read.
    std::filesystem::remove(file());
    applicationSuspended();
    ASSERT_TRUE(std::filesystem::exists(file()));
    const std::string text = stored();
    EXPECT_NE(text.find("v7"), std::string::npos) << text;
    EXPECT_EQ(TempRoots::readFile(file()).find("v7"), std::string::npos) << "never plain text";
    // The facade's end saves once more.
    std::filesystem::remove(file());
    channel.reset();
    EXPECT_NE(stored().find("v7"), std::string::npos);
}

TEST_F(ChannelTest, AStateFileThatCannotBeReadStartsEmptyAndIsKeptAside) {
    // What an empty state stores.
    std::string empty;
    {
        auto channel = start();
        applicationSuspended();
        // The comparison uses what a fresh facade really stores, so the test does not depend on
        // how an empty state is written.
        empty = stored();
    }
    store(R"({"glimmotv": {"watchedVideos": {"v7": {"ts": "1700000000"}}}})");
    const std::string valid = TempRoots::readFile(file());
    // A fixed seed, so the noise is the same in each run. The whole string is 10 * 1,048,576
    // bytes.
    std::mt19937 random(7);
    std::string noise(10u << 20, '\0');
    for (char& c : noise)
        c = char(random());
    // The file made under this key is well formed and fails only because of the key. KEY has to be
    // back before the facades below start.
    LocalStorage::setKey(std::vector<uint8_t>(32, 0x17));
    store(R"({"glimmotv": {"watchedVideos": {"v8": {"ts": "1700000000"}}}})");
    const std::string otherKey = TempRoots::readFile(file());
    LocalStorage::setKey(KEY);
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"truncated", valid.substr(0, valid.size() / 2)},
        {"random bytes", noise.substr(0, 4096)},
        {"another key", otherKey},
        {"10 MB of noise", noise},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        // Removed for each case, so that finding it afterwards shows this case set its file aside
        // and not an earlier one. The facade of the earlier case has already ended, so its last
        // save cannot overwrite the bytes written next.
        std::filesystem::remove(appData + "channel.data.corrupt");
        TempRoots::writeFile(file(), bytes);
        auto channel = start();
        EXPECT_TRUE(std::filesystem::exists(appData + "channel.data.corrupt"))
            << "the old file is kept aside";
        applicationSuspended();
        // Equal to the fresh state, so neither v7 nor v8 came through from a damaged file.
        EXPECT_EQ(stored(), empty);
    }
}

TEST_F(ChannelTest, ASaveThatCannotBeWrittenIsDroppedAndTheNextOneTriesAgain) {
    auto channel = start();
    // The data folder is a file for a while: nothing can be written under it.
    TempRoots::writeFile(dir + "blocker", "a file where a folder should be");
    // The root now names a path below a plain file, so channel.data cannot be created there.
    io::setAppDataRoot(dir + "blocker/");
    EXPECT_NO_THROW(applicationSuspended());
    io::setAppDataRoot(appData);
    // The failed save is not made up for when the folder returns; only the next suspend writes.
    EXPECT_FALSE(std::filesystem::exists(file()));
    applicationResumed();
    applicationSuspended();
    EXPECT_TRUE(std::filesystem::exists(file()));
}

TEST_F(ChannelTest, ResultsGoToTheLatestCompletion) {
    // The first failing answer goes to the content request and the others to the configuration
    // loads, so no opening can succeed.
    auto channel = start(std::vector<ScriptServer::Answer>(8, {500, "down"}));
    EXPECT_FALSE(channel->isChannelViewOpened());
    EXPECT_FALSE(channel->cancelChannelViewLoading()) << "nothing is loading";
    std::vector<Channel::LoadResult> first, second;
    Channel::ViewParams params;
    params.groupId = "glimmotv";
    channel->openChannelView(params, [&](const Channel::LoadResult& r) { first.push_back(r); });
    // Asked for while the first opening is still loading. It takes over the completion, and the
    // first one is not called at all, not even with a failure.
    channel->openChannelView(params, [&](const Channel::LoadResult& r) { second.push_back(r); });
    ASSERT_TRUE(test::eventually([&] {
        test::frame();
        return !second.empty();
    }));
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second.front(), Channel::Failed) << "the configuration did not load";
    EXPECT_FALSE(channel->isChannelViewOpened());
}

TEST_F(ChannelTest, AFacadeGoneWhileItsConfigurationLoadsHearsNothingMore) {
    // The content answer, then a configuration load that stalls until the facade has gone.
    auto channel = start({{200, "{}"}, {200, configuration(), true}});
    std::vector<Channel::LoadResult> results;
    const size_t seen = server.seen().size();
    channel->openChannelView({}, [&](const Channel::LoadResult& r) { results.push_back(r); });
    // The load must have reached the server before the facade goes, or the test would not catch it
    // halfway.
    ASSERT_TRUE(test::eventually([&] { return server.seen().size() > seen; }));
    channel.reset();
    server.release();
    // The released answer gets frames in which a late result could still arrive.
    for (int i = 0; i < 30; ++i)
        test::frame();
    EXPECT_TRUE(results.empty());
}

TEST_F(ChannelTest, ARedirectedGroupOpensItsAddress) {
    std::vector<std::string> opened;
    // Stands in for the system's opener, so no browser starts; returning true reports the address
    // as opened.
    pf::Launcher::setOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    const std::string redirected = configuration(
        R"(, "channel.enabled": "0", "channel.redirect_enabled": "1", "channel.redirect_url": "https://tv.example/g")");
    // The content answer, then the configuration again when the opening loads it.
    auto channel = start({{200, "{}"}, {200, redirected}});
    std::vector<Channel::LoadResult> results;
    channel->openChannelView({}, [&](const Channel::LoadResult& r) { results.push_back(r); });
    ASSERT_TRUE(test::eventually([&] {
        test::frame();
        return !results.empty();
    }));
    // The opener refers to a local vector, so it is taken out before the test ends.
    pf::Launcher::setOpener({});
    // Exactly one result and one opened address: with the channel disabled and the redirect
    // enabled, the opening ends there and no view appears.
    EXPECT_EQ(results, (std::vector<Channel::LoadResult>{Channel::Redirected}));
    EXPECT_EQ(opened, (std::vector<std::string>{"https://tv.example/g"}));
    EXPECT_FALSE(channel->isChannelViewOpened());
}

} // namespace
} // namespace nbx
