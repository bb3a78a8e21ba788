/*
 * Builds the login screens from their layouts and checks them through their public outlets,
 * popups, log lines and simulated taps. Each test creates a UiDriver before any view, because the
 * factories take no arguments and lay themselves out for the screen the driver provides. Two
 * tables feed the broad tests: one of factories, one of texts with closures that read them from
 * live views. Some tests also write files into the bundle or switch the language, and both must
 * happen before the views that depend on them are built.
 */
#include "UiDriver.h"

#include "veltra/identity/SForgotPasswordView.h"
#include "veltra/identity/SHVBox.h"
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
#include <set>

namespace nbx::test {
namespace {

// Holds a factory instead of a finished view, so the same entry can be built again for each
// device. The name labels failures and also picks out the progress screen, which is exempt from
// the width rule.
struct ScreenMaker {
    const char* name;
    std::function<std::shared_ptr<ui::View>()> make;
};

// The list is built on the first call and then shared by reference. Its lambdas capture nothing,
// so no view is kept alive between uses.
const std::vector<ScreenMaker>& allScreens() {
    static const std::vector<ScreenMaker> screens = {
        {"SSignInView", [] { return SSignInView::signInView(); }},
        {"SForgotPasswordView", [] { return SForgotPasswordView::forgotPasswordView(); }},
        {"SPasswordResetConfirmationView", [] { return SPasswordResetConfirmationView::passwordResetConfirmationView(); }},
        {"SThanksForRegisteringView", [] { return SThanksForRegisteringView::thanksForRegisteringView(); }},
        {"SRegistrationFailureView", [] { return SRegistrationFailureView::registrationFailureView(); }},
        {"SNetworkFailureView", [] { return SNetworkFailureView::networkFailureView(); }},
        {"SInfoView", [] { return SInfoView::infoView(); }},
        {"SProgressView", [] { return SProgressView::progressView(); }},
        {"SRegisterView1", [] { return SRegisterView1::registerView1(); }},
        {"SRegisterView2", [] { return SRegisterView2::registerView2(); }},
    };
    return screens;
}

// Drops the language picked by a test before the base class tears down, so that a switch to "fr"
// does not carry over into the next test.
class LoginScreensTest : public UiBundle {
protected:
    void TearDown() override {
        forgetChosenLanguage();
        UiBundle::TearDown();
    }
};

TEST_F(LoginScreensTest, EveryScreenLoadsItsLayoutWholeAndCentred) {
    const struct {
        ui::ScreenInfo info;
        // True where the 300 wide layout is expected: the default screen has it, the pad and the
        // landscape phone do not.
        bool portraitLayout;
    } devices[] = {{{}, true}, {padScreen(), false}, {landscapePhoneScreen(), false}};
    for (const auto& device : devices) {
        UiDriver driver(device.info);
        const double rootWidth = driver.screen().root().frame().width;
        const double rootHeight = driver.screen().root().frame().height;
        for (const auto& maker : allScreens()) {
            // A recorder for each screen, started before the factory runs, so that an error logged
            // while loading is reported against the screen that caused it.
            LogRecorder log;
            auto screen = maker.make();
            EXPECT_FALSE(logged(log, "", lang::log::ERROR)) << maker.name;
            const ui::Rect f = screen->frame();
            // The portrait layouts are 300 wide (the progress dots 120); the others wider.
            if (std::string(maker.name) != "SProgressView") {
                // Compares two truth values, so it fails both ways: a portrait screen of another
                // width, and a 300 wide screen on a device that should have the other layout.
                EXPECT_EQ(f.width == 300, device.portraitLayout) << maker.name;
            }
            // The screen is never added to the root here, so its frame must already hold its final
            // place when the factory returns. These four checks prove that it lies within the
            // root, not that it is exactly centred.
            EXPECT_GE(f.x, 0) << maker.name;
            EXPECT_GE(f.y, 0) << maker.name;
            EXPECT_LE(f.maxX(), rootWidth) << maker.name;
            EXPECT_LE(f.maxY(), rootHeight) << maker.name;
        }
    }
}

// Every text of the screens with its key and English fallback.
struct TextCase {
    const char* key;
    // Compared character for character; a leading blank, as in " and", is part of the expected
    // text.
    const char* fallback;
    // Reads the text from the view when called, not when the table is built.
    std::function<std::string()> read;
};

// Builds seven fresh views on every call, so the texts are those of the language in force at that
// moment. Each closure copies the shared pointer it uses, which keeps its view alive for as long
// as the returned table exists, after the local variables are gone.
std::vector<TextCase> textCases() {
    auto signIn = SSignInView::signInView();
    auto forgot = SForgotPasswordView::forgotPasswordView();
    auto reset = SPasswordResetConfirmationView::passwordResetConfirmationView();
    auto thanks = SThanksForRegisteringView::thanksForRegisteringView();
    auto failure = SRegistrationFailureView::registrationFailureView();
    auto one = SRegisterView1::registerView1();
    auto two = SRegisterView2::registerView2();
    return {
        {"veltra_id_email", "Email", [=] { return signIn->emailTextField->placeholder(); }},
        {"veltra_id_password", "Password", [=] { return signIn->passwordTextField->placeholder(); }},
        {"veltra_id_forgot_password", "Forgot your password?", [=] { return signIn->forgotPasswordLabel->text(); }},
        {"veltra_id_sign_in", "SIGN IN", [=] { return signIn->signInButton->title(); }},
        {"veltra_id_not_have_account_yet", "Don't have an account yet?",
         [=] { return signIn->dontHaveAccountLabel->text(); }},
        {"veltra_id_sign_up_now", " Register now!", [=] { return signIn->registerLabel->text(); }},
        {"veltra_id_request_new_password", "REQUEST NEW PASSWORD", [=] { return forgot->mainLabel->text(); }},
        {"veltra_id_forgot_password_message", "Enter the email address associated with your account.",
         [=] { return forgot->enterEmailAddressLabel->text(); }},
        {"veltra_id_email", "Email", [=] { return forgot->emailTextField->placeholder(); }},
        {"veltra_id_send_request", "SEND REQUEST", [=] { return forgot->sendRequestButton->title(); }},
        {"veltra_id_reset_password_sent_title", "EMAIL HAS BEEN SENT!", [=] { return reset->mainLabel->text(); }},
        {"veltra_id_reset_password_message", "Please check your email for password reset information.",
         [=] { return reset->infoLabel->text(); }},
        {"veltra_id_sign_up_success_title", "THANKS FOR REGISTERING!",
         [=] { return thanks->ThanksForRegisteringLabel->text(); }},
        {"veltra_id_verification_mail_sent", "A verification email has been sent to:",
         [=] { return thanks->emailSentLabel->text(); }},
        {"veltra_id_sign_up_success_message",
         "Please activate your account by clicking the verification link in the email from Veltra within 48 hours.",
         [=] { return thanks->pleaseActivateLabel->text(); }},
        {"veltra_id_message_cannot_create_account_title", "SORRY!", [=] { return failure->mainLabel->text(); }},
        {"veltra_id_message_cannot_create_account", "We could not create your account.",
         [=] { return failure->cannotRegisterLabel->text(); }},
        {"veltra_id_birthday", "Date of Birth", [=] { return one->dobLabel->text(); }},
        {"veltra_id_date_field_day", " Day", [=] { return one->dayTextField->placeholder(); }},
        {"veltra_id_date_field_month", " Month", [=] { return one->monthTextField->placeholder(); }},
        {"veltra_id_date_field_year", " Year", [=] { return one->yearTextField->placeholder(); }},
        {"veltra_id_agree_by_sign_in", "By registering, you are agreeing to our", [=] { return one->tosLabel->text(); }},
        {"veltra_id_and", " and", [=] { return one->andLabel->text(); }},
        {"veltra_id_terms_of_service", "Terms of Service", [=] { return one->eulaLabel->text(); }},
        {"veltra_id_privacy_policy", " Privacy Policy.", [=] { return one->privacyPolicyLabel->text(); }},
        {"veltra_id_sign_up_title", "REGISTER", [=] { return one->registerLabel->text(); }},
        {"veltra_id_continue", "CONTINUE", [=] { return one->continueButton->title(); }},
        {"veltra_id_sign_up", "REGISTER", [=] { return two->registerButton->title(); }},
        {"veltra_id_gender", "Gender", [=] { return two->genderLabel->text(); }},
        {"veltra_id_male", "Male", [=] { return two->maleGenderLabel->text(); }},
        {"veltra_id_female", "Female", [=] { return two->femaleGenderLabel->text(); }},
        {"veltra_id_sign_up_title", "REGISTER", [=] { return two->RegisterViewlabel->text(); }},
        {"veltra_id_password_help_text", "Password must contain at least 8 characters",
         [=] { return two->tooltipPopup().text(); }},
        {"veltra_id_validate_email_required", "Please enter your email address",
         [=] { return two->emailPopup().text(); }},
        {"veltra_id_validate_password_required", "Please enter a password",
         [=] { return two->passwordPopup().text(); }},
    };
}

TEST_F(LoginScreensTest, TextsComeFromTheStringTableOrTheirFallbacks) {
    UiDriver driver;
    for (const auto& c : textCases())
        EXPECT_EQ(c.read(), c.fallback) << c.key;
    // Some keys serve two screens, such as veltra_id_email on sign-in and forgotten password. The
    // set leaves one entry for each in the JSON object written below.
    std::set<std::string> keys;
    for (const auto& c : textCases())
        keys.insert(c.key);
    // A size above 1 means that an entry already follows the opening brace, so the first key gets
    // no comma and each later one does. The closing brace is added when the table is written.
    std::string table = "{";
    for (const auto& key : keys)
        table += std::string(table.size() > 1 ? ", " : "") + "\"" + key + "\": \"fr " + key + "\"";
    // The table is in place before the language is switched and before any view asks for a French
    // text.
    writeFile(bundle + "quarldata/fr.lproj/Localizable.json", table + "}");
    setLanguage("fr");
    // A second set of views is built after the switch; those of the loops above were made with the
    // English texts.
    for (const auto& c : textCases()) {
        // The date boxes' placeholders get their leading blank from the screen.
        const bool dateBox = std::string(c.key).find("date_field") != std::string::npos;
        // The day box must read " fr veltra_id_date_field_day". Other texts whose English fallback
        // starts with a blank, such as " Register now!", get none here, since that blank belongs
        // to the fallback and the table's entry replaces it whole.
        EXPECT_EQ(c.read(), (dateBox ? " fr " : "fr ") + std::string(c.key)) << c.key;
    }
}

TEST_F(LoginScreensTest, FacesFollowTheOutletsAndSizesTheLayout) {
    UiDriver driver;
    auto signIn = SSignInView::signInView();
    EXPECT_EQ(signIn->emailTextField->font(), (ui::Font{ui::BODY_FACE, 14}));
    EXPECT_EQ(signIn->forgotPasswordLabel->font(), (ui::Font{ui::BODY_FACE, 12}));
    EXPECT_EQ(signIn->signInButton->titleFont(), (ui::Font{ui::TITLE_FACE, 18}));
    // As wide as its text, where it stands.
    const ui::Rect forgot = signIn->forgotPasswordLabel->frame();
    // Measured with the label's own font, so the expected width follows the face and size checked
    // above. The x of 20 shows that fitting the width leaves the left edge in place.
    EXPECT_EQ(forgot.width, ui::measureText("Forgot your password?", signIn->forgotPasswordLabel->font()).width);
    EXPECT_EQ(forgot.x, 20);
    auto one = SRegisterView1::registerView1();
    EXPECT_EQ(one->registerLabel->font(), (ui::Font{ui::TITLE_FACE, 18}));
    EXPECT_EQ(one->eulaLabel->font(), (ui::Font{ui::BODY_FACE, 11}));
    EXPECT_TRUE(one->continueButton->adjustsTitleToFitWidth());
    // Only the face is compared, as this button may shrink its title to fit.
    EXPECT_EQ(one->continueButton->titleFont().name, ui::TITLE_FACE);
    auto two = SRegisterView2::registerView2();
    EXPECT_EQ(two->RegisterViewlabel->font().name, ui::TITLE_FACE);
    EXPECT_EQ(two->maleGenderLabel->font().name, ui::BODY_FACE);
    // The cast needs an SHVBox as the label's direct parent. Putting another view between the two
    // would make it yield null, so a change to the nesting in the layout must be matched in these
    // three lines.
    EXPECT_EQ(dynamic_cast<SHVBox*>(two->RegisterViewlabel->superview())->spacing(), 4);
    EXPECT_EQ(dynamic_cast<SHVBox*>(two->femaleGenderLabel->superview())->spacing(), 8);
    EXPECT_EQ(dynamic_cast<SHVBox*>(one->registerLabel->superview())->spacing(), 4);
    // Shrinking labels fit their widths even with a long text.
    auto forgotView = SForgotPasswordView::forgotPasswordView();
    // Longer than the label's usual text, so it no longer fits at size 18. The fitted font must be
    // smaller, and the text measured with it must stay within the label's unchanged width.
    forgotView->mainLabel->setText("REQUEST A NEW PASSWORD NOW");
    const ui::Font fitted = forgotView->mainLabel->fittedFont();
    EXPECT_LT(fitted.size, 18);
    EXPECT_LE(ui::measureText(forgotView->mainLabel->text(), fitted).width, forgotView->mainLabel->frame().width);
}

TEST_F(LoginScreensTest, SignInTapsOpenOnlyVisibleErrorsAndCloseEverythingElse) {
    UiDriver driver;
    auto view = SSignInView::signInView();
    driver.screen().root().addSubview(view);
    // Setting an error text does not open its popup: both are still hidden after the two taps that
    // follow.
    view->setEmailErrorText("Please enter your email address");
    view->setPasswordErrorText("Please enter a password");
    // Hidden error buttons open nothing.
    driver.tap(*view->emailErrorButton);
    driver.tap(*view->passwordErrorButton);
    EXPECT_TRUE(view->emailPopup().isHidden());
    EXPECT_TRUE(view->passwordPopup().isHidden());
    view->emailErrorButton->setHidden(false);
    driver.tap(*view->emailErrorButton);
    EXPECT_FALSE(view->emailPopup().isHidden());
    view->passwordErrorButton->setHidden(false);
    driver.tap(*view->passwordErrorButton);
    EXPECT_FALSE(view->passwordPopup().isHidden());
    // Focus moves from email to password on return, then the keyboard goes.
    driver.tap(*view->emailTextField);
    EXPECT_TRUE(view->emailTextField->isFirstResponder());
    // Return in the email field passes the focus on; in the password field, the last one, it
    // leaves no field focused, as the end of this test checks.
    driver.pressReturn();
    EXPECT_TRUE(view->passwordTextField->isFirstResponder());
    // A tap elsewhere closes both popups and the keyboard.
    driver.tap(*view->forgotPasswordLabel);
    EXPECT_TRUE(view->emailPopup().isHidden());
    EXPECT_TRUE(view->passwordPopup().isHidden());
    // The focused field is shared by all screens, and null means that none has the keyboard.
    EXPECT_EQ(ui::TextField::focused(), nullptr);
    // Focus is taken again so that return is tested as a way of closing the keyboard by itself,
    // apart from the tap above.
    driver.tap(*view->passwordTextField);
    driver.pressReturn();
    EXPECT_EQ(ui::TextField::focused(), nullptr);
}

TEST_F(LoginScreensTest, ErrorPopupsTakeTheirTextBeforeTheirPlace) {
    UiDriver driver;
    auto view = SSignInView::signInView();
    // Long enough to push the popup past its least width of 211; a short text would leave the
    // width at that floor and prove nothing about the order of sizing and placing.
    const std::string longText = "The address you typed is not one we know, please look at it again";
    view->setEmailErrorText(longText);
    const ui::Rect f = view->emailPopup().frame();
    EXPECT_EQ(view->emailPopup().text(), longText);
    // Sized to the text set just before: wider than the least width, hanging below its button.
    EXPECT_GT(f.width, 211);
    // The natural width is rounded up to a whole number, so 250.3 would give 251.
    EXPECT_EQ(f.width, std::ceil(view->emailPopup().naturalSize().width));
    const ui::Rect button = view->emailErrorButton->frame();
    // The popup overlaps the lower edge of its button by 2: a button ending at 100 puts the top of
    // the popup at 98.
    EXPECT_EQ(f.y, button.maxY() - 2);
    // The right edge lies 8 beyond the button's unless the popup is too wide for that, in which
    // case it starts at x 0. With a button ending at 280, a width of 250 ends at 288, while a
    // width of 300 ends at 300.
    EXPECT_EQ(f.maxX(), std::max(f.width, button.maxX() + 8));
}

TEST_F(LoginScreensTest, ForgotPasswordPopupAndItsLogLines) {
    UiDriver driver;
    // Recording starts before the view exists and runs through the whole test, so both debug lines
    // are looked up in the same log.
    LogRecorder log;
    auto view = SForgotPasswordView::forgotPasswordView();
    driver.screen().root().addSubview(view);
    EXPECT_EQ(view->emailTextField->returnKeyType, "Done");
    EXPECT_TRUE(view->emailTextField->adjustsFontSizeToFitWidth());
    view->setEmailErrorText("Please enter a valid email address");
    view->emailErrorButton->setHidden(false);
    driver.tap(*view->emailErrorButton);
    EXPECT_FALSE(view->emailPopup().isHidden());
    EXPECT_TRUE(logged(log, "emailErrorButton", lang::log::DEBUG));
    // Focusing the field first gives the tap on the label two things to undo, the open popup and
    // the keyboard.
    driver.tap(*view->emailTextField);
    driver.tap(*view->mainLabel);
    EXPECT_TRUE(view->emailPopup().isHidden());
    EXPECT_EQ(ui::TextField::focused(), nullptr);
    EXPECT_TRUE(logged(log, "onTapForgotPassword", lang::log::DEBUG));
    driver.tap(*view->emailTextField);
    driver.pressReturn();
    EXPECT_EQ(ui::TextField::focused(), nullptr);
}

TEST_F(LoginScreensTest, TheProgressDotsCycleInFrameTimeAfterCentring) {
    UiDriver driver;
    auto view = SProgressView::progressView();
    // Centred on a 320 by 480 screen: (320 - 120) / 2 is 100 and (480 - 40) / 2 is 220.
    EXPECT_EQ(view->frame(), (ui::Rect{100, 220, 120, 40}));
    // Stops the test here if nothing is animating, since the images read below would then mean
    // nothing.
    ASSERT_TRUE(view->progressImageView->isAnimating());
    EXPECT_EQ(view->progressImageView->animationImages().size(), 6u);
    std::vector<std::string> shown;
    // The image is read before time advances, so the first entry is the one at time 0. Each step
    // is one frame of 0.1 seconds and shows the next of six images; after 0.6 seconds dot-1
    // returns, and twelve steps cover two full rounds.
    for (int i = 0; i < 12; ++i) {
        shown.push_back(view->progressImageView->currentImage().name);
        driver.frames(1, 0.1f);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"dot-1", "dot-2", "dot-3", "dot-4", "dot-5", "dot-6", "dot-1", "dot-2",
                                               "dot-3", "dot-4", "dot-5", "dot-6"}));
}

