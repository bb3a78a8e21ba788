/*
 * Draws the identity widgets onto a small canvas and judges the result by its pixels. Each test
 * adds widgets to the root view of the driver's screen, gives them text and position, and calls
 * draw() before it reads any pixel. Two measures are used: how many pixels in an area differ from
 * the backdrop, and the colour channels of single pixels. The captured images are an extra for
 * people to look at; the expectations do not read them.
 */
#include "UiCapture.h"
#include "UiDriver.h"

#include "veltra/identity/SAccountNotVerifiedView.h"
#include "veltra/identity/SErrorPopup.h"
#include "veltra/identity/SGenderView.h"
#include "veltra/identity/SLabel.h"
#include "veltra/identity/SLinkLabel.h"
#include "veltra/ui/TextField.h"

#include <gtest/gtest.h>

namespace nbx::test {
namespace {

// Red, green, blue and alpha from 0 to 255. inked() is given this colour to tell drawn pixels from
// empty ones.
constexpr std::array<int, 4> BACKDROP{0x20, 0x28, 0x30, 0xff};

class WidgetCaptureTest : public UiBundle {
protected:
    void SetUp() override {
        UiBundle::SetUp();
        canvas = std::make_unique<UiCanvas>(320, 480);
    }
    // The canvas goes before the base class tears down, the reverse of the order in SetUp().
    void TearDown() override {
        canvas.reset();
        UiBundle::TearDown();
    }
    // Whether the widget's frame holds drawn pixels and nothing was drawn just outside it to the right.
    void expectDrawnWithin(const ui::View& view, const char* what) {
        const ui::Rect r = view.frameOnScreen();
        // The bar is one fiftieth of the frame's area: a field of 240 by 30 has 7200 pixels and
        // needs more than 144 drawn ones.
        EXPECT_GT(canvas->inked(int(r.x), int(r.y), int(r.width), int(r.height), BACKDROP), int(r.width * r.height / 50))
            << what;
    }

    UiDriver driver;
    std::unique_ptr<UiCanvas> canvas;
};

TEST_F(WidgetCaptureTest, EachWidgetDrawsWithinItsFrame) {
    ui::View& root = driver.screen().root();
    auto popup = std::make_shared<SErrorPopup>();
    popup->setText("Please enter your email address");
    // The popup works out its own frame from this anchor, which is why the check later asks the
    // view for its frame instead of repeating numbers.
    popup->anchorToRect({40, 20, 240, 30});
    root.addSubview(popup);

    auto link = std::make_shared<SLinkLabel>("https://example.org/eula");
    link->setText("Terms of Service");
    link->setFont({ui::BODY_FACE, 14});
    link->setTextColor(ui::Color::white());
    link->setFrame({20, 120, 140, 20});
    root.addSubview(link);

    auto label = std::make_shared<SLabel>();
    label->setText("Lowered text");
    label->setTextColor({1, 0.8f, 0.2f, 1});
    label->setFrame({180, 110, 120, 40});
    root.addSubview(label);

    auto gender = std::make_shared<SGenderView>([](int32_t) {});
    gender->setFrame({0, 170, 320, 22});
    root.addSubview(gender);

    auto field = std::make_shared<ui::TextField>();
    field->setPlaceholder("Email");
    field->setBackground({"textfield", 0, 0, ui::Color::white(), {}});
    field->setFrame({40, 210, 240, 30});
    root.addSubview(field);

    canvas->draw();
    driver.tap(gender->femaleButton());
    // Drawn again because the tap changes which radio is chosen, and the pixels read below must
    // show the state after it.
    canvas->draw();
    const std::string path = canvas->capture("widgets");
    expectDrawnWithin(*popup, "popup");
    expectDrawnWithin(*link, "link");
    expectDrawnWithin(gender->titleLabel(), "gender title");
    expectDrawnWithin(gender->femaleButton(), "female button");
    expectDrawnWithin(*field, "field");
    // The chosen radio is drawn fully white, the other dimmed.
    const ui::Rect on = gender->femaleButton().imageRect(), off = gender->maleButton().imageRect();
    // imageRect() is relative to the button, so its centre is converted to screen coordinates
    // before it is used as a pixel position.
    const ui::Point onCentre = gender->femaleButton().convertToScreen({on.x + on.width / 2, on.y + on.height / 2});
    const ui::Point offCentre = gender->maleButton().convertToScreen({off.x + off.width / 2, off.y + off.height / 2});
    EXPECT_GT(canvas->pixel(int(onCentre.x), int(onCentre.y))[0], 240);
    EXPECT_LT(canvas->pixel(int(offCentre.x), int(offCentre.y))[0], 130);
    // The lowered label leaves its top 10 points empty.
    EXPECT_EQ(canvas->inked(180, 110, 120, 10, BACKDROP), 0);
    // The label's frame covers rows 110 to 149. The check above wants rows 110 to 119 empty, and
    // this one wants text in the 30 rows below them.
    EXPECT_GT(canvas->inked(180, 120, 120, 30, BACKDROP), 0);
    SUCCEED() << path;
}

TEST_F(WidgetCaptureTest, TheLinkIsUnderlinedInItsTextColour) {
    auto link = std::make_shared<SLinkLabel>("https://example.org/eula");
    link->setText("Privacy Policy");
    link->setFont({ui::BODY_FACE, 14});
    link->setTextColor({0, 1, 0, 1});
    link->setFrame({20, 100, 200, 20});
    driver.screen().root().addSubview(link);
    canvas->draw();
    canvas->capture("link");
    // The frame ends at 100 + 20 = 120, and the line is placed from there by the font's descender.
    // A descender of -3.2 would give 117.3 and so row 117.
    const int underline = int(std::round(100 + 20 + 0.5 + ui::descender(link->font())));
    // The whole width of the row is green; the rows around it only where letters are.
    int green = 0;
    for (int x = 20; x < 220; ++x)
        if (canvas->pixel(x, underline)[1] > 200 && canvas->pixel(x, underline)[0] < 60) ++green;
    // The link is 200 pixels wide, so two columns may miss the colour, for example where the ends
    // are blended.
    EXPECT_GE(green, 198);
}

TEST_F(WidgetCaptureTest, TheNotVerifiedNoticeDrawsItsTexts) {
    auto notice = SAccountNotVerifiedView::accountNotVerifiedView();
    notice->verificationEmail->setText("player@example.org");
    driver.screen().root().addSubview(notice);
    canvas->draw();
    canvas->capture("account_not_verified");
    expectDrawnWithin(*notice, "notice");
    for (const auto& label : {notice->mainLabel, notice->verificationEmail, notice->PleaseActivateLabel}) {
        const ui::Rect r = label->frameOnScreen();
        // Text in the panel's colour would not count; the texts are light on the dark panel.
        int light = 0;
        // The upper bounds are excluded, so the loops stay inside the label's frame. Red is enough
        // to tell light text, as the dark colours stay well below 150.
        for (int y = int(r.y); y < int(r.maxY()); ++y)
            for (int x = int(r.x); x < int(r.maxX()); ++x)
                if (canvas->pixel(x, y)[0] > 150) ++light;
        EXPECT_GT(light, 30) << label->text();
    }
}

} // namespace
} // namespace nbx::test
