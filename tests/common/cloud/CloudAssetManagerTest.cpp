/*
 * Steps a CloudAssetManager by hand to check its batch queue, its asset bookkeeping and the timers
 * behind its requests. Time enters through update(dt), while allow, identity and clock are read
 * through callbacks, so a test can change them between two updates. A batch waits in the queue,
 * becomes current in one update and, if it has nothing to do, is gone after the next. The first
 * tests need no backend; the later fixture adds one and waits with update(0), so that slow answers
 * do not move the timers.
 */
#include "cloud/Assets/CloudAssetManager.h"

#include "AssetRoots.h"
#include "lang/Exception.h"
#include "veltra/core/CloudRegistry.h"
#include "veltra/core/IdentitySessionBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>

namespace {

using CloudAssets::CloudAssetBatch;
using CloudAssets::CloudAssetManager;
using Names = std::vector<std::string>;

// The manager's callbacks capture this fixture, so the manager must not outlive the members they
// read.
class CloudAssetManagerTest : public nbx::test::AssetRoots {
public:
    void TearDown() override {
        // Destroyed first, while the segmented file system still has its backing and the data key
        // is still set.
        manager.reset();
        AssetRoots::TearDown();
    }
    // Not part of SetUp, so that a test can first put a registry, files or an identity in place
    // for the manager to find.
    void make() {
        CloudAssets::AssetScriptCalls scripts;
        scripts.allowNewBackgroundThread = [this] { return allow; };
        CloudAssets::AssetManagerSetup setup;
        setup.identity = [this] { return identity; };
        setup.now = [this] { return clock; };
        manager = std::make_unique<CloudAssetManager>(scripts, setup);
    }
    // The batch has a name but no assets, so with NONE there is no work and it ends in the update
    // after the one that started it.
    static lang::Ptr<CloudAssetBatch> batch(const std::string& name, CloudAssets::ECloudAssetOperation operation) {
        return new CloudAssetBatch(name, operation);
    }
    Names queued() const {
        Names names;
        for (const auto& b : manager->getQueue()) names.push_back(b->getName());
        return names;
    }
    std::string current() const { return manager->getCurrentBatch() ? manager->getCurrentBatch()->getName() : ""; }

