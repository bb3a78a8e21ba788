/*
 * Checks the MD5 sums of asset files against a reference, the comparison of hashes without regard
 * to case, and the registry that remembers a hash per file name.
 */
#include "AssetTestSupport.h"
#include "veltra/assets/AssetFiles.h"
#include "veltra/assets/AssetRegistry.h"

namespace nbx::test {
namespace {

using AssetChecksumTest = AssetFilesTest;

// 64 MiB and an empty file are the two ends; only the name in the record is filled in, as the sum
// comes from the file's bytes.
TEST_F(AssetChecksumTest, EqualsOpenSslOverALargeFile) {
    const std::string content = assetBytes(64 << 20);
    writeFile(local("big"), content);
    EXPECT_EQ(assets::calculateChecksum({"big", "", "", 0}), md5Of(content));
    writeFile(local("empty"), "");
    EXPECT_EQ(assets::calculateChecksum({"empty", "", "", 0}), md5Of(""));
}

TEST_F(AssetChecksumTest, AMissingFileIsNamed) {
    EXPECT_STREQ(cloudErrorOf([] { assets::calculateChecksum({"nothing", "", "", 0}); }).what(),
                 "File assets_service/nothing does not exist.");
}

TEST_F(AssetChecksumTest, HashesMatchInEitherCase) {
    EXPECT_TRUE(assets::sameHash("0a1B", "0A1b"));
    // A hash that is merely a prefix of the other does not match.
    EXPECT_FALSE(assets::sameHash("0a1b", "0a1"));
    EXPECT_FALSE(assets::sameHash("0a1b", "0a1c"));
}

// A key is read only while its file is there.
TEST_F(AssetChecksumTest, TheRegistryAnswersForFilesPresent) {
    assets::AssetRegistry registry;
    registry.set("a", "digest");
    registry.set("a.part", "server hash");
    EXPECT_EQ(registry.get("a"), "");
    writeFile(local("a"), "x");
    EXPECT_EQ(registry.get("a"), "digest");
    EXPECT_EQ(registry.get("a.part"), "");
    writeFile(local("a.part"), "x");
    EXPECT_EQ(registry.get("a.part"), "server hash");
    // Removing "a" leaves the entry of "a.part" alone: the two names are separate keys.
    registry.remove("a");
    EXPECT_EQ(registry.get("a"), "");
    EXPECT_EQ(key("a.part"), "server hash");
}

} // namespace
} // namespace nbx::test
