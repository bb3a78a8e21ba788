/*
 * Checks how a cloud asset works out its state from the hashes and files around it, and how
 * batches carry several assets through installing and downloading. The first fixture sets up
 * situations by hand in the app data directory, the registry and the segmented file system, before
 * an asset is built that reads them. A second fixture, further down, adds a fake backend, a file
 * server and an identity, where answers arrive while frames run. The registry, the file system
 * instance and the batch's asset service are reached statically, so what one step leaves there is
 * seen by the next, and the order of set-up, cleanup and teardown matters.
 */
#include "cloud/Assets/CloudAsset.h"

#include "CoreTestSupport.h"
#include "DataPack.h"
#include "AssetRoots.h"
#include "RegistryRoots.h"
#include "cloud/Assets/CloudAssetBatch.h"
#include "cloud/Assets/InstalledSegments.h"
#include "data/DataFiles.h"
#include "veltra/core/CloudRegistry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

using CloudAssets::CloudAsset;
using CloudAssets::CloudAssetBatch;
using Texts = std::vector<std::string>;

std::vector<uint8_t> bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Offers the two local situations an asset can find: a download with its hash in the registry, or
// an installed segment with no download left beside it. An asset reads them when it is built, so a
// test calls these helpers before it creates the asset, or refreshes the asset afterwards.
class CloudAssetTest : public nbx::test::AssetRoots {
public:
    // A download with the hash the asset service would record for it (empty: none recorded).
    std::string download(const std::string& name, const std::string& content, bool record = true) {
        writeFile(appData + "assets_service/" + name, content);
        const std::string hash = datapack::md5Hex(bytes(content));
        // With record false the file is written but the registry knows nothing of it, and the
        // asset must then count as not downloaded. The hash is returned in both cases.
        if (record) nbx::CloudRegistry::setString("assets#" + name, hash);
        return hash;
    }
    // Goes through a real download, because installing needs the file and its hash, then removes
    // the file and empties the registry entry. What stays is the segment alone, so a READY state
    // can come from nothing but the installed copy.
    std::string installed(const std::string& name, const std::string& content) {
        const std::string hash = download(name, content);
        EXPECT_TRUE(CloudAssets::SegmentedFileSystem::instance().installSegment(name, "assets_service/" + name, hash));
        std::filesystem::remove(appData + "assets_service/" + name);
        // An empty string stands for no recorded hash; a hash left here would describe a download
        // that is gone.
        nbx::CloudRegistry::setString("assets#" + name, "");
        return hash;
    }
    std::string root() const { return appData; }
    static void put(const std::string& path, const std::string& content) { writeFile(path, content); }
    Texts errors() {
        Texts lines;
        // Keeps warnings and the levels numbered below them. Comparing the whole list with an
        // expected one therefore also proves that no other warning was logged in the test.
        for (const auto& r : log.records())
            if (r.level <= lang::log::WARNING) lines.push_back(r.message);
        return lines;
    }
    nbx::test::LogRecorder log;
};