    bool allow = true;
    std::shared_ptr<nbx::IdentitySessionBase> identity;
    // Serves the rule about recent successes when the app is activated. It is independent of the
    // dt given to update and moves only when a test moves it.
    time_t clock = 1000;
    std::unique_ptr<CloudAssetManager> manager;
};

TEST_F(CloudAssetManagerTest, NothingRunsBeforeTheScriptsAreReady) {
    make();
    // A batch is accepted this early but stays queued; neither updates nor initialize() start it,
    // only onInitDone() opens the way.
    ASSERT_TRUE(manager->enqueueBatch(batch("a", CloudAssets::NONE), false));
    for (int i = 0; i < 3; ++i) manager->update(1.0f);
    manager->initialize();
    EXPECT_EQ(current(), "");
    EXPECT_EQ(queued(), Names{"a"});
    EXPECT_EQ(manager->getState(), CloudAssetManager::NOT_INITIALISED);
    EXPECT_FALSE(manager->hasAsset("cloudManifest.json"));

    manager->onInitDone();
    EXPECT_EQ(manager->getState(), CloudAssetManager::INITIALISED);
    // The manifest is one of the manager's own assets, registered by onInitDone() without anyone
    // asking for it.
    EXPECT_TRUE(manager->hasAsset("cloudManifest.json"));
    manager->update(1.0f);
    EXPECT_EQ(current(), "a");
}

TEST_F(CloudAssetManagerTest, QueueOrderAndOneBatchPerName) {
    make();
    manager->onInitDone();
    // The last argument chooses the front of the queue. late.json goes in first, first.json is put
    // ahead of it and pack goes to the back.
    ASSERT_TRUE(manager->queueAssetBatch("late.json", CloudAssets::DOWNLOAD, false));
    ASSERT_TRUE(manager->queueAssetBatch("first.json", CloudAssets::PROCESS, true));
    ASSERT_TRUE(manager->enqueueBatch(batch("pack", CloudAssets::ERASE), false));
    EXPECT_EQ(queued(), (Names{"first.json", "late.json", "pack"}));
    // A second batch of an active name is ignored, whichever way it comes.
    EXPECT_FALSE(manager->queueAssetBatch("late.json", CloudAssets::PROCESS, true));
    EXPECT_FALSE(manager->enqueueBatch(batch("pack", CloudAssets::DOWNLOAD), true));
    EXPECT_EQ(queued().size(), 3u);
    EXPECT_TRUE(manager->isProcessing());
    // A DOWNLOAD batch is waiting, but no update has run yet, and waiting alone does not count as
    // downloading.
    EXPECT_FALSE(manager->isDownloading());
    // The refused PROCESS request must not have changed the operation of the batch already there.
    EXPECT_EQ(manager->findBatch("late.json")->getOperation(), CloudAssets::DOWNLOAD);
    EXPECT_FALSE(manager->findBatch("other"));
    // The queued batch holds the manager's own asset.
    EXPECT_EQ(manager->findBatch("late.json")->getAssets().at(0).get(), manager->getAsset("late.json").get());

    // Only queued batches go; an ERASE batch of that name stays.
    ASSERT_TRUE(manager->enqueueBatch(batch("other", CloudAssets::NONE), false));
    manager->cancelPackOperation("pack");
    manager->cancelPackOperation("late.json");
    EXPECT_EQ(queued(), (Names{"first.json", "pack", "other"}));
    // Unlike cancelPackOperation, this clears the whole queue, including the ERASE batch that was
    // spared above.
    manager->cancelOperations();
    EXPECT_TRUE(queued().empty());
    EXPECT_FALSE(manager->isProcessing());
}

TEST_F(CloudAssetManagerTest, ScriptsHoldQueuedBatchesButNotTheRunningOne) {
    make();
    manager->onInitDone();
    manager->enqueueBatch(batch("a", CloudAssets::NONE), false);
    manager->enqueueBatch(batch("b", CloudAssets::NONE), false);
    manager->update(0.1f);
    EXPECT_EQ(current(), "a");
    // Running: its name stays taken and its asset is kept.
    EXPECT_TRUE(manager->isBatchActive("a"));
    EXPECT_FALSE(manager->enqueueBatch(batch("a", CloudAssets::NONE), false));

    allow = false;
    // This update finishes a but may not start b, because the scripts are asked before a batch
    // starts and not while it runs.
    manager->update(0.1f);
    EXPECT_EQ(current(), "");
    EXPECT_FALSE(manager->isBatchActive("a"));
    for (int i = 0; i < 3; ++i) manager->update(0.1f);
    EXPECT_EQ(current(), "");
    EXPECT_EQ(queued(), Names{"b"});

    allow = true;
    manager->update(0.1f);
    EXPECT_EQ(current(), "b");
    manager->update(0.1f);
    EXPECT_EQ(current(), "");
    EXPECT_TRUE(queued().empty());
}

TEST_F(CloudAssetManagerTest, DeleteAllWaitsForTheRunningBatchThenRemovesEveryAsset) {
    // An asset's traces lie in three places: its announced hash in the stored registry, its file
    // under assets_service and its local hash in CloudRegistry. All are written before the manager
    // is made so that it picks them up.
    CloudAssets::AssetRegistry stored;
    stored.requirePackUpdates = true;
    stored.meta["a.json"] = {"a.json", "remote-a", "6.6.0"};
    stored.save();
    writeFile(std::string(appData).append("assets_service/a.json"), "a");
    nbx::CloudRegistry::setString("assets#a.json", "local-a");

    make();
    manager->onInitDone();
    // The announced hash reaches the asset.
    const auto a = manager->getAsset("a.json");
    EXPECT_TRUE(a->isRemoteHashKnown());
    EXPECT_EQ(a->getLocalHash(), "local-a");
    manager->enqueueBatch(batch("running", CloudAssets::NONE), false);
    manager->enqueueBatch(batch("waiting", CloudAssets::NONE), false);
    manager->update(0.1f);
    ASSERT_EQ(current(), "running");

    manager->deleteAllCloudData();
    // The waiting batch is dropped at once, but the assets stay until the running batch, which may
    // be using them, has ended. Until then new batches are refused, so that nothing can start on
    // assets about to go.
    EXPECT_EQ(manager->getState(), CloudAssetManager::CLEANING);
    EXPECT_TRUE(queued().empty());
    EXPECT_FALSE(manager->enqueueBatch(batch("new", CloudAssets::NONE), false));
    EXPECT_FALSE(manager->queueAssetBatch("a.json", CloudAssets::DOWNLOAD, false));
    EXPECT_TRUE(manager->hasAsset("a.json"));

    // One update both ends the running batch and does the cleaning, after which the manager is
    // back in its normal state.
    manager->update(0.1f);
    EXPECT_EQ(current(), "");
    EXPECT_EQ(manager->getState(), CloudAssetManager::INITIALISED);
    EXPECT_FALSE(manager->hasAsset("a.json"));
    EXPECT_FALSE(manager->hasAsset("cloudManifest.json"));
    EXPECT_FALSE(std::filesystem::exists(std::string(appData).append("assets_service/a.json")));
    EXPECT_EQ(nbx::CloudRegistry::getString("assets#a.json"), "");

    // The remote hashes and the flag stay, in memory and on disk.
    CloudAssets::AssetRegistry reread;
    // Read from disk by a fresh object, so this shows what was saved and not what the manager
    // remembers.
    reread.load();
    EXPECT_TRUE(reread.requirePackUpdates);
    ASSERT_EQ(reread.meta.count("a.json"), 1u);
    EXPECT_EQ(reread.meta.at("a.json").remoteHash, "remote-a");
    EXPECT_TRUE(manager->getRegistry().requirePackUpdates);
    EXPECT_TRUE(manager->enqueueBatch(batch("new", CloudAssets::NONE), false));
}

TEST_F(CloudAssetManagerTest, AssetsUnderARunningBatchAreNotRemoved) {
    make();
    manager->onInitDone();
    manager->queueAssetBatch("a.json", CloudAssets::NONE, false);
    // No update has run, so the batch is merely queued; that is already enough to protect its
    // asset. The call is ignored without an error.
    manager->removeAsset("a.json");
    EXPECT_TRUE(manager->hasAsset("a.json"));
    // Two updates, one to start the batch and one to finish it, release the asset.
    manager->update(0.1f);
    manager->update(0.1f);
    manager->removeAsset("a.json");
    EXPECT_FALSE(manager->hasAsset("a.json"));
    // An asset's name becomes a file name under assets_service, so empty names, separators and dot
    // paths are refused with an exception.
    for (const char* name : {"", "a/b", "../x", "."})
        EXPECT_THROW(manager->getAsset(name), lang::Exception) << name;
    EXPECT_THROW(manager->queueAssetBatch("../x", CloudAssets::DOWNLOAD, false), lang::Exception);
    // The name is checked before anything is queued, so the exception leaves no batch behind.
    EXPECT_TRUE(queued().empty());
}

} // namespace

