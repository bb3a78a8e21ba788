/*
 * Checks the asset facade from end to end: how it asks for asset records, which replies it
 * accepts, when it downloads, and what its callbacks deliver. A typical test registers assets or
 * scripts a reply, makes a facade, runs load() or loadMetadata(), and then looks at the outcome,
 * the stored file, its registry key and the requests the servers saw. The number of file GETs is
 * the usual proof of whether the disk or the network served an asset. The servers keep counting
 * requests through a whole test, so later expectations include the traffic of earlier steps.
 */
#include "AssetServiceSupport.h"
#include "io/ExcludeFromBackup.h"
#include "io/Roots.h"
#include "veltra/core/HttpClient.h"

#include <sys/mount.h>
#include <sys/xattr.h>

#include <filesystem>

namespace nbx::test {
namespace {

// Well formed and empty, so a test that uses it fails for how the reply is sent and not for what
// it says.
const std::string NO_ASSETS = "{\"assets\":[],\"failedAssets\":[]}";

// Nothing is escaped, so the arguments must not hold quotes or backslashes.
std::string record(const std::string& name, const std::string& hash, const std::string& url, int64_t size) {
    return "{\"name\":\"" + name + "\",\"hash\":\"" + hash + "\",\"url\":\"" + url +
           "\",\"size\":" + std::to_string(size) + "}";
}

bool excludedFromBackup(const std::string& path) {
    // getxattr returns the length of the value, so only the single character '1' counts. A missing
    // attribute gives -1 and reads as not excluded.
    char value[4] = {};
    return getxattr(path.c_str(), io::EXCLUDE_FROM_BACKUP_ATTRIBUTE, value, sizeof value) == 1 && value[0] == '1';
}

using AssetsTest = AssetServiceTest;

TEST_F(AssetsTest, ANullIdentityIsRefused) {
    // The constructor itself throws, so no facade exists that could fail later at its first
    // request.
    EXPECT_STREQ(cloudErrorOf([] { Assets(nullptr, Assets::SEGMENT_BACKEND_NONE); }).what(),
                 "Assets: Identity is null.");
}

TEST_F(AssetsTest, TheFirstBackendAsksByQueryWithoutABody) {
    service.add("a", assetBytes(100, 1));
    service.add("b", assetBytes(200, 2));
    auto assets = make();

    const Outcome outcome = load(*assets, {"a", "b"});

    ASSERT_TRUE(outcome.succeeded) << outcome.message;
    EXPECT_EQ(outcome.paths, (std::map<std::string, std::string>{{"a", "assets_service/a"}, {"b", "assets_service/b"}}));
    const auto seen = queries(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].query, "name=a&name=b");
    EXPECT_EQ(seen[0].body, "");
    EXPECT_EQ(seen[0].header("X-Access-Token"), identity->getAccessToken());
    // The two assets differ in size and seed, so a mix-up of the two files would show here.
    EXPECT_EQ(readFile(local("b")), assetBytes(200, 2));
}

TEST_F(AssetsTest, TheOtherBackendsPostTheAppVariables) {
    service.add("a", assetBytes(100));
    for (const auto kind : {Assets::SEGMENT_BACKEND_ZENITH, Assets::SEGMENT_BACKEND_PROFILER}) {
        SCOPED_TRACE(kind);
        auto assets = make(kind);
        // The backend's record of requests grows over both rounds of the loop. Round one starts at
        // 0 and round two at 2, and only what follows that mark belongs to the round.
        const size_t before = queries(2).size();
        // Recording starts after the facade is made, so the warnings counted below come from the
        // requests and not from the construction.
        LogRecorder log;
        const Outcome metadata = loadMetadata(*assets);
        const Outcome loaded = load(*assets, {"a"});

        ASSERT_TRUE(metadata.succeeded) << metadata.message;
        EXPECT_EQ(metadata.records.at("a").size, 100);
        EXPECT_TRUE(loaded.succeeded) << loaded.message;
        const auto all = queries(2);
        const std::vector<Seen> seen(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        ASSERT_EQ(seen.size(), 2u);
        // Metadata is asked for without a "names" member, while a load puts its names in front of
        // the same request object.
        EXPECT_EQ(seen[0].body, "{\"request\":{\"variables\":{\"app\":{}}}}");
        EXPECT_EQ(seen[1].body, "{\"names\":[\"a\"],\"request\":{\"variables\":{\"app\":{}}}}");
        EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
        int warnings = 0;
        for (const auto& r : log.records())
            warnings += r.message == "SEGMENT_BACKEND_PROFILER has been deprecated. Use SEGMENT_BACKEND_ZENITH instead!";
        // The warning comes once for each request: one for the metadata and one for the load make
        // 2.
        EXPECT_EQ(warnings, kind == Assets::SEGMENT_BACKEND_PROFILER ? 2 : 0);
    }
}

TEST_F(AssetsTest, AnUnknownBackendFailsEveryRequestWithoutTraffic) {
    // The value is cast in because no enumerator used here has it; making the facade still
    // succeeds, and the error comes with each request.
    auto assets = make(static_cast<Assets::SegmentBackend>(3));
    LogRecorder log;
    // The list is evaluated from left to right, so both operations have settled before the first
    // check runs.
    for (const Outcome& outcome : {load(*assets, {"a"}), loadMetadata(*assets)}) {
        EXPECT_EQ(outcome.code, Assets::ERROR_EXCEPTION);
        EXPECT_EQ(outcome.message, "Unsupported segment backend.");
        EXPECT_TRUE(outcome.failed.empty());
    }
    // The backend is refused before anything is sent, so not even a query for the records goes
    // out.
    EXPECT_TRUE(backend.seen().empty());
    bool logged = false;
    for (const auto& r : log.records())
        logged |= r.level == lang::log::ERROR && r.message == "Unsupported segment backend: 3";
    EXPECT_TRUE(logged);
}

TEST_F(AssetsTest, RepliesAreReadAsTheServerMeansThem) {
    const std::string content = assetBytes(300);
    service.add("real", content);
    const std::string good = files.url("/files/real");
    const std::string bad = files.url("/files/nothing");
    auto assets = make();

    // The CDN address wins over the plain one, and the first record of a name over a later one.
    reply(200, "{\"assets\":[{\"name\":\"a\",\"hash\":\"" + md5Of(content) + "\",\"url\":\"" + bad +
                   "\",\"cdnURL\":\"" + good + "\",\"size\":300}," + record("a", md5Of("x"), bad, 1) +
                   "],\"failedAssets\":[]}");
    // Nothing is served at the bad address, and the second record carries another hash and size.
    // Choosing the plain address or the later record would therefore fail the load.
    Outcome outcome = load(*assets, {"a"});
    ASSERT_TRUE(outcome.succeeded) << outcome.message;
    EXPECT_EQ(readFile(local("a")), content);
    EXPECT_EQ(fileGets(), std::vector<std::string>{"/files/real"});

    // A 404 that lists the assets is a reply like any other.
    reply(404, "{\"assets\":[" + record("b", md5Of(content), good, 300) + "],\"failedAssets\":[]}");
    outcome = load(*assets, {"b"});
    EXPECT_TRUE(outcome.succeeded) << outcome.message;

    // An upper-case hash names the same file.
    std::string upper = md5Of(content);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    reply(200, "{\"assets\":[" + record("c", upper, good, 300) + "],\"failedAssets\":[]}");
    EXPECT_TRUE(load(*assets, {"c"}).succeeded);
    EXPECT_EQ(key("c"), md5Of(content));
    // The registry holds the lower-case digest by now, while the record still says upper case. The
    // two must compare as equal for the stored file to be used.
    reply(200, "{\"assets\":[" + record("c", upper, good, 300) + "],\"failedAssets\":[]}");
    EXPECT_TRUE(load(*assets, {"c"}).succeeded);
    // One download each for a, b and the first load of c. A fourth would mean that the second load
    // of c did not accept the stored file.
    EXPECT_EQ(fileGets().size(), 3u);
}

TEST_F(AssetsTest, FailedNamesDownloadNothing) {
    service.add("a", assetBytes(100));
    auto assets = make();
    // "a" could be loaded on its own, but one name the server doesn't know fails the whole request
    // before any file is fetched.
    const Outcome outcome = load(*assets, {"a", "missing"});
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.code, Assets::ERROR_ASSETS_NOT_FOUND);
    EXPECT_EQ(outcome.message, "Assets not found");
    // The error callback gets every name asked for, and separately those that were not found.
    EXPECT_EQ(outcome.requested, (std::vector<std::string>{"a", "missing"}));
    EXPECT_EQ(outcome.failed, std::vector<std::string>{"missing"});
    EXPECT_TRUE(fileGets().empty());
}

TEST_F(AssetsTest, AFaultyReplyFailsTheWholeRequest) {
    const std::string url = files.url("/files/a");
    const std::string hash = md5Of("x");
    struct Case {
        int status;
        std::string body;
        std::string message;
    };
    // The first four replies break one field each: no list of failed names, then an empty name,
    // address and hash. A 404 that isn't JSON gives a parse error, while the text of a 500 becomes
    // the message itself.
    const std::vector<Case> cases = {
        {200, "{\"assets\":[" + record("a", hash, url, 1) + "]}", "Could not parse failed Asset info response from server"},
        {200, "{\"assets\":[" + record("", hash, url, 1) + "],\"failedAssets\":[]}", "Received empty asset id from server"},
        {200, "{\"assets\":[" + record("a", hash, "", 1) + "],\"failedAssets\":[]}", "Received empty asset URL from server"},
        {200, "{\"assets\":[" + record("a", "", url, 1) + "],\"failedAssets\":[]}", "Received empty hash from server"},
        {404, "no such app", "Could not parse Asset info response from server"},
        {500, "backend down", "backend down"},
    };
    auto assets = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        reply(c.status, c.body);
        const Outcome outcome = load(*assets, {"a"});
        EXPECT_EQ(outcome.code, Assets::ERROR_EXCEPTION);
        EXPECT_EQ(outcome.message, c.message);
        // The list of failed names is filled for assets that were not found; a reply that can't be
        // used names none.
        EXPECT_TRUE(outcome.failed.empty());
    }
    EXPECT_TRUE(fileGets().empty());
    EXPECT_FALSE(exists(appData + "registry"));
}

