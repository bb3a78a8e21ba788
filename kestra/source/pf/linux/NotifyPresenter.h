#pragma once

#include "pf/LocalNotifications.h"

#include <memory>

namespace pf::linux {

// Shows notifications through libnotify on the session bus; without a notification server it logs a
// warning and shows nothing.
std::shared_ptr<LocalNotifications::Presenter> makeNotifyPresenter();

} // namespace pf::linux