// Runs a table of situations and checks state, required operation and progress of the asset in
// each. The remote hash decides between rows that are alike on disk: content "v1" with its own
// hash as remote gives DOWNLOADED, while the same file with remote "other" gives NOT_DOWNLOADED
// and asks for a DOWNLOAD.
TEST_F(CloudAssetTest, TheStateFollowsTheThreeHashes) {
    struct Case {
        const char* what;
        // Called in the loop and not while the table is built. The rows share the name a.json, so
        // their files must not be written until the row before has been cleaned up.
        std::function<lang::Ptr<CloudAsset>(CloudAssetTest&)> make;
        int32_t state;
        CloudAssets::ECloudAssetOperation required;
    };
    const auto asset = [](const std::string& remote) {
        // The remote hash is captured by value, since the inner function is kept in the table
        // after the outer call has returned.
        return [remote](CloudAssetTest&) {
            lang::Ptr<CloudAsset> a = new CloudAsset("a.json", nullptr);
            a->setRemoteHash(remote);
            return a;
        };
    };
    const std::vector<Case> cases = {
        {"nothing anywhere", asset(""), CloudAsset::NOT_DOWNLOADED, CloudAssets::DOWNLOAD},
        {"downloading",
         [](CloudAssetTest&) {
             lang::Ptr<CloudAsset> a = new CloudAsset("a.json", nullptr);
             a->setOperation(CloudAssets::DOWNLOAD);
             return a;
         },
         CloudAsset::DOWNLOADING, CloudAssets::DOWNLOAD},
        {"a failed download",
         [](CloudAssetTest&) {
             lang::Ptr<CloudAsset> a = new CloudAsset("a.json", nullptr);
             // The code is set without a running operation. A non-zero code with nothing installed
             // is enough for NO_CONNECTION, and the asset still asks for a DOWNLOAD, so a retry
             // remains possible.
             a->setErrorCode(6);
             return a;
         },
         CloudAsset::NO_CONNECTION, CloudAssets::DOWNLOAD},
        {"downloaded, remote the same",
         [](CloudAssetTest& t) {
             const std::string h = t.download("a.json", "v1");
             lang::Ptr<CloudAsset> a = new CloudAsset("a.json", nullptr);
             a->setRemoteHash(h);
             return a;
         },
         CloudAsset::DOWNLOADED, CloudAssets::PROCESS},
        {"downloaded, remote newer",
         [](CloudAssetTest& t) {
             t.download("a.json", "v1");
             lang::Ptr<CloudAsset> a = new CloudAsset("a.json", nullptr);
             a->setRemoteHash("other");
             return a;
         },
         CloudAsset::NOT_DOWNLOADED, CloudAssets::DOWNLOAD},
        {"a download without its hash is deleted",
         [](CloudAssetTest& t) {
             t.download("a.json", "v1", false);
             return lang::Ptr<CloudAsset>(new CloudAsset("a.json", nullptr));
         },
         CloudAsset::NOT_DOWNLOADED, CloudAssets::DOWNLOAD},
        {"installed, remote the same",
         [](CloudAssetTest& t) {
             const std::string h = t.installed("a.json", "v1");
             lang::Ptr<CloudAsset> a = new CloudAsset("a.json", nullptr);
             a->setRemoteHash(h);
             return a;
         },
         CloudAsset::READY, CloudAssets::NONE},
        {"installed, remote changed",
         [](CloudAssetTest& t) {
             t.installed("a.json", "v1");
             lang::Ptr<CloudAsset> a = new CloudAsset("a.json", nullptr);
             a->setRemoteHash("other");
             return a;
         },
         CloudAsset::NOT_DOWNLOADED, CloudAssets::DOWNLOAD},
        {"installed, no remote hash", [](CloudAssetTest& t) {
             t.installed("a.json", "v1");
             return lang::Ptr<CloudAsset>(new CloudAsset("a.json", nullptr));
         },
         CloudAsset::READY, CloudAssets::NONE},
        {"installed, failed download", [](CloudAssetTest& t) {
             t.installed("a.json", "v1");
             lang::Ptr<CloudAsset> a = new CloudAsset("a.json", nullptr);
             // The same kind of error as in the failed download above, but an installed copy
             // outweighs it: the asset stays READY and asks for nothing.
             a->setErrorCode(4);
             return a;
         },
         CloudAsset::READY, CloudAssets::NONE},
        {"installed, its download gone unseen, remote changed",
         [](CloudAssetTest& t) {
             const std::string h = t.download("a.json", "v1");
             lang::Ptr<CloudAsset> a = new CloudAsset("a.json", nullptr);
             // Installs while the download is still there, so the asset now knows of both. The
             // file is then removed behind its back, and without a refresh it goes on reporting
             // the old local hash. That memory makes the difference between REQUIRES_UPDATE here
             // and NOT_DOWNLOADED in the row where just the segment is known.
             a->process();
             std::filesystem::remove(t.root() + "assets_service/a.json");
             a->setRemoteHash("other");
             EXPECT_EQ(a->getLocalHash(), h);
             return a;
         },
         CloudAsset::REQUIRES_UPDATE, CloudAssets::NONE},
        {"a pack of another version, no remote hash",
         [](CloudAssetTest& t) {
             // The segment installs because its hash matches, but its version is not the game's.
             // With no remote hash to compare, the asset can tell neither that it is current nor
             // that it is outdated, hence NEED_REMOTE_META.
             const auto pack = datapack::cloudPack({{"x.json", bytes("{}")}}, "p.7z", "1.0", true,
                                                   std::vector<uint8_t>(32, 0x42));
             t.put(t.root() + "assets_service/p.7z", std::string(pack.begin(), pack.end()));
             EXPECT_TRUE(CloudAssets::SegmentedFileSystem::instance().installSegment(
                 "p.7z", "assets_service/p.7z", datapack::md5Hex(pack)));
             std::filesystem::remove(t.root() + "assets_service/p.7z");
             return lang::Ptr<CloudAsset>(new CloudAsset("p.7z", nullptr));
         },
         CloudAsset::NEED_REMOTE_META, CloudAssets::NONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const lang::Ptr<CloudAsset> asset = c.make(*this);
        EXPECT_EQ(asset->getState(), c.state) << CloudAsset::stateText(asset->getState());
        EXPECT_EQ(asset->getRequiredOperation(), c.required);
        // Progress is all or nothing outside a running operation: 1 when the content is downloaded
        // or ready, 0 in the other rows, REQUIRES_UPDATE included.
        EXPECT_EQ(asset->getProgress(), c.state == CloudAsset::DOWNLOADED || c.state == CloudAsset::READY ? 1.0f : 0.0f);
        // Must take away the download, the segment and the recorded hash. The row with an
        // unrecorded download writes the same "v1" as the row before it, so a hash left in the
        // registry would make that file look valid.
        asset->cleanup();
        EXPECT_FALSE(exists(appData + "assets_service/" + asset->getName()));
        EXPECT_FALSE(exists(appData + "cloud_fs/" + asset->getName()));
    }
}

TEST(CloudAssetErrors, FailureMessagesAreClassifiedByTheFirstTextFound) {
    // The second message contains the texts for both 404 and SSL and must give 4, not 3. An empty
    // or unknown text falls back to 6. The last row passes its length, because a plain literal
    // would end at the zero byte and repeat the empty case.
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"Couldn't resolve host name", 2},
        {"x 404 Not Found and SSL connect error", 4},
        {"SSL connect error", 3},
        {"Request failed: The Internet connection appears to be offline.", 5},
        {"", 6},
        {std::string("\0\xff", 2), 6},
    };
    for (const auto& [message, code] : cases)
        EXPECT_EQ(CloudAsset::classifyError(message), code) << message;
    // The exact texts matter: the pack tests compare a status through stateText, and these two
    // have a space where the enum names have an underscore.
    EXPECT_STREQ(CloudAsset::stateText(101), "NO CONNECTION");
    EXPECT_STREQ(CloudAsset::stateText(9), "NOT DOWNLOADED");
}