#include "CloudClientSupport.h"
#include "CoreTestSupport.h"
#include "orbisk/veltra/fakebackend/AssetService.h"

namespace {

// The metadata of every asset from the backend's apdrive service, on the manager's timers.
class AssetMetaTest : public CloudAssetManagerTest {
public:
    void SetUp() override {
        CloudAssetManagerTest::SetUp();
        assets.add("a.json", "{\"a\":1}");
        assets.add("b.json", "b");
    }
    void TearDown() override {
        // The manager goes before the servers so that it sends nothing more; the last frame then
        // runs what is still queued while the test's folders exist.
        manager.reset();
        files.release();
        backend.release();
        backend.stop();
        nbx::test::frame(0);
        CloudAssetManagerTest::TearDown();
    }
    // Metadata requests: those that name no asset.
    size_t requests() { return listings(false); }
    // Both kinds of request use the same path and differ in the query: lookups of a single asset
    // carry name=, metadata requests do not.
    size_t listings(bool named) {
        size_t count = 0;
        for (const auto& seen : backend.seen("GET", assets.listPath(1)))
            count += (seen.query.find("name=") != std::string::npos) == named;
        return count;
    }
    // One step of dt, then frames that move no time until the metadata requests reach count, so a timer the
    // answer sets is not stepped on however long the answer takes.
    bool requestsReach(size_t count, float dt) {
        manager->update(dt);
        return nbx::test::eventually([&] {
            manager->update(0);
            nbx::test::frame(0);
            return requests() >= count;
        });
    }
    // Until the answer in flight has arrived.
    void settle() {
        // A failed ASSERT here leaves settle() alone; the calling test carries on.
        ASSERT_TRUE(nbx::test::eventually([&] {
            nbx::test::frame(0);
            manager->update(0);
            // The timer stands at -1000 while a metadata request is under way. The answer replaces
            // that with the next wait, 300 s after a success or 10 s after a failure.
            return manager->getMetaTimer() != -1000.0f;
        }));
    }
    void ready() { identity = std::make_shared<nbx::test::FakeIdentity>(backend.base(), backend.issueToken("access", "device")); }

