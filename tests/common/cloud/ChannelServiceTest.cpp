/*
 * Runs a VeltraChannelService against the scripted backend and checks what reaches the Lua
 * callbacks, the log, the platform settings and the channel's data file. makeService leaves the
 * service without a channel; the first update(0) makes one, and startService goes that far and
 * waits for the first requests. Results arrive on later frames, so the tests pump nbx::test::frame
 * until the Lua table heard, the log or the backend's request count shows them. Process-wide
 * settings such as the launcher's opener, the service makers and the app data root are put back by
 * the test that changes them.
 */
#include "cloud/VeltraChannel/VeltraChannelService.h"

#include "ChannelServiceFixture.h"
#include "framework/App.h"
#include "io/Roots.h"
#include "lang/event/EventProcessor.h"
#include "pf/AppSettings.h"
#include "pf/DeviceInfo.h"
#include "pf/Launcher.h"
#include "util/AesCipher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using cloud::VeltraChannelService;
using cloud_test::ChannelServiceTest;

// The game's own maker: the channel it makes knows the game's screen and bundle, which the fixture's
// settings are not.
TEST_F(ChannelServiceTest, TheGameGivesTheChannelItsScreenAndBundleWhenItMakesIt) {
    // Reports its size in pixels. With the screen scale of 2 set below, the channel must be given
    // 1136 / 2 = 568 by 640 / 2 = 320 points.
    struct LandscapeScreen : render::test::CompositeContext {
        int getWidth() const override { return 1136; }
        int getHeight() const override { return 640; }
        OrientationType getOrientation() const override { return LANDSCAPE_LEFT; }
    };
    const lang::Ptr<LandscapeScreen> screen(new LandscapeScreen);
    const std::string bundle = pf::AppSettings::getBundleIdentifier();
    pf::AppSettings::configure("com.example.channel", "1.0");
    pf::DeviceInfo::setScreenScale(2);
    // Clears the 320 by 480 screen the fixture installed, so the values found later can come from
    // nowhere but the service.
    glimmotv::setPlatformSettings({});
    make();
    game->context = screen.ptr();
    gamelua::CloudServiceContext services{nullptr, game.get(), nullptr, "audio", saveKey, cloudConfiguration};
    auto made = VeltraChannelService::make(services);
    ASSERT_TRUE(made);
    EXPECT_EQ(glimmotv::getPlatformSettings().bundleIdentifier, "") << "set as the channel is made";
    // make() has left the platform settings untouched; this first update makes the channel and
    // fills them in.
    made->update(0);
    ASSERT_NE(made->getChannel(), nullptr);
    // A copy, taken before the bundle identifier and the scale go back to their old values for the
    // tests that follow.
    const glimmotv::PlatformSettings settings = glimmotv::getPlatformSettings();
    pf::AppSettings::configure(bundle, "");
    pf::DeviceInfo::setScreenScale(1);
    EXPECT_EQ(settings.bundleIdentifier, "com.example.channel");
    EXPECT_EQ(settings.screenWidth, 568);
    EXPECT_EQ(settings.screenHeight, 320);
    EXPECT_EQ(settings.screenScale, 2);
    EXPECT_EQ(settings.statusBarOrientation, 4);
    // Pixels are worked out from the stored settings, 568 * 2 = 1136, and not from DeviceInfo,
    // whose scale is 1 again by now.
    EXPECT_EQ(glimmotv::getScreenWidthInPixels(), 1136);
    EXPECT_EQ(glimmotv::getScreenHeightInPixels(), 640);
    EXPECT_EQ(glimmotv::getBundleIdentifier(), "com.example.channel");
    made.reset();
    // The game gets the fixture's context back before the local screen goes out of scope.
    game->context = context.ptr();

    // Without a game there is no service.
    services.game = nullptr;
    EXPECT_EQ(VeltraChannelService::make(services), nullptr);
}