// A name becomes part of a path below assets_service and cloud_fs, so the constructor throws for
// an empty name, a separator or a step to the parent directory.
TEST_F(CloudAssetTest, NamesThatAreNoFileNamesAreRefused) {
    for (const std::string name : {"", "a/b", "../x", ".."})
        EXPECT_THROW(CloudAsset(name, nullptr), lang::Exception) << name;
    // The explicit length keeps what follows the zero byte. Without it the string would be "a", a
    // valid name, and nothing would be thrown.
    EXPECT_THROW(CloudAsset(std::string("a\0b", 3), nullptr), lang::Exception);
}

TEST_F(CloudAssetTest, AProcessBatchStopsAtItsFirstFailure) {
    download("a.json", "a");
    download("b.json", "b");
    // Overwrites the recorded hash with that of other content. The file still counts as
    // downloaded, since a hash is recorded, but installing it fails when the content is compared.
    nbx::CloudRegistry::setString("assets#b.json", datapack::md5Hex(bytes("not b")));
    download("c.json", "c");
    lang::Ptr<CloudAssetBatch> batch = new CloudAssetBatch("abc", CloudAssets::PROCESS);
    for (const char* name : {"a.json", "b.json", "c.json", "d.json"})
        batch->addAsset(new CloudAsset(name, nullptr));
    // The first update starts the work and answers false; the end shows in a later one, so the
    // test polls.
    EXPECT_FALSE(batch->update());
    ASSERT_TRUE(nbx::test::eventually([&] { return batch->update(); }));
    const auto& assets = batch->getAssets();
    EXPECT_EQ(assets[0]->getState(), CloudAsset::READY);
    EXPECT_EQ(assets[1]->getState(), CloudAsset::DOWNLOADED);
    // c.json could be installed, but it stands behind the failed b.json in the order of adding and
    // is left as it was. a.json, ahead of it, stays installed: a failure undoes nothing.
    EXPECT_EQ(assets[2]->getState(), CloudAsset::DOWNLOADED);
    // d needs a download, which a PROCESS batch does not touch.
    EXPECT_EQ(assets[3]->getState(), CloudAsset::NOT_DOWNLOADED);
    // The batch must hand back its assets without an operation, also those it did not reach;
    // otherwise they would look busy to the next batch.
    for (const auto& asset : assets)
        EXPECT_EQ(asset->getOperation(), CloudAssets::NONE);
    Texts batchLines;
    for (const auto& r : log.records())
        if (r.tag == "CloudAssetBatch") batchLines.push_back(r.message);
    EXPECT_EQ(batchLines, (Texts{"Processing asset b.json failed!!", "Failed to process batch abc"}));
}