// The server names a file outside the assets folder beside a good one: only the good one comes.
TEST_F(AssetsTest, AnUnsafeNameInTheReplyCostsOnlyItsRecord) {
    const std::string content = assetBytes(100);
    service.add("a", content);
    const std::string url = files.url("/files/a");
    // The refused record has a valid hash, address and size, so its name is the only reason to
    // drop it. It also comes first, which shows that reading goes on after it.
    reply(200, "{\"assets\":[" + record("../registry", md5Of(content), url, 100) + "," +
                   record("a", md5Of(content), url, 100) + "],\"failedAssets\":[]}");
    auto assets = make();
    LogRecorder log;
    const Outcome outcome = load(*assets, {"a"});
    ASSERT_TRUE(outcome.succeeded) << outcome.message;
    EXPECT_EQ(outcome.paths, (std::map<std::string, std::string>{{"a", "assets_service/a"}}));
    EXPECT_EQ(fileGets().size(), 1u);
    EXPECT_EQ(log.warnings(), std::vector<std::string>{"Received unsafe asset name from server, skipped: \"../registry\""});
    // From assets_service/ the name "../registry" leads to this path, one folder up.
    EXPECT_FALSE(exists(appData + "registry"));
}

TEST_F(AssetsTest, AStoredFileIsServedOnlyWhileItMatchesItsRecord) {
    const std::string content = assetBytes(1000);
    service.add("a", content);
    auto assets = make();
    ASSERT_TRUE(load(*assets, {"a"}).succeeded);
    ASSERT_TRUE(load(*assets, {"a"}).succeeded);
    // The second load sends its query but fetches no file, because size, digest and key still
    // agree.
    EXPECT_EQ(fileGets().size(), 1u);

    std::string changed = content;
    // One flipped bit leaves the size at 1000, so only a digest over the content can tell the
    // difference.
    changed[500] ^= 1;
    // Each entry breaks one thing a stored file is judged by: its size in both directions, its
    // content, or its key. Without the key even an intact file is downloaded again.
    const std::vector<std::pair<const char*, std::function<void()>>> damages = {
        {"one byte more", [&] { writeFile(local("a"), content + "x"); }},
        {"one byte less", [&] { writeFile(local("a"), content.substr(1)); }},
        {"one byte changed", [&] { writeFile(local("a"), changed); }},
        {"no recorded hash", [&] { CloudRegistry::remove("assets#a"); }},
    };
    size_t gets = 1;
    for (const auto& [name, damage] : damages) {
        SCOPED_TRACE(name);
        damage();
        ASSERT_TRUE(load(*assets, {"a"}).succeeded);
        // One GET came before the loop, so the four rounds expect 2, 3, 4 and 5. Each reload
        // restores the file and its key, and the next damage starts from a good state.
        EXPECT_EQ(fileGets().size(), ++gets);
        EXPECT_EQ(readFile(local("a")), content);
        EXPECT_EQ(key("a"), md5Of(content));
    }
}

