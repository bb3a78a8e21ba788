#include "veltra/ui/ScreenStack.h"

#include "framework/App.h"
#include "lang/event/EventProcessor.h"
#include "veltra/ui/Animation.h"
#include "veltra/ui/Screen.h"

#include <atomic>
#include <vector>

namespace nbx::ui {

namespace {

std::atomic<double> transition{0.3};

// A call of the frame loop after a delay; it keeps the controller alive until it ran.
void later(double seconds, const std::shared_ptr<ViewController>& controller, void (ViewController::*phase)()) {
    lang::event::EventProcessor::getDefault()->enqueue(
        0, [controller, phase] { ((*controller).*phase)(); }, static_cast<float>(seconds));
}

void fade(const std::shared_ptr<View>& view, float from, float to, double seconds,
          std::function<void()> done = {}) {
    view->setAlpha(from);
    if (seconds <= 0) {
        view->setAlpha(to);
        if (done) done();
        return;
    }
    Animation::start(
        seconds, [view, from, to](double t) { view->setAlpha(static_cast<float>(from + (to - from) * t)); },
        std::move(done));
}

} // namespace

ViewController::ViewController() : m_view(std::make_shared<View>()) {}

ViewController::ViewController(std::shared_ptr<View> view) : m_view(std::move(view)) {}

ViewController::~ViewController() = default;

ScreenStack& ScreenStack::main() {
    // Never destroyed, like the screen it stands on.
    static ScreenStack* stack = new ScreenStack;
    return *stack;
}

ScreenStack::ScreenStack() {
    reset();
    m_updateLink = lang::event::EventProcessor::getDefault()->doListen(
        framework::App::EVENT_UPDATE, [this](float, gr::Context* context) { m_frameContext = context; }, true);
}

void ScreenStack::reset() {
    if (m_registered) framework::Overlay::remove(this);
    m_registered = false;
    // A forgotten screen may outlive the stack (its owner or a queued phase holds it): unlink the whole
    // chain first, so that none keeps a pointer to the screen under it and a later dismissal of it, or
    // of one it presented while the chain goes, does nothing.
    std::vector<std::shared_ptr<ViewController>> forgotten;
    for (ViewController* under = m_root.get(); under && under->m_presented; under = forgotten.back().get()) {
        forgotten.push_back(std::move(under->m_presented));
        forgotten.back()->m_presenting = nullptr;
    }
    m_root.reset(new ViewController(Screen::main().rootPtr()));
}

ViewController& ScreenStack::top() {
    ViewController* top = m_root.get();
    while (top->m_presented) top = top->m_presented.get();
    return *top;
}

void ScreenStack::setTransitionSeconds(double seconds) {
    transition = seconds > 0 ? seconds : 0;
}

double ScreenStack::transitionSeconds() {
    return transition;
}

void ScreenStack::bringToFront() {
    if (m_registered) framework::Overlay::remove(this);
    framework::Overlay::add(this);
    m_registered = true;
}

bool ScreenStack::present(ViewController& from, const std::shared_ptr<ViewController>& controller, bool animated) {
    if (!controller || from.m_presented || controller->m_presenting || controller.get() == m_root.get()) return false;
    from.m_presented = controller;
    controller->m_presenting = &from;
    // The root follows the screen, which a reset may have replaced.
    if (m_root->m_view != Screen::main().rootPtr()) m_root->m_view = Screen::main().rootPtr();
    View& root = *m_root->m_view;
    controller->view().setFrame(root.bounds());
    root.addSubview(controller->viewPtr());
    bringToFront();
    const double seconds = animated ? transitionSeconds() : 0;
    later(0, controller, &ViewController::viewWillAppear);
    fade(controller->viewPtr(), 0, 1, seconds);
    later(seconds, controller, &ViewController::viewDidAppear);
    return true;
}

void ScreenStack::dismiss(ViewController& controller, bool animated) {
    if (!controller.m_presenting) return;
    if (controller.m_presented) dismiss(*controller.m_presented, false);
    std::shared_ptr<ViewController> gone = controller.m_presenting->m_presented;
    controller.m_presenting->m_presented.reset();
    controller.m_presenting = nullptr;
    const double seconds = animated ? transitionSeconds() : 0;
    later(0, gone, &ViewController::viewWillDisappear);
    std::weak_ptr<View> view = gone->viewPtr();
    // Touches stop at once; the view goes when the dissolve ends.
    gone->view().setUserInteractionEnabled(false);
    fade(gone->viewPtr(), gone->view().alpha(), 0, seconds, [view] {
        if (auto v = view.lock()) {
            v->removeFromSuperview();
            v->setUserInteractionEnabled(true);
        }
    });
    later(seconds, gone, &ViewController::viewDidDisappear);
}

void ScreenStack::update(float) {}

void ScreenStack::draw(int, int, float) {
    gr::Context* context = m_context ? m_context : m_frameContext;
    if (context) Screen::main().draw(context);
}

bool ScreenStack::touch(int phase, int x, int y) {
    Screen& screen = Screen::main();
    const double scale = screen.info().scale;
    const Point point{x / scale, y / scale};
    // One finger at a time: the shell's overlays see no touch ids.
    const uint64_t id = 0;
    if (phase == 0) {
        View& root = screen.root();
        root.layoutIfNeeded();
        View* hit = root.hitTest(point);
        m_touching = hit && hit != &root;
        if (!m_touching) return false;
        screen.touchBegan(id, point);
        return true;
    }
    if (!m_touching) return false;
    if (phase == 1) {
        screen.touchMoved(id, point);
    } else {
        screen.touchEnded(id, point);
        m_touching = false;
    }
    return true;
}

bool ScreenStack::key(framework::KeyType, bool) {
    return false;
}

} // namespace nbx::ui
