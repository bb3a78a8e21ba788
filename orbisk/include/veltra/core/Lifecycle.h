#pragma once

#include "lang/event/Event.h"

namespace nbx {

// Fired on the default event processor when the application becomes active and when it resigns.
extern const lang::event::Event<void()> EVENT_APPLICATION_RESUMED;
extern const lang::event::Event<void()> EVENT_APPLICATION_SUSPENDED;

// Called on the main thread; the listeners run synchronously, in subscription order.
void applicationResumed();
void applicationSuspended();

} // namespace nbx
