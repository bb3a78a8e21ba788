/*
 * Drives the login screens with taps, keys and timed frames, and checks both what the player sees
 * and what the listener is told. A test shows a screen through the flow, acts on its controls and
 * compares popups, images and the listener's report strings. The listener records and does not
 * answer, so a test calls the next show method itself, in the owner's place. The flow remembers
 * addresses, date, gender and a pending submission between screens, so the order of steps within a
 * test matters.
 */
#include "RecordingFlowListener.h"
#include "UiDriver.h"

#include "veltra/identity/BrellowLoginUIImplWrapper.h"
#include "veltra/identity/SAccountNotVerifiedView.h"
#include "veltra/identity/SForgotPasswordView.h"
#include "veltra/identity/SInfoView.h"
#include "veltra/identity/SNetworkFailureView.h"
#include "veltra/identity/SProgressView.h"
#include "veltra/identity/SRegisterView1.h"
#include "veltra/identity/SRegisterView2.h"
#include "veltra/identity/SSignInView.h"
#include "veltra/identity/SThanksForRegisteringView.h"

#include <gtest/gtest.h>

namespace nbx::test {
namespace {

// Gives each test a fresh flow with a recording listener already attached. No screen is shown yet;
// a test has to call a show method before it uses signIn() or step2().
class LoginFlowTest : public UiBundle {
protected:
    void SetUp() override {
        UiBundle::SetUp();
        flow = std::make_unique<BrellowLoginUIImplWrapper>();
        flow->setBrellowViewEventListener(&listener);
    }
    // The flow goes before the bundle it was built on is torn down. A test may already have reset
    // it, which makes this reset a no-op.
    void TearDown() override {
        flow.reset();
        UiBundle::TearDown();
    }
    // Types into a field as the player does: a tap to focus it, then the keys.
    void typeInto(ui::TextField& field, const std::string& text) {
        driver.tap(field);
        ASSERT_TRUE(field.isFirstResponder());
        for (char c : text)
            driver.type(std::string(1, c));
    }
    // Hands the whole text over in one call, after the tap that gives the field the focus. It adds
    // to what the field holds, so tests that need an exact value clear the field first.
    void typeWhole(ui::TextField& field, const std::string& text) {
        driver.tap(field);
        driver.type(text);
    }
    // Asks the flow at each use instead of keeping a reference, so a test gets the flow's present
    // view even after another show call.
    SSignInView& signIn() { return *flow->signInView(); }
    SRegisterView2& step2() { return *flow->registerView2(); }

