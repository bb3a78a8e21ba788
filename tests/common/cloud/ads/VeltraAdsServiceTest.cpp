/*
 * Exercises the ads service from both sides, the VeltraAds functions that game scripts call and
 * the reports of the ad manager, against a scripted server, a clock moved by hand and a headless
 * GL context. A test begins with makeService() for the state before login or started() for the
 * state after it. It fills replies and files before adding a placement, since the fetch is
 * answered from them. Answers arrive while frames are pumped, and script callbacks are recorded in
 * a Lua list that takeCalls() reads and empties.
 */
#include "CloudServiceFixture.h"
// After the game's headers: the ads support brings the window system's macros.
#include "AdsTestSupport.h"

#include "cloud/VeltraAds/VeltraAdsService.h"
#include "cloud/VeltraChannel/VeltraChannelService.h"
#include "game/Anchor.h"
#include "game/Resources.h"
#include "game/Sprite.h"
#include "game/SpriteSheet.h"
#include "gr/gles2/GL_Dispatch.h"
#include "img/ImageWriter.h"
#include "kestra/gr/gles2/HeadlessScreen.h"
#include "io/ByteArrayOutputStream.h"
#include "lang/event/EventProcessor.h"
#include "pf/AppSettings.h"
#include "pf/Launcher.h"
#include "gamelua/GameApp.h"
#include "gamelua/GameLuaConfig.h"
#include "util/JSON.h"
#include "veltra/ads/Ads.h"
#include "veltra/ads/AdsSdk.h"
#include "veltra/ads/Clock.h"
#include "veltra/ads/linux/DeviceSettings.h"

#include <array>
#include <atomic>
#include <filesystem>
#include <map>

namespace cloud_test {
namespace {

using gamelua::VeltraCloudManager;
using nbx::test::Seen;
using Answer = nbx::test::ScriptServer::Answer;
using Bytes = std::vector<uint8_t>;

// Size of the headless screen and of the pixel buffer read back from it.
constexpr int W = 64, H = 64;

// The channel service as far as the ads service asks after it.
class ChannelStub : public gamelua::IVeltraCloudService {
public:
    void initialize() override {}
    void activate(bool) override {}
    std::string getName() override { return "Channel"; }
    bool isAvailable() override { return available; }
    // Switched by tests, because the ads service takes a channel link only while the channel is
    // available.
    bool available = true;
};

// Pixels of one colour, encoded in the format.
Bytes encoded(io::FileFormat format, int w, int h, std::array<uint8_t, 4> rgba) {
    // Four bytes per pixel in the order red, green, blue, alpha; a 5 by 3 image makes 60 bytes.
    // The surface format names the same layout from the highest byte down.
    Bytes pixels;
    for (int i = 0; i < w * h; ++i)
        pixels.insert(pixels.end(), rgba.begin(), rgba.end());
    io::ByteArrayOutputStream out;
    img::ImageWriter::write(out, format, pixels.data(), unsigned(w), unsigned(h), SurfaceFormat::A8B8G8R8);
    return Bytes(out.buffer().begin(), out.buffer().end());
}

// The bitwise CRC-32 that PNG chunks carry: it starts from all ones and returns the complement.
uint32_t crc32Of(const uint8_t* bytes, size_t size) {
    uint32_t crc = 0xffffffffu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        // The subtraction gives a mask of all ones when the lowest bit is set and zero otherwise,
        // so the polynomial is mixed in without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A well-formed PNG whose header declares the size; its pixels are those of a small image.
Bytes pngDeclaring(uint32_t w, uint32_t h) {
    Bytes png = encoded(io::FILEFORMAT_PNG, 2, 2, {1, 2, 3, 255});
    // Writes a number with its highest byte first, as PNG stores them: 1 << 30 becomes 40 00 00 00
    // in hexadecimal.
    const auto put = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = uint8_t(value >> (24 - 8 * i));
    };
    // Behind the 8 byte signature come the chunk's length at 8 and its type at 12, so the width
    // lies at 16 and the height at 20.
    put(16, w);
    put(20, h);
    // The checksum covers the 4 type bytes and 13 data bytes from offset 12 and is stored behind
    // them at 29. It must be computed after both sizes are written, or a decoder could refuse the
    // file for its checksum and the declared size would go untested.
    put(29, crc32Of(png.data() + 12, 17));
    return png;
}

// The ads service of a cloud manager over the game of the test, the ads backend scripted per placement
// ("ctx") with its image files, a clock of the test's own and a headless GL context as the game's.
class VeltraAdsServiceTest : public CloudServiceTest {
protected:
    void SetUp() override {
        CloudServiceTest::SetUp();
        device.install(dir);
        // Replaces the clock of the ads library for the whole process until TearDown puts the
        // default back.
        nbx::ads::setMonotonicClock([this] { return clock.load(); });
        // Files are looked up first, so a test can answer any path by adding an entry, as the
        // channel test does with its configuration. Ad requests are answered by placement, and a
        // placement without a reply gets an empty object.
        server.route([this](const Seen& request) -> std::optional<Answer> {
            const auto file = files.find(request.path);
            if (file != files.end()) return Answer{200, file->second};
            if (request.path == "/ads/1.0/ad") {
                const auto reply = replies.find(request.formValue("ctx"));
                return reply == replies.end() ? Answer{200, "{}"} : reply->second;
            }
            if (request.path == "/ads/1.0/gameList") return Answer{200, R"({"gameCount":0,"ttl":3600})"};
            // Other requests, such as the conversion report, are accepted, so that tests need only
            // look at whether they arrived.
            return Answer{200, "OK"};
        });
        headless = std::make_unique<gr::gles2::test::HeadlessScreen>(bundle, W, H);
        screen = headless->context;
        // The game draws and decodes on the GL context from here on.
        game->context = screen.ptr();
        // record(name) returns a callback that stores its name and arguments joined by spaces:
        // adStateChanged with p and ready becomes "adStateChanged p ready". The extra parentheses
        // around select keep one value, since select returns all arguments from i on. Calling
        // listen() again restores callbacks that a test has replaced or removed.
        run("calls = {}\n"
            "function record(name) return function(...)\n"
            "  local parts = {name}\n"
            "  for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end\n"
            "  calls[#calls + 1] = table.concat(parts, ' ')\n"
            "end end\n"
            "function listen()\n"
            "  for _, name in ipairs({'serviceAvailable', 'adStateChanged', 'adSizeChanged', 'onRewardResult', "
            "'adOpenGlimmo', 'onRenderableAdReady', 'onShow', 'onHide'}) do\n"
            "    VeltraAds[name] = record(name)\n"
            "  end\n"
            "end\n");
    }
    void TearDown() override {
        // The manager, the static configuration and the fixture's own pointer to it go first, so
        // that nothing here keeps the ad manager or its identity in use.
        manager.reset();
        VeltraCloudManager::installServiceMakers({});
        VeltraCloudManager::setCloudConfiguration(nullptr);
        ready.reset();
        // The ad manager goes at an update once its worker is done.
        EXPECT_TRUE(nbx::test::eventually([&] {
            // A use count of one means that the fixture holds the last reference to the identity.
            // The device files and the clock are put back after that, when the ad manager no
            // longer needs them.
            nbx::test::frame(0);
            return adsIdentity.use_count() == 1;
        }));
        device.restore();
        nbx::ads::setMonotonicClock({});
        CloudServiceTest::TearDown();
        // The fixture's reference to the context is given up before the headless screen that
        // provided it is destroyed.
        screen = nullptr;
        headless.reset();
    }

