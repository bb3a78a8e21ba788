/*
 * Checks how settings are read from two JSON files and how store links are built and launched. The
 * user's defaults.json, found through XDG_CONFIG_HOME and the bundle identifier, is laid over a
 * registered defaults file; a file that cannot be parsed counts as empty and logs an error. The
 * link tests need no settings folder: they pin the address for several system versions, then
 * launch it through a recording opener or a store backend. Identifier, registered defaults, opener
 * and backend are static, so tests reset what they set.
 */
#include "PfTestSupport.h"
#include "StoreTestBackend.h"

#include "lang/Exception.h"
#include "pf/AppSettings.h"
#include "pf/DeviceInfo.h"
#include "pf/Launcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace pf {
namespace {

// The user's settings under a temporary XDG_CONFIG_HOME, for the bundle com.example.game 2.5.1.
class AppSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into this buffer, so it has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/kestra-settings-XXXXXX";
        folder = mkdtemp(pattern);
        const char* saved = std::getenv("XDG_CONFIG_HOME");
        // Copied because the setenv below may invalidate the pointer that getenv returned.
        if (saved) savedConfig = saved;
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        AppSettings::configure("com.example.game", "2.5.1");
        // An ofstream does not create missing folders, so write needs this one to exist already.
        std::filesystem::create_directories(folder + "/com.example.game");
    }
    void TearDown() override {
        AppSettings::configure("", "");
        // The registration outlasts the fixture, so it is pointed away from the folder that is
        // about to be deleted.
        AppSettings::registerDefaults(std::string("/nonexistent"));
        if (savedConfig.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
        std::filesystem::remove_all(folder);
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(folder + "/" + name) << text;
    }

    std::string folder, savedConfig;
};

TEST_F(AppSettingsTest, UserValuesOverRegisteredDefaults) {
    write("registered.json", R"({"notifications": true, "notificationsSound": true, "locale": "de"})");
    AppSettings::registerDefaults(folder + "/registered.json");
    write("com.example.game/defaults.json",
          R"({"notifications": false, "locale": "fr", "count": 3, "list": [1]})");
    AppSettings settings;
    EXPECT_EQ(AppSettings::userDefaultsPath(), folder + "/com.example.game/defaults.json");
    // Both files have this key and the user's false wins; notificationsSound is only in the
    // registered file and shows through.
    EXPECT_FALSE(settings.getBool("notifications"));
    EXPECT_TRUE(settings.getBool("notificationsSound"));
    EXPECT_EQ(settings.getString("locale"), "fr");
    EXPECT_TRUE(settings.hasString("locale"));
    EXPECT_TRUE(settings.hasKey("count"));
    EXPECT_FALSE(settings.hasString("count"));
    // The number 3 reads as true but is no string, so getString gives an empty one. A list reads
    // as false, the same as an absent key.
    EXPECT_TRUE(settings.getBool("count"));
    EXPECT_EQ(settings.getString("count"), "");
    EXPECT_FALSE(settings.getBool("list"));
    EXPECT_FALSE(settings.hasKey("absent"));
    EXPECT_FALSE(settings.getBool("absent"));
    EXPECT_EQ(settings.getString("absent"), "");
    EXPECT_TRUE(AppSettings::hasVersionString());
    EXPECT_EQ(AppSettings::getVersionString(), "2.5.1");
}

TEST_F(AppSettingsTest, CorruptFilesReadAsEmptyWithALoggedError) {
    write("registered.json", R"({"locale": "de"})");
    AppSettings::registerDefaults(folder + "/registered.json");
    for (const char* text :
         {"", "{", "{\"locale\": ", "[1, 2]", "\"text\"", "{\"locale\": \"fr\"} trailing", "\xff\xfe{}",
          "{\"a\": [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]"}) {
        // A new capture for each text, so an error logged for an earlier one cannot satisfy the
        // check.
        test::LogCapture log;
        write("com.example.game/defaults.json", text);
        // Getting "de" shows that the broken file was dropped whole and the registered defaults
        // still apply. The text with "fr" and trailing characters matters most here: a lenient
        // parser would return "fr".
        EXPECT_EQ(AppSettings().getString("locale"), "de") << text;
        EXPECT_TRUE(log.has(lang::log::ERROR, "Settings file")) << text;
    }
    test::LogCapture log;
    write("broken.json", "{\"locale\"");
    AppSettings::registerDefaults(folder + "/broken.json");
    // With the user's file gone, only registered defaults could supply the key. Its absence shows
    // that the broken file replaced the earlier registration instead of leaving "de" in force.
    std::filesystem::remove(folder + "/com.example.game/defaults.json");
    EXPECT_FALSE(AppSettings().hasKey("locale"));
    EXPECT_TRUE(log.has(lang::log::ERROR, "broken.json"));
}

