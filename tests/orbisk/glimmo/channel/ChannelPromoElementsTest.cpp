/*
 * Checks the life of promotion elements without a screen: an element is added, waits for its
 * image, animates in, and goes when its timer runs out or its image fails; a click or a tap
 * outside closes the whole set. Time moves only through update(), which the tests feed in fixed
 * steps, and image results are reported by hand with imageArrived and imageFailed. The delegate's
 * calls all go into one list of texts, so the order of different reports can be compared too.
 */
#include "glimmo/channel/ChannelPromoElements.h"

#include "pf/Launcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glimmotv {
namespace {

class Recorder : public ChannelPromoViewControllerDelegate {
public:
    void promoViewDidShown(const std::string& name) override { reports.push_back(std::string("shown ").append(name)); }
    void promoViewClicked(const std::string& name) override { reports.push_back(std::string("clicked ").append(name)); }
    void promoViewDidClose() override { reports.push_back("closed"); }
    void sentPromoLogEvent(const std::string& name, const std::string& action) override {
        reports.push_back(std::string("log ").append(name).append(" ").append(action));
    }
    std::vector<std::string> reports;
};

class ChannelPromoElementsTest : public ::testing::Test {
protected:
    ChannelPromoElementsTest() {
        // The launcher keeps this opener, which captures this, so the destructor has to take it
        // out again.
        pf::Launcher::setOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    ~ChannelPromoElementsTest() override { pf::Launcher::setOpener({}); }

    static ChannelPromoViewParams element(const std::string& name, const char* animation, float seconds) {
        ChannelPromoViewParams params;
        params.name = name;
        params.rect = {100, 50, 200, 100};
        // The pressed rectangle has the same centre but is a tenth smaller, so a width of 180 or
        // 200 tells pressed from released.
        params.rectPressed = {110, 55, 180, 90};
        params.imageUrl = std::string("http://127.0.0.1/").append(name).append(".png");
        params.actionUrl = "itms-apps://itunes.example/app/id42";
        params.animationType = animation;
        params.animationFromDirection = "left";
        params.durationInSeconds = seconds;
        return params;
    }

    // Frames of 1/64 s, which add up without rounding.
    static void run(ChannelPromoElements& elements, double seconds) {
        // Adding 0.5 before the cast rounds to the nearest whole frame: 2.375 s gives 152 frames.
        for (int i = 0; i < static_cast<int>(seconds * 64 + 0.5); ++i) elements.update(1.0 / 64);
    }

    Recorder recorder;
    std::vector<std::string> opened;
};

TEST_F(ChannelPromoElementsTest, AnElementAppearsWhenItsImageArrivesAndItsTimerDismissesIt) {
    ChannelPromoElements elements({0, 0, 1136, 640}, &recorder);
    ASSERT_TRUE(elements.add(element("a", "slide", 3)));
    EXPECT_EQ(elements.find("a")->alpha, 0); // nothing drawn while loading
    EXPECT_EQ(elements.elementAt(150, 80), "");
    run(elements, 1);
    EXPECT_TRUE(recorder.reports.empty());

    // The 3 seconds count from here, not from add(), and include the slide of 0.5 s: the element
    // is in place at 0.5, still there at 2.875, half way out at 3.25 and gone at 3.5.
    elements.imageArrived("a");
    EXPECT_EQ(recorder.reports, std::vector<std::string>{"shown a"});
    EXPECT_FLOAT_EQ(elements.find("a")->frame.x, -1136);
    run(elements, 0.25);
    EXPECT_NEAR(elements.find("a")->frame.x, -518, 1);
    run(elements, 0.25);
    EXPECT_FLOAT_EQ(elements.find("a")->frame.x, 100);
    EXPECT_EQ(elements.elementAt(150, 80), "a");
    run(elements, 2.375);
    ASSERT_TRUE(elements.find("a"));
    run(elements, 0.125 + 0.25);
    ASSERT_TRUE(elements.find("a"));
    EXPECT_NEAR(elements.find("a")->frame.x, -518, 1);
    run(elements, 0.25);
    EXPECT_FALSE(elements.find("a")); // removed once it has left
    EXPECT_FALSE(elements.isClosed());
}

TEST_F(ChannelPromoElementsTest, PermanentStillAndFailedElements) {
    ChannelPromoElements elements({0, 0, 1136, 640}, &recorder);
    // Duration -1 sets no timer, so this element outlasts the 60 seconds run below.
    elements.add(element("permanent", "fade", -1));
    elements.add(element("still", "none", 1));
    elements.add(element("broken", "fade", 1));
    ChannelPromoViewParams noImage = element("noimage", "fade", 1);
    noImage.imageUrl.clear();
    // Without an image address no image could ever arrive to show the element, so add() refuses
    // it.
    EXPECT_FALSE(elements.add(noImage));
    elements.imageArrived("permanent");
    elements.imageArrived("still");
    elements.imageFailed("broken");
    run(elements, 0.5);
    EXPECT_NEAR(elements.find("permanent")->alpha, 0.5f, 0.02f);
    run(elements, 60);
    EXPECT_FLOAT_EQ(elements.find("permanent")->alpha, 1);
    EXPECT_FLOAT_EQ(elements.find("still")->alpha, 1); // no animation: no dismissal either
    EXPECT_FALSE(elements.find("broken"));
    EXPECT_EQ(recorder.reports, (std::vector<std::string>{"shown permanent", "shown still"}));
}

TEST_F(ChannelPromoElementsTest, PressesClicksAndTapsOutside) {
    ChannelPromoElements elements({0, 0, 1136, 640}, &recorder);
    elements.add(element("a", "slide", 3));
    elements.add(element("b", "none", 3));
    elements.imageArrived("a");
    elements.imageArrived("b");
    // Half a second brings a to its place, where it and b cover the same rectangle.
    run(elements, 0.5);
    EXPECT_EQ(elements.elementAt(150, 80), "b"); // the later element lies on top

    elements.touchDown("a");
    EXPECT_FLOAT_EQ(elements.find("a")->frame.width, 180);
    elements.touchUp("a");
    EXPECT_FLOAT_EQ(elements.find("a")->frame.width, 200);

    recorder.reports.clear();
    // The click is logged first, then reported, and then the set closes. The log keeps the action
    // as it was given, while the opener gets the https form.
    elements.click("a");
    EXPECT_EQ(opened, std::vector<std::string>{"https://itunes.example/app/id42"});
    EXPECT_EQ(recorder.reports, (std::vector<std::string>{"log a itms-apps://itunes.example/app/id42", "clicked a",
                                                          "closed"}));
    run(elements, 5);
    EXPECT_TRUE(elements.find("a")); // the click stopped every timer
    EXPECT_TRUE(elements.find("b"));
    // b can still be found after the closing, but clicking it opens nothing.
    elements.click("b");
    EXPECT_EQ(opened.size(), 1u); // closed once

    // A new set without elements: a tap outside closes it all the same.
    ChannelPromoElements other({0, 0, 1136, 640}, &recorder);
    recorder.reports.clear();
    other.tapOutside();
    EXPECT_EQ(recorder.reports, std::vector<std::string>{"closed"});
}

} // namespace
} // namespace glimmotv