    // The service as the cloud manager makes it, before any login.
    cloud::VeltraAdsService& makeService() {
        // The channel maker returns the fixture's own stub, so tests can change its availability
        // while the manager holds it.
        VeltraCloudManager::installServiceMakers({
            [this](const gamelua::CloudServiceContext&) { return channel; },
            [](const gamelua::CloudServiceContext& c) {
                return std::make_shared<cloud::VeltraAdsService>(c.manager, c.game);
            },
        });
        manager = std::make_unique<VeltraCloudManager>(game.get(), nullptr, "audio", std::vector<uint8_t>(32, 7), "");
        // listen() writes into the VeltraAds table, so it runs after the ads service has been
        // made.
        run("listen()");
        // The reference stays valid as long as the manager keeps the service; the pointer from
        // lock() is gone after this statement.
        return *VeltraCloudManager::getService<cloud::VeltraAdsService>().lock();
    }
    // The identity logs in and the manager starts its services.
    cloud::VeltraAdsService& started() {
        // No login takes place: the configuration in use is swapped for one whose fake identity
        // counts as logged in, and the service is initialized directly. The serviceAvailable
        // report is consumed here, so a test begins with an empty list.
        cloud::VeltraAdsService& ads = makeService();
        VeltraCloudManager::setCloudConfiguration(ready);
        ads.initialize();
        EXPECT_EQ(takeCalls(), "serviceAvailable");
        return ads;
    }

    std::vector<Seen> seenAt(const std::string& path) {
        std::vector<Seen> out;
        for (const Seen& request : server.seen())
            if (request.path == path) out.push_back(request);
        return out;
    }
    // The ad requests for one placement, oldest first; index 0 is the first fetch after the
    // placement was added.
    std::vector<Seen> fetches(const std::string& placement) {
        std::vector<Seen> out;
        for (const Seen& request : seenAt("/ads/1.0/ad"))
            if (request.formValue("ctx") == placement) out.push_back(request);
        return out;
    }
    // Frames without time until pred holds.
    static bool pumpUntil(const std::function<bool()>& pred) {
        return nbx::test::eventually([&] {
            nbx::test::frame(0);
            return pred();
        });
    }
    // A few frames for answers that should not come.
    static void pumpAWhile() {
        // Absence can only be checked for a limited time; twenty turns are the limit used here.
        for (int i = 0; i < 20; ++i)
            nbx::test::frame(0);
    }
    // Records pile up over the whole test, so a caller that repeats a message compares against an
    // earlier count or searches for a text unique to its row.
    size_t loggedCount(int level, const std::string& part) {
        size_t count = 0;
        for (const auto& r : records.records())
            count += r.level == level && r.message.find(part) != std::string::npos;
        return count;
    }
    // The ad context travels as JSON text inside the form field "cs".
    static util::JSON contextOf(const Seen& fetch) { return util::JSON::parse(fetch.formValue("cs")); }