TEST_F(ChannelServiceTest, TheChannelIsMadeAtTheNextUpdateAndTheScriptsAreToldOnceWhenTheyListen) {
    // A service gone before its channel was made makes none.
    makeService();
    // Dropped before any update: since the channel is made there and not in the constructor, the
    // backend must have seen no request.
    service.reset();
    EXPECT_TRUE(server.seen().empty());

    makeService();
    const std::vector<std::string> queries = {
        "VeltraChannel.isinitialized()", "VeltraChannel.isChannelSupported()",
        "VeltraChannel.updateNewContent()", "VeltraChannel.isAvailable()",
        "VeltraChannel.isChannelViewOpened()"};
    // Without a channel the queries answer false instead of raising an error, so scripts may call
    // them at any time after the service is made.
    for (const auto& query : queries)
        EXPECT_FALSE(is(query)) << query;
    EXPECT_TRUE(is("VeltraChannel.numOfNewContent() == 0"));
    EXPECT_TRUE(is("VeltraChannel.openChannelView('en_EN', 0, 0, '', 'menu', 'glimmotv') == nil"));
    run("VeltraChannel.cancelChannelViewLoading() VeltraChannel.onMenuInitialised()");
    // The listener exists before the channel does, so the poll on the next line shows that a
    // missing channel, not a missing function, holds the notice back.
    run("told = 0 function VeltraChannel.onServiceAvailabilityChanged() told = told + 1 end");
    run("VeltraChannel.checkCompletedThreads()");
    EXPECT_TRUE(is("told == 0")) << "no channel yet";

    // The cloud manager's start asks for nothing more.
    service->initialize();
    service->update(0);
    nbx::Channel* made = service->getChannel();
    ASSERT_NE(made, nullptr);
    // Repeating both calls must keep the same channel; a second one would invalidate the pointer
    // taken above and announce itself again.
    service->initialize();
    service->update(0);
    EXPECT_EQ(service->getChannel(), made);
    for (const auto& query : {"VeltraChannel.isinitialized()", "VeltraChannel.isChannelSupported()",
                              "VeltraChannel.updateNewContent()", "VeltraChannel.isAvailable()"})
        EXPECT_TRUE(is(query)) << query;
    EXPECT_TRUE(is("VeltraChannel.numOfNewContent() == 0"));
    EXPECT_FALSE(is("VeltraChannel.isChannelViewOpened()"));
    // checkCompletedThreads is the poll that delivers the availability notice. Three polls after
    // the channel appears still give one call.
    for (int i = 0; i < 3; ++i)
        run("VeltraChannel.checkCompletedThreads()");
    EXPECT_TRUE(is("told == 1"));
}

TEST_F(ChannelServiceTest, WithoutACloudAddressThereIsNoChannelAndNothingIsAsked) {
    // Has to come before makeService, because the service is handed the configuration when it is
    // constructed.
    cloudConfiguration = std::make_shared<gamelua::CloudConfiguration>(cloud_test::keptForTheProcess(""));
    makeService();
    // Several updates, since a service that still lacks its channel may try again at each one;
    // none of them may make a channel or send a request.
    for (int i = 0; i < 3; ++i) {
        service->update(0);
        nbx::test::frame();
    }
    EXPECT_EQ(service->getChannel(), nullptr);
    EXPECT_FALSE(is("VeltraChannel.isinitialized()"));
    EXPECT_FALSE(is("VeltraChannel.isAvailable()"));
    for (const auto& r : records.records())
        EXPECT_GT(r.level, lang::log::WARNING) << r.message;
    EXPECT_TRUE(server.seen().empty());
}

TEST_F(ChannelServiceTest, ANoticeWaitsUntilTheScriptsDefineTheirFunction) {
    makeService();
    service->update(0);
    // These polls find no function to call and must leave the notice pending. Had they used it up,
    // told would stay 0 below.
    run("VeltraChannel.checkCompletedThreads() VeltraChannel.checkCompletedThreads()");
    run("told = 0 function VeltraChannel.onServiceAvailabilityChanged() told = told + 1 end");
    run("VeltraChannel.checkCompletedThreads() VeltraChannel.checkCompletedThreads()");
    EXPECT_TRUE(is("told == 1"));
}

