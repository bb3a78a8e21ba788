/*
 * Checks the tracker that downloads a list of games, keeps it in the registry with a timestamp,
 * and reports the names of those installed on the device. At start a stored list is turned into a
 * report first; a fetch follows only if that list is stale or unreadable. A fake wall clock fixes
 * the age of stored lists, and a fake probe answers from the installed set, except in the test
 * that exercises the real xdg-mime lookup. Fetches run in the background, so a test either polls
 * for the result or releases the tracker before it counts requests.
 */
#include "AdsTestSupport.h"

#include "TestWallClock.h"
#include "veltra/core/Utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace nbx::test {
namespace {

using ads::InstallTracker;

// The entries are numbered from 0 up to gameCount, and ttl is in hours.
const char* const LIST = R"({"gameCount":2,"game_0":{"name":"Alpha","scheme":"alpha"},)"
                         R"("game_1":{"name":"Beta","scheme":"beta"},"ttl":1})";

class InstallTrackerTest : public AdsFixture {
protected:
    void SetUp() override {
        AdsFixture::SetUp();
        installed = {"alpha", "beta"};
    }
    // A tracker of its own, its fetch ended.
    std::string trackOnce() {
        lang::Ptr<InstallTracker> tracker(new InstallTracker(identity));
        // Read straight after construction, so this is the report built from the registry before a
        // fetch could matter. The reference is dropped afterwards so that callers can count
        // requests at once.
        const std::string before = tracker->getInstalledApps();
        tracker = nullptr;
        return before;
    }
    bool logged(LogRecorder& log, const std::string& prefix) {
        // Matches the start of the message only, since what follows the prefix depends on the
        // error.
        for (const auto& r : log.records())
            if (r.tag == "Ads/InstallTracker" && r.level == lang::log::WARNING && r.message.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    // ttl is pasted in as raw JSON, so a case can pass a number, a quoted string or an
    // out-of-range value; null leaves the key out.
    static std::string stored(int64_t ts, const char* ttl) {
        std::string list = R"({"ads":{"installTracker":{"gameCount":1,"game_0":{"name":"Old","scheme":"alpha"})";
        if (ttl) list += std::string(R"(,"ttl":)") + ttl;
        return list + R"(,"ts":)" + std::to_string(ts) + "}}}";
    }

    // Stops the time at a known second, which makes the stored "ts" and the ages below exact.
    TestWallClock clock{1700000000};
};

TEST_F(InstallTrackerTest, FetchedListIsStoredWithItsTimeAndReportsInstalledNamesInOrder) {
    // The installed order is the reverse of the list's, which proves that the report follows the
    // list.
    installed = {"beta", "alpha"};
    server.script({{200, LIST}});
    ads::Config config(identity);
    ASSERT_TRUE(pumpUntil([&] {
        for (const auto& [name, value] : config.getParameters("menu"))
            if (name == "ia") return value == "Alpha,Beta";
        return false;
    }));
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/ads/1.0/gameList");
    EXPECT_EQ(seen[0].body, "did=" + getDeviceId());
    const util::JSON list = registry().at("ads").at("installTracker");
    EXPECT_EQ(list.at("ts").getInt(), 1700000000);
    EXPECT_EQ(list.at("game_1").at("name").getString(), "Beta");
    EXPECT_EQ(InstallTracker::getInstance()->getInstalledApps(), "Alpha,Beta");

    // A second context shares the tracker, which fetches no more.
    ads::Config second(identity);
    frame();
    EXPECT_EQ(server.seen().size(), 1u);
}

TEST_F(InstallTrackerTest, StoredListIsFreshForItsLifetime) {
    struct Case {
        int64_t age;
        const char* ttl;
        bool fetches;
    };
    // A list is stale once its age reaches ttl times 3600 s: with ttl 1, an age of 3599 is fresh
    // and 3600 is not. A timestamp 100 s in the future gives a negative age, which is fresh even
    // with ttl 0. The two extreme 64-bit values would overflow in a plain multiplication by 3600,
    // yet must still count as endlessly fresh and as stale. A missing or quoted ttl cannot be
    // read, so it causes a fetch.
    const Case cases[] = {
        {3599, "1", false},
        {3600, "1", true},
        {0, "0", true},
        {-100, "0", false},
        {3600L * 24 * 365 * 1000, "1000000000", false},
        {0, "-1", true},
        {0, "9223372036854775807", false},
        {0, "-9223372036854775808", true},
        {0, nullptr, true},
        {0, "\"1\"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.age) + " s with ttl " + (c.ttl ? c.ttl : "none"));
        LogRecorder log;
        setRegistry(stored(1700000000 - c.age, c.ttl));
        // The fetch is made to fail so that it cannot supply a new list; only the decision to
        // fetch is under test.
        server.script({{500, "no list"}});
        const size_t before = server.seen().size();
        EXPECT_EQ(trackOnce(), "Old") << "the report comes from the stored list first";
        EXPECT_EQ(server.seen().size(), before + (c.fetches ? 1 : 0));
        // Only the missing and the quoted ttl may warn; a merely expired list is a normal case.
        EXPECT_EQ(logged(log, "Failed to read tracked apps: "), c.ttl == nullptr || c.ttl[0] == '"');
    }
}

TEST_F(InstallTrackerTest, AListWithoutItsCountIsStoredButKeepsTheReport) {
    LogRecorder log;
    // Two hours old with a lifetime of one hour, so the old list is reported and a fetch is
    // started as well.
    setRegistry(stored(1700000000 - 7200, "1"));
    server.script({{200, R"({"game_0":{"name":"New","scheme":"alpha"},"ttl":1})"}});
    lang::Ptr<InstallTracker> tracker(new InstallTracker(identity));
    ASSERT_TRUE(eventually([&] { return logged(log, "Failed to fetch tracked apps: "); }));
    EXPECT_EQ(tracker->getInstalledApps(), "Old");
    tracker = nullptr;
    const util::JSON list = registry().at("ads").at("installTracker");
    // The reply is stored, timestamp included, before the report is built from it, so a list that
    // cannot be reported still replaces the old one.
    EXPECT_FALSE(list.hasKey("gameCount"));
    EXPECT_EQ(list.at("ts").getInt(), 1700000000);

    // The next start cannot rebuild from it and fetches again.
    server.script({{200, LIST}});
    LogRecorder next;
    lang::Ptr<InstallTracker> restarted(new InstallTracker(identity));
    EXPECT_TRUE(logged(next, "Failed to read tracked apps: "));
    // The release ends the fetch, so the request count below is final.
    restarted = nullptr;
    EXPECT_EQ(server.seen().size(), 2u);
}

TEST_F(InstallTrackerTest, BadRepliesAndRegistryNodesAreWarnedNeverFatal) {
    // These fail at different depths: an empty, cut or non-JSON body, an array at the top, a count
    // of the wrong type, an entry that is no object, and fields that are not strings. The last
    // claims a billion games but has no first entry, so the walk must stop at once.
    const std::string replies[] = {
        "",
        R"({"gameCount":2,"game_0":{"name":"A","sch)",
        "not json",
        "[1,2]",
        R"({"gameCount":"2"})",
        R"({"gameCount":1,"game_0":"alpha"})",
        R"({"gameCount":1,"game_0":{"name":5,"scheme":"alpha"}})",
        R"({"gameCount":1,"game_0":{"name":"A","scheme":null}})",
        R"({"gameCount":1000000000})",
    };
    for (const auto& reply : replies) {
        SCOPED_TRACE(reply);
        LogRecorder log;
        setRegistry("{}");
        server.script({{200, reply}});
        EXPECT_EQ(trackOnce(), "");
        EXPECT_TRUE(logged(log, "Failed to fetch tracked apps: "));
    }
    for (const char* node : {R"({"ads":"text"})", R"({"ads":{"installTracker":[1]}})", R"({"ads":{"installTracker":7}})"}) {
        SCOPED_TRACE(node);
        LogRecorder log;
        setRegistry(node);
        server.script({{200, LIST}});
        // No result is checked: the nodes have the wrong shape both for reading and for storing
        // the reply, and it is enough that nothing throws.
        trackOnce();
    }
}

TEST_F(InstallTrackerTest, ReportWalksAtMostTheSettingAndProbesOnlyValidSchemes) {
    std::vector<std::string> probed;
    // Records each scheme it is asked about, so a test can tell "not installed" from "never
    // asked".
    const auto probe = [&](const std::string& scheme) {
        probed.push_back(scheme);
        return scheme != "absent";
    };
    const auto report = [&](const std::string& json, size_t most = 100) {
        probed.clear();
        return InstallTracker::buildReport(util::JSON::parse(json), probe, most);
    };
    EXPECT_EQ(report(R"({"gameCount":0})"), "");
    EXPECT_EQ(report(R"({"gameCount":-5})"), "");
    EXPECT_EQ(report(R"({"gameCount":3,"game_0":{"name":"A","scheme":"a"},"game_1":{"name":"B","scheme":"absent"},)"
                     R"("game_2":{"name":"C","scheme":"c+d.e-f"}})"),
              "A,C");
    // None of these is a valid URI scheme: a slash, a space, a control character, an empty string
    // and a leading digit. By contrast "c+d.e-f" above is valid, since plus, dot and hyphen may
    // follow the first letter.
    EXPECT_EQ(report(R"({"gameCount":5,"game_0":{"name":"A","scheme":"a/b"},"game_1":{"name":"B","scheme":"b c"},)"
                     R"("game_2":{"name":"C","scheme":"c\u0001"},"game_3":{"name":"D","scheme":""},)"
                     R"("game_4":{"name":"E","scheme":"9e"}})"),
              "");
    EXPECT_TRUE(probed.empty()) << "schemes the launcher refuses are never handed to it";
    // The limit caps the walk, so a count of a billion ends after two entries and the missing
    // third is not looked up.
    EXPECT_EQ(report(R"({"gameCount":1000000000,"game_0":{"name":"A","scheme":"a"},"game_1":{"name":"B","scheme":"b"}})", 2),
              "A,B");
    // Here the count lies within the limit, so the missing "game_1" is an error rather than the
    // end of the list.
    EXPECT_THROW(report(R"({"gameCount":3,"game_0":{"name":"A","scheme":"a"}})"), util::JSON::KeyNotFound);
}

TEST_F(InstallTrackerTest, TheLauncherProbesSchemesThroughXdgMime) {
    // An empty probe takes away the fixture's fake one, so the lookup goes through the system
    // launcher.
    InstallTracker::setProbe({});
    const std::string folder = dir + "bin";
    std::filesystem::create_directories(folder);
    const std::string script = folder + "/xdg-mime";
    std::ofstream(script) << "#!/bin/sh\ncase \"$3\" in x-scheme-handler/beta) echo beta.desktop;; esac\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // Copied into a string because the pointer from getenv may no longer be valid after setenv.
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (folder + ":" + savedPath).c_str(), 1);
    server.script({{200, LIST}});
    lang::Ptr<InstallTracker> tracker(new InstallTracker(identity));
    ASSERT_TRUE(eventually([&] { return !tracker->getInstalledApps().empty(); }));
    tracker = nullptr;
    EXPECT_EQ(trackOnce(), "Beta") << "rebuilt from the stored list";
    setenv("PATH", savedPath.c_str(), 1);
}

// The reply is held until the test has given up its own identity pointer, so the tracker has to
// keep whatever it needs of the identity for itself.
TEST_F(InstallTrackerTest, TheFetchOutlivesTheIdentitysOwner) {
    server.script({{200, LIST, true}});
    lang::Ptr<InstallTracker> tracker(new InstallTracker(identity));
    ASSERT_TRUE(eventually([&] { return server.seen().size() == 1; }));
    identity.reset();
    server.release();
    ASSERT_TRUE(eventually([&] { return tracker->getInstalledApps() == "Alpha,Beta"; }));
}

} // namespace
} // namespace nbx::test
