/*
 * Walks the login flow from sign-in through registration, password reset and a second sign-in,
 * drawing the screens on the way and saving them as numbered pictures. The driver taps and types,
 * the flow changes screens, and finishPending lets the owner's answer to a registration or sign-in
 * through. It is one long path: later steps rely on text entered earlier, so a step can't be moved
 * or dropped alone.
 */
#include "DemoLoginOwner.h"
#include "UiCapture.h"
#include "UiDriver.h"

#include "veltra/identity/SAccountNotVerifiedView.h"
#include "veltra/identity/SForgotPasswordView.h"
#include "veltra/identity/SPasswordResetConfirmationView.h"
#include "veltra/identity/SRegisterView1.h"
#include "veltra/identity/SSignInView.h"
#include "veltra/identity/SThanksForRegisteringView.h"

#include <gtest/gtest.h>

namespace nbx::test {
namespace {

constexpr std::array<int, 4> BACKDROP{0x20, 0x28, 0x30, 0xff};

class LoginFlowCaptureTest : public UiBundle {};

TEST_F(LoginFlowCaptureTest, AScriptedFlowScreenByScreen) {
    UiDriver driver;
    UiCanvas canvas(320, 480);
    BrellowLoginUIImplWrapper flow;
    DemoLoginOwner owner(flow);
    int step = 0;
    // Twelve frames of 0.1 s give movements 1.2 s to end before drawing. The counter makes the
    // names follow the order of calls, flow_1_sign_in up to flow_9_account_not_verified, so a shot
    // put in between renumbers those after it.
    const auto shot = [&](const std::string& name) {
        driver.frames(12, 0.1f);
        canvas.draw();
        canvas.capture("flow_" + std::to_string(++step) + "_" + name);
        const ui::Rect f = flow.currentView()->frameOnScreen();
        EXPECT_GT(canvas.inked(int(f.x), int(f.y), int(f.width), int(f.height), BACKDROP), 1000) << name;
    };
    const auto type = [&](ui::TextField& field, const std::string& text) {
        driver.tap(field);
        driver.type(text);
        driver.pressReturn();
    };

    flow.showSignInView();
    shot("sign_in");
    driver.tap(*flow.signInView()->signInButton);
    shot("sign_in_empty");
    driver.tap(*flow.signInView()->registerLabel);
    auto* one = dynamic_cast<SRegisterView1*>(flow.currentView());
    ASSERT_NE(one, nullptr);
    driver.tap(*one->dayTextField);
    // Rows count from zero, so row 11 is day 12.
    one->dayFieldPicker->spinTo(11);
    shot("register_day_picker");
    driver.tap(*one->dayTextField);
    driver.tap(*one->monthTextField);
    one->monthFieldPicker->spinTo(4);
    driver.tap(*one->monthTextField);
    driver.tap(*one->yearTextField);
    one->yearFieldPicker->spinTo(95);
    driver.tap(*one->yearTextField);
    driver.tap(*one->continueButton);
    ASSERT_NE(flow.registerView2().get(), nullptr);
    type(*flow.registerView2()->emailTextField, "new.player@example.org");
    type(*flow.registerView2()->passwordTextField, "short");
    driver.tap(*flow.registerView2()->registerButton);
    shot("register_short_password");
    // Added to the 5 bytes of "short" already in the field, this passes the minimum of 8.
    type(*flow.registerView2()->passwordTextField, "-and-long-enough");
    driver.tap(*flow.registerView2()->gender_female_button);
    driver.tap(*flow.registerView2()->registerButton);
    // Taken before finishPending, while the registration is still unanswered.
    shot("progress");
    owner.finishPending();
    auto* thanks = dynamic_cast<SThanksForRegisteringView*>(flow.currentView());
    ASSERT_NE(thanks, nullptr);
    EXPECT_EQ(thanks->registrationEmail->text(), "new.player@example.org");
    shot("thanks");
    driver.tap(*thanks->okButton);
    driver.tap(*flow.signInView()->forgotPasswordLabel);
    auto* forgot = dynamic_cast<SForgotPasswordView*>(flow.currentView());
    ASSERT_NE(forgot, nullptr);
    type(*forgot->emailTextField, "not-an-address");
    driver.frames(25, 0.1f);
    forgot->setEmailErrorVisible(true);
    shot("forgot_password_invalid");
    // Typing appends to what the field holds, so the bad address has to go first.
    forgot->emailTextField->setText("");
    type(*forgot->emailTextField, "new.player@example.org");
    driver.tap(*forgot->sendRequestButton);
    ASSERT_NE(dynamic_cast<SPasswordResetConfirmationView*>(flow.currentView()), nullptr);
    shot("password_reset");
    driver.tap(*dynamic_cast<SPasswordResetConfirmationView*>(flow.currentView())->okButton);
    // A reset request forgets the address the flow remembered.
    EXPECT_EQ(flow.signInView()->emailTextField->text(), "");
    // Only the address is typed. Sign-in demands both fields, so the flow must still supply a
    // password from earlier for this to reach the owner.
    type(*flow.signInView()->emailTextField, "new.player@example.org");
    driver.tap(*flow.signInView()->signInButton);
    owner.finishPending();
    ASSERT_NE(dynamic_cast<SAccountNotVerifiedView*>(flow.currentView()), nullptr);
    shot("account_not_verified");
}

} // namespace
} // namespace nbx::test