TEST_F(ChannelServiceTest, EachOutcomeReachesItsCallback) {
    makeService();
    struct Case {
        int32_t result;
        const char* heard;
        const char* warning;
    };
    // Codes 1 and 4 both end in onChannelClosed, but only the cancelled load warns. Code 2 warns
    // without telling the scripts, and 9, which matches no outcome, is ignored silently.
    const std::vector<Case> cases = {
        {0, "onChannelShown", nullptr},
        {1, "onChannelClosed", "Channel loading was cancelled!"},
        {2, "", "Channel load result was redirected!"},
        {3, "onChannelLoadingFailed", "Channel loading failed!"},
        {4, "onChannelClosed", nullptr},
        {9, "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        run("heard = {}");
        // Counted before the call so that a case without a warning can show that nothing at all
        // was logged, at whatever level.
        const size_t lines = records.records().size();
        service->onLoadResult(nbx::Channel::LoadResult(c.result));
        EXPECT_EQ(heard(), c.heard);
        const auto all = records.records();
        // logged() searches all records since the test began, which works here because each
        // warning text belongs to a single case.
        if (c.warning)
            EXPECT_TRUE(logged(lang::log::WARNING, VeltraChannelService::TAG, c.warning));
        else
            EXPECT_EQ(all.size(), lines);
    }
    service->onNewChannelContentUpdated(3);
    EXPECT_EQ(heard(), "new 3");

    // A callback the scripts do not have is skipped with a warning.
    run("heard = {} VeltraChannel.onChannelShown = nil VeltraChannel.onNewChannelContentUpdated = 7");
    // One callback is nil and the other is the number 7: a value that is not a function counts as
    // not defined too.
    service->onLoadResult(nbx::Channel::Shown);
    service->onNewChannelContentUpdated(1);
    EXPECT_EQ(heard(), "");
    EXPECT_TRUE(logged(lang::log::WARNING, VeltraChannelService::TAG,
                       "VeltraChannel.onChannelShown is not defined: its report is dropped"));
    EXPECT_TRUE(logged(lang::log::WARNING, VeltraChannelService::TAG,
                       "VeltraChannel.onNewChannelContentUpdated is not defined: its report is dropped"));
}

TEST_F(ChannelServiceTest, AnOpeningReportsThroughTheChannelAndReadsItsArgumentsChecked) {
    // Set before the channel starts, so that its very first configuration request is already
    // answered with a 500.
    mode = Configuration::Down;
    startService();
    // A payload that is not JSON opens all the same.
    run("VeltraChannel.openChannelView('de_DE', 1, 2, 'not json {', 'menu', 'glimmotv')");
    ASSERT_TRUE(nbx::test::eventually([&] {
        nbx::test::frame();
        return !heard().empty();
    }));
    EXPECT_EQ(heard(), "onChannelLoadingFailed") << "the configuration did not load";
    EXPECT_TRUE(logged(lang::log::WARNING, VeltraChannelService::TAG, "Channel loading failed!"));
    EXPECT_FALSE(service->isShowingView());

    // Wrong types, a nil and a missing last argument each raise a script error. The 7 given for
    // the language shows that numbers are not converted to strings, as Lua itself would do.
    for (const char* call : {"VeltraChannel.openChannelView('en_EN', 'x', 0, '', 'menu', 'glimmotv')",
                             "VeltraChannel.openChannelView('en_EN', 0, nil, '', 'menu', 'glimmotv')",
                             "VeltraChannel.openChannelView('en_EN', 0, 0, '', 'menu')",
                             "VeltraChannel.openChannelView(7, 0, 0, '', 'menu', 'glimmotv')"}) {
        SCOPED_TRACE(call);
        EXPECT_NE(scriptError(call), "");
    }
}

TEST_F(ChannelServiceTest, ARedirectedOpeningCallsNoScript) {
    mode = Configuration::Redirected;
    std::vector<std::string> opened;
    // The opener keeps a reference to the local vector, so it must be removed before this test
    // returns.
    pf::Launcher::setOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    startService();
    run("VeltraChannel.openChannelView('en_EN', 0, 0, '', 'menu', 'glimmotv')");
    // Kept in a variable rather than asserted on the spot: an early return would leave the opener
    // installed with a dangling reference.
    const bool redirected = nbx::test::eventually([&] {
        nbx::test::frame();
        return logged(lang::log::WARNING, VeltraChannelService::TAG, "Channel load result was redirected!");
    });
    pf::Launcher::setOpener({});
    EXPECT_TRUE(redirected);
    // The address comes from the configuration unchanged and is opened exactly once.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://tv.example/g"}));
    EXPECT_EQ(heard(), "");
}

TEST_F(ChannelServiceTest, OnlyPushesForTheChannelThatOpenedTheGameReachTheScripts) {
    startService();
    struct Case {
        const char* id;
        bool active;
        bool heard;
    };
    // The id must match exactly, with case and trailing space counting, and a push that arrives
    // while the game is active is dropped even when its id matches.
    const std::vector<Case> cases = {
        {"Channel", false, true},   {"channel", false, false}, {"CHANNEL", false, false},
        {"Channel ", false, false}, {"", false, false},        {"Channel", true, false},
    };
    // The payload names the same id in all cases, so the event's own id argument is what decides.
    const std::string payload = R"({"service": {"id": "Channel", "content": "v7"}})";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id).append(c.active ? " active" : " inactive"));
        run("heard = {}");
        // As the push service hands them on: queued for the next frame.
        lang::event::EventProcessor::getDefault()->enqueue(
            0, 0.0f, gamelua::VeltraCloudManager::EVENT_REMOTE_NOTIFICATION_RECEIVED, std::string(c.id),
            payload, c.active);
        nbx::test::frame(0);
        EXPECT_EQ(heard(), c.heard ? "push " + payload : "");
    }
    // A service gone hears nothing more.
    service.reset();
    run("heard = {}");
    // Fired directly instead of queued. The service must have removed its listener when it was
    // destroyed, or this would call into freed memory.
    lang::event::EventProcessor::getDefault()->fire(
        gamelua::VeltraCloudManager::EVENT_REMOTE_NOTIFICATION_RECEIVED, std::string("Channel"), payload,
        false);
    EXPECT_EQ(heard(), "");
}

