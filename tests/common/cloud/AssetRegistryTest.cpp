/*
 * Checks the record of downloaded assets that AssetRegistry keeps under "tides" and "assets" in
 * the registry. save() and load() move the flag and the meta map to and from that node, read()
 * takes them from any JSON root and drops bad records, and migrate() compares two game versions,
 * removes old folders and stores the flag. The tests use separate AssetRegistry objects for
 * writing and reading, so that values must pass through the registry itself.
 */
#include "cloud/Assets/AssetRegistry.h"

#include "CoreTestSupport.h"
#include "RegistryRoots.h"
#include "native/GameVersion.h"
#include "util/JSON.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using CloudAssets::AssetRegistry;
using util::JSON;

class AssetRegistryTest : public nbx::test::RegistryRoots {};

TEST_F(AssetRegistryTest, TheNodeRoundTripsThroughTheRegistry) {
    AssetRegistry saved;
    saved.requirePackUpdates = true;
    saved.meta["a.7z"] = {"a.7z", "h1", "6.6.0"};
    saved.meta["cloudManifest.json"] = {"cloudManifest.json", "h2", "6.5.0"};
    saved.save();
    AssetRegistry loaded;
    loaded.load();
    EXPECT_TRUE(loaded.requirePackUpdates);
    // Stops on a wrong count, as at() below would throw for a missing name.
    ASSERT_EQ(loaded.meta.size(), 2u);
    EXPECT_EQ(loaded.meta.at("a.7z").remoteHash, "h1");
    EXPECT_EQ(loaded.meta.at("cloudManifest.json").receivedGameVersion, "6.5.0");

    // A record whose asset is gone leaves the node with it; other members of "tides" stay.
    {
        // The accessor lives only in this block, so the edit is finished before save() works on
        // the same registry.
        util::RegistryAccessor accessor;
        accessor.getRegistry()["tides"]["payment"] = JSON("kept");
    }
    loaded.meta.erase("a.7z");
    loaded.requirePackUpdates = false;
    loaded.save();
    const JSON node = registry().at("tides");
    EXPECT_EQ(node.at("payment").getString(), "kept");
    EXPECT_FALSE(node.at("assets").at("requirePackUpdates").getBool());
    EXPECT_FALSE(node.at("assets").at("assetsMap").find("a.7z"));
}

TEST_F(AssetRegistryTest, RecordsOfOtherFormsAreDroppedAndTheRestLoads) {
    JSON root = JSON::parse(R"({"tides": {"assets": {"requirePackUpdates": "yes", "assetsMap": {
        "ok.7z": {"remoteHash": "h", "receivedGameVersion": "6.6.0"},
        "number": 5,
        "typed": {"remoteHash": 1, "receivedGameVersion": "6.6.0"},
        "half": {"remoteHash": "h"},
        "": {"remoteHash": "h", "receivedGameVersion": "v"},
        "../x": {"remoteHash": "h", "receivedGameVersion": "v"},
        "a/b": {"remoteHash": "h", "receivedGameVersion": "v"}}}}})");
    nbx::test::LogRecorder log;
    AssetRegistry registry;
    // The flag is "yes" and not a boolean, so it stays false. Three records have a wrong or
    // incomplete value, and three have a name that is empty or contains a slash; only ok.7z is
    // left.
    registry.read(root);
    EXPECT_FALSE(registry.requirePackUpdates);
    ASSERT_EQ(registry.meta.size(), 1u);
    EXPECT_EQ(registry.meta.at("ok.7z").remoteHash, "h");
    size_t errors = 0, warnings = 0;
    for (const auto& r : log.records()) {
        errors += r.level == lang::log::ERROR;
        warnings += r.level == lang::log::WARNING;
    }
    EXPECT_EQ(errors, 3u);
    EXPECT_EQ(warnings, 3u);

    for (const char* text : {R"({"tides": 5})", R"({"tides": {"assets": []}})", "[]", R"({"tides": {"assets": {"assetsMap": 1}}})"}) {
        JSON other = JSON::parse(text);
        AssetRegistry fresh;
        // read() changes the root it is given: whatever stands in place of "tides" or "assets", or
        // of the root itself, becomes an object.
        fresh.read(other);
        EXPECT_TRUE(fresh.meta.empty()) << text;
        EXPECT_EQ(other.at("tides").at("assets").getType(), JSON::Object) << text;
    }
}

TEST_F(AssetRegistryTest, AVersionChangeRetiresOldFoldersAndAsksForPackUpdates) {
    struct Case {
        const char* from;
        const char* to;
        bool cloudAssets, cloudData, assetsService, requirePackUpdates;
    };
    for (const Case& c : {Case{"5.0.3", "6.6.0", true, false, false, true}, Case{"4.2.0", "6.6.0", false, false, false, true},
                          Case{"6.5.0", "6.6.0", true, true, true, true}, Case{"6.6.0", "6.6.0", true, true, true, false},
                          Case{"6.6", "6.6.0.1", true, true, true, false}}) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        // Made again for each case, and with a folder inside, so that removal has to work on
        // folders that are not empty.
        for (const char* folder : {"cloud_assets", "cloud_data", "assets_service"})
            std::filesystem::create_directories(appData + folder + "/x");
        AssetRegistry registry;
        registry.migrate(GameVersion(c.from), GameVersion(c.to));
        EXPECT_EQ(exists(appData + "cloud_assets"), c.cloudAssets);
        EXPECT_EQ(exists(appData + "cloud_data"), c.cloudData);
        EXPECT_EQ(exists(appData + "assets_service"), c.assetsService);
        EXPECT_EQ(registry.requirePackUpdates, c.requirePackUpdates);
        // No save() is called here, so the flag can only be right if migrate() stored it.
        AssetRegistry stored;
        stored.load();
        EXPECT_EQ(stored.requirePackUpdates, c.requirePackUpdates);
        // Each case from a fresh node.
        AssetRegistry().save();
    }
}

} // namespace
