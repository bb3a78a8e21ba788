/*
 * Checks the ad helpers in three groups: splitting a command URL into arguments, turning text into
 * addresses, and presenting screens on a stack. The first two groups call static functions on
 * literal input. The third needs a ScreenDriver and changes the shared ScreenStack and Screen, so
 * it resets the stack at both ends and puts default screen info back before it finishes.
 */
#include "ScreenDriver.h"

#include "veltra/ads/linux/AdsUtils.h"
#include "veltra/ui/ScreenStack.h"

#include <gtest/gtest.h>

namespace nbx::ads {
namespace {

using Args = std::map<std::string, std::string>;

TEST(AdsUtilsTest, ArgumentsAreTheKeyValuePiecesAfterTheFirstQuestionMark) {
    struct Case {
        std::string text;
        std::optional<Args> args;
    };
    // No value means that nothing follows a question mark, or that there is none; an empty map
    // means that text was there but held no key=value piece. A piece is cut at its first '=', so
    // "url=a=b" gives the value "a=b", and percent escapes stay as they are. The row with a zero
    // byte passes its length, 13, because a plain literal would end at that byte.
    const Case cases[] = {
        {"open?url=a=b&x", Args{{"url", "a=b"}}},
        {"close", std::nullopt},
        {"close?", std::nullopt},
        {"open?x", Args{}},
        {"open?a=1&a=2", Args{{"a", "2"}}},
        {"open?url=http%3A%2F%2Fx%3Fy", Args{{"url", "http%3A%2F%2Fx%3Fy"}}},
        {"open?a=1?b=2&=v&k=", Args{{"a", "1?b=2"}, {"", "v"}, {"k", ""}}},
        {"?&&", Args{}},
        {std::string("open?a=\0b&c=d", 13), Args{{"a", std::string("\0b", 2)}, {"c", "d"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AdsUtils::parseArgsFromURL(c.text), c.args);
    }
    std::string many = "cmd?";
    for (int i = 0; i < 10000; ++i)
        many.append("k").append(std::to_string(i % 100)).append("=").append(std::to_string(i)).append("&");
    const auto args = AdsUtils::parseArgsFromURL(many);
    ASSERT_TRUE(args);
    EXPECT_EQ(args->size(), 100u);
    // The last duplicate wins: the highest i below 10000 with i % 100 == 7 is 9907.
    EXPECT_EQ(args->at("k7"), "9907");
}

TEST(AdsUtilsTest, TextsBecomeAddresses) {
    EXPECT_FALSE(AdsUtils::stringToURL(std::nullopt));
    const auto file = AdsUtils::stringToURL(std::string("/a/b.html"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->getScheme(), "file");
    EXPECT_EQ(file->getPath(), "/a/b.html");
    const auto web = AdsUtils::stringToURL(std::string("https://example.com/x?y=1"));
    ASSERT_TRUE(web);
    EXPECT_EQ(web->getHost(), "example.com");
    EXPECT_EQ(web->getQuery(), "y=1");
    EXPECT_FALSE(AdsUtils::isSimulator());
}

TEST(AdsUtilsTest, ScreensArePresentedFromTheTopOfTheStack) {
    test::ScreenDriver driver;
    ui::ScreenStack::main().reset();
    EXPECT_EQ(&AdsUtils::getCurrentViewController(), &AdsUtils::getRootViewController());
    auto first = std::make_shared<ui::ViewController>();
    auto second = std::make_shared<ui::ViewController>();
    AdsUtils::presentViewController(first, false);
    AdsUtils::presentViewController(second, true);
    // The animated presentation counts as current at once, before a frame has run.
    EXPECT_EQ(&AdsUtils::getCurrentViewController(), second.get());
    EXPECT_EQ(AdsUtils::getPresentedViewController(*first), second.get());
    AdsUtils::dismissViewController(*second, false);
    EXPECT_EQ(&AdsUtils::getCurrentViewController(), first.get());
    AdsUtils::dismissViewController(*first, false);
    test::frame();
    EXPECT_EQ(&AdsUtils::getCurrentViewController(), &AdsUtils::getRootViewController());

    ui::ScreenInfo pad;
    pad.idiom = ui::Idiom::PAD;
    ui::Screen::main().setInfo(pad);
    EXPECT_TRUE(AdsUtils::interfaceIdiomIsIpad());
    ui::Screen::main().setInfo({});
    EXPECT_FALSE(AdsUtils::interfaceIdiomIsIpad());
    ui::ScreenStack::main().reset();
}

} // namespace
} // namespace nbx::ads