    // An image ad of the placement whose content is the file of that extension on the server.
    void imageAd(const std::string& placement, const std::string& extension, const Bytes& content,
                 std::map<std::string, std::string> more = {}) {
        // The server path is built from placement and extension, for example /img/Banner.png, and
        // the same path goes into the ad's content address.
        const std::string path = join("/img/", placement, ".", extension);
        files[path] = std::string(content.begin(), content.end());
        // The extra fields are filled in before these, so a caller can add a link but cannot
        // replace the type, content or ids set here.
        more["type"] = "ad";
        more["adType"] = "banner";
        more["contentType"] = "image";
        more["content"] = server.base() + path;
        more["adId"] = "ad-" + placement;
        more["linkId"] = "link-" + placement;
        replies[placement] = Answer{200, util::JSON::fromMap(more).toString(false)};
    }
    static game::SpriteSheet* sheet(const std::string& name) {
        return gamelua::GameLua::gameResources()->getSpriteSheet(name);
    }
    // The native placement's image has become its sheet.
    void nativeReady(const std::string& placement) {
        // Needs the ad to be set up beforehand. The sheet is named "AD_" and the placement; one
        // more frame follows its appearance before the caller reads the recorded calls.
        run(join("VeltraAds.addPlacementNative('", placement, "')"));
        ASSERT_TRUE(pumpUntil([&] { return sheet("AD_" + placement) != nullptr; })) << placement;
        nbx::test::frame(0);
    }

