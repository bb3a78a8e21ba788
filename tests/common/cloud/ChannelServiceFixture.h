#pragma once

// Before the server's headers, whose <fcntl.h> defines LOCK_READ.
#include "GameLuaFixture.h"

#include "CloudClientSupport.h"
#include "CoreTestSupport.h"
#include "cloud/VeltraChannel/VeltraChannelService.h"
#include "glimmo/channel/ChannelPlatform.h"
#include "veltra/core/ServiceImplBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cloud_test {

using cloud::VeltraChannelService;
using nbx::test::ScriptServer;

inline std::shared_ptr<nbx::test::FakeIdentity> keptForTheProcess(const std::string& base) {
    // Never destroyed: workers may still be on their way when the process ends.
    static auto* kept = new std::vector<std::shared_ptr<nbx::test::FakeIdentity>>;
    kept->push_back(std::make_shared<nbx::test::FakeIdentity>(base));
    return kept->back();
}

// The game's save key and a Lua state whose VeltraChannel callbacks record what they hear; the channel
// talks to a scripted backend on 127.0.0.1 through an identity logged in to it.
class ChannelServiceTest : public gamelua_test::GameLuaTest {
protected:
    enum class Configuration { Good, Down, Redirected };

    void SetUp() override {
        GameLuaTest::SetUp();
        lang::log::removeListener(&log);
        gamelua_test::installKeySettings("test-secret-0123456789abcdefghij");
        glimmotv::PlatformSettings settings;
        settings.screenWidth = 320;
        settings.screenHeight = 480;
        glimmotv::setPlatformSettings(settings);
        server.route([this](const nbx::test::Seen& seen) -> std::optional<ScriptServer::Answer> {
            paths.fetch_add(seen.path.find("v42") != std::string::npos ? 1 : 0);
            if (seen.path.find("configuration") == std::string::npos) return ScriptServer::Answer{200, "{}"};
            switch (mode.load()) {
            case Configuration::Down:
                return ScriptServer::Answer{500, "down"};
            case Configuration::Redirected:
                return ScriptServer::Answer{
                    200, configuration(R"(, "channel.enabled": "0", "channel.redirect_enabled": "1",)"
                                       R"( "channel.redirect_url": "https://tv.example/g")")};
            default:
                return ScriptServer::Answer{200, configuration(more)};
            }
        });
    }
    void TearDown() override {
        service.reset();
        cloudConfiguration.reset();
        // The channel's ad service goes at an update once its worker is done; it holds the identity till
        // then.
        EXPECT_TRUE(nbx::test::eventually([&] {
            nbx::test::frame(0);
            return identity.use_count() == 2;
        }));
        // The configuration's loads still under way would store into the test's folders as they go.
        EXPECT_TRUE(nbx::ServiceImplBase::waitForDeletions(std::chrono::seconds(20)));
        glimmotv::setPlatformSettings({});
        GameLuaTest::TearDown();
        gamelua::KeySettings().install();
    }

    std::string configuration(const std::string& more = "") const {
        return std::string(R"({"config": {"channel.env_url": ")")
            .append(server.base())
            .append("/\"")
            .append(more)
            .append("}}");
    }

    VeltraChannelService& makeService() {
        service = std::make_unique<VeltraChannelService>(cloudConfiguration, state.get(), nullptr, "audio",
                                                         saveKey);
        run("heard = {}\n"
            "for _, name in ipairs({'onChannelShown', 'onChannelClosed', 'onChannelLoadingFailed'}) do\n"
            "  VeltraChannel[name] = function() heard[#heard + 1] = name end\n"
            "end\n"
            "function VeltraChannel.onRemoteNotificationReceived(p) heard[#heard + 1] = 'push ' .. p end\n"
            "function VeltraChannel.onNewChannelContentUpdated(n) heard[#heard + 1] = 'new ' .. n end\n");
        return *service;
    }
    // Made, and started as the channel core starts: it asks for its default group's content.
    VeltraChannelService& startService() {
        makeService();
        const size_t before = server.seen().size();
        service->update(0);
        EXPECT_NE(service->getChannel(), nullptr);
        EXPECT_TRUE(nbx::test::eventually([&] {
            nbx::test::frame();
            return server.seen().size() >= before + 2;
        }));
        nbx::test::frame();
        return *service;
    }
    std::string heard() {
        run("result = table.concat(heard, '|')");
        return state->getGlobals()->get<std::string>("result");
    }
    bool is(const std::string& expression) { return gamelua_test::evaluatesTrue(*state, expression); }
    bool logged(int level, const std::string& tag, const std::string& message) {
        for (const auto& r : records.records())
            if (r.level == level && r.tag == tag && r.message == message) return true;
        return false;
    }
    std::string file() const { return appData + "Channel.json"; }

    nbx::test::LogRecorder records;
    std::atomic<Configuration> mode{Configuration::Good};
    // Added to a good configuration's values.
    std::string more;
    std::atomic<int> paths{0};
    ScriptServer server;
    // Kept for the process, as the game keeps its identity: the configuration's loads that are still
    // on their way when a channel goes read the identity they were given.
    std::shared_ptr<nbx::test::FakeIdentity> identity = keptForTheProcess(server.base());
    std::shared_ptr<gamelua::CloudConfiguration> cloudConfiguration =
        std::make_shared<gamelua::CloudConfiguration>(identity);
    std::vector<uint8_t> saveKey = std::vector<uint8_t>(32, 0x61);
    std::unique_ptr<VeltraChannelService> service;
};

} // namespace cloud_test
