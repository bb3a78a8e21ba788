#include "veltra/ui/Animation.h"

#include "lang/event/EventProcessor.h"

#include <algorithm>

namespace nbx::ui {

double frameTime() {
    return lang::event::EventProcessor::getDefault()->getTime();
}

std::shared_ptr<Animation> Animation::start(double seconds, std::function<void(double)> step,
                                            std::function<void()> done) {
    auto animation = std::make_shared<Animation>();
    animation->m_start = frameTime();
    animation->m_seconds = seconds > 0 ? seconds : 0;
    animation->m_step = std::move(step);
    animation->m_done = std::move(done);
    if (animation->m_step) animation->m_step(0);
    // Each frame's call posts the next one, which the queue runs at the following update.
    lang::event::EventProcessor::getDefault()->enqueue(0, [animation] { animation->tick(); }, -1);
    return animation;
}

void Animation::tick() {
    if (m_cancelled) return;
    const double elapsed = frameTime() - m_start;
    // A hair of slack, so that 0.1 s frames end a 0.3 s animation on the third one.
    const double progress = m_seconds > 0 ? std::min(1.0, elapsed / m_seconds + 1e-9) : 1.0;
    if (m_step) m_step(progress);
    if (progress >= 1.0) {
        m_finished = true;
        if (m_done) m_done();
        return;
    }
    auto self = shared_from_this();
    lang::event::EventProcessor::getDefault()->enqueue(0, [self] { self->tick(); }, -1);
}

} // namespace nbx::ui