    // Milliseconds. Atomic, so that code on another thread can read it while a test moves it. It
    // starts well above zero, which leaves room for times before the present.
    std::atomic<int64_t> clock{1000000};
    nbx::test::AdsTestDevice device;
    nbx::test::ScriptServer server;
    std::map<std::string, std::string> files;
    std::map<std::string, Answer> replies;
    // Needs the server's address and is needed by the configuration below, so the order of these
    // members matters.
    std::shared_ptr<nbx::test::FakeIdentity> adsIdentity = std::make_shared<nbx::test::FakeIdentity>(server.base());
    std::shared_ptr<gamelua::CloudConfiguration> ready = std::make_shared<gamelua::CloudConfiguration>(adsIdentity);
    std::shared_ptr<ChannelStub> channel = std::make_shared<ChannelStub>();
    std::unique_ptr<VeltraCloudManager> manager;
    std::unique_ptr<gr::gles2::test::HeadlessScreen> headless;
    lang::Ptr<gr::gles2::GL_Context> screen;
};

TEST_F(VeltraAdsServiceTest, beforeTheLoginEveryMethodIsInertAndInitializeStartsTheRememberedSessionOnce) {
    cloud::VeltraAdsService& ads = makeService();
    EXPECT_EQ(eval("VeltraAds.show('menu')"), "false");
    EXPECT_EQ(eval("VeltraAds.isAdManagerReady()"), "false");
    // None of these calls may reach the server or a callback. The session start is the one that is
    // remembered, which the first fetch after initialize() shows below.
    run("VeltraAds.startSession() VeltraAds.addPlacement('menu') VeltraAds.addPlacementNative('banner')\n"
        "VeltraAds.addPlacementWithGeometry('bar', 0, 0.9, 1, 0.1) VeltraAds.click('menu') VeltraAds.hide('menu')\n"
        "VeltraAds.wasSuccessfullyShown('menu') VeltraAds.trackConversion() VeltraAds.refresh('menu')");
    EXPECT_FALSE(ads.isAvailable());
    EXPECT_FALSE(ads.getAds());
    pumpAWhile();
    EXPECT_TRUE(server.seen().empty());
    EXPECT_EQ(takeCalls(), "");

    // A number on purpose: the context of the request must carry it as the text "42".
    run("gamelua.customerString = 42");
    VeltraCloudManager::setCloudConfiguration(ready);
    EXPECT_TRUE(ads.isAvailable());
    ads.initialize();
    EXPECT_EQ(takeCalls(), "serviceAvailable");
    EXPECT_EQ(eval("VeltraAds.isAdManagerReady()"), "true");
    nbx::Ads* made = ads.getAds();
    // Added again, since the placement from before the login led to no fetch.
    run("VeltraAds.addPlacement('menu')");
    ASSERT_TRUE(pumpUntil([&] { return !fetches("menu").empty(); }));
    const Seen fetch = fetches("menu")[0];
    EXPECT_EQ(contextOf(fetch).at("customer").getString(), "42");
    EXPECT_EQ(contextOf(fetch).at("version").getString(), "6.6.0");
    EXPECT_EQ(fetch.formValue("sd"), "0") << "the remembered session started";

    // A second start, of the manager or the scripts, changes nothing: the session goes on.
    clock += 5000;
    // Five seconds have passed on the clock. A fetch that reports 5 shows that the old session
    // went on; a new session would report 0.
    ads.initialize();
    run("VeltraAds.startSession() VeltraAds.addPlacement('later')");
    EXPECT_EQ(ads.getAds(), made);
    EXPECT_EQ(takeCalls(), "");
    ASSERT_TRUE(pumpUntil([&] { return !fetches("later").empty(); }));
    EXPECT_EQ(fetches("later")[0].formValue("sd"), "5");
}

TEST_F(VeltraAdsServiceTest, theAdRequestsTellTheBundleAndTheScreenTheGameRunsOn) {
    const std::string bundle = pf::AppSettings::getBundleIdentifier();
    // Set before the service starts, because that is when the bundle and screen reach the device
    // settings. The former identifier is kept and put back below, before the checks.
    pf::AppSettings::configure("com.example.demo", "1.0");
    cloud::VeltraAdsService& ads = makeService();
    VeltraCloudManager::setCloudConfiguration(ready);
    ads.initialize();
    // A copy taken while the test's bundle is configured, so restoring the identifier on the next
    // line does not change what is checked.
    const nbx::ads::linux::DeviceSettings settings = nbx::ads::linux::getDeviceSettings();
    pf::AppSettings::configure(bundle, "");
    EXPECT_EQ(settings.bundleIdentifier, "com.example.demo");
    // The screen as held upright, whichever way the game's context stands.
    EXPECT_EQ(settings.screenWidthInPortrait, std::min(screen->getWidth(), screen->getHeight()));
    EXPECT_EQ(settings.screenHeightInPortrait, std::max(screen->getWidth(), screen->getHeight()));
    EXPECT_EQ(settings.landscape, screen->getOrientation() == gr::Context::LANDSCAPE_LEFT ||
                                      screen->getOrientation() == gr::Context::LANDSCAPE_RIGHT);
    // What the platform does not tell stays as it was: the fixture's device files.
    EXPECT_NE(settings.routeTable, "/proc/net/route");
}

TEST_F(VeltraAdsServiceTest, aConversionIsReportedOnlyWhileTheIdentityIsLoggedIn) {
    cloud::VeltraAdsService& ads = makeService();
    run("VeltraAds.trackConversion()");
    pumpAWhile();
    EXPECT_TRUE(seenAt("/ads/1.0/track/download").empty());
    // From here on the same script call must produce a request; before it, the pumped frames
    // brought none.
    VeltraCloudManager::setCloudConfiguration(ready);
    ads.initialize();
    run("VeltraAds.trackConversion()");
    EXPECT_TRUE(pumpUntil([&] { return !seenAt("/ads/1.0/track/download").empty(); }));
}

// The end of a cooldown still belongs to it: with 5000 set at the start, show is refused at 4999
// and at 5000 and goes through at 5001. A negative duration blocks nothing, and one too large for
// the clock keeps blocking even 2 to the power of 60 milliseconds later.
TEST_F(VeltraAdsServiceTest, showRefusesWhileTheCooldownRunsUpToItsEndToTheMillisecondAfterHoursOfUptime) {
    started();
    struct Row {
        const char* what;
        float duration;
        int64_t after;
        bool forwarded;
    } rows[] = {
        {"right after", 5000, 0, false},
        {"a millisecond before the end", 5000, 4999, false},
        {"at the end itself", 5000, 5000, false},
        {"a millisecond past the end", 5000, 5001, true},
        {"a negative duration", -1, 0, true},
        {"a duration past the clock's range", 1e30f, int64_t(1) << 60, false},
    };
    // A placement the ad manager does not know says so when show reaches it.
    int row = 0;
    // The second start is 18000001. A float holds whole numbers exactly up to 16777216 and beyond
    // that steps by two, so an end time kept as a float would miss the boundary by a millisecond
    // in these rows.
    for (const int64_t start : {int64_t(1000000), int64_t(5) * 3600 * 1000 + 1})
        for (const Row& r : rows) {
            // A new name for each of the twelve runs, so that no cooldown or log line of an
            // earlier row counts for a later one.
            const std::string placement = join("row", std::to_string(row++));
            clock = start;
            run(join("VeltraAds.setCooldown('", placement, "', ", std::to_string(r.duration), ")"));
            clock = start + r.after;
            // Show answers false in every row, as the placement is unknown to the ad manager. The
            // logged error is what tells a forwarded call from one the cooldown stopped. The
            // closing quote in the searched text keeps row1 from matching row10.
            EXPECT_EQ(eval(join("VeltraAds.show('", placement, "')")), "false") << r.what;
            EXPECT_EQ(loggedCount(lang::log::ERROR, join("placement, '", placement, "'")), r.forwarded ? 1u : 0u)
                << r.what << " at " << start;
        }
}

TEST_F(VeltraAdsServiceTest, theAdManagersReportsReachTheScriptsAsTheirNamesAndResults) {
    cloud::VeltraAdsService& ads = makeService();
    // Values without a name are still reported, with an empty state, which leaves a trailing space
    // in the recorded line.
    const std::pair<int, const char*> states[] = {{0, "hidden"}, {1, "shown"},  {2, "expanded"}, {3, "ready"},
                                                  {4, "failed"}, {7, ""},       {-1, ""}};
    for (const auto& [value, name] : states) {
        ads.onAdStateChanged("p", value);
        EXPECT_EQ(takeCalls(), join("adStateChanged p ", name)) << value;
    }
    // Here unlisted values differ from states: 2, 4 and 9 cause no call at all, while 3 is heard
    // as a failure like 0.
    const std::pair<int, const char*> rewards[] = {
        {0, "onRewardResult p failure"}, {1, "onRewardResult p success"}, {2, ""}, {3, "onRewardResult p failure"},
        {4, ""}, {9, ""}};
    for (const auto& [value, heard] : rewards) {
        ads.onRewardResult("p", value);
        EXPECT_EQ(takeCalls(), heard) << value;
    }
    ads.onAdSizeChanged("p", 320, 50);
    ads.onShow("p");
    ads.onHide("p");
    EXPECT_EQ(takeCalls(), "adSizeChanged p 320 50|onShow p|onHide p");
    // The callback checks that width and height arrive as whole numbers, which the joined text of
    // the earlier call would not show for certain.
    run("VeltraAds.adSizeChanged = function(p, w, h) calls[#calls + 1] = tostring(w % 1 == 0 and h % 1 == 0) end");
    ads.onAdSizeChanged("p", 7, 9);
    EXPECT_EQ(takeCalls(), "true");

    // Missing callbacks are skipped, a missing reward result with a warning; a failing one is logged
    // and the ad manager's handling goes on.
    run("VeltraAds.onRewardResult = nil VeltraAds.onShow = nil VeltraAds.adStateChanged = function() error('boom') end");
    // The result 1 has a meaning for the scripts, so its missing callback is worth a warning; the
    // missing onShow is passed over without one being expected.
    ads.onRewardResult("p", 1);
    ads.onShow("p");
    EXPECT_EQ(loggedCount(lang::log::WARNING, "VeltraAds.onRewardResult is not defined"), 1u);
    // The error raised in the script must stay inside the service and end up in the log under the
    // callback's name.
    EXPECT_NO_THROW(ads.onAdStateChanged("p", 1));
    EXPECT_EQ(loggedCount(lang::log::ERROR, "VeltraAds.adStateChanged: "), 1u);
    EXPECT_EQ(takeCalls(), "");
}

// A link is consumed when three things hold: the action equals OpenGlimmo exactly, the channel is
// available and the script has defined adOpenGlimmo. Each row below breaks at most one of them.
TEST_F(VeltraAdsServiceTest, onlyTheExactChannelActionOpensTheChannelAndOnlyWhileItCan) {
    cloud::VeltraAdsService& ads = started();
    struct Row {
        const char* what;
        const char* action;
        bool channelAvailable;
        bool function;
        bool consumed;
    } rows[] = {
        {"the channel's action", "OpenGlimmo", true, true, true},
        {"a longer action", "OpenGlimmoNow", true, true, false},
        {"a shorter action", "OpenGlimm", true, true, false},
        {"no function", "OpenGlimmo", true, false, false},
        {"no channel", "OpenGlimmo", false, true, false},
    };
    for (const Row& r : rows) {
        channel->available = r.channelAvailable;
        // listen() brings back all callbacks; the other branch removes just this one.
        run(r.function ? "listen()" : "VeltraAds.adOpenGlimmo = nil");
        EXPECT_EQ(ads.handleLink(r.action), r.consumed) << r.what;
        EXPECT_EQ(takeCalls(), r.consumed ? "adOpenGlimmo" : "") << r.what;
    }

    // Through a click on an ad: a consumed link goes no further, a declined one reaches the next handler.
    channel->available = true;
    run("listen()");
    std::vector<std::string> passed;
    // This handler is added after the service's own, so it hears what that one declined. Returning
    // true ends the chain.
    ads.getAds()->addUrlHandler([&](const std::string& placement, const std::string& action) {
        passed.push_back(join(placement, " ", action));
        return true;
    });
    imageAd("promo", "png", encoded(io::FILEFORMAT_PNG, 4, 4, {9, 9, 9, 255}), {{"link", "veltra://OpenGlimmo"}});
    nativeReady("promo");
    // Drops the reports about the ad becoming ready, so that the next reading shows the click
    // alone.
    takeCalls();
    run("VeltraAds.click('promo')");
    EXPECT_EQ(takeCalls(), "adOpenGlimmo");
    EXPECT_TRUE(passed.empty());
    channel->available = false;
    run("VeltraAds.click('promo')");
    EXPECT_EQ(takeCalls(), "");
    EXPECT_EQ(passed, std::vector<std::string>{"promo OpenGlimmo"});
}

TEST_F(VeltraAdsServiceTest, rewardPlacementsGetNoRendererAndOtherNativePlacementsOne) {
    started();
    const Bytes png = encoded(io::FILEFORMAT_PNG, 4, 4, {9, 9, 9, 255});
    // The reward placements are matched by full name and not by prefix: RewardVideo.Other begins
    // the same way and still gets a renderer.
    const std::pair<const char*, bool> rows[] = {
        {"RewardVideo", false},
        {"RewardVideo.QuestVideo", false},
        {"RewardVideo.TripleRewardVideo", false},
        {"RewardVideo.AimGlassVideo", false},
        {"RewardVideo.Other", true},
        {"Banner", true},
    };
    for (const auto& [placement, rendered] : rows) {
        imageAd(placement, "png", png);
        run(join("VeltraAds.addPlacementNative('", placement, "')"));
    }
    // Waits for the outcome of each placement, a sheet or the logged failure, before the next loop
    // checks what is absent. Checked too early, absence would prove nothing.
    for (const auto& [placement, rendered] : rows) {
        const std::string name = placement;
        if (rendered)
            EXPECT_TRUE(pumpUntil([&] { return sheet("AD_" + name) != nullptr; })) << placement;
        else
            EXPECT_TRUE(pumpUntil([&] { return loggedCount(lang::log::ERROR, "Failed to create view for " + name) > 0; }))
                << placement;
    }
    for (const auto& [placement, rendered] : rows) {
        EXPECT_EQ(sheet(join("AD_", placement)) != nullptr, rendered) << placement;
        // A placement without a renderer does not even have its image downloaded.
        EXPECT_EQ(seenAt(join("/img/", placement, ".png")).empty(), !rendered) << placement;
    }
}

TEST_F(VeltraAdsServiceTest, anImageAdBecomesASheetWhoseSpriteDrawsTheImage) {
    started();
    // PNG keeps colours exactly and JPEG does not, so the banner is compared for equality and the
    // photo within a tolerance of 8.
    imageAd("Banner", "png", encoded(io::FILEFORMAT_PNG, 5, 3, {200, 40, 90, 255}));
    imageAd("Photo", "jpg", encoded(io::FILEFORMAT_JPG, 8, 8, {40, 200, 90, 255}));
    nativeReady("Banner");
    nativeReady("Photo");
    const std::string calls = takeCalls();
    EXPECT_NE(calls.find("onRenderableAdReady Banner"), std::string::npos) << calls;
    EXPECT_NE(calls.find("adStateChanged Banner ready"), std::string::npos) << calls;
    EXPECT_NE(calls.find("onRenderableAdReady Photo"), std::string::npos) << calls;

    const game::Sprite* banner = sheet("AD_Banner")->getSprite("AD_Banner");
    ASSERT_TRUE(banner);
    // The pivot is half the size rounded down: 5 by 3 gives (2, 1), and the 8 by 8 photo gives (4,
    // 4).
    EXPECT_EQ((std::array<int, 4>{banner->getWidth(), banner->getHeight(), banner->getPivotX(), banner->getPivotY()}),
              (std::array<int, 4>{5, 3, 2, 1}));
    EXPECT_EQ(sheet("AD_Banner")->getSprites().size(), 1u);
    // Scripts draw sprites by name, so the global lookup has to find the very sprite of the ad's
    // sheet.
    EXPECT_EQ(gamelua::GameLua::gameResources()->getSprite("AD_Banner"), banner) << "drawn by name";
    const game::Sprite* photo = sheet("AD_Photo")->getSprite("AD_Photo");
    ASSERT_TRUE(photo);
    EXPECT_EQ((std::array<int, 2>{photo->getPivotX(), photo->getPivotY()}), (std::array<int, 2>{4, 4}));

    screen->beginScene();
    screen->clear(0xff000000, true, false, false);
    // Anchoring at the pivot puts the left edge at 20 - 2 = 18 and the top at 30 - 1 = 29.
    banner->draw(screen.ptr(), game::Anchor{game::Anchor::VPIVOT, game::Anchor::HPIVOT}, nullptr, nullptr, 20, 30);
    photo->draw(screen.ptr(), game::Anchor{game::Anchor::VPIVOT, game::Anchor::HPIVOT}, nullptr, nullptr, 44, 30);
    screen->flush();
    std::vector<uint8_t> rgba(size_t(W * H * 4));
    // Read before the scene ends, while the drawn frame is still the one bound for reading.
    gr::gles2::gl().ReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    screen->endScene();
    const std::filesystem::path captures = std::filesystem::path(KESTRA_BINARY_DIR) / "captures";
    std::filesystem::create_directories(captures);
    screen->capture((captures / "veltra-ads-native.png").string());
    // OpenGL returns the bottom row first, while the sprites are placed from the top. Row 30 from
    // above is therefore row 33 of the buffer.
    const auto pixel = [&](int x, int y) {
        const uint8_t* p = &rgba[size_t(((H - 1 - y) * W + x) * 4)];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // The banner covers 18..22 x 29..31, its pivot on (20, 30); the photo 40..47 x 26..33.
    for (const auto& [x, y] : {std::pair{18, 29}, {22, 31}, {20, 30}})
        EXPECT_EQ(pixel(x, y), (std::array<int, 3>{200, 40, 90})) << x << "," << y;
    // One pixel beyond each edge must still show the black the screen was cleared to, which pins
    // down size and position.
    for (const auto& [x, y] : {std::pair{17, 30}, {23, 30}, {20, 28}, {20, 32}})
        EXPECT_EQ(pixel(x, y), (std::array<int, 3>{0, 0, 0})) << x << "," << y;
    for (const auto& [x, y] : {std::pair{40, 26}, {47, 33}}) {
        const std::array<int, 3> p = pixel(x, y);
        EXPECT_NEAR(p[0], 40, 8);
        EXPECT_NEAR(p[1], 200, 8);
        EXPECT_NEAR(p[2], 90, 8);
    }

}

TEST_F(VeltraAdsServiceTest, aRewardResultOfNoKnownMeaningHidesTheAdWithoutAWordToTheScripts) {
    // A banner of an ad network of the test's, whose adapter the test drives.
    struct Network {
        Network() {
            // Registered with "Sdk" appended, while the ad reply below names the network
            // "TestNet". The factory captures this object, so the destructor takes the
            // registration back.
            nbx::ads::AdsSdkRegistry::add("TestNetSdk", [this](bool banner) {
                auto adapter = std::make_unique<nbx::test::ScriptedAdapter>(banner);
                // Kept without ownership, as the adapter is returned to the ad library. It is
                // valid while the library keeps the adapter.
                latest = adapter.get();
                return adapter;
            });
        }
        ~Network() { nbx::ads::AdsSdkRegistry::remove("TestNetSdk"); }
        nbx::test::ScriptedAdapter* latest = nullptr;
    } network;
    cloud::VeltraAdsService& ads = started();
    // The sdkConfig field is itself JSON text inside the JSON reply, hence the raw string with its
    // own quotes.
    replies["RewardVideo"] = Answer{
        200, util::JSON::fromMap({{"type", "otherSDK"},
                                  {"adType", "banner"},
                                  {"sdkConfig", R"([{"sdk":"TestNet","config":{"zone":"RewardVideo"},"adId":"ad-r"}])"}})
                 .toString(false)};
    run("VeltraAds.addPlacementNative('RewardVideo')");
    // The adapter is made first and given its delegate later; the test needs the delegate to play
    // the network's part.
    ASSERT_TRUE(pumpUntil([&] { return network.latest && network.latest->delegate; }));
    network.latest->delegate->onAdReady(true);
    EXPECT_EQ(takeCalls(), "adStateChanged RewardVideo ready");
    ASSERT_EQ(eval("VeltraAds.show('RewardVideo')"), "true");
    EXPECT_EQ(network.latest->presents, 1);
    network.latest->delegate->onAdShown();
    EXPECT_EQ(takeCalls(), "adStateChanged RewardVideo shown");
    // With the callback gone, a result that the scripts should hear would log a warning. Finding
    // none shows that the code 4 is dropped before the callback is looked up.
    run("VeltraAds.onRewardResult = nil");
    ads.onRewardResult("RewardVideo", 4);
    // The ad manager passes the hiding on to the network's adapter, which counts it.
    EXPECT_EQ(network.latest->dismisses, 1);
    EXPECT_EQ(loggedCount(lang::log::WARNING, "VeltraAds.onRewardResult"), 0u);
}

// Types other than PNG and JPEG are declined without a log entry. Under an image type the bytes
// are decoded, and a failure is logged once per ad. In both cases there is neither a sheet nor a
// report to the scripts.
TEST_F(VeltraAdsServiceTest, contentThatIsNoReadableImageMakesNoSheet) {
    cloud::VeltraAdsService& ads = makeService();
    const Bytes png = encoded(io::FILEFORMAT_PNG, 4, 4, {9, 9, 9, 255});
    const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'};
    const Bytes text = {'<', 'p', '>', 'a', 'd', '<', '/', 'p', '>'};
    struct Row {
        const char* what;
        const char* type;
        Bytes content;
        bool logged;
    } rows[] = {
        {"a GIF image", "image/gif", gif, false},
        {"JSON", "application/json", text, false},
        {"cut", "image/png", Bytes(png.begin(), png.begin() + png.size() / 2), true},
        {"empty", "image/png", {}, true},
        {"a GIF under the PNG type", "image/png", gif, true},
        {"text under the JPEG type", "image/jpeg", text, true},
        {"text under the other JPEG type", "image/jpg", text, true},
        {"a huge size", "image/png", pngDeclaring(1u << 30, 1u << 30), true},
    };
    int row = 0;
    for (const Row& r : rows) {
        const std::string placement = join("bad", std::to_string(row++));
        // The message is the same in every row, so the difference to the count before the call is
        // what belongs to this row.
        const size_t before = loggedCount(lang::log::ERROR, "Unable to create Image!!!");
        EXPECT_FALSE(ads.renderNativeAd(placement, r.type, r.content)) << r.what;
        EXPECT_FALSE(sheet("AD_" + placement)) << r.what;
        EXPECT_EQ(loggedCount(lang::log::ERROR, "Unable to create Image!!!") - before, r.logged ? 1u : 0u) << r.what;
    }
    EXPECT_TRUE(logged(lang::log::ERROR, "", "Unable to create Image!!!"));
    EXPECT_EQ(takeCalls(), "");
    // A good image under the same name works afterwards.
    EXPECT_TRUE(ads.renderNativeAd("bad2", "image/png", png));
    // "bad2" was the name of the cut PNG, so the earlier failure has left nothing behind that
    // blocks the name.
    EXPECT_TRUE(sheet("AD_bad2"));
    EXPECT_EQ(takeCalls(), "onRenderableAdReady bad2");
}

TEST_F(VeltraAdsServiceTest, eachTargetingEventReplacesTheEarlierValues) {
    cloud::VeltraAdsService& ads = started();
    // The device's parameters join the ad context at the first fetch; from then on each targeting call
    // starts again from them, so values of earlier calls are gone.
    run("VeltraAds.addPlacement('first')");
    // Waiting for this fetch puts the device's parameters into the context first; the comparisons
    // below start from that state.
    ASSERT_TRUE(pumpUntil([&] { return !fetches("first").empty(); }));
    run("gamelua.customerString = 'kiosk'");
    auto* events = lang::event::EventProcessor::getDefault();
    using Values = std::map<std::string, std::string>;
    events->fire(VeltraCloudManager::EVENT_AGE_GENDER_CHANGED, std::string("25-34"), std::string("f"));
    EXPECT_EQ(ads.getCustomParameters(),
              (Values{{"age", "25-34"}, {"customer", "kiosk"}, {"gender", "f"}, {"version", "6.6.0"}}));
    // Age and gender are replaced together: the 25-34 of the event before must not linger beside
    // the new gender.
    events->fire(VeltraCloudManager::EVENT_AGE_GENDER_CHANGED, std::string(""), std::string("m"));
    EXPECT_EQ(ads.getCustomParameters(), (Values{{"customer", "kiosk"}, {"gender", "m"}, {"version", "6.6.0"}}));
    // A table is neither text nor number, so the customer drops out of the parameters, whereas the
    // number 42 in an earlier test was sent as text.
    run("gamelua.customerString = {}");
    events->fire(VeltraCloudManager::EVENT_AGE_GENDER_CHANGED, std::string(""), std::string(""));
    EXPECT_EQ(ads.getCustomParameters(), (Values{{"version", "6.6.0"}}));
    events->fire(VeltraCloudManager::EVENT_AGE_GENDER_CHANGED, std::string("18-24"), std::string(""));
    run("VeltraAds.addPlacement('menu')");
    ASSERT_TRUE(pumpUntil([&] { return !fetches("menu").empty(); }));
    // The same replacement seen from the server: the request carries the latest age and the
    // version, and no key from earlier events.
    const util::JSON context = contextOf(fetches("menu")[0]);
    EXPECT_EQ(context.at("age").getString(), "18-24");
    EXPECT_EQ(context.at("version").getString(), "6.6.0");
    EXPECT_FALSE(context.hasKey("gender"));
    EXPECT_FALSE(context.hasKey("customer"));
}

TEST_F(VeltraAdsServiceTest, theSessionStartsAgainAfterTenMinutesAway) {
    started();
    run("VeltraAds.startSession()");
    // Each fetch says how many seconds its session has run.
    const auto sessionSeconds = [&](const std::string& placement) {
        run(join("VeltraAds.addPlacement('", placement, "')"));
        EXPECT_TRUE(pumpUntil([&] { return !fetches(placement).empty(); })) << placement;
        return fetches(placement).empty() ? std::string() : fetches(placement)[0].formValue("sd");
    };
    clock += 30000;
    manager->activate(true);
    EXPECT_EQ(sessionSeconds("one"), "30") << "no deactivation came first";
    manager->activate(false);
    // One millisecond less than ten minutes, so the session goes on: 30 seconds and 599.999 more
    // are reported as 629 whole seconds.
    clock += 599999;
    manager->activate(true);
    EXPECT_EQ(sessionSeconds("two"), "629") << "a millisecond short";
    // No new deactivation comes before this activation. The time away still counts from the last
    // activate(false), now reaches 600000 milliseconds, and the session starts again at 0.
    clock += 1;
    manager->activate(true);
    EXPECT_EQ(sessionSeconds("three"), "0");
}

TEST_F(VeltraAdsServiceTest, anAdLinkToTheChannelReachesTheChannelTheManagerLinkedAtItsStart) {
    // The manager's own identity logs in at the fake backend; the services talk to the scripted one,
    // whose channel configuration sends openings to a page outside.
    const std::string secret = "test-secret-0123456789abcdefghij";
    // Two servers take part: this one gives the manager its login, while the scripted one serves
    // the identity that the ads and channel services use.
    backend.addApp(VeltraCloudManager::CLIENT_ID, secret);
    backend.addSessionLogin(VeltraCloudManager::CLIENT_ID);
    backend.endpoint("GET", "/configuration/1.0/sessions/my", nbx::test::FakeBackend::Access::Token,
                     [](const nbx::test::Seen&) { return nbx::test::Reply{200, R"({"config": {}})"}; });
    gamelua::setCloudDomain(backend.base());
    gamelua::setCloudClientSecret(secret);
    pf::KeychainAccessController::setKey(std::vector<uint8_t>(32, 0x3c));
    // The route looks at files first, so this entry answers the configuration request at the
    // scripted server. It disables the channel itself and turns on the redirect.
    files["/configuration/1.0/sessions/my"] =
        join(R"({"config": {"channel.env_url": ")", server.base(),
             R"(/", "channel.enabled": "0", "channel.redirect_enabled": "1", "channel.redirect_url": "https://tv.example/g"}})");
    // Both makers create the real services here instead of the stub, so the link from ad to
    // channel is the one the manager sets up.
    VeltraCloudManager::installServiceMakers({
        [this](const gamelua::CloudServiceContext& c) {
            return std::make_shared<cloud::VeltraChannelService>(ready, c.game->getLuaState(), c.resources,
                                                                 c.audioFolder, c.saveKey);
        },
        [](const gamelua::CloudServiceContext& c) {
            return std::make_shared<cloud::VeltraAdsService>(c.manager, c.game);
        },
    });
    manager = std::make_unique<VeltraCloudManager>(game.get(), nullptr, "audio", std::vector<uint8_t>(32, 7), "");
    VeltraCloudManager::setCloudConfiguration(ready);
    run("listen()");
    auto channelService = VeltraCloudManager::getService<cloud::VeltraChannelService>().lock();
    auto& ads = *VeltraCloudManager::getService<cloud::VeltraAdsService>().lock();
    ASSERT_TRUE(channelService);
    // The start links the ad manager before the channel exists; the same update makes the channel.
    ASSERT_TRUE(pumpUntil([&] {
        // Updates the manager directly, as its login must complete before an update can start the
        // services; the pumped frames between bring the answers.
        manager->update(0.1f);
        return ads.getAds() != nullptr;
    }));
    ASSERT_NE(channelService->getChannel(), nullptr);
    manager->update(0);