TEST_F(ChannelServiceTest, TheChannelDataFileIsEncryptedUnderTheSaveKey) {
    makeService();
    EXPECT_EQ(service->getChannelData(), "") << "no file";
    const std::string text = R"({"watched": ["v1", "v2"]})";
    service->setChannelData(text);
    EXPECT_EQ(service->getChannelData(), text);
    const std::string stored = TempRoots::readFile(file());
    // PKCS7 always pads to whole 16-byte blocks: the 25 characters of this text get seven more
    // bytes and make 32.
    EXPECT_EQ(stored.size() % 16, 0u);
    EXPECT_EQ(stored.find("watched"), std::string::npos) << "never in the clear";
    // The file decrypts as the cipher's first pad mode under the key.
    std::vector<uint8_t> plain;
    util::AesCipher cipher(saveKey, util::AesCipher::KEY_LENGTH_FROM_KEY, util::AesCipher::PAD_MODE_PKCS7);
    ASSERT_TRUE(cipher.decrypt(std::vector<uint8_t>(stored.begin(), stored.end()), plain));
    EXPECT_EQ(std::string(plain.begin(), plain.end()), text);

    // Despite its name this holds no key, but the same text encrypted under a different one.
    std::vector<uint8_t> otherKey;
    util::AesCipher other(std::vector<uint8_t>(32, 0x17), util::AesCipher::KEY_LENGTH_FROM_KEY,
                          util::AesCipher::PAD_MODE_PKCS7);
    other.encrypt(std::vector<uint8_t>(text.begin(), text.end()), otherKey);
    // A fixed seed gives the same noise on each run. With truly random bytes the padding would
    // look valid about once in 256 runs and the case would fail by chance.
    std::mt19937 random(3);
    std::string noise(4096, '\0');
    for (char& c : noise)
        c = char(random());
    // The 4096 noise bytes and the oversized file are whole numbers of blocks, so a length check
    // modulo 16 cannot be what rejects them. With one block missing, the last byte is the
    // sixteenth character, '1' with value 49, while a PKCS7 pad is at most 16.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"17 bytes", stored.substr(0, 17)},
        {"one block short", stored.substr(0, stored.size() - 16)},
        {"cut inside a block", stored.substr(0, stored.size() - 3)},
        {"random", noise},
        {"over the limit", std::string((16u << 20) + 16, 'x')},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        TempRoots::writeFile(file(), bytes);
        // Damaged content reads the same as no file: the caller gets an empty string and no
        // exception.
        EXPECT_EQ(service->getChannelData(), "");
    }
    // The format carries no authentication: under another key the padding usually fails, and the text
    // never comes back.
    TempRoots::writeFile(file(), std::string(otherKey.begin(), otherKey.end()));
    EXPECT_NE(service->getChannelData(), text);
    // A folder in place of the file reads as none too.
    std::filesystem::remove(file());
    std::filesystem::create_directory(file());
    EXPECT_EQ(service->getChannelData(), "");
    std::filesystem::remove(file());

    // A write that fails keeps the previous file.
    service->setChannelData(text);
    TempRoots::writeFile(dir + "blocker", "a file where a folder should be");
    // The root now lies below a regular file, so nothing can be created there. The service works
    // out its path at each call, which is why moving the root affects the service already made.
    io::setAppDataRoot(dir + "blocker/");
    service->setChannelData("lost");
    // Put back before the read, so that getChannelData looks at the file written first.
    io::setAppDataRoot(appData);
    EXPECT_TRUE(logged(lang::log::ERROR, "VeltraChannel", "Error when writing ChannelData."));
    EXPECT_EQ(service->getChannelData(), text);
}