TEST_F(AssetsTest, AssetsGoInNameOrderAndReportEachOneDone) {
    service.add("one", assetBytes(100, 1));
    service.add("two", assetBytes(200, 2));
    service.add("three", assetBytes(300, 3));
    auto assets = make();

    // Asked for out of order, so that the order of the downloads can't be taken from the request.
    const Outcome outcome = load(*assets, {"two", "one", "three"}, true);

    ASSERT_TRUE(outcome.succeeded);
    EXPECT_EQ(fileGets(), (std::vector<std::string>{"/files/one", "/files/three", "/files/two"}));
    using Paths = std::map<std::string, std::string>;
    using Names = std::vector<std::string>;
    ASSERT_EQ(outcome.reports.size(), 3u);
    // A report comes before its asset is loaded: the first has nothing completed, and no report
    // follows the last asset.
    EXPECT_EQ(outcome.reports[0].completed, Paths{});
    EXPECT_EQ(outcome.reports[0].pending, (Names{"one", "three", "two"}));
    EXPECT_EQ(outcome.reports[1].completed, (Paths{{"one", "assets_service/one"}}));
    EXPECT_EQ(outcome.reports[1].pending, (Names{"three", "two"}));
    EXPECT_EQ(outcome.reports[2].completed, (Paths{{"one", "assets_service/one"}, {"three", "assets_service/three"}}));
    EXPECT_EQ(outcome.reports[2].pending, Names{"two"});
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(outcome.reports[i].total, 600);
    // The current size already includes the asset about to be loaded: 100 for one, 100 + 300 = 400
    // with three, 400 + 200 = 600 with two.
    EXPECT_EQ(outcome.reports[0].current, 100);
    EXPECT_EQ(outcome.reports[1].current, 400);
    EXPECT_EQ(outcome.reports[2].current, 600);
    EXPECT_EQ(outcome.paths, (Paths{{"one", "assets_service/one"},
                                    {"three", "assets_service/three"},
                                    {"two", "assets_service/two"}}));

    // Served from disk, the same reports.
    const Outcome again = load(*assets, {"two", "one", "three"}, true);
    ASSERT_EQ(again.reports.size(), 3u);
    EXPECT_EQ(again.reports[2].current, 600);
    EXPECT_EQ(fileGets().size(), 3u);
}