    // The link goes on behind OpenGlimmo, so it is not the exact action that calls the game's
    // adOpenGlimmo. It is left for the channel's own handler.
    imageAd("promo", "png", encoded(io::FILEFORMAT_PNG, 4, 4, {9, 9, 9, 255}),
            {{"link", "veltra://OpenGlimmo/glimmotv/c1"}});
    nativeReady("promo");
    takeCalls();
    std::vector<std::string> passed;
    // Added last, so it would hear the link if neither the service nor the channel had taken it.
    ads.getAds()->addUrlHandler([&](const std::string& placement, const std::string& action) {
        passed.push_back(join(placement, " ", action));
        return true;
    });
    std::vector<std::string> launched;
    // Catches the address that would otherwise be handed to the system. The opener is cleared
    // again straight after the wait, as it refers to a local of this test.
    pf::Launcher::setOpener([&](const std::string& url) {
        launched.push_back(url);
        return true;
    });
    run("VeltraAds.click('promo')");
    const bool opened = pumpUntil([&] { return !launched.empty(); });
    pf::Launcher::setOpener({});
    EXPECT_TRUE(opened) << "the channel opens, here by its redirect";
    EXPECT_EQ(launched, std::vector<std::string>{"https://tv.example/g"});
    EXPECT_TRUE(passed.empty()) << "the channel took the link";
    EXPECT_EQ(takeCalls(), "") << "the game's own channel action is not this link";

    // The manager goes before the process-wide settings it logged in with, which this test set
    // itself and therefore clears itself.
    manager.reset();
    gamelua::setCloudDomain("");
    gamelua::setCloudClientSecret("");
    pf::KeychainAccessController::setKey({});
}

} // namespace
} // namespace cloud_test
