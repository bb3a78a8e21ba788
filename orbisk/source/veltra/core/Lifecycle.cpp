/*
 * Defines the events for the application being resumed and suspended and fires them through the
 * default EventProcessor, so the code that reports a change needs no knowledge of who listens.
 */
#include "veltra/core/Lifecycle.h"

#include "lang/event/EventProcessor.h"

namespace nbx {

const lang::event::Event<void()> EVENT_APPLICATION_RESUMED(lang::event::newEventId(),
                                                           "nbx::EVENT_APPLICATION_RESUMED");
const lang::event::Event<void()> EVENT_APPLICATION_SUSPENDED(lang::event::newEventId(),
                                                             "nbx::EVENT_APPLICATION_SUSPENDED");

void applicationResumed() {
    lang::event::EventProcessor::getDefault()->fire(EVENT_APPLICATION_RESUMED);
}

void applicationSuspended() {
    lang::event::EventProcessor::getDefault()->fire(EVENT_APPLICATION_SUSPENDED);
}

} // namespace nbx