TEST_F(AssetsTest, DownloadedFilesAreLeftOutOfBackups) {
    service.add("a", assetBytes(100));
    // A name with a folder, to show that the mark is set on the file itself below a subfolder as
    // well.
    service.add("sub/b", assetBytes(100, 2));
    auto assets = make();
    ASSERT_TRUE(load(*assets, {"a", "sub/b"}).succeeded);
    EXPECT_TRUE(excludedFromBackup(local("a")));
    EXPECT_TRUE(excludedFromBackup(local("sub/b")));
}

// ramfs keeps no extended attributes; mounting one needs the right to mount.
TEST_F(AssetsTest, AFileSystemWithoutAttributesStillStoresTheFile) {
    const std::string mounted = dir + "ramfs/";
    std::filesystem::create_directories(mounted);
    // Tried before the data root is changed, so a skipped test leaves the root as it was.
    if (mount("none", mounted.c_str(), "ramfs", 0, nullptr) != 0) GTEST_SKIP() << "cannot mount a ramfs here";
    io::setAppDataRoot(mounted);
    service.add("a", assetBytes(100));
    {
        // The facade lives in an inner scope and is gone before the root moves back and the file
        // system is detached.
        auto assets = make();
        const Outcome outcome = load(*assets, {"a"});
        EXPECT_TRUE(outcome.succeeded) << outcome.message;
        EXPECT_EQ(readFile(mounted + "assets_service/a"), assetBytes(100));
        // The load succeeded although the mark could not be kept, so a missing backup mark must
        // not count as a failed save.
        EXPECT_FALSE(excludedFromBackup(mounted + "assets_service/a"));
    }
    io::setAppDataRoot(appData);
    // MNT_DETACH takes the mount out of the tree at once, even if something still has a file open
    // in it.
    umount2(mounted.c_str(), MNT_DETACH);
}

TEST_F(AssetsTest, DownloadFailuresReachTheErrorCallback) {
    ServedFile missing;
    // The record still promises the 100 bytes of the content, while the server sends these 10.
    missing.body = std::string(10, 'x');
    service.add("short", assetBytes(100), missing);
    service.add("ok", assetBytes(100));
    auto assets = make();
    // "ok" sorts before "short", so it is stored by the time the second download fails.
    Outcome outcome = load(*assets, {"ok", "short"});
    EXPECT_EQ(outcome.code, Assets::ERROR_EXCEPTION);
    EXPECT_EQ(outcome.message, "Incorrect file size. Expected 100 but got 10.");
    // What was stored before the failure stays.
    EXPECT_EQ(key("ok"), md5Of(assetBytes(100)));

    // A plain file named "sub" keeps the folder for "sub/c" from being created, so the failure is
    // one of storing and not of transfer.
    writeFile(appData + "assets_service/sub", "a file where a folder goes");
    service.add("sub/c", assetBytes(100));
    LogRecorder log;
    outcome = load(*assets, {"sub/c"});
    EXPECT_EQ(outcome.message, "Unable to save file to device");
}

