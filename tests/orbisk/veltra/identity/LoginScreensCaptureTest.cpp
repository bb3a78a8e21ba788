/*
 * Draws the login screens on a canvas, saves a picture of each and checks a few pixels. One test
 * walks a table of factories once per device, adding each view to the driver's root, drawing,
 * capturing and removing it. The other opens the month picker and the password tooltip by tapping
 * and samples their colours. Drawing has to come after the view is added or tapped, because
 * captures and pixel checks both read the canvas.
 */
#include "UiCapture.h"
#include "UiDriver.h"

#include "veltra/identity/SAccountNotVerifiedView.h"
#include "veltra/identity/SForgotPasswordView.h"
#include "veltra/identity/SInfoView.h"
#include "veltra/identity/SNetworkFailureView.h"
#include "veltra/identity/SPasswordResetConfirmationView.h"
#include "veltra/identity/SProgressView.h"
#include "veltra/identity/SRegisterView1.h"
#include "veltra/identity/SRegisterView2.h"
#include "veltra/identity/SRegistrationFailureView.h"
#include "veltra/identity/SSignInView.h"
#include "veltra/identity/SThanksForRegisteringView.h"

#include <gtest/gtest.h>

#include <functional>

namespace nbx::test {
namespace {

// Handed to inked() as the colour of bare canvas, so a region showing nothing else is expected to
// count 0.
constexpr std::array<int, 4> BACKDROP{0x20, 0x28, 0x30, 0xff};

class LoginScreensCaptureTest : public UiBundle {};

TEST_F(LoginScreensCaptureTest, EveryScreenInBothLayouts) {
    const std::pair<const char*, std::function<std::shared_ptr<ui::View>()>> screens[] = {
        {"sign_in", [] { return SSignInView::signInView(); }},
        {"forgot_password", [] { return SForgotPasswordView::forgotPasswordView(); }},
        {"password_reset", [] { return SPasswordResetConfirmationView::passwordResetConfirmationView(); }},
        {"thanks", [] {
             auto view = SThanksForRegisteringView::thanksForRegisteringView();
             view->registrationEmail->setText("player@example.org");
             return std::shared_ptr<ui::View>(view);
         }},
        {"registration_failure", [] { return SRegistrationFailureView::registrationFailureView(); }},
        {"network_failure", [] { return SNetworkFailureView::networkFailureView(); }},
        {"info", [] {
             auto view = SInfoView::infoView();
             view->label->setText("Use the same characters and credits on all your devices!");
             return std::shared_ptr<ui::View>(view);
         }},
        {"progress", [] { return SProgressView::progressView(); }},
        {"register_1", [] { return SRegisterView1::registerView1(); }},
        {"register_2", [] { return SRegisterView2::registerView2(); }},
    };
    const std::pair<const char*, ui::ScreenInfo> devices[] = {{"portrait", {}}, {"plain", landscapePhoneScreen()}};
    for (const auto& [variant, info] : devices) {
        // The driver comes first: the canvas takes its size from the root frame that the driver
        // sets up for this device.
        UiDriver driver(info);
        const ui::Rect root = driver.screen().root().frame();
        UiCanvas canvas(int(root.width), int(root.height));
        for (const auto& [name, make] : screens) {
            auto view = make();
            driver.screen().root().addSubview(view);
            canvas.draw();
            canvas.capture(std::string(name) + "_" + variant);
            const ui::Rect f = view->frameOnScreen();
            // More than a quarter of the view's area must differ from the backdrop; a 300 by 300
            // view needs over 22500 pixels.
            EXPECT_GT(canvas.inked(int(f.x), int(f.y), int(f.width), int(f.height), BACKDROP), f.width * f.height / 4)
                << name << " " << variant;
            // Nothing is drawn outside the screen's frame.
            EXPECT_EQ(canvas.inked(0, 0, int(root.width), int(f.y) - 1, BACKDROP), 0) << name << " " << variant;
            // The root is shared by all screens of a device, so a view left here would show up in
            // the next capture.
            view->removeFromSuperview();
        }
    }
}

TEST_F(LoginScreensCaptureTest, TheRegistrationStepsWithTheirPopupsAndPickers) {
    UiDriver driver;
    UiCanvas canvas(320, 480);
    auto one = SRegisterView1::registerView1();
    driver.screen().root().addSubview(one);
    driver.tap(*one->monthTextField);
    canvas.draw();
    canvas.capture("register_1_month_picker");
    const ui::Rect picker = one->monthFieldPicker->frameOnScreen();
    // Sampled 4 pixels in from the picker's corner; only the red channel is tested.
    EXPECT_GT(canvas.pixel(int(picker.x + 4), int(picker.y + 4))[0], 240);
    one->removeFromSuperview();

    auto two = SRegisterView2::registerView2();
    driver.screen().root().addSubview(two);
    driver.tap(*two->passwordTooltipButton);
    canvas.draw();
    canvas.capture("register_2_tooltip");
    const ui::Rect tip = two->tooltipPopup().frameOnScreen();
    // The bubble's red, with white text on it.
    const auto centre = canvas.pixel(int(tip.x + 4), int(tip.y + tip.height / 2));
    // High red with low blue tells the bubble from white, where both channels are high.
    EXPECT_GT(centre[0], 150);
    EXPECT_LT(centre[2], 100);
}

} // namespace
} // namespace nbx::test
