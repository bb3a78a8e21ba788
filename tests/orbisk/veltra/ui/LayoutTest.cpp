/*
 * Loads JSON layouts into a Panel and checks the views that are built and the errors that are
 * logged. A layout sets the owner's own properties, adds views beneath it and ties views to the
 * owner's outlets by name. Problems are logged with the file and the view concerned, and the
 * outlets are filled even then, so that a screen's code can use them. Most tests load a file from
 * the bundle; the nesting test passes its text directly.
 */
#include "ScreenDriver.h"

#include "veltra/ui/Button.h"
#include "veltra/ui/Label.h"
#include "veltra/ui/Layout.h"
#include "veltra/ui/TextField.h"

#include <gtest/gtest.h>

namespace nbx::test {
namespace {

// A screen with two outlets, as the account screens declare theirs.
class Panel : public ui::View {
public:
    // Errors about the owner as a whole carry this name: a missing Absent.json is reported under
    // Panel.
    const char* className() const override { return "Panel"; }
    // Each entry ties a name in the layout to a member, and the member's type limits the class
    // allowed there: a Button for title is an error.
    std::vector<ui::Outlet> outlets() { return {ui::outlet("title", title), ui::outlet("ok", ok)}; }
    std::shared_ptr<ui::Label> title;
    std::shared_ptr<ui::Button> ok;
};

class LayoutTest : public UiBundle {
protected:
    ScreenDriver driver;
    // Declared after driver, so it records only once the screen is set up and goes before the
    // screen is torn down.
    LogRecorder log;
    Panel panel;
};

TEST_F(LayoutTest, ALayoutFillsTheOwnerItsViewsAndOutlets) {
    writeFile(bundle + "ui/Panel.json", R"({
      "class": "Panel", "frame": [10, 20, 300, 200], "backgroundColor": "#102030",
      "views": [
        {"class": "Label", "outlet": "title", "frame": [0, 0, 300, 30], "text": "Hello", "fontSize": 17,
         "textColor": "#FFFFFF80", "alignment": "center", "lines": 2},
        {"class": "View", "frame": [0, 40, 300, 100], "hidden": true, "views": [
          {"class": "Button", "outlet": "ok", "frame": [10, 10, 80, 40], "title": "OK",
           "backgroundImage": {"name": "button_ok", "color": "#00FF00", "leftCap": 4}}]}
      ]})");
    ASSERT_TRUE(ui::loadLayout(panel, "Panel", panel.outlets()));
    // An empty text is found in every message, so any error at all fails this check.
    EXPECT_FALSE(logged(log, "", lang::log::ERROR));
    EXPECT_EQ(panel.frame(), (ui::Rect{10, 20, 300, 200}));
    ASSERT_EQ(panel.subviews().size(), 2u);
    EXPECT_TRUE(panel.subviews()[1]->isHidden());
    EXPECT_EQ(panel.title->text(), "Hello");
    EXPECT_EQ(panel.title->font().size, 17);
    // The last two digits of #FFFFFF80 are the alpha: hexadecimal 80 is 128 out of 255.
    EXPECT_EQ(panel.title->textColor().alpha, 128 / 255.0f);
    EXPECT_EQ(panel.title->numberOfLines(), 2);
    EXPECT_EQ(panel.title->alignment(), ui::TextAlignment::CENTER);
    // The button's parent is the hidden view, not the panel, so outlets are also found in nested
    // views.
    EXPECT_EQ(panel.ok->superview(), panel.subviews()[1].get());
    EXPECT_EQ(panel.ok->backgroundImage().name, "button_ok");
    EXPECT_EQ(panel.ok->backgroundImage().leftCap, 4);
}

TEST_F(LayoutTest, BadLayoutsAreReportedByFileAndViewAndStillGiveTheOutlets) {
    // error is only a part of the expected message. A width of -5 and a position of 1e308 are both
    // valid JSON numbers, yet each makes the frame invalid. Even an empty object is an error,
    // since it leaves the outlets missing.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {R"({"views": [{"class": "Slider", "outlet": "title"}]})", "ui/Panel.json: title: unknown class Slider"},
        {R"({"views": [{"class": "Button", "outlet": "title"}]})", "ui/Panel.json: title: outlet wants a Label"},
        {R"({"views": [{"class": "Label", "outlet": "title", "frame": [0, 0, -5, 1]}]})",
         "ui/Panel.json: title: \"frame\" is not [x, y, width, height]"},
        {R"({"views": [{"class": "Label", "outlet": "title", "fontSize": "big"}]})",
         "ui/Panel.json: title: \"fontSize\" is not a number in range"},
        {R"({"views": [{"class": "Label", "outlet": "title", "textColor": "#12"}]})",
         "ui/Panel.json: title: \"textColor\" is not a colour"},
        {R"({"views": [{"class": "Label", "outlet": "title", "frame": [1e308, 0, 1, 1]}]})",
         "ui/Panel.json: title: \"frame\" is not"},
        {R"({"views": [{"class": "Label", "outlet": "stranger"}]})", "ui/Panel.json: stranger: no such outlet"},
        {R"({"views": {"class": "Label"}})", "ui/Panel.json: Panel: \"views\" is not a list"},
        {R"({"class": "Other"})", "ui/Panel.json: Panel: the layout is of class Other"},
        {R"([1, 2])", "ui/Panel.json: Panel: the layout is not an object"},
        {R"({"views": [)", "ui/Panel.json: Panel: unreadable layout"},
        {R"({})", "ui/Panel.json: ok: outlet missing"},
    };
    for (const auto& c : cases) {
        // A new recorder and a new Panel for each case, so that an error or an outlet from an
        // earlier one cannot satisfy the checks.
        LogRecorder caseLog;
        Panel p;
        writeFile(bundle + "ui/Panel.json", c.text);
        ui::loadLayout(p, "Panel", p.outlets());
        EXPECT_TRUE(logged(caseLog, c.error, lang::log::ERROR)) << c.text;
        // Whatever the file held, the screen's code finds its outlets.
        ASSERT_TRUE(p.title && p.ok) << c.text;
    }
}

TEST_F(LayoutTest, AMissingFileIsReportedAndGivesPlainOutlets) {
    EXPECT_FALSE(ui::loadLayout(panel, "Absent", panel.outlets()));
    EXPECT_TRUE(logged(log, "ui/Absent.json: Panel: layout file missing", lang::log::ERROR));
    EXPECT_TRUE(logged(log, "ui/Absent.json: ok: outlet missing", lang::log::ERROR));
    ASSERT_TRUE(panel.title && panel.ok);
    EXPECT_TRUE(panel.subviews().empty());
}

TEST_F(LayoutTest, DeepNestingStopsWithAnError) {
    std::string text = R"({"views": [)";
    // With the list opened above, this makes 41 lists, one inside the other; the second loop and
    // the last line close as many.
    for (int i = 0; i < 40; ++i)
        text += R"({"views": [)";
    for (int i = 0; i < 40; ++i)
        text += "]}";
    text += "]}";
    // Nesting that goes too deep is logged, but loading still returns true, unlike a missing file,
    // which gives false.
    EXPECT_TRUE(ui::loadLayoutText(panel, text, "ui/Deep.json", panel.outlets()));
    EXPECT_TRUE(logged(log, "ui/Deep.json: View: views nested too deeply", lang::log::ERROR));
}

} // namespace
} // namespace nbx::test