TEST_F(AppSettingsTest, BundleIdentifiersThatLeaveTheFolderHaveNoSettings) {
    // The identifier becomes a folder name, so path separators and dot names are refused, and so
    // are an empty name and one with a line break. The refusal shows as an empty path.
    for (const char* id : {"", ".", "..", "../escape", "a/b", "a\nb"}) {
        AppSettings::configure(id, "1");
        EXPECT_EQ(AppSettings::userDefaultsPath(), "") << id;
    }
}

TEST(StoreLinkTest, LinksForEachSystemVersion) {
    const std::string token = "mt=8&at=4hTbvR";
    // The cases sit around the points where the link changes. Versions 6.1.4 and 6.9 use the older
    // host, and 7.0.3 gets the plain app link even when reviews are asked for, while 7.1 gets the
    // review page. Version 10.3 would sort before 7.1 if versions were compared as text.
    const struct {
        const char* version;
        bool reviews;
        std::string link;
    } cases[] = {
        {"9", false, "itms-apps://itunes.apple.com/app/id123?" + token},
        {"7.0.3", true, "itms-apps://itunes.apple.com/app/id123?" + token},
        {"7.1", true,
         "itms-apps://itunes.apple.com/WebObjects/MZStore.woa/wa/"
         "viewContentsUserReviews?onlyLatestVersion=true&"
         "pageNumber=0&sortOrdering=1&type=Purple+Software&id=123&" +
             token},
        {"10.3", true,
         "itms-apps://itunes.apple.com/WebObjects/MZStore.woa/wa/"
         "viewContentsUserReviews?onlyLatestVersion=true&"
         "pageNumber=0&sortOrdering=1&type=Purple+Software&id=123&" +
             token},
        {"6.1.4", false,
         "itms-apps://phobos.apple.com/WebObjects/MZStore.woa/wa/viewSoftware?id=123&" + token},
        {"6.9", true,
         "itms-apps://phobos.apple.com/WebObjects/MZStore.woa/wa/"
         "viewContentsUserReviews?type=Purple+Software&id=123&" +
             token},
        {"7.0", false, "itms-apps://itunes.apple.com/app/id123?" + token},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppStoreLauncher::storeLink("123", c.reviews, c.version), c.link) << c.version;
}

TEST(StoreLinkTest, VersionsCompareByNumbers) {
    EXPECT_LT(compareVersions("6.9", "7.0"), 0);
    // As numbers 10 is above 9, though as text "7.10" sorts before "7.9". The next line shows that
    // missing parts count as zero.
    EXPECT_GT(compareVersions("7.10", "7.9"), 0);
    EXPECT_EQ(compareVersions("7", "7.0.0"), 0);
    EXPECT_LT(compareVersions("", "0.1"), 0);
}

TEST(StoreLinkTest, LaunchOpensTheWebFormOrTheSheet) {
    std::vector<std::string> opened;
    Launcher::setOpener([&](const std::string& url) {
        opened.push_back(url);
        // launch still returns true below, so its result does not depend on what the opener
        // reports.
        return false;
    });
    EXPECT_TRUE(AppStoreLauncher::launch("77", AppStoreLauncher::APP_STORE_URL, false, nullptr));
    // The opener holds a reference to the local list above, so it must be removed before the test
    // ends.
    Launcher::setOpener(nullptr);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].rfind("https://", 0), 0u) << opened[0];
    // "itms-apps" is 9 characters long; cutting it off and putting "https" in front gives the same
    // address in its web form.
    EXPECT_EQ(opened[0],
              "https" + AppStoreLauncher::storeLink("77", false, DeviceInfo().getOSVersion()).substr(9));

    Store::setBackend(nullptr);
    EXPECT_TRUE(AppStoreLauncher::isStoreVariantSupported(AppStoreLauncher::APP_STORE_URL));
    EXPECT_FALSE(AppStoreLauncher::isStoreVariantSupported(AppStoreLauncher::STORE_PRODUCT_SHEET));
    EXPECT_FALSE(AppStoreLauncher::isStoreVariantSupported(1));
    // Asking for the sheet without a backend throws instead of falling back to the link, so
    // callers have to check isStoreVariantSupported first.
    EXPECT_THROW(AppStoreLauncher::launch("77", AppStoreLauncher::STORE_PRODUCT_SHEET, false, nullptr),
                 lang::Exception);
    EXPECT_THROW(AppStoreLauncher::launch("77", 4, false, nullptr), lang::Exception);

    auto backend = std::make_shared<test::StoreTestBackend>();
    Store::setBackend(backend);
    test::RecordingStoreListener listener;
    EXPECT_TRUE(AppStoreLauncher::isStoreVariantSupported(AppStoreLauncher::STORE_PRODUCT_SHEET));
    EXPECT_TRUE(AppStoreLauncher::launch("77", AppStoreLauncher::STORE_PRODUCT_SHEET, false, &listener));
    // The app id is passed as text and reaches the backend as the number 77.
    EXPECT_EQ(backend->loaded, std::vector<int64_t>{77});
    // The backend is static, and tests that expect no product sheet would fail if it stayed.
    Store::setBackend(nullptr);
}

} // namespace
} // namespace pf