    UiDriver driver;
    // Declared before the flow, which holds a plain pointer to it: members are destroyed in
    // reverse order, so the listener outlives the flow.
    RecordingFlowListener listener;
    std::unique_ptr<BrellowLoginUIImplWrapper> flow;
};

// The checks run in order and stop at the first failure: with both fields empty only the email is
// marked, and the password gets its turn once an address is there.
TEST_F(LoginFlowTest, SignInChecksThatBothFieldsAreFilled) {
    flow->showSignInView();
    driver.tap(*signIn().signInButton);
    EXPECT_FALSE(signIn().emailPopup().isHidden());
    EXPECT_EQ(signIn().emailPopup().text(), "Please enter your email address");
    EXPECT_FALSE(signIn().emailErrorButton->isHidden());
    EXPECT_EQ(signIn().emailTextField->background().name, "corvelle_textbox_error");
    EXPECT_EQ(signIn().emailTextFieldleftbox->background().name, "corvelle_textbox_error_left");
    EXPECT_EQ(signIn().emailTextFieldrightbox->background().name, "corvelle_textbox_error_right");
    EXPECT_TRUE(signIn().passwordPopup().isHidden());
    EXPECT_TRUE(signIn().passwordErrorButton->isHidden());
    // Typing clears the email error; the password is then the only one missing.
    typeWhole(*signIn().emailTextField, "player@example.org");
    EXPECT_TRUE(signIn().emailErrorButton->isHidden());
    EXPECT_EQ(signIn().emailTextField->background().name, "corvelle_textbox");
    driver.tap(*signIn().signInButton);
    EXPECT_TRUE(signIn().emailPopup().isHidden());
    EXPECT_FALSE(signIn().passwordPopup().isHidden());
    EXPECT_EQ(signIn().passwordPopup().text(), "Please enter a password");
    EXPECT_EQ(signIn().passwordTextField->background().name, "corvelle_textbox_error");
    // Two taps on the button so far, and neither passed the checks, so the listener has heard
    // nothing.
    EXPECT_TRUE(listener.reports.empty());
    // No length check here: one character goes to the owner.
    typeWhole(*signIn().passwordTextField, "x");
    driver.tap(*signIn().signInButton);
    EXPECT_EQ(listener.reports, std::vector<std::string>{"signIn player@example.org x"});
}

TEST_F(LoginFlowTest, Step2ChecksEmailAndPasswordLengthInBytes) {
    // One row is one submission. A null error means that popup must stay closed. Four two-byte
    // characters make 8 bytes and pass, although they are only 4 characters, while "1234567" is 7
    // bytes and fails. In the row with no address the short password goes unmentioned, because the
    // email check comes first.
    const struct {
        const char* email;
        const char* password;
        const char* emailError;
        const char* passwordError;
        bool sent;
    } cases[] = {
        {"a@example.org", "1234567", nullptr, "Password must contain at least 8 characters", false},
        {"a@example.org", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", nullptr, nullptr, true},
        {"", "short", "Please enter your email address", nullptr, false},
        {"a@example.org", "", nullptr, "Please enter a password", false},
    };
    for (const auto& c : cases) {
        // Shown again for each row, because a submission that goes out hides the screen.
        flow->showRegisterView2();
        // The flow fills in what the last step 2 had; each case starts from empty fields.
        step2().emailTextField->setText("");
        step2().passwordTextField->setText("");
        if (*c.email) typeWhole(*step2().emailTextField, c.email);
        if (*c.password) typeWhole(*step2().passwordTextField, c.password);
        // Cleared after the typing, so that the count below covers the register tap alone.
        listener.reports.clear();
        driver.tap(*step2().registerButton);
        EXPECT_EQ(!step2().emailPopup().isHidden(), c.emailError != nullptr) << c.password;
        if (c.emailError) {
            EXPECT_EQ(step2().emailPopup().text(), c.emailError);
        }
        EXPECT_EQ(!step2().passwordPopup().isHidden(), c.passwordError != nullptr) << c.password;
        if (c.passwordError) {
            EXPECT_EQ(step2().passwordPopup().text(), c.passwordError);
            EXPECT_TRUE(step2().passwordTooltipButton->isHidden());
            EXPECT_EQ(step2().passwordTextField->background().name, "corvelle_textbox_error");
        }
        EXPECT_EQ(listener.reports.size(), c.sent ? 1u : 0u) << c.password;
        // The screen stays up after a failed check, so the player can correct the fields, and goes
        // away once the form is sent.
        EXPECT_EQ(step2().isHidden(), c.sent);
    }
}

TEST_F(LoginFlowTest, AGoodFormCarriesTheDateAndGender) {
    flow->showRegisterView1();
    SRegisterView1& one = *flow->registerView1();
    // The date boxes hold their text behind three blanks, and the month as a short name. The flow
    // turns these into numbers, so "   7", "   Mar" and "   1999" are reported as 7.3.1999.
    one.dayTextField->setText("   7");
    one.monthTextField->setText("   Mar");
    one.yearTextField->setText("   1999");
    driver.tap(*one.continueButton);
    // Step 1 reports with the date alone. Email, password and gender are empty but keep their
    // separating blanks, hence three blanks before the date and one after it.
    EXPECT_EQ(listener.reports, std::vector<std::string>{"register   7.3.1999 "});
    flow->showRegisterView2();
    typeWhole(*step2().emailTextField, "a@example.org");
    typeWhole(*step2().passwordTextField, "secret-words");
    driver.tap(*step2().gender_female_button);
    EXPECT_EQ(step2().gender_female_button->image().name, "corvelle_gender_button_on");
    EXPECT_EQ(step2().gender_male_button->image().name, "corvelle_gender_button_off");
    driver.tap(*step2().registerButton);
    EXPECT_EQ(listener.reports.back(), "register a@example.org secret-words 7.3.1999 female");
    EXPECT_TRUE(one.isHidden());
    EXPECT_TRUE(step2().isHidden());
    // The gender is kept for the next step 2, and male is the default.
    flow->showRegisterView2();
    EXPECT_EQ(step2().gender_female_button->image().name, "corvelle_gender_button_on");
    // Nothing is typed this time: the address and password in the next report are those the flow
    // kept from the last submission.
    driver.tap(*step2().gender_male_button);
    driver.tap(*step2().registerButton);
    EXPECT_EQ(listener.reports.back(), "register a@example.org secret-words 7.3.1999 male");
}

TEST_F(LoginFlowTest, Step1ContinueChecksTheBoxesAndClosesOpenPickers) {
    flow->showRegisterView1();
    SRegisterView1& one = *flow->registerView1();
    driver.tap(*one.dayTextField);
    ASSERT_FALSE(one.dayFieldPicker->isHidden());
    // Rows count from zero, so row 4 is day 5, as the text below confirms.
    one.dayFieldPicker->spinTo(4);
    one.yearTextField->setText("   2000");
    // Continue with a picker open only closes it.
    driver.tap(*one.continueButton);
    EXPECT_TRUE(one.dayFieldPicker->isHidden());
    EXPECT_TRUE(listener.reports.empty());
    EXPECT_EQ(one.dayTextField->text(), "   5");
    // The tap that closed the picker checked the boxes as well: the empty month is marked, while
    // the day just picked and the year keep their plain image.
    EXPECT_EQ(one.monthTextField->background().name, "corvelle_datemonthyear_button_error");
    EXPECT_EQ(one.dayTextField->background().name, "corvelle_datemonthyear_button");
    EXPECT_EQ(one.yearTextField->background().name, "corvelle_datemonthyear_button");
    one.monthTextField->setText("   Dec");
    driver.tap(*one.continueButton);
    EXPECT_EQ(listener.reports, std::vector<std::string>{"register   5.12.2000 "});
    // Called as the owner would after refusing the date. It marks the day and the month together
    // and leaves the year alone.
    flow->showInvalidDayError();
    EXPECT_EQ(one.dayTextField->background().name, "corvelle_datemonthyear_button_error");
    EXPECT_EQ(one.monthTextField->background().name, "corvelle_datemonthyear_button_error");
    EXPECT_EQ(one.yearTextField->background().name, "corvelle_datemonthyear_button");
}

TEST_F(LoginFlowTest, ForgotPasswordChecksTheFieldAndSendsItAsTyped) {
    flow->showForgotPasswordView();
    SForgotPasswordView* view = flow->forgotPasswordView().get();
    // Blanks count as an entry, so the answer is the one for a bad address and not the one for an
    // empty field.
    typeWhole(*view->emailTextField, "   ");
    driver.tap(*view->sendRequestButton);
    EXPECT_EQ(view->emailPopup().text(), "Please enter a valid email address");
    EXPECT_FALSE(view->emailPopup().isHidden());
    EXPECT_EQ(view->emailTextFieldLeft->background().name, "corvelle_textbox_error_left");
    EXPECT_TRUE(listener.reports.empty());
    // While that error stands, even a good address gets the same answer.
    view->emailTextField->setText("a@example.org ");
    driver.tap(*view->sendRequestButton);
    EXPECT_TRUE(listener.reports.empty());
    // Typing clears the error; the address goes out with its trailing blank.
    driver.tap(*view->emailTextField);
    // Removing the trailing blank and typing it again leaves the text as it was, but it is an
    // edit, and that is what clears the error.
    driver.backspace();
    driver.type(" ");
    driver.tap(*view->sendRequestButton);
    EXPECT_EQ(listener.reports, std::vector<std::string>{"newPassword a@example.org "});
    // An empty field asks for the address.
    flow->showForgotPasswordView();
    // Fetched again after the second show call, in case the flow has put another view in place.
    view = flow->forgotPasswordView().get();
    EXPECT_EQ(view->emailTextField->text(), "a@example.org ");
    view->emailTextField->setText("");
    driver.tap(*view->sendRequestButton);
    EXPECT_EQ(view->emailPopup().text(), "Please enter your email address");
}

// Each keystroke starts the two seconds anew, so a run of keys ends in a single report with the
// final text.
TEST_F(LoginFlowTest, LiveChecksGoTwoSecondsAfterTheLastKeystroke) {
    flow->showSignInView();
    driver.tap(*signIn().emailTextField);
    for (const char* key : {"a", "b", "c"}) {
        driver.type(key);
        // Half a second between keys is too short for a check to go out, so "a" and "ab" are not
        // reported.
        driver.frames(5, 0.1f);
    }
    // With the 0.5 s after "c" this makes 1.9 s, just short of the delay. Counted from "a" it is
    // already 2.9 s, so a timer that did not restart would have reported by now.
    driver.frames(14, 0.1f);
    EXPECT_TRUE(listener.reports.empty());
    // Now 2.1 s after the last key: the check has gone out, once.
    driver.frames(2, 0.1f);
    EXPECT_EQ(listener.reports, std::vector<std::string>{"validateEmail abc"});
    // A field cleared sends nothing.
    for (int i = 0; i < 3; ++i)
        driver.backspace();
    driver.frames(30, 0.1f);
    EXPECT_EQ(listener.reports.size(), 1u);
    // The same for the password.
    driver.tap(*signIn().passwordTextField);
    driver.type("p");
    // One second passes, then "w" starts the wait again. The 2.5 s after it are enough for one
    // report, and the total of 2 shows that "p" had none of its own.
    driver.frames(10, 0.1f);
    driver.type("w");
    driver.frames(25, 0.1f);
    EXPECT_EQ(listener.reports.back(), "validatePassword pw");
    EXPECT_EQ(listener.reports.size(), 2u);
}

TEST_F(LoginFlowTest, OwnerReportsShowTheirTexts) {
    flow->showSignInView();
    // The error kinds the owner may pass, each with the text the player reads.
    const std::pair<int, const char*> kinds[] = {{2, "This email address has already been registered"},
                                                 {3, "Email address not found"},
                                                 {5, "Please enter a valid email address"}};
    for (const auto& [kind, text] : kinds) {
        // Without a submission waiting for an answer, this sets the text and the error button but
        // leaves the popup closed.
        flow->showEmailError(kind);
        EXPECT_EQ(signIn().emailPopup().text(), text);
        EXPECT_FALSE(signIn().emailErrorButton->isHidden());
    }
    // Without a pending sign-in the popup stays closed; with one it opens, once.
    EXPECT_TRUE(signIn().emailPopup().isHidden());
    typeWhole(*signIn().emailTextField, "a@example.org");
    typeWhole(*signIn().passwordTextField, "secret-words");
    // This submission is now pending, and the first password error answers it: it reads "Wrong
    // password" and opens the popup. The second finds nothing pending and falls back to the text
    // about the length.
    driver.tap(*signIn().signInButton);
    flow->showPasswordError();
    EXPECT_EQ(signIn().passwordPopup().text(), "Wrong password");
    EXPECT_FALSE(signIn().passwordPopup().isHidden());
    flow->showPasswordError();
    EXPECT_EQ(signIn().passwordPopup().text(), "Password must contain at least 8 characters");
    // Nothing for false, and no network failure without a pending submission.
    flow->showPasswordErrorIconAndMessage(false);
    EXPECT_EQ(signIn().passwordPopup().text(), "Password must contain at least 8 characters");
    ui::View* before = flow->currentView();
    flow->showNetworkFailureView();
    EXPECT_EQ(flow->currentView(), before);
    // Here the caller decides: true gives "Wrong password" even though nothing is pending.
    flow->showPasswordErrorIconAndMessage(true);
    EXPECT_EQ(signIn().passwordPopup().text(), "Wrong password");
    // A pending sign-in makes the failure screen the current one, with the sign-in hidden.
    driver.tap(*signIn().signInButton);
    flow->showNetworkFailureView();
    EXPECT_NE(dynamic_cast<SNetworkFailureView*>(flow->currentView()), nullptr);
    EXPECT_TRUE(signIn().isHidden());
}

TEST_F(LoginFlowTest, BackAndForthKeepsTheDateAndTheSignInErrors) {
    flow->showRegisterView1();
    SRegisterView1* one = flow->registerView1().get();
    one->dayTextField->setText("   21");
    one->monthTextField->setText("   Oct");
    one->yearTextField->setText("   1988");
    // Continue is what stores the date in the flow. Without it step 1 would have nothing to
    // restore later.
    driver.tap(*one->continueButton);
    flow->showRegisterView2();
    driver.tap(*step2().backButton);
    EXPECT_EQ(listener.reports.back(), "event 0");
    flow->showRegisterView1();
    // The pointer taken before the second show call is not relied on any longer.
    one = flow->registerView1().get();
    EXPECT_EQ(one->dayTextField->text(), "   21");
    EXPECT_EQ(one->monthTextField->text(), "   Oct");
    EXPECT_EQ(one->yearTextField->text(), "   1988");
    // The question button on step 1 records the date first.
    one->dayTextField->setText("   3");
    driver.tap(*one->questionButton);
    EXPECT_EQ(flow->selectedDay(), 3);

    flow->showSignInView();
    typeWhole(*signIn().emailTextField, "a@example.org");
    typeWhole(*signIn().passwordTextField, "secret-words");
    driver.tap(*signIn().signInButton);
    // One submission serves both reports: after the email error, the password error still reads
    // "Wrong password" and not the text about the length.
    flow->showEmailError(3);
    flow->showPasswordError();
    // Showing the screen anew must bring back the address, both error buttons and both texts, not
    // a blank form.
    flow->showSignInView();
    EXPECT_EQ(signIn().emailTextField->text(), "a@example.org");
    EXPECT_FALSE(signIn().emailErrorButton->isHidden());
    EXPECT_EQ(signIn().emailPopup().text(), "Email address not found");
    EXPECT_FALSE(signIn().passwordErrorButton->isHidden());
    EXPECT_EQ(signIn().passwordPopup().text(), "Wrong password");
}

TEST_F(LoginFlowTest, EachControlRaisesItsEvent) {
    // Shows a screen, taps one control and returns the last report, or "none". The control is
    // passed as a function because its view may not exist until show has run. Reports are cleared
    // after show, so only the tap can supply the answer.
    const auto tapped = [&](const std::function<void()>& show, const std::function<ui::View&()> control) {
        show();
        listener.reports.clear();
        driver.tap(control());
        return listener.reports.empty() ? std::string("none") : listener.reports.back();
    };
    // An event number is shared between screens: 0 comes from the question button here and from
    // the back button of the forgotten password screen, so the number alone does not tell which
    // control was tapped.
    EXPECT_EQ(tapped([&] { flow->showSignInView(); }, [&]() -> ui::View& { return *signIn().questionButton; }), "event 0");
    EXPECT_EQ(tapped([&] { flow->showSignInView(); }, [&]() -> ui::View& { return *signIn().closeButton; }), "event 1");
    EXPECT_EQ(tapped([&] { flow->showSignInView(); }, [&]() -> ui::View& { return *signIn().registerLabel; }), "event 3");
    EXPECT_EQ(tapped([&] { flow->showSignInView(); }, [&]() -> ui::View& { return *signIn().forgotPasswordLabel; }),
              "event 6");
    EXPECT_EQ(tapped([&] { flow->showRegisterView1(); }, [&]() -> ui::View& { return *flow->registerView1()->backButton; }),
              "event 1");
    EXPECT_EQ(tapped([&] { flow->showRegisterView2(); }, [&]() -> ui::View& { return *step2().closeButton; }), "event 1");
    EXPECT_EQ(tapped([&] { flow->showForgotPasswordView(); },
                     [&]() -> ui::View& { return *flow->forgotPasswordView()->backButton; }),
              "event 0");
    // Finds a button by name among the direct children of the current screen. If the name is
    // absent, the tap goes to the screen itself, which avoids dereferencing nothing.
    const auto button = [&](const char* name) -> ui::View& {
        for (const auto& child : flow->currentView()->subviews())
            if (child->name() == name) return *child;
        return *flow->currentView();
    };
    EXPECT_EQ(tapped([&] { flow->showPasswordResetSuccessView(); }, [&]() -> ui::View& { return button("okButton"); }),
              "event 2");
    EXPECT_EQ(tapped([&] { flow->showAccountNotVerifiedView(); }, [&]() -> ui::View& { return button("okButton"); }),
              "event 2");
    EXPECT_EQ(tapped([&] { flow->showRegisterAccountSuccessView(); }, [&]() -> ui::View& { return button("okButton"); }),
              "event 2");
    EXPECT_EQ(tapped([&] { flow->showRegistrationFailureView(); }, [&]() -> ui::View& { return button("okButton"); }),
              "event 2");
    EXPECT_EQ(tapped([&] { flow->showTutorialView(9); }, [&]() -> ui::View& { return button("nextButton"); }), "event 2");
    // Without a listener nothing is reported, and the messages still show.
    flow->setBrellowViewEventListener(nullptr);
    flow->showSignInView();
    listener.reports.clear();
    driver.tap(*signIn().closeButton);
    // The field check belongs to the flow and not to the listener, so the email popup opens even
    // with nobody listening.
    driver.tap(*signIn().signInButton);
    EXPECT_TRUE(listener.reports.empty());
    EXPECT_FALSE(signIn().emailPopup().isHidden());
}

// Every button of the input screens, tapped as a player does: the screen's own buttons reach its tap
// handler, which closes the keyboard and shows their popup however often they are tapped; the
// controller's buttons run their action once, and the screen's handler does not undo what it showed.
TEST_F(LoginFlowTest, EachScreensButtonTapsReachTheScreenAndTheirActionsOnce) {
    // Returns the whole list of reports and not just the last, so an action that runs twice for
    // one tap fails the comparison.
    const auto reportsOf = [&](ui::View& control) {
        listener.reports.clear();
        driver.tap(control);
        return listener.reports;
    };
    using Reports = std::vector<std::string>;
    // A popup of the screen's own button: shown by each tap, with the keyboard gone.
    const auto showsItsPopup = [&](ui::TextField& field, ui::Button& button, const SErrorPopup& popup) {
        // An error button is hidden while there is no error, so it is uncovered here to let the
        // tap reach it.
        button.setHidden(false);
        // The second round tells showing from toggling: a popup that switched on each tap would be
        // closed after it. The field is focused anew each time, so that losing the focus can be
        // seen.
        for (int i = 0; i < 2; ++i) {
            driver.tap(field);
            ASSERT_TRUE(field.isFirstResponder());
            driver.tap(button);
            EXPECT_FALSE(popup.isHidden()) << button.name() << " tap " << i;
            EXPECT_EQ(ui::TextField::focused(), nullptr) << button.name() << " tap " << i;
        }
    };

    flow->showSignInView();
    EXPECT_EQ(reportsOf(*signIn().closeButton), Reports{"event 1"});
    EXPECT_EQ(reportsOf(*signIn().questionButton), Reports{"event 0"});
    // Empty fields: the sign-in action shows the email error, and the tap leaves it shown.
    EXPECT_EQ(reportsOf(*signIn().signInButton), Reports{});
    EXPECT_FALSE(signIn().emailPopup().isHidden());
    showsItsPopup(*signIn().emailTextField, *signIn().emailErrorButton, signIn().emailPopup());
    showsItsPopup(*signIn().passwordTextField, *signIn().passwordErrorButton, signIn().passwordPopup());
    // The email popup, open a moment ago, has made way for the one of the password.
    EXPECT_TRUE(signIn().emailPopup().isHidden());
    typeWhole(*signIn().emailTextField, "a@example.org");
    typeWhole(*signIn().passwordTextField, "secret");
    EXPECT_EQ(reportsOf(*signIn().signInButton), Reports{"signIn a@example.org secret"});

    flow->showForgotPasswordView();
    SForgotPasswordView& forgot = *flow->forgotPasswordView();
    EXPECT_EQ(reportsOf(*forgot.backButton), Reports{"event 0"});
    forgot.setEmailErrorText("Please enter a valid email address");
    // Created just before the taps, so that the records looked up below do not come from the
    // earlier screens.
    LogRecorder log;
    showsItsPopup(*forgot.emailTextField, *forgot.emailErrorButton, forgot.emailPopup());
    EXPECT_TRUE(logged(log, "emailErrorButton", lang::log::DEBUG));
    EXPECT_TRUE(logged(log, "onTapForgotPassword", lang::log::DEBUG));
    // Takes back the helper's uncovering of the button, so the request starts from a screen
    // without an error.
    forgot.emailErrorButton->setHidden(true);
    typeWhole(*forgot.emailTextField, "a@example.org");
    EXPECT_EQ(reportsOf(*forgot.sendRequestButton), Reports{"newPassword a@example.org"});

    flow->showRegisterView1();
    SRegisterView1& step1 = *flow->registerView1();
    EXPECT_EQ(reportsOf(*step1.backButton), Reports{"event 1"});
    EXPECT_EQ(reportsOf(*step1.questionButton), Reports{"event 0"});
    step1.dayTextField->setText("   1");
    step1.monthTextField->setText("   Jan");
    step1.yearTextField->setText("   2000");
    EXPECT_EQ(reportsOf(*step1.continueButton), Reports{"register   1.1.2000 "});

    flow->showRegisterView2();
    EXPECT_EQ(reportsOf(*step2().backButton), Reports{"event 0"});
    EXPECT_EQ(reportsOf(*step2().closeButton), Reports{"event 1"});
    showsItsPopup(*step2().emailTextField, *step2().passwordTooltipButton, step2().tooltipPopup());
    showsItsPopup(*step2().emailTextField, *step2().emailErrorButton, step2().emailPopup());
    showsItsPopup(*step2().passwordTextField, *step2().passwordErrorButton, step2().passwordPopup());
    // The tooltip was the first of the three popups shown on this screen, and the later ones have
    // replaced it.
    EXPECT_TRUE(step2().tooltipPopup().isHidden());
    // Choosing a gender reports nothing by itself. It only shows up in the register report at the
    // end.
    EXPECT_EQ(reportsOf(*step2().gender_female_button), Reports{});
    // The fields start with what sign-in had.
    step2().emailTextField->setText("");
    step2().passwordTextField->setText("");
    typeWhole(*step2().emailTextField, "b@example.org");
    typeWhole(*step2().passwordTextField, "12345678");
    // The date comes from step 1 and the rest from this screen. Eight bytes is the shortest
    // password that passes.
    EXPECT_EQ(reportsOf(*step2().registerButton), Reports{"register b@example.org 12345678 1.1.2000 female"});
}

// The screen rises by 50 in 0.3 s when a field gets the focus, and returns when editing ends.
TEST_F(LoginFlowTest, TheScreenMovesUpWhileAFieldIsEdited) {
    flow->showSignInView();
    const double rest = signIn().frame().y;
    driver.tap(*signIn().emailTextField);
    // Half of the movement's time, so half of its way: 25 of 50.
    driver.frames(1, 0.15f);
    EXPECT_NEAR(signIn().frame().y, rest - 25, 1e-3);
    driver.frames(2, 0.15f);
    // Compared exactly, unlike the halfway point: a small remainder at the end would add up over
    // repeated edits.
    EXPECT_EQ(signIn().frame().y, rest - 50);
    // From one field to the other: down and up again, ending where it was.
    driver.tap(*signIn().passwordTextField);
    // 0.45 s in all, longer than one movement, so the screen has come to rest.
    driver.frames(3, 0.15f);
    EXPECT_EQ(signIn().frame().y, rest - 50);
    driver.pressReturn();
    driver.frames(3, 0.15f);
    EXPECT_EQ(signIn().frame().y, rest);
}

TEST_F(LoginFlowTest, TheScreensShownAboveTheDimmingLayer) {
    flow->showSignInView();
    ui::View& root = driver.screen().root();
    // Keeps the index below valid: with fewer than two children, size() - 2 would wrap round to a
    // huge number.
    ASSERT_GE(root.subviews().size(), 2u);
    EXPECT_EQ(root.subviews().back().get(), flow->currentView());
    // Later children lie on top, so the dimming layer directly before the current screen covers
    // all the rest of the root but not that screen.
    EXPECT_EQ(root.subviews()[root.subviews().size() - 2].get(), &flow->background());
    EXPECT_EQ(flow->background().frame(), (ui::Rect{0, 0, 320, 480}));
    flow->showProgressView();
    EXPECT_EQ(root.subviews().back().get(), flow->progressView().get());
    // Only the progress screen goes. The dimming stays, since the flow itself is still open, and
    // hideView at the end is what removes it.
    flow->hideProgressView();
    EXPECT_TRUE(flow->progressView()->isHidden());
    EXPECT_FALSE(flow->background().isHidden());
    flow->showTutorialView(11);
    auto* info = dynamic_cast<SInfoView*>(flow->currentView());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->label->text(), "Use the same characters and credits on all your devices!");
    EXPECT_EQ(info->imageView->image().name, "powerup_help");
    EXPECT_EQ(info->nextButton->backgroundImage().name, "button_ok");
    flow->hideView();
    EXPECT_TRUE(flow->background().isHidden());
    EXPECT_TRUE(info->isHidden());
}

TEST_F(LoginFlowTest, NoLogRecordHoldsTheAddressOrPassword) {
    // Recording starts before the first key, so it covers typing, submission, error reports and
    // changes of screen.
    LogRecorder log;
    flow->showSignInView();
    typeWhole(*signIn().emailTextField, "secret.player@example.org");
    typeWhole(*signIn().passwordTextField, "hunter2-hunter2");
    driver.tap(*signIn().signInButton);
    flow->showEmailError(3);
    flow->showForgotPasswordView();
    typeWhole(*flow->forgotPasswordView()->emailTextField, "secret.player@example.org");
    driver.tap(*flow->forgotPasswordView()->sendRequestButton);
    flow->showForgotPasswordView();
    flow->showRegisterView2();
    typeWhole(*step2().emailTextField, "x");
    // Three seconds let the delayed live check for "x" go out, so that its records are searched
    // too.
    driver.frames(30, 0.1f);
    // With no records the loop would pass without having checked anything.
    ASSERT_FALSE(log.records().empty());
    for (const auto& r : log.records()) {
        // Looks for a part of the address and of the password, so a shortened form that keeps this
        // part is caught as well.
        EXPECT_EQ(r.message.find("secret.player"), std::string::npos) << r.message;
        EXPECT_EQ(r.message.find("hunter2"), std::string::npos) << r.message;
    }
}

TEST_F(LoginFlowTest, OddTypingAndCallsInAnyOrderNeverBreakTheFlow) {
    // Bytes that are not valid UTF-8, a text of 10240 characters, and control characters including
    // escape, delete, tab and newline.
    const std::string inputs[] = {"\xff\xfe\xc3", std::string(10240, 'k'), std::string("\x01\x02\x1b\x7f\t\n", 6)};
    flow->showSignInView();
    for (const auto& text : inputs) {
        // Nothing is cleared between rounds, so the fields gather all three inputs and sign-in is
        // also tried on the mixture.
        for (ui::TextField* field : {signIn().emailTextField.get(), signIn().passwordTextField.get()}) {
            driver.tap(*field);
            driver.type(text);
        }
        driver.tap(*signIn().signInButton);
    }
    // Actions and owner reports are called directly, with no regard for which screen is up. The
    // odd arguments, 7 for the email error and -1 for the tutorial, belong to the test.
    const std::function<void()> calls[] = {
        [&] { flow->showEmailError(7); },       [&] { flow->showPasswordError(); },
        [&] { flow->showPasswordErrorIconAndMessage(true); }, [&] { flow->showInvalidDayError(); },
        [&] { flow->showNetworkFailureView(); }, [&] { flow->hideProgressView(); },
        [&] { flow->hideView(); },              [&] { flow->showRegisterView2(); },
        [&] { flow->registerAction(); },        [&] { flow->continueAction(); },
        [&] { flow->requestNewPasswordAction(); }, [&] { flow->showRegisterView1(); },
        [&] { flow->showForgotPasswordView(); }, [&] { flow->signInAction(); },
        [&] { flow->showTutorialView(-1); },    [&] { flow->showProgressView(); },
    };
    for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < std::size(calls); ++i) {
            // There are 16 calls and 7 shares no factor with 16, so each round runs every call
            // once, in the order 0, 7, 14, 5 and so on; the round number shifts the start. In the
            // first round showInvalidDayError comes sixth and showRegisterView1 only fourteenth,
            // so an error arrives for a screen not yet shown.
            calls[(i * 7 + size_t(round)) % std::size(calls)]();
            driver.frames(1);
        }
    flow->showRegisterView2();
    for (const auto& text : inputs) {
        typeWhole(*step2().emailTextField, text);
        typeWhole(*step2().passwordTextField, text);
        driver.tap(*step2().registerButton);
    }
    // Four seconds, twice the delay of the live checks, so those started by the typing above run
    // while the flow still exists.
    driver.frames(40, 0.1f);
    // The flow going away leaves its screens behind, inert.
    flow.reset();
    // Frames go on without the flow, so anything its screens left running has to cope with the
    // flow being gone.
    driver.frames(40, 0.1f);
}

} // namespace
} // namespace nbx::test
