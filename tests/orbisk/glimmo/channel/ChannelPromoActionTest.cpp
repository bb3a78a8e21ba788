/*
 * Checks the step from a promotion's action to an opened address: promoOpenableUrl turns the
 * action into an address or an empty string, and openPromoAction passes on to pf::Launcher what
 * may be opened. A recording opener takes the system's place, so no page really opens.
 */
#include "glimmo/channel/ChannelPromoAction.h"

#include "pf/Launcher.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace glimmotv {
namespace {

TEST(ChannelPromoActionTest, StoreSchemesOpenAsWebPagesAndOthersAreRefused) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://www.example.com/promo?a=1", "https://www.example.com/promo?a=1"},
        {"http://example.com/", "http://example.com/"},
        {"mailto:promo@example.com", "mailto:promo@example.com"},
        {"itms-apps://itunes.example/app/id42?mt=8", "https://itunes.example/app/id42?mt=8"},
        {"ITMS://itunes.example/app/id42", "https://itunes.example/app/id42"},
        {"javascript:alert(1)", ""},
        {"file:///etc/passwd", ""},
        {"itms-apps://", ""},
        {"://example.com", ""},
        {"1x://example.com", ""},
        {"", ""},
        {"www.example.com", ""},
    };
    // An empty result means the action is refused. The scheme is matched without regard to case,
    // so ITMS becomes https just as itms-apps does.
    for (const auto& [action, openable] : cases) EXPECT_EQ(promoOpenableUrl(action), openable) << action;
}

TEST(ChannelPromoActionTest, TheLauncherGetsTheOpenableAddress) {
    std::vector<std::string> opened;
    pf::Launcher::setOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    EXPECT_TRUE(openPromoAction("itms-apps://itunes.example/app/id42"));
    EXPECT_FALSE(openPromoAction("javascript:alert(1)"));
    EXPECT_FALSE(openPromoAction("https://example.com/with blank")); // the launcher refuses it
    // The opener holds a reference to the local opened, so it must be taken out before the test
    // returns.
    pf::Launcher::setOpener({});
    EXPECT_EQ(opened, std::vector<std::string>{"https://itunes.example/app/id42"});
}

} // namespace
} // namespace glimmotv
