#pragma once

#include "veltra/ui/Layout.h"

#include <memory>
#include <string>
#include <vector>

namespace nbx {

// Shared operations of the account screens.
class SUtils {
public:
    // Whether the application allows a portrait orientation.
    static bool isPortraitOrientation();
    // Whether the device counts as a phone: the phone idiom, or none reported.
    static bool isPhone();
    // Moves the view's frame to the centre of the screen as the device and application want it.
    static void centerFrameInView(ui::View& view);
    // The twelve month names, localised.
    static std::vector<std::string> monthArray();
    // The layout name of a screen class: "_portrait" on a phone with a portrait application.
    static std::string layoutName(const std::string& className);
    // The maker's web site ("https://..."), a setting of the application; the terms of service and
    // the privacy policy are its pages "/eula" and "/privacy", "" while no site is set.
    static void setWebSiteAddress(const std::string& address);
    static std::string termsOfServiceURL();
    static std::string privacyPolicyURL();
    // Layouts may name the account screens' own view classes once this has run.
    static void registerViewClasses();

    // Calls handler with the tap's point in the view's coordinates for every tap the view gets.
    template <class T> static void addTapHandler(T& view, void (T::*handler)(ui::Point)) {
        auto tap = std::make_shared<ui::TapRecognizer>([handler](ui::TapRecognizer& recognizer) {
            if (auto* target = static_cast<T*>(recognizer.view())) (target->*handler)(recognizer.location());
        });
        // The handler closes the popups and the keyboard and toggles the error popups of taps on
        // its buttons too.
        tap->takesButtonTaps = true;
        view.addGestureRecognizer(tap);
    }
    // Whether a tap at a point of the screen's coordinates lies on the view, which is shown.
    static bool tapHits(const ui::View& view, ui::Point point, const ui::View& screen);

    // A screen of class T from its layout (the "_portrait" one on a phone with a portrait
    // application), its outlets bound, then set up by its awakeFromNib.
    template <class T> static std::shared_ptr<T> loadScreen() {
        registerViewClasses();
        auto view = std::make_shared<T>();
        ui::loadLayout(*view, layoutName(view->className()), view->outlets());
        view->awakeFromNib();
        return view;
    }
};

} // namespace nbx
