/*
 * Gives the identity screens shared helpers for centring, hit tests, month and layout names, page
 * addresses and custom view factories. The web site address is the one piece of state that
 * changes; setWebSiteAddress has to fill it before the two URL functions return anything but an
 * empty string.
 */
#include "veltra/identity/SUtils.h"

#include "veltra/core/Language.h"
#include "veltra/identity/SBaseView.h"
#include "veltra/identity/SErrorPopup.h"
#include "veltra/identity/SGenderView.h"
#include "veltra/identity/SHVBox.h"
#include "veltra/identity/SLabel.h"
#include "veltra/identity/SLinkLabel.h"
#include "veltra/ui/Layout.h"
#include "veltra/ui/Screen.h"

#include <cmath>

namespace nbx {

bool SUtils::isPortraitOrientation() {
    return ui::Screen::main().isPortraitApplication();
}

bool SUtils::isPhone() {
    return ui::Screen::main().isPhone();
}

// Centres on one axis on a phone and on both on an upright tablet, leaving other coordinates as
// they were. In portrait the long side is the height: with 800 and a view 500 high, y becomes 150.
// A tablet in landscape is not moved, only rounded by integral.
void SUtils::centerFrameInView(ui::View& view) {
    const ui::Screen& screen = ui::Screen::main();
    const double L = screen.longSide(), S = screen.shortSide();
    ui::Rect f = view.frame();
    const ui::Idiom idiom = screen.info().idiom;
    const bool phone = idiom == ui::Idiom::PHONE || idiom == ui::Idiom::UNSPECIFIED;
    if (isPortraitOrientation()) {
        if (phone) {
            f.y = (L - f.height) / 2;
        } else if (idiom == ui::Idiom::PAD) {
            f.x = (S - f.width) / 2;
            f.y = (L - f.height) / 2;
        }
    } else if (phone) {
        f.x = (L - f.width) / 2;
    }
    view.setFrame(f.integral());
}

bool SUtils::tapHits(const ui::View& view, ui::Point point, const ui::View& screen) {
    // A view inside a hidden parent cannot be seen and must not be hit, so the ancestors are
    // checked up to the screen, whose own hidden state is not looked at.
    for (const ui::View* v = &view; v && v != &screen; v = v->superview())
        if (v->isHidden()) return false;
    const ui::Point screenPoint = screen.convertToScreen(point);
    return view.frameOnScreen().contains(screenPoint);
}

// The order matters: SRegisterView1 stores a month as its position in this list, so January must
// stay at 0.
std::vector<std::string> SUtils::monthArray() {
    static const char* const MONTHS[12][2] = {
        {"veltra_id_month_jan", "Jan"}, {"veltra_id_month_feb", "Feb"}, {"veltra_id_month_mar", "Mar"},
        {"veltra_id_month_apr", "Apr"}, {"veltra_id_month_may", "May"}, {"veltra_id_month_jun", "Jun"},
        {"veltra_id_month_jul", "Jul"}, {"veltra_id_month_aug", "Aug"}, {"veltra_id_month_sep", "Sep"},
        {"veltra_id_month_oct", "Oct"}, {"veltra_id_month_nov", "Nov"}, {"veltra_id_month_dec", "Dec"}};
    std::vector<std::string> months;
    for (const auto& m : MONTHS)
        months.push_back(localizedString(m[0], m[1]));
    return months;
}

// SSignInView becomes SSignInView_portrait on an upright phone and stays SSignInView otherwise.
std::string SUtils::layoutName(const std::string& className) {
    return isPortraitOrientation() && isPhone() ? className + "_portrait" : className;
}

namespace {

std::string& webSite() {
    static std::string address;
    return address;
}

std::string page(const char* path) {
    std::string base = webSite();
    // The paths begin with a slash, so trailing ones are cut: "site//" and "/eula" give
    // "site/eula". An address that is empty or only slashes yields an empty string, which callers
    // take as no page.
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base.empty() ? std::string() : base + path;
}

} // namespace

void SUtils::setWebSiteAddress(const std::string& address) {
    webSite() = address;
}

std::string SUtils::termsOfServiceURL() {
    return page("/eula");
}

std::string SUtils::privacyPolicyURL() {
    return page("/privacy");
}

void SUtils::registerViewClasses() {
    // A static local is initialised once, even with several threads, so repeated calls do not
    // register the classes twice.
    static const bool registered = [] {
        ui::registerViewClass("SHVBox", [] { return std::make_shared<SHVBox>(); });
        ui::registerViewClass("SLabel", [] { return std::make_shared<SLabel>(); });
        ui::registerViewClass("SLinkLabel", [] { return std::make_shared<SLinkLabel>(); });
        ui::registerViewClass("SBaseView", [] { return std::make_shared<SBaseView>(); });
        ui::registerViewClass("SErrorPopup", [] { return std::make_shared<SErrorPopup>(); });
        ui::registerViewClass("SGenderView", [] { return std::make_shared<SGenderView>(); });
        return true;
    }();
    (void)registered;
}

} // namespace nbx
