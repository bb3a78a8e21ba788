#pragma once

#include <functional>

namespace nbx {

// Queues callback for the main thread's next update of the default event processor (after
// delaySeconds of frame time). It runs only while owner stays registered: removeHooks(owner)
// drops every call the owner has queued so far. Callable from any thread.
void postHook(const void* owner, std::function<void()> callback, float delaySeconds = 0);

// Unregisters owner; when one of its callbacks is running on another thread, returns only after it
// has returned. A null owner unregisters every owner.
void removeHooks(const void* owner);

namespace detail {
// Whether owner's queued callbacks would run now (for diagnostics).
bool hookOwnerRegistered(const void* owner);
} // namespace detail

} // namespace nbx
