#pragma once

#include "veltra/core/Hooks.h"

#include <functional>
#include <mutex>

namespace glimmotv {

// The key that workers post their main-thread callbacks under. Jobs keep it alive, so its address names
// its owner until the last job ends; once closed nothing more is posted and what was posted is dropped.
class MainThreadGate {
public:
    void post(std::function<void()> call) {
        std::lock_guard lock(m_mutex);
        if (m_open) nbx::postHook(this, std::move(call));
    }
    // Returns once no callback of this gate runs on another thread.
    void close() {
        {
            std::lock_guard lock(m_mutex);
            m_open = false;
        }
        nbx::removeHooks(this);
    }

private:
    std::mutex m_mutex;
    bool m_open = true;
};

} // namespace glimmotv