    nbx::test::FakeBackend backend;
    nbx::test::FileServer files;
    // Declared last because it refers to the two servers above: members are constructed in order
    // and destroyed in reverse.
    nbx::test::AssetService assets{backend, files, "APP"};
};

TEST_F(AssetMetaTest, MetadataOneSecondAfterTheServiceThenEveryFiveMinutes) {
    make();
    manager->onInitDone();
    // No identity yet: no service, the timer does not run.
    manager->update(5.0f);
    EXPECT_FALSE(CloudAssetBatch::getAssetService());
    ready();
    allow = false;
    // An identity alone is not enough: the service is made only once the scripts allow it as well.
    manager->update(0.0f);
    EXPECT_FALSE(CloudAssetBatch::getAssetService());
    allow = true;
    manager->update(0.0f);
    ASSERT_TRUE(CloudAssetBatch::getAssetService());
    // The service was made in a step of 0 s, so the full second is still left.
    EXPECT_FLOAT_EQ(manager->getMetaTimer(), 1.0f);
    manager->update(0.5f);
    nbx::test::frame(0);
    EXPECT_EQ(requests(), 0u);
    // Reached 0 while the scripts refuse: it waits there.
    allow = false;
    manager->update(0.6f);
    // 1.0 - 0.5 - 0.6 would be -0.1, but the timer stops at 0 and the request goes out as soon as
    // the scripts agree.
    EXPECT_EQ(manager->getMetaTimer(), 0.0f);
    allow = true;
    ASSERT_TRUE(requestsReach(1, 0.0f));
    settle();
    EXPECT_FLOAT_EQ(manager->getMetaTimer(), 300.0f);
    CloudAssets::AssetRegistry stored;
    // Loading a separate registry proves that the answer was saved to disk, not merely kept in the
    // manager.
    stored.load();
    ASSERT_EQ(stored.meta.count("a.json"), 1u);
    EXPECT_EQ(stored.meta.at("a.json").remoteHash, nbx::test::md5Hex("{\"a\":1}"));
    EXPECT_EQ(stored.meta.at("b.json").receivedGameVersion, "6.6.0");
    EXPECT_FALSE(stored.requirePackUpdates);
    EXPECT_EQ(stored.meta.size(), 2u);
    // The asset the manager knows has its hash.
    EXPECT_TRUE(manager->getAsset("cloudManifest.json"));
    EXPECT_TRUE(manager->getAsset("a.json")->isRemoteHashKnown());

    // 299 of the 300 seconds pass without a request; the one second in the next step brings the
    // second.
    manager->update(299.0f);
    nbx::test::frame(0);
    EXPECT_EQ(requests(), 1u);
    ASSERT_TRUE(requestsReach(2, 1.0f));
}

TEST_F(AssetMetaTest, FailuresRetryAndActivationsAskAgain) {
    ready();
    // The first metadata request is refused; the core assets' own listings may come before it.
    const auto refused = std::make_shared<std::atomic<bool>>(false);
    backend.setHooks(
        [refused, path = assets.listPath(1)](const nbx::test::Seen& seen) {
            // exchange returns the old value: false for the first metadata request, which is
            // refused, and true from then on. Other paths and lookups by name are let through
            // without using up the refusal.
            return seen.path != path || seen.query.find("name=") != std::string::npos || refused->exchange(true);
        },
        {});
    make();
    manager->onInitDone();
    ASSERT_TRUE(CloudAssetBatch::getAssetService());
    ASSERT_TRUE(requestsReach(1, 1.0f));
    settle();
    EXPECT_FLOAT_EQ(manager->getMetaTimer(), 10.0f);
    // 9.5 of the 10 seconds leave the count at 1; the half second after that triggers the retry.
    manager->update(9.5f);
    nbx::test::frame(0);
    EXPECT_EQ(requests(), 1u);
    ASSERT_TRUE(requestsReach(2, 0.5f));
    settle();
    EXPECT_FLOAT_EQ(manager->getMetaTimer(), 300.0f);

    // Less than 120 s after the last success nothing changes; from 120 s on, a request 1 s later.
    clock += 119;
    manager->activate(true);
    EXPECT_FLOAT_EQ(manager->getMetaTimer(), 300.0f);
    // The clock now reads 1120, exactly 120 after the success at 1000, so the limit itself counts
    // as long enough. Going to the background still changes nothing; only activate(true) shortens
    // the wait.
    clock += 1;
    manager->activate(false);
    EXPECT_FLOAT_EQ(manager->getMetaTimer(), 300.0f);
    manager->activate(true);
    EXPECT_FLOAT_EQ(manager->getMetaTimer(), 1.0f);
    ASSERT_TRUE(requestsReach(3, 1.0f));
}

TEST_F(AssetMetaTest, AFailingCoreDownloadIsTriedAgainLaterEachTime) {
    nbx::test::ServedFile wrong;
    wrong.body = "not the manifest";
    // The listing announces the manifest's real content while the file server delivers other
    // bytes, so the download fails its check each time.
    assets.add("cloudManifest.json", "{\"m\":1}", wrong);
    ready();
    make();
    manager->onInitDone();
    std::vector<float> tries;
    float time = 0;
    // Steps time on; true when a download batch of the manifest ran in the step.
    auto step = [&](float dt) {
        bool tried = false;
        manager->update(dt);
        EXPECT_TRUE(nbx::test::eventually([&] {
            tried = tried || manager->isBatchActive("cloudManifest.json");
            nbx::test::frame(0);
            manager->update(0);
            // Waits for both the batch and any metadata request, so the next step of time starts
            // with nothing in flight.
            return !manager->isBatchActive("cloudManifest.json") && manager->getMetaTimer() != -1000.0f;
        }));
        return tried;
    };
    for (; time < 40; time += 0.25f)
        if (step(0.25f)) tries.push_back(time);
    EXPECT_EQ(manager->getAsset("cloudManifest.json")->getState(), CloudAssets::CloudAsset::NO_CONNECTION);
    // 1 s, 2 s, 4 s, 8 s, 16 s apart.
    std::string at;
    for (float t : tries) at.append(std::to_string(t)).append(" ");
    // Gaps of 1, 2, 4, 8 and 16 s add up to 31, so six tries fit into the 40 s. A seventh would
    // need a further 32 s.
    ASSERT_EQ(tries.size(), 6u) << at;
    for (size_t i = 1; i < tries.size(); ++i)
        EXPECT_NEAR(tries[i] - tries[i - 1], static_cast<float>(1 << (i - 1)), 0.3f) << i;

    // Back in the foreground, the next try comes within a second.
    manager->activate(true);
    int steps = 1;
    while (!step(0.25f) && steps < 8) ++steps;
    // The loop counts the successful step too: 4 steps of 0.25 s make the one second. It gives up
    // at 8, so a missing try fails here instead of looping forever.
    EXPECT_EQ(steps, 4);
    EXPECT_GT(listings(true), 0u);
}

} // namespace
