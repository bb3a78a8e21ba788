/*
 * Checks that one vendor identifier is kept in step between the keychain and the registry, that
 * the unique device id is its SHA-1, and that device facts are read from replaceable system files.
 * The identifier cases seed one store, or neither, ask for the ids and then look at what reached
 * the other store. They do so in child processes, while the device information cases run in the
 * test process itself and therefore put the shared file list and screen scale back when they
 * finish.
 */
#include "PfTestSupport.h"
#include "io/Roots.h"
#include "pf/DeviceID.h"
#include "pf/DeviceInfo.h"
#include "pf/Keychain.h"
#include "pf/linux/KeychainStore.h"
#include "pf/linux/SystemInfo.h"
#include "util/Sha1.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sys/utsname.h>

namespace pf::test {
namespace {

const char* const VENDOR_KEY = "Veltra_identifierForVendor";
const std::string STORED = "11111111-2222-4333-8444-555555555555";

// Every vendor-identifier case runs in a child process: the keychain's buffer lasts a whole run.
class DeviceIDTest : public PfRoots {
protected:
    // The text is copied out while the accessor is still alive, so the result does not depend on
    // the registry afterwards. No string under the key gives nullopt, which is distinct from an
    // empty string.
    static std::optional<std::string> registryValue() {
        util::RegistryAccessor accessor;
        if (const auto value = accessor.getRegistry().findString(VENDOR_KEY)) return std::string(*value);
        return std::nullopt;
    }
    // Takes JSON rather than a string so that a case can also store a value of the wrong type,
    // such as 42, or blank the entry with a default JSON value.
    static void setRegistry(const util::JSON& value) {
        util::RegistryAccessor accessor;
        accessor.getRegistry()[VENDOR_KEY] = value;
    }
    // Asks the controller, not Keychain::stringForKey, which may answer from this run's buffer: a
    // value seen here is really in the store.
    static std::optional<std::string> keychainValue() {
        return KeychainAccessController::sharedKeychainController().stringForKey(VENDOR_KEY);
    }
    // The unique id and the map agree on the vendor identifier, and no hardware address shows.
    static void expectIdsOf(const std::string& vendor) {
        DeviceID ids;
        EXPECT_EQ(ids.getUniqueDeviceId(), util::sha1(vendor));
        // The whole map is compared, so an extra entry fails just as a wrong identifier does.
        EXPECT_EQ(ids.getDeviceIds(), (std::map<std::string, std::string>{{"IOS_IDFV", vendor}}));
    }
};

// Only the keychain is seeded. The missing kestra.vendorid file shows that no new identifier was
// made when a stored one was there.
TEST_F(DeviceIDTest, KeychainRefillsTheRegistry) {
    PF_IN_CHILD_PROCESS({
        Keychain::setString(STORED, VENDOR_KEY);
        expectIdsOf(STORED);
        EXPECT_EQ(registryValue(), STORED);
        EXPECT_FALSE(exists(appData + "kestra.vendorid"));
    });
}

TEST_F(DeviceIDTest, RegistryRefillsTheKeychain) {
    PF_IN_CHILD_PROCESS({
        setRegistry(STORED);
        expectIdsOf(STORED);
        EXPECT_EQ(keychainValue(), STORED);
    });
}

// The two stores hold different values on purpose: with equal ones the test could not tell which
// was used.
TEST_F(DeviceIDTest, StoredValuesAreNeverReplaced) {
    PF_IN_CHILD_PROCESS({
        Keychain::setString(STORED, VENDOR_KEY);
        setRegistry("00000000-0000-4000-8000-000000000000");
        expectIdsOf(STORED);
        // The keychain's copy wins and refills the registry.
        EXPECT_EQ(registryValue(), STORED);
    });
}

// A generated identifier has 36 characters, 32 digits and 4 hyphens. The closing expectIdsOf
// builds a second DeviceID, which has to find the stored identifier instead of making another.
TEST_F(DeviceIDTest, BothEmptyMakesOneAndStoresItInBoth) {
    PF_IN_CHILD_PROCESS({
        // A registry value of the wrong type counts as none.
        setRegistry(42);
        DeviceID ids;
        const std::string unique = ids.getUniqueDeviceId();
        const auto made = keychainValue();
        ASSERT_TRUE(made);
        EXPECT_EQ(made->size(), 36u);
        EXPECT_EQ(registryValue(), made);
        EXPECT_EQ(readFile(appData + "kestra.vendorid"), *made);
        EXPECT_EQ(unique, util::sha1(*made));
        expectIdsOf(*made);
    });
}

// Cutting the last character turns a root like "/tmp/x/" into "/tmp/x". Joined without a slash,
// the file would land beside the directory as "/tmp/xkestra.vendorid", and the checks below would
// miss it.
TEST_F(DeviceIDTest, AnAppDataRootWithoutItsSlashStillHoldsTheFiles) {
    PF_IN_CHILD_PROCESS({
        io::setAppDataRoot(appData.substr(0, appData.size() - 1));
        const auto made = linux::identifierForVendor();
        ASSERT_TRUE(made);
        EXPECT_EQ(readFile(appData + "kestra.vendorid"), *made);
        Keychain::setString(STORED, VENDOR_KEY);
        EXPECT_TRUE(exists(keychainFile()));
    });
}

TEST_F(DeviceIDTest, SystemIdentifierSurvivesClearedStores) {
    PF_IN_CHILD_PROCESS({
        const std::string first = DeviceID().getDeviceIds().at("IOS_IDFV");
        ASSERT_EQ(linux::KeychainStore::remove(SERVICE, VENDOR_KEY), linux::KeychainStore::SUCCESS);
        setRegistry(util::JSON());
        // The buffer still has it for this run; the registry is refilled from there.
        EXPECT_EQ(DeviceID().getDeviceIds().at("IOS_IDFV"), first);
        EXPECT_EQ(registryValue(), first);
    });
}

// An empty key makes the keychain write fail, yet the ids still come from the registry's copy.
TEST_F(DeviceIDTest, CachingFailuresAreLoggedAndIgnored) {
    PF_IN_CHILD_PROCESS({
        KeychainAccessController::setKey({});
        setRegistry(STORED);
        LogCapture log;
        expectIdsOf(STORED);
        EXPECT_TRUE(log.has(lang::log::WARNING,
                            "Failed to cache identifier for vendor. Error: Keychain could not "
                            "add a string. Error code:-25291"));
    });
}

TEST_F(DeviceIDTest, SystemFilesAnswerTheDeviceInformation) {
    writeFile(dir + "os-release", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\n");
    writeFile(dir + "vendor", "  Example Corp \n");
    // The paths stand in the order os-release, its fallback, vendor file. The second is missing
    // here, which does no harm because the first one answers.
    linux::systemFiles() = {dir + "os-release", dir + "missing", dir + "vendor"};
    DeviceInfo info;
    struct utsname names;
    ASSERT_EQ(::uname(&names), 0);
    EXPECT_EQ(info.getOSName(), "Linux");
    EXPECT_EQ(info.getOSVersion(), "12");
    EXPECT_EQ(info.getModel(), names.machine);
    EXPECT_EQ(info.getManufacturer(), "Example Corp");
    EXPECT_EQ(info.getScreenWidthMillimetres(), -1);
    EXPECT_EQ(info.getScreenHeightMillimetres(), -1);
    EXPECT_GT(info.getTotalMemoryMegabytes(), 0);
    EXPECT_GE(info.getProcessorCount(), 1);

    // The same DeviceInfo is asked after each rewrite, so the vendor file has to be read again on
    // each call. Contents that are blank once trimmed count as no manufacturer.
    for (const char* vendor : {"", "\n\n", "   "}) {
        writeFile(dir + "vendor", vendor);
        EXPECT_EQ(info.getManufacturer(), "unknown");
    }
    linux::systemFiles() = {dir + "missing", dir + "missing", dir + "missing"};
    EXPECT_EQ(info.getOSVersion(), "");
    EXPECT_EQ(info.getManufacturer(), "unknown");
    // The list outlives the test; left as it is, later tests would go on looking in this
    // directory.
    linux::systemFiles() = {};
}

TEST_F(DeviceIDTest, TheOSVersionIsReadThroughTheSystemsLinkOrFromItsFallback) {
    // As on Debian: /etc/os-release links to ../usr/lib/os-release.
    writeFile(dir + "usr/lib/os-release", "ID=debian\nVERSION_ID=\"12\"\n");
    std::filesystem::create_directories(dir + "etc");
    // A relative target is resolved from the link's own directory, so etc/ leads to
    // usr/lib/os-release under dir and not to the machine's own file.
    std::filesystem::create_symlink("../usr/lib/os-release", dir + "etc/os-release");
    linux::systemFiles() = {dir + "etc/os-release", dir + "missing", dir + "vendor"};
    DeviceInfo info;
    EXPECT_EQ(info.getOSVersion(), "12");
    // Without the first, the fallback answers; an empty first file is an answer of its own.
    linux::systemFiles() = {dir + "missing", dir + "usr/lib/os-release", dir + "vendor"};
    EXPECT_EQ(info.getOSVersion(), "12");
    writeFile(dir + "empty", "");
    linux::systemFiles() = {dir + "empty", dir + "usr/lib/os-release", dir + "vendor"};
    EXPECT_EQ(info.getOSVersion(), "");
    linux::systemFiles() = {};
}

// The key has to match up to the equals sign, so neither VERSION nor VERSION_IDENTITY answers for
// VERSION_ID. Matching outer quotes are dropped and escapes inside them undone, but a lone quote
// has no partner and stays.
TEST(OSReleaseTest, ValuesAreUnquoted) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"VERSION_ID=12", "12"},
        {"VERSION_ID=\"22.04\"", "22.04"},
        {"VERSION_ID='3.18'", "3.18"},
        {"VERSION_ID=\"a\\\"b\"", "a\"b"},
        {"VERSION=\"12 (bookworm)\"\nVERSION_ID=12", "12"},
        {"VERSION_IDENTITY=1", ""},
        {"VERSION_ID=\"", "\""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(linux::osReleaseValue(c.text, "VERSION_ID"), c.expected) << c.text;
}

// The product is truncated, not rounded: 2.61 times 160 is 417.6 and gives 417. NaN, a negative
// scale and a product too large for int32_t give -1.
TEST(DeviceInfoTest, ScreenDpiIsTheScaleTimes160) {
    const struct {
        float scale;
        int32_t dpi;
    } cases[] = {{1.0f, 160},  {2.0f, 320}, {3.0f, 480}, {1.5f, 240},
                 {2.61f, 417}, {NAN, -1},   {-1.0f, -1}, {1e30f, -1}};
    DeviceInfo info;
    for (const auto& c : cases) {
        DeviceInfo::setScreenScale(c.scale);
        EXPECT_EQ(info.getScreenDpi(), c.dpi) << c.scale;
    }
    // The scale is static, so it is set to 1 again for whatever runs next in this process.
    DeviceInfo::setScreenScale(1.0f);
}

} // namespace
} // namespace pf::test