TEST_F(CloudAssetTest, BatchesWithoutWorkAreDoneAtTheirFirstUpdate) {
    download("a.json", "a");
    for (const auto operation : {CloudAssets::NONE, CloudAssets::ERASE}) {
        lang::Ptr<CloudAssetBatch> batch = new CloudAssetBatch("x", operation);
        batch->addAsset(new CloudAsset("a.json", nullptr));
        // Even with nothing to do, the end is not reported by the call that starts the batch but
        // by the one after it. Callers have to update at least twice.
        EXPECT_FALSE(batch->update());
        EXPECT_TRUE(batch->update());
    }
    // The ERASE batch has ended too, and it has not removed the download.
    EXPECT_TRUE(exists(appData + "assets_service/a.json"));
    // A synchronous install reports its failure and leaves the operation as it was.
    lang::Ptr<CloudAsset> missing = new CloudAsset("m.json", nullptr);
    // There is no file m.json, so the install fails inside this call. The list checked below holds
    // that one message, which also shows that the two batches logged no warning.
    missing->process();
    EXPECT_EQ(missing->getOperation(), CloudAssets::NONE);
    EXPECT_EQ(errors(), Texts{"Failed to process m.json"});
}

} // namespace

#include "CloudClientSupport.h"
#include "orbisk/veltra/fakebackend/AssetService.h"
#include "veltra/assets/Assets.h"

namespace {

// DOWNLOAD batches through the asset service against the backend's apdrive service and file server.
class DownloadBatchTest : public CloudAssetTest {
public:
    void SetUp() override {
        CloudAssetTest::SetUp();
        identity = std::make_shared<nbx::test::FakeIdentity>(backend.base(), backend.issueToken("access", "device"));
        // The service is built here but not given to the batches. Each test does that itself, so
        // one of them can first check how a batch behaves without it.
        service = std::make_shared<nbx::Assets>(identity, nbx::Assets::SEGMENT_BACKEND_NONE);
    }
    void TearDown() override {
        // The batch keeps the service in static state that would outlive the test, so it is
        // cleared before the fixture's own reference and before the servers stop. The frame
        // afterwards lets remaining work run while the base fixture is still up.
        CloudAssetBatch::setAssetService(nullptr);
        service.reset();
        files.release();
        backend.release();
        backend.stop();
        nbx::test::frame(0);
        CloudAssetTest::TearDown();
    }
    // Runs a frame before each update, because the answers to a download are delivered in frames;
    // updating alone would wait until the time is over.
    bool run(CloudAssetBatch& batch) {
        return nbx::test::eventually([&] {
            nbx::test::frame(0);
            return batch.update();
        });
    }