TEST_F(LoginScreensTest, ALayoutLackingAnOutletIsReportedAndTheScreenStillBuilt) {
    UiDriver driver;
    LogRecorder log;
    // Replaces the portrait layout, the one the default screen loads, with a version that has only
    // the email field. It must be written before the factory reads it.
    writeFile(bundle + "ui/SSignInView_portrait.json",
              R"({"class": "SSignInView", "frame": [0, 0, 300, 300], "views": [
                  {"class": "TextField", "outlet": "emailTextField", "frame": [20, 20, 260, 36]}]})");
    auto view = SSignInView::signInView();
    EXPECT_TRUE(logged(log, "ui/SSignInView_portrait.json: passwordTextField: outlet missing", lang::log::ERROR));
    driver.screen().root().addSubview(view);
    // Set up as it is, drawn and tapped without its outlets.
    EXPECT_EQ(view->passwordTextField->placeholder(), "Password");
    view->setPasswordErrorText("Please enter a password");
    // With the 300 by 300 view centred at (10, 90), this point is (140, 60) inside it, just under
    // the email field, which ends at 56.
    driver.tapAt({150, 150});
    driver.tap(*view->emailTextField);
    EXPECT_TRUE(driver.type(std::string(10240, 'x')));
    // Return would hand the focus to the password field, which this layout lacks; the step passes
    // if nothing breaks.
    driver.pressReturn();
}

TEST_F(LoginScreensTest, LongAndRightToLeftTextsNeverBreakAScreen) {
    UiDriver driver;
    auto view = SRegisterView2::registerView2();
    driver.screen().root().addSubview(view);
    // One unbroken run of 10240 letters, with no blank at which a line could wrap. The popup must
    // still keep to the width limit of 240 checked below.
    view->setEmailErrorText(std::string(10240, 'w'));
    // Right-to-left text given as UTF-8 bytes. Its letters take two bytes each, so code that cut
    // the text by bytes could split one.
    view->setPasswordErrorText("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a");
    view->setEmailErrorVisible(true);
    view->setPasswordErrorVisible(true);
    EXPECT_LE(view->emailPopup().naturalSize().width, 240);
    driver.tap(*view->emailTextField);
    driver.type("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d");
    // Outside the screen on both axes, so the tap has no view under it and must pass without
    // effect on the steps that follow.
    driver.tapAt({-50, 9999});
    // A plain label takes no action of its own, so this counts as a tap elsewhere and must leave
    // the email popup hidden.
    driver.tap(*view->genderLabel);
    EXPECT_TRUE(view->emailPopup().isHidden());
}

} // namespace
} // namespace nbx::test
