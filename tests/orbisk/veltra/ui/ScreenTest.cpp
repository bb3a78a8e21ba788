/*
 * Plays finger taps, drags, typed text and frames into a screen through ScreenDriver and checks
 * which view, control or recogniser reacts, and in what order. The fixture puts one panel filling
 * 320 by 480 on the screen with a tap recogniser that logs each location, so a test can tell a tap
 * that reached the panel from one that a child view took. Time passes only as the tests call for
 * frames, which makes the animation checks exact. The last test needs no panel and checks which
 * addresses may be opened.
 */
#include "ScreenDriver.h"

#include "veltra/ui/Animation.h"
#include "veltra/ui/Button.h"
#include "veltra/ui/ImageView.h"
#include "veltra/ui/Picker.h"
#include "veltra/ui/TextField.h"

#include <gtest/gtest.h>

namespace nbx::test {
namespace {

// The members depend on their order: driver comes first, so the screen exists before the views and
// outlives them, and taps comes before the recogniser whose handler fills it. That handler holds
// the fixture's address.
class ScreenTest : public ::testing::Test {
protected:
    ScreenTest() {
        panel->setFrame({0, 0, 320, 480});
        driver.screen().root().addSubview(panel);
        panel->addGestureRecognizer(recognizer);
    }
    // The panel starts at (0, 0), so a frame given here can be read directly as screen coordinates
    // in the taps and drags below.
    template <class T> std::shared_ptr<T> add(ui::Rect frame) {
        auto view = std::make_shared<T>();
        view->setFrame(frame);
        panel->addSubview(view);
        return view;
    }

