#pragma once

#include "lang/event/Event.h"

#include <string>

namespace nbx {

// Fired on the default event processor when the application becomes active and when it resigns.
extern const lang::event::Event<void()> EVENT_APPLICATION_RESUMED;
extern const lang::event::Event<void()> EVENT_APPLICATION_SUSPENDED;

// Called on the main thread; the listeners run synchronously, in subscription order.
void applicationResumed();
void applicationSuspended();

// Hands a URL the application was asked to open to the social service.
void handleOpenUrl(const std::string& url, const std::string& sourceApplication);

} // namespace nbx
