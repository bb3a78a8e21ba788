#pragma once

#include <functional>
#include <memory>

namespace nbx::ui {

// The frame loop's clock in seconds: the update time of the engine's global deferred-call queue.
double frameTime();

// An animation in frame time: step runs once per frame with the progress 0 to 1 (1 on the last
// frame), then done. Dropping the handle does not stop it; cancel does, without done.
class Animation : public std::enable_shared_from_this<Animation> {
public:
    static std::shared_ptr<Animation> start(double seconds, std::function<void(double)> step,
                                            std::function<void()> done = {});
    void cancel() { m_cancelled = true; }
    bool isFinished() const { return m_finished || m_cancelled; }

private:
    void tick();

    double m_start = 0;
    double m_seconds = 0;
    std::function<void(double)> m_step;
    std::function<void()> m_done;
    bool m_cancelled = false;
    bool m_finished = false;
};

} // namespace nbx::ui