    ScreenDriver driver;
    std::shared_ptr<ui::View> panel = std::make_shared<ui::View>();
    std::vector<ui::Point> taps;
    std::shared_ptr<ui::TapRecognizer> recognizer =
        std::make_shared<ui::TapRecognizer>([this](ui::TapRecognizer& r) { taps.push_back(r.location()); });
};

TEST_F(ScreenTest, ATapReachesTheRecogniserUnlessAControlTakesIt) {
    auto button = add<ui::Button>({10, 10, 100, 40});
    int pressed = 0;
    button->addTouchUpInside([&](ui::Button&) { ++pressed; });
    // The button covers x 10 to 110 and y 10 to 50, so this point meets the bare panel.
    driver.tapAt({200, 300});
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_EQ(taps[0], (ui::Point{200, 300}));
    driver.tap(*button);
    EXPECT_EQ(pressed, 1);
    // Still one: the button took its tap and the panel's recogniser heard nothing of it.
    EXPECT_EQ(taps.size(), 1u);
    // Hidden or disabled controls take nothing; a hidden one lets the tap through to the panel.
    button->setHidden(true);
    driver.tapAt({20, 20});
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(taps.size(), 2u);
    button->setHidden(false);
    button->setEnabled(false);
    driver.tapAt({20, 20});
    EXPECT_EQ(pressed, 1);
    // A finger that travels is no tap, and one lifted off the button presses nothing.
    button->setEnabled(true);
    // Starts on the button and is lifted outside it, so it must count neither as a press nor as a
    // tap of the panel.
    driver.drag({20, 20}, {200, 200});
    EXPECT_EQ(pressed, 1);
    driver.drag({200, 300}, {260, 400});
    // The three are the tap at (200, 300), the one through the hidden button and the one on the
    // disabled button. Neither drag adds to them.
    EXPECT_EQ(taps.size(), 3u);
}

// A screen whose handler looks after its buttons hears their taps after their own actions; a button
// with a recogniser of its own is that recogniser's alone, its action run once.
TEST_F(ScreenTest, ARecogniserThatTakesButtonTapsHearsThemAfterTheirActions) {
    // Silences the fixture's recogniser, so that the one named screen is the only one listening on
    // the panel.
    recognizer->enabled = false;
    auto button = add<ui::Button>({10, 10, 100, 40});
    std::vector<std::string> heard;
    button->addTouchUpInside([&](ui::Button&) { heard.push_back("action"); });
    auto screen = std::make_shared<ui::TapRecognizer>([&](ui::TapRecognizer&) { heard.push_back("screen"); });
    screen->takesButtonTaps = true;
    panel->addGestureRecognizer(screen);
    driver.tap(*button);
    EXPECT_EQ(heard, (std::vector<std::string>{"action", "screen"}));
    heard.clear();
    auto own = std::make_shared<ui::TapRecognizer>([&](ui::TapRecognizer&) { heard.push_back("own"); });
    button->addGestureRecognizer(own);
    driver.tap(*button);
    // Neither the button's action nor the panel's recogniser is heard, although takesButtonTaps is
    // still set on the latter.
    EXPECT_EQ(heard, std::vector<std::string>{"own"});
    // Other recognisers and other controls keep to the rule that the control takes its tap.
    heard.clear();
    // With the button's own recogniser disabled and the panel's no longer taking button taps, the
    // action alone is left.
    screen->takesButtonTaps = false;
    own->enabled = false;
    driver.tap(*button);
    EXPECT_EQ(heard, std::vector<std::string>{"action"});
    screen->takesButtonTaps = true;
    // The flag is set again, but it covers buttons and not a text field: the field takes the focus
    // and the recogniser stays silent.
    auto field = add<ui::TextField>({10, 100, 100, 40});
    heard.clear();
    driver.tap(*field);
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_EQ(heard, std::vector<std::string>{});
}

TEST_F(ScreenTest, ShouldReceiveAndSimultaneousRecognition) {
    // The point (50, 50) lies in this view and in the panel behind it, so both recognisers compete
    // for each tap there.
    auto inner = add<ui::View>({0, 0, 100, 100});
    int innerTaps = 0;
    auto innerRecognizer = std::make_shared<ui::TapRecognizer>([&](ui::TapRecognizer&) { ++innerTaps; });
    inner->addGestureRecognizer(innerRecognizer);
    driver.tapAt({50, 50});
    EXPECT_EQ(innerTaps, 1);
    // By default the inner recogniser wins and the outer one gets nothing.
    EXPECT_TRUE(taps.empty());
    // Setting the flag on the outer recogniser alone is enough for both to hear the same tap.
    recognizer->recognizesSimultaneously = true;
    driver.tapAt({50, 50});
    EXPECT_EQ(innerTaps, 2);
    EXPECT_EQ(taps.size(), 1u);
    // A recogniser that refuses the touch does not block it: the panel's gets the tap even with
    // simultaneous recognition switched off again.
    innerRecognizer->shouldReceiveTouch = [](const ui::Touch&) { return false; };
    recognizer->recognizesSimultaneously = false;
    driver.tapAt({50, 50});
    EXPECT_EQ(innerTaps, 2);
    EXPECT_EQ(taps.size(), 2u);
    // A tap outside every view goes nowhere.
    driver.tapAt({-5, 900});
    // The point is left of the panel and below its height of 480, so the count stays where it was.
    EXPECT_EQ(taps.size(), 2u);
}

TEST_F(ScreenTest, FieldsTakeTheFocusTypingAndReturn) {
    auto email = add<ui::TextField>({10, 10, 200, 30});
    auto password = add<ui::TextField>({10, 50, 200, 30});
    std::vector<std::string> events;
    for (auto* f : {email.get(), password.get()}) {
        // The handlers capture n by value because it ends with each turn of the loop, while events
        // outlives them and is taken by reference.
        const std::string n = f == email.get() ? "email" : "password";
        f->onBeginEditing = [&events, n](ui::TextField&) { events.push_back("begin " + n); };
        f->onEndEditing = [&events, n](ui::TextField&) { events.push_back("end " + n); };
        f->onChanged = [&events, n](ui::TextField& t) { events.push_back(n + " " + t.text()); };
    }
    // Giving up the focus before passing it on puts "end email" ahead of "begin password" in the
    // events checked below.
    email->onReturn = [&](ui::TextField& f) {
        f.resignFirstResponder();
        password->becomeFirstResponder();
        return true;
    };
    driver.tap(*email);
    EXPECT_TRUE(email->isFirstResponder());
    EXPECT_TRUE(driver.type("ab"));
    // A lone first byte of a two-byte UTF-8 character is refused whole: no change event follows
    // and the text stays "ab".
    EXPECT_FALSE(driver.type("\xC3"));
    driver.backspace();
    driver.pressReturn();
    EXPECT_TRUE(password->isFirstResponder());
    driver.type("x");
    // This point is outside both fields. Tapping elsewhere does not take the focus away; that
    // needs endEditing on a view around the field.
    driver.tapAt({300, 400});
    EXPECT_TRUE(password->isFirstResponder());
    panel->endEditing();
    EXPECT_EQ(ui::TextField::focused(), nullptr);
    EXPECT_EQ(events, (std::vector<std::string>{"begin email", "email ab", "email a", "end email", "begin password",
                                                "password x", "end password"}));
    EXPECT_EQ(email->text(), "a");
    // Typing with no field focused reaches none.
    EXPECT_FALSE(driver.type("z"));
}

TEST_F(ScreenTest, AnimationsRunInFrameTime) {
    std::vector<double> steps;
    bool done = false;
    // Three frames of 0.1 s fill the 0.3 s, so the step function runs four times: with 0 at the
    // start, then about 1/3, 2/3 and finally 1.
    ui::Animation::start(0.3, [&](double t) { steps.push_back(t); }, [&] { done = true; });
    driver.frames(2, 0.1f);
    EXPECT_FALSE(done);
    driver.frames(1, 0.1f);
    EXPECT_TRUE(done);
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps.front(), 0);
    EXPECT_NEAR(steps[1], 1.0 / 3, 1e-6);
    // Compared exactly: three times 0.1f comes to slightly more than 0.3, so the last fraction has
    // to be capped at 1.
    EXPECT_EQ(steps.back(), 1);
    // A cancelled one stops where it is, without its end.
    bool cancelledDone = false;
    auto cancelled = ui::Animation::start(1, [](double) {}, [&] { cancelledDone = true; });
    cancelled->cancel();
    // Two seconds pass, twice the animation's length, so an end that was still due would have
    // come.
    driver.frames(20, 0.1f);
    EXPECT_FALSE(cancelledDone);
}

TEST_F(ScreenTest, FrameAnimationsCycleInFrameTime) {
    auto spinner = add<ui::ImageView>({0, 0, 20, 20});
    std::vector<ui::Image> dots;
    for (int i = 1; i <= 6; ++i)
        dots.push_back(ui::Image{"dot-" + std::to_string(i), 0, 0, ui::Color::grey(), {}});
    spinner->setAnimationImages(dots);
    // Six images share 0.6 s, which gives each one a frame of 0.1 s.
    spinner->setAnimationDuration(0.6);
    spinner->startAnimating();
    std::vector<std::string> shown;
    // Each image is read before its frame passes, so the first reading is at time zero and the
    // seventh, after 0.6 s, is back at the first image.
    for (int i = 0; i < 7; ++i) {
        shown.push_back(spinner->currentImage().name);
        driver.frames(1, 0.1f);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"dot-1", "dot-2", "dot-3", "dot-4", "dot-5", "dot-6", "dot-1"}));
}