    nbx::test::FakeBackend backend;
    nbx::test::FileServer files;
    // Built from backend and files, which therefore have to be declared above it: members are
    // initialized in the order of their declaration.
    nbx::test::AssetService assets{backend, files, "APP"};
    std::shared_ptr<nbx::test::FakeIdentity> identity;
    std::shared_ptr<nbx::Assets> service;
};

TEST_F(DownloadBatchTest, OnlyTheAssetsThatNeedADownloadAreFetched) {
    assets.add("a.json", "{\"a\":1}");
    const std::string kept = download("c.json", "c");
    lang::Ptr<CloudAssetBatch> batch = new CloudAssetBatch("ac", CloudAssets::DOWNLOAD);
    lang::Ptr<CloudAsset> a = new CloudAsset("a.json", nullptr);
    lang::Ptr<CloudAsset> c = new CloudAsset("c.json", nullptr);
    // Remote and local hash are equal, so c.json asks for PROCESS. A DOWNLOAD batch must pass over
    // it and still count it as complete, which the progress of 1 below confirms.
    c->setRemoteHash(kept);
    batch->addAsset(a);
    batch->addAsset(c);
    // Without the asset service the batch waits.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(batch->update());
    CloudAssetBatch::setAssetService(service);
    EXPECT_FALSE(batch->update());
    EXPECT_EQ(a->getState(), CloudAsset::DOWNLOADING);
    ASSERT_TRUE(run(*batch));
    EXPECT_EQ(a->getState(), CloudAsset::DOWNLOADED);
    EXPECT_EQ(a->getLocalHash(), nbx::test::md5Hex("{\"a\":1}"));
    EXPECT_EQ(c->getState(), CloudAsset::DOWNLOADED);
    EXPECT_FLOAT_EQ(batch->getProgress(), 1.0f);
    // Ending the download is no new operation over a running one.
    EXPECT_EQ(errors(), Texts{});
    // One request alone would not prove the point, as c.json could have been asked for in the same
    // request; so the query is searched for its name as well.
    const auto requests = backend.seen("GET", assets.listPath(1));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query.find("c.json"), std::string::npos) << requests[0].query;
}

TEST_F(DownloadBatchTest, AFailedDownloadLeavesItsAssetsWithoutConnection) {
    CloudAssetBatch::setAssetService(service);
    lang::Ptr<CloudAssetBatch> batch = new CloudAssetBatch("m", CloudAssets::DOWNLOAD);
    lang::Ptr<CloudAsset> missing = new CloudAsset("missing.json", nullptr);
    batch->addAsset(missing);
    ASSERT_TRUE(run(*batch));
    // The service does not know missing.json. The failure ends the batch like a success does, and
    // shows in the asset's error code, not in what update returns.
    EXPECT_NE(missing->getErrorCode(), 0);
    EXPECT_EQ(missing->getState(), CloudAsset::NO_CONNECTION);
    EXPECT_EQ(missing->getOperation(), CloudAssets::NONE);

    // A batch whose assets need nothing is done at its first update without a request.
    download("d.json", "d");
    lang::Ptr<CloudAssetBatch> idle = new CloudAssetBatch("d", CloudAssets::DOWNLOAD);
    idle->addAsset(new CloudAsset("d.json", nullptr));
    // Counted after the failed download has ended, so a difference could come from the idle batch
    // alone.
    const size_t before = backend.seen().size();
    EXPECT_FALSE(idle->update());
    EXPECT_TRUE(idle->update());
    EXPECT_EQ(backend.seen().size(), before);
}

TEST_F(DownloadBatchTest, ABatchGoneBeforeItsAnswerIsNeverCalledBack) {
    assets.add("a.json", "{}");
    CloudAssetBatch::setAssetService(service);
    lang::Ptr<CloudAsset> a = new CloudAsset("a.json", nullptr);
    {
        // The batch's one reference ends with this block, while its download is under way. The
        // asset is held outside and must survive.
        lang::Ptr<CloudAssetBatch> batch = new CloudAssetBatch("a", CloudAssets::DOWNLOAD);
        batch->addAsset(a);
        EXPECT_FALSE(batch->update());
    }
    // There is no batch left to ask, so the registry tells when the download is complete.
    ASSERT_TRUE(nbx::test::eventually([&] {
        nbx::test::frame(0);
        // The hash is recorded once the file is whole.
        return !nbx::CloudRegistry::getString("assets#a.json").empty();
    }));
    // Gives a late callback several frames in which it would show itself before the asset is
    // checked.
    for (int i = 0; i < 5; ++i)
        nbx::test::frame(0);
    // The batch's answer went nowhere; the asset learns of its download at its next refresh.
    EXPECT_EQ(a->getOperation(), CloudAssets::NONE);
    // File and hash are in place by now, but the asset answers from what it last read, until
    // refreshLocalState looks again.
    EXPECT_EQ(a->getState(), CloudAsset::NOT_DOWNLOADED);
    a->refreshLocalState();
    EXPECT_EQ(a->getState(), CloudAsset::DOWNLOADED);
}

} // namespace