TEST_F(AssetsTest, OversizedRepliesAndNamesFailCleanly) {
    // 10,000 assets in one reply.
    std::string body = "{\"assets\":[";
    // Metadata is only read, not downloaded, so the address in these records is not contacted.
    for (int i = 0; i < 10000; ++i)
        body.append(i ? "," : "")
            .append(record(std::string("asset").append(std::to_string(i)), md5Of("x"), "http://127.0.0.1:1/x", 1));
    backend.script("POST", service.listPath(2), {{200, body + "],\"failedAssets\":[]}"}});
    auto zenith = make(Assets::SEGMENT_BACKEND_ZENITH);
    const Outcome metadata = loadMetadata(*zenith);
    EXPECT_EQ(metadata.records.size(), 10000u);

    // A name no file system takes.
    const std::string longName(1024, 'n');
    reply(200, "{\"assets\":[" + record(longName, md5Of("x"), files.url("/files/x"), 1) + "],\"failedAssets\":[]}");
    auto assets = make();
    const Outcome outcome = load(*assets, {longName});
    EXPECT_EQ(outcome.code, Assets::ERROR_EXCEPTION);
    EXPECT_EQ(outcome.message, "Unable to save file to device");
}

TEST_F(AssetsTest, AReplyThatNeverEndsTimesOut) {
    // The default is shared by the whole process, so it is put back right after the load, before
    // the results are checked.
    HttpClient::setDefaultTimeout(300);
    backend.script("GET", service.listPath(1), {{200, NO_ASSETS, false, 0, -1, true}});
    auto assets = make();
    const Outcome outcome = load(*assets, {"a"});
    HttpClient::setDefaultTimeout(0);
    EXPECT_EQ(outcome.code, Assets::ERROR_EXCEPTION);
    // rfind with position 0 asks whether the message starts with the prefix; the rest of the text
    // is left open.
    EXPECT_EQ(outcome.message.rfind("HTTP Exception: ", 0), 0u) << outcome.message;
}

TEST_F(AssetsTest, AFacadeDeletedDuringALoadDeliversNothing) {
    ServedFile held;
    held.stall = true;
    service.add("a", assetBytes(1000), held);
    auto assets = make();
    const auto outcome = start(*assets, {"a"}, true);
    // Waits until the file server holds the request, so the facade is deleted with the job in
    // mid-transfer and not before it began.
    ASSERT_TRUE(eventually([&] { return files.mostHeld() == 1; }));

    assets.reset();
    // The test's own reference has to go as well, or the identity would live on and its flag could
    // not show the end of the job.
    identity.reset();
    files.release();

    // The job runs to its end and stores the file; the service goes once it is done.
    EXPECT_TRUE(eventually([&] { return identityGone->load(); }));
    EXPECT_EQ(key("a"), md5Of(assetBytes(1000)));
    // A callback queued by mistake would need frames to arrive, so a few are run before its
    // absence is checked.
    for (int i = 0; i < 5; ++i)
        frame();
    EXPECT_EQ(outcome->calls, 0);
    // Progress was asked for, and the wait above calls no frame(), so the report due before the
    // file was still undelivered when the facade went.
    EXPECT_TRUE(outcome->reports.empty());
}

TEST_F(AssetsTest, SixteenLoadsRunAtOnce) {
    ServedFile held;
    held.stall = true;
    std::vector<std::shared_ptr<Outcome>> outcomes;
    for (int i = 0; i < 16; ++i)
        service.add("asset" + std::to_string(i), assetBytes(1000, i), held);
    // The server keeps the replies back until sixteen requests are waiting. Loads that ran one
    // after another would not get that far.
    files.holdUntil(16);
    auto assets = make();
    // All loads are started before any is settled; settling inside this loop would wait for each
    // one in turn.
    for (int i = 0; i < 16; ++i)
        outcomes.push_back(start(*assets, {"asset" + std::to_string(i)}));
    for (const auto& outcome : outcomes)
        EXPECT_TRUE(settle(outcome).succeeded);
    // The peak number of requests held together is the proof of concurrency, since sixteen
    // successes alone would not show it.
    EXPECT_EQ(files.mostHeld(), 16u);
}

} // namespace
} // namespace nbx::test