TEST_F(ScreenTest, APickerTurnsToATappedRow) {
    auto picker = add<ui::Picker>({0, 100, 100, 160});
    picker->numberOfRows = [] { return 31; };
    picker->titleForRow = [](int row) { return std::to_string(row + 1); };
    std::vector<int> selected;
    picker->onSelect = [&](ui::Picker&, int row) { selected.push_back(row); };
    // Rows run from 0 to 30, so 40 is brought back to the last one.
    picker->selectRow(40);
    EXPECT_EQ(picker->selectedRow(), 30);
    picker->selectRow(5);
    // A finger moved up two rows turns the wheel on by two.
    driver.drag({50, 200}, {50, 136});
    // From row 5, a move of 200 - 136 = 64 is two rows of 32 and ends on row 7. The two selectRow
    // calls are absent here, since onSelect reports turns made by the finger and not those made in
    // code.
    EXPECT_EQ(selected, std::vector<int>{7});
    EXPECT_EQ(picker->title(7), "8");
    // With 31 rows, 31 is one past the last, and its title is empty instead of a call to
    // titleForRow, which would give "32".
    EXPECT_EQ(picker->title(31), "");
    // A tap belongs to the recogniser around; without one it turns to the row tapped.
    driver.tapAt({50, 180 + 32});
    EXPECT_EQ(taps.size(), 1u);
    EXPECT_EQ(selected.size(), 1u);
    // The picker spans y 100 to 260, so its middle is 180 and the tap 32 below it falls on the
    // next row: 7 becomes 8.
    recognizer->enabled = false;
    driver.tapAt({50, 180 + 32});
    EXPECT_EQ(selected, (std::vector<int>{7, 8}));
}

TEST(OpenURLTest, OnlyHttpsAddressesAreOpened) {
    // Collects the addresses that were really passed on, so the test sees that refused ones had no
    // effect, beyond the false they return.
    ScreenDriver driver;
    LogRecorder log;
    EXPECT_TRUE(ui::openURL("https://example.org/privacy"));
    EXPECT_FALSE(ui::openURL("http://example.org/privacy"));
    EXPECT_FALSE(ui::openURL("javascript:alert(1)"));
    EXPECT_FALSE(ui::openURL(""));
    EXPECT_EQ(driver.opened, std::vector<std::string>{"https://example.org/privacy"});
    EXPECT_TRUE(logged(log, "only https addresses", lang::log::WARNING));
}

} // namespace
} // namespace nbx::test
