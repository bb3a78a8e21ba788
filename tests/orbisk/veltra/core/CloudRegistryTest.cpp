/*
 * Checks that CloudRegistry keeps string values under the registry's cloud node, and that
 * getFileExtension picks a short suffix from a name or URL. The registry tests write through
 * CloudRegistry or plant foreign values through RegistryAccessor, then read the tree back to see
 * what was changed.
 */
#include "veltra/core/CloudRegistry.h"
#include "RegistryRoots.h"
#include "util/RegistryAccessor.h"
#include "veltra/core/FileExtension.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace nbx::test {
namespace {

using CloudRegistryTest = RegistryRoots;

TEST_F(CloudRegistryTest, StringsLiveInTheCloudNodeAndAreSaved) {
    EXPECT_EQ(CloudRegistry::getString("session_configuration"), "");
    CloudRegistry::remove("session_configuration"); // no node yet
    CloudRegistry::setString("session_configuration", "{\"a\":1}");
    CloudRegistry::setString("other", "");
    EXPECT_EQ(CloudRegistry::getString("session_configuration"), "{\"a\":1}");
    EXPECT_EQ(CloudRegistry::getString("missing"), "");
    EXPECT_EQ(registry().at("cloud").at("session_configuration").getString(), "{\"a\":1}");
    EXPECT_TRUE(exists(appData + "kestra.registry"));

    CloudRegistry::remove("session_configuration");
    EXPECT_EQ(CloudRegistry::getString("session_configuration"), "");
    EXPECT_FALSE(registry().at("cloud").hasKey("session_configuration"));
    EXPECT_TRUE(registry().at("cloud").hasKey("other"));
}

TEST_F(CloudRegistryTest, ValuesOfOtherTypesAreLeftAlone) {
    {
        // The inner block ends the accessor's life before CloudRegistry goes to the registry
        // itself.
        util::RegistryAccessor accessor;
        accessor.getRegistry()["cloud"]["count"] = util::JSON(7);
    }
    EXPECT_EQ(CloudRegistry::getString("count"), "");
    // Removal applies to string values only, so the number 7 is still there afterwards.
    CloudRegistry::remove("count");
    EXPECT_EQ(registry().at("cloud").at("count").getInt(), 7);
}

TEST_F(CloudRegistryTest, ACloudNodeThatIsNoObjectReadsAsMissing) {
    {
        util::RegistryAccessor accessor;
        accessor.getRegistry()["cloud"] = util::JSON("text");
    }
    EXPECT_EQ(CloudRegistry::getString("key"), "");
    // Neither reading nor removing may turn the text into an object, or the value stored there
    // would be lost.
    CloudRegistry::remove("key");
    EXPECT_EQ(registry().at("cloud").getString(), "text");
}

TEST(FileExtensionTest, AtMostFourCharactersAfterTheLastDot) {
    // The length limit alone decides: "backup" has 6 characters and "jpeg?size=2" has 11, so both
    // give an empty extension. "b/c" has 3 and passes, slash included, so callers that build paths
    // must filter it themselves.
    const std::pair<const char*, const char*> cases[] = {
        {"a.json", "json"},
        {"a.jpeg", "jpeg"},
        {"archive.tar.gz", "gz"},
        {"notes.backup", ""},
        {"README", ""},
        {"", ""},
        {"trailing.", ""},
        {".png", "png"},
        {"http://host/image.jpeg?size=2", ""},
        {"http://host/photo.png", "png"},
        {"http://host/a.b/c", "b/c"},
    };
    for (const auto& [name, extension] : cases)
        EXPECT_EQ(getFileExtension(name), extension) << name;
}

} // namespace
} // namespace nbx::test
