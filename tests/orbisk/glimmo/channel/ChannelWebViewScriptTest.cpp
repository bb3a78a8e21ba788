/*
 * Checks the exact text of the script call that passes start-up data to the web page, and the
 * origins taken from URLs. The script tests fill a config and a model and compare the whole
 * string, so member order, escaping and the closing brackets all count. originOf is tested on its
 * own, with an empty string as its answer for input that yields no origin.
 */
#include "glimmo/channel/ChannelConfig.h"
#include "glimmo/channel/ChannelModel.h"
#include "glimmo/channel/ChannelWebView.h"

#include "CoreTestSupport.h"

#include <gtest/gtest.h>

namespace glimmotv {
namespace {

const std::string START = "Veltra.Front.Channel.API.v2.onInitialized(";

TEST(ChannelWebViewScriptTest, StartUpObjectListsTheGroupsVideosAndOnlyGivenOptionalMembers) {
    ChannelConfig config(nullptr, nullptr, nullptr);
    ChannelConfig::Params params;
    params.notificationInfo = "push 7";
    config.setParams(params);
    ChannelModel model("");
    bool first = false;
    // The quote in this id must come out escaped in the JSON key, or it would end the string
    // early.
    model.setVideoWatched("g1", "v\"1", first);
    model.setVideoWatched("g1", "v2", first);
    model.setVideoWatched("g2", "other", first);
    const std::string url = std::string(ChannelConfig::defaultCloudBase()).append("channel/1.2.1/");
    EXPECT_EQ(ChannelWebView::makeInitializedScript(config, model, "17", "t", "env", "cid", "g1"),
              std::string(START)
                  .append(R"({"accessToken":"t","appEnv":"env","clientId":"cid","groupId":"g1",)")
                  .append(R"("lastOpenedTimestamp":"17","opening":"push 7","platformVersion":"3.1","url":")")
                  .append(url)
                  .append(R"(","watchedVideos":{"v\"1":1,"v2":1}}))"));

    // Fresh params drop notificationInfo, so "opening" disappears, as "appEnv" does for an empty
    // environment. An empty token, client id or timestamp is still written as "".
    config.setParams({});
    EXPECT_EQ(ChannelWebView::makeInitializedScript(config, ChannelModel(""), "", "", "", "", "g3"),
              std::string(START)
                  .append(R"({"accessToken":"","clientId":"","groupId":"g3","lastOpenedTimestamp":"",)")
                  .append(R"("platformVersion":"3.1","url":")")
                  .append(url)
                  .append(R"(","watchedVideos":{}}))"));
}

TEST(ChannelWebViewScriptTest, UnwritableStartUpDataIsLoggedAndTheCallHasNoArgument) {
    ChannelConfig config(nullptr, nullptr, nullptr);
    // Without a group every watched entry must name its own.
    const ChannelModel model(R"({"allWatchedVideos":{"v1":{}}})");
    nbx::test::LogRecorder log;
    EXPECT_EQ(ChannelWebView::makeInitializedScript(config, model, "1", "t", "", "c", ""),
              std::string(START).append(")"));
    bool logged = false;
    // rfind from position 0 is a prefix test, so text after the fixed message may vary.
    for (const auto& r : log.records())
        logged |= r.tag == "GlimmoTV" && r.level == lang::log::ERROR &&
                  r.message.rfind("ChannelWebView::onInitialized: JSON data can't be converted to string! ",
                                  0) == 0;
    EXPECT_TRUE(logged);
}

TEST(ChannelWebViewScriptTest, OriginsCompareSchemeHostAndPort) {
    // The host is lower-cased, path and query are dropped, and the scheme's default port is filled
    // in.
    EXPECT_EQ(ChannelWebView::originOf("https://Cloud.Example/a?b"), "https://cloud.example:443");
    EXPECT_EQ(ChannelWebView::originOf("http://h:8080/x"), "http://h:8080");
    EXPECT_EQ(ChannelWebView::originOf("http://h/x"), "http://h:80");
    for (const char* bad : {"", "file:///etc/passwd", "about:blank", "js-call:x", "https:///nohost", "%zz"})
        EXPECT_EQ(ChannelWebView::originOf(bad), "") << bad;
}

} // namespace
} // namespace glimmotv
