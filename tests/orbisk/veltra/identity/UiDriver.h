#pragma once

#include "ScreenDriver.h"
#include "veltra/identity/SUtils.h"

namespace nbx::test {

// The screen driver with the account screens' view classes known to layouts.
class UiDriver : public ScreenDriver {
public:
    explicit UiDriver(const ui::ScreenInfo& info = {}) : ScreenDriver(info) { SUtils::registerViewClasses(); }
};

} // namespace nbx::test
