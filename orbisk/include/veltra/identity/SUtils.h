#pragma once

#include <memory>
#include <string>
#include <vector>

namespace nbx {

namespace ui {
class View;
}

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
};

} // namespace nbx
