#pragma once

#include "ScreenDriver.h"
#include "veltra/core/Language.h"
#include "veltra/identity/SUtils.h"

namespace nbx::test {

// The screen driver with the account screens' view classes known to layouts.
class UiDriver : public ScreenDriver {
public:
    explicit UiDriver(const ui::ScreenInfo& info = {}) : ScreenDriver(info) { SUtils::registerViewClasses(); }
};

// A pad's screen, and a phone's with a landscape-only application.
inline ui::ScreenInfo padScreen() {
    ui::ScreenInfo info;
    info.idiom = ui::Idiom::PAD;
    info.portraitBounds = {768, 1024};
    return info;
}

inline ui::ScreenInfo landscapePhoneScreen() {
    ui::ScreenInfo info;
    info.orientations = std::vector<gr::Context::OrientationType>{gr::Context::LANDSCAPE_LEFT};
    return info;
}

// Forgets a language chosen by a test, so that later ones take the preferred languages again.
inline void forgetChosenLanguage() {
    setPreferredLanguages([] { return std::vector<std::string>{}; });
    setLanguage("");
    setPreferredLanguages(nullptr);
}

} // namespace nbx::test