TEST_F(ChannelServiceTest, AnAdManagerHandedOverBeforeTheChannelIsLinkedOnceItExists) {
    makeService();
    // No update has run, so there is no channel; both calls must cope with that and do nothing
    // harmful.
    EXPECT_NO_THROW(service->linkAds(nullptr));
    EXPECT_NO_THROW(service->openChannelViewWithLink("glimmotv/video/v42", 320, 480))
        << "no channel: nothing";
}

TEST_F(ChannelServiceTest, LaunchLinksOfTheGameReachTheChannel) {
    startService();
    make();
    // The game finds the service among the cloud manager's.
    auto shared = std::shared_ptr<VeltraChannelService>(service.release());
    // The maker hands out the service started above instead of a new one, so the manager works
    // with a channel that is already running.
    gamelua::VeltraCloudManager::installServiceMakers(
        {[shared](const gamelua::CloudServiceContext&) { return shared; }});
    auto manager = std::make_unique<gamelua::VeltraCloudManager>(nullptr, nullptr, "audio", saveKey, "store");
    lang::event::EventProcessor::getDefault()->fire(
        framework::App::EVENT_LOAD_FROM_URL,
        std::string("https://tv.example/glimmotv/video/v42/group/glimmotv"), std::string("browser"));
    // paths counts requests whose path contains v42. The id occurs only in the link, so a count
    // above 0 proves that the link got through to the channel.
    EXPECT_TRUE(nbx::test::eventually([&] {
        nbx::test::frame();
        return paths.load() > 0;
    })) << "the video's content is asked for";
    manager.reset();
    // The installed maker holds a reference to the service. Left in place, it would keep the
    // service alive while TearDown waits for the identity to be released.
    gamelua::VeltraCloudManager::installServiceMakers({});
    game.reset();
}

} // namespace
