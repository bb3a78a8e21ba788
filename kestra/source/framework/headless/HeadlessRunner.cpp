/*
 * Plays a game without a window for a set number of frames, feeding it scripted events. run
 * launches the shell, then for each frame delivers the events that are due, advances a simulated
 * clock and ticks the shell if its display link runs. The clock depends on frames and scripted
 * time steps, not on real time. A wait in the script holds back later events while frames go on,
 * until SIGUSR1 arrives. The last frame, a scripted terminate, an exit request and a stop signal
 * all lead to finish, which acts once.
 */
#include "framework/headless/HeadlessRunner.h"

#include "framework/GLViewController.h"
#include "framework/VlxGameControllerHandler.h"
#include "lang/Log.h"
#include "pf/AlertBox.h"
#include "pf/RemoteNotifications.h"
#include "pf/sdl/MotionManager.h"
#include "pf/sdl/TextField.h"

#include <cmath>
#include <csignal>

namespace framework::headless {

namespace {

// The handlers only write these flags, which is what a signal handler may do safely; run polls
// them between frames, so a tick under way is completed first.
volatile std::sig_atomic_t terminateRequested = 0;
// SIGUSR1s received during the run; one signal never interrupts its own handler.
volatile std::sig_atomic_t resumeSignals = 0;

void requestTermination(int) {
    terminateRequested = 1;
}

void resumeScript(int) {
    resumeSignals = resumeSignals + 1;
}

// While the run lasts, SIGTERM and SIGINT ask it to stop and SIGUSR1 ends the script's waits.
struct RunSignals {
    using Handler = void (*)(int);
    Handler term, interrupt, resume;
    RunSignals() {
        // The flags are cleared before the handlers go in, so a signal that arrives right after is
        // not wiped out.
        terminateRequested = 0;
        resumeSignals = 0;
        term = std::signal(SIGTERM, requestTermination);
        interrupt = std::signal(SIGINT, requestTermination);
        resume = std::signal(SIGUSR1, resumeScript);
    }
    // Puts back the handlers found at the start, also when run returns early or throws.
    ~RunSignals() {
        std::signal(SIGTERM, term);
        std::signal(SIGINT, interrupt);
        std::signal(SIGUSR1, resume);
    }
};

} // namespace

HeadlessRunner::HeadlessRunner(const Options& options, GameHooks hooks, ShellSettings settings,
                               std::vector<ScriptEvent> script)
    : m_options(options), m_script(std::move(script)) {
    // The host reads m_clock through this runner at each call, so the runner must stay at its
    // address while the host lives.
    m_host = std::make_unique<HeadlessHost>(options.screen, options.scale, options.idiom,
                                            [this] { return m_clock; });
    m_shell = std::make_unique<Shell>(*m_host, std::move(hooks), std::move(settings));
}

// The accelerometer asks the shell for the orientation only while the runner lives.
HeadlessRunner::~HeadlessRunner() {
    pf::sdl::MotionManager::setStatusBarOrientationSource(nullptr);
}

void HeadlessRunner::deliver(const ScriptEvent& event) {
    GLViewController* controller = m_shell->getViewController();
    const std::vector<ViewTouch> touches{{event.x, event.y, event.id, true}};
    switch (event.type) {
    case ScriptEvent::TOUCH:
        // Touches are dropped while the shell has no view controller.
        if (!controller) break;
        switch (event.phase) {
        case ScriptEvent::BEGAN:
            controller->touchesBegan(touches);
            break;
        case ScriptEvent::MOVED:
            controller->touchesMoved(touches);
            break;
        case ScriptEvent::ENDED:
            controller->touchesEnded(touches);
            break;
        case ScriptEvent::CANCELLED:
            controller->touchesCancelled(touches);
            break;
        }
        break;
    case ScriptEvent::KEY:
        m_shell->keyChanged(event.key, event.down);
        break;
    case ScriptEvent::LIFECYCLE:
        if (event.state == ScriptEvent::ACTIVE)
            m_shell->didBecomeActive();
        else if (event.state == ScriptEvent::INACTIVE)
            m_shell->willResignActive();
        else
            finish();
        break;
    case ScriptEvent::URL:
        m_shell->openURL(event.url);
        break;
    case ScriptEvent::ORIENTATION:
        m_shell->orientationChanged(event.orientation);
        break;
    case ScriptEvent::TIME:
        // Kept in microseconds: 2.5 seconds add 2500000. The clock takes this up after the frame's
        // events, so later events of the same frame still see the old time.
        m_offset += static_cast<int64_t>(std::llround(event.seconds * 1e6));
        break;
    case ScriptEvent::CONTROLLER:
        deliverController(event);
        break;
    case ScriptEvent::TEXT:
        if (event.textAction == ScriptEvent::BACKSPACE)
            pf::sdl::TextField::deleteBackward();
        else
            pf::sdl::TextField::insertText(event.text);
        break;
    case ScriptEvent::ACCELEROMETER:
        pf::sdl::MotionManager::deliver(event.acceleration[0], event.acceleration[1], event.acceleration[2]);
        break;
    case ScriptEvent::TOKEN:
        pf::notifyRemoteNotificationToken(event.text);
        break;
    case ScriptEvent::NOTIFICATION:
        pf::notifyRemoteNotificationReceived(event.text);
        break;
    case ScriptEvent::ALERT:
        pf::AlertBox::queueAnswer(event.button);
        break;
    case ScriptEvent::WAIT:
        break;
    }
}

void HeadlessRunner::deliverController(const ScriptEvent& event) {
    const VlxGameControllerHandler* handler = m_shell->getControllerHandler();
    if (!handler) return;
    // Axis 0 marks a button event. For a vertical axis the two flips cancel out: a scripted 0.5 is
    // passed as -0.5 and fired as 0.5.
    if (event.axis == 0) {
        if (auto button = VlxGameControllerHandler::fromKey(event.key))
            handler->buttonChanged(*button, event.value, event.down, event.player);
    } else if (auto axis = VlxGameControllerHandler::fromAxis(event.axis)) {
        // The script gives the value sent; the handler takes the element's, which points up.
        handler->axisChanged(*axis, VlxGameControllerHandler::isVertical(*axis) ? -event.value : event.value,
                             event.player);
    }
}

// Captures what the last tick drew, then quits.
void HeadlessRunner::finish() {
    // run calls this at its end even after a scripted terminate, so a second call must do nothing.
    if (m_finished) return;
    m_finished = true;
    if (!m_options.capturePath.empty() && m_shell->getContext())
        m_shell->getContext()->capture(m_options.capturePath);
    m_shell->willTerminate();
}

int HeadlessRunner::run() {
    const int64_t frames = m_options.frames.value_or(60);
    // No screen: alerts wait for answers queued by the caller.
    pf::AlertBox::setPresenter(pf::AlertBox::answerQueue());
    // The answer queue is set before the launch, so alerts raised while launching already go to
    // it.
    m_shell->didFinishLaunching();
    pf::sdl::MotionManager::setStatusBarOrientationSource(
        [this] { return m_shell->getStatusBarOrientation(); });
    if (m_options.orientation) m_shell->orientationChanged(*m_options.orientation);
    if (!m_options.openURL.empty()) m_shell->openURL(m_options.openURL);
    m_shell->didBecomeActive();

    // Asked to stop, a run ends as after its last frame: captured and terminated with the game saved.
    const RunSignals signals;
    size_t next = 0;
    // The script's frames lag the run's by the frames its waits took.
    int64_t waited = 0, waitingSince = -1;
    std::sig_atomic_t resumed = 0;
    for (int64_t frame = 0; frame < frames && !m_finished && !terminateRequested; ++frame) {
        // Signals are counted, not just flagged, so two of them end two waits, and one sent early
        // ends the next wait. With a wait at frame 10 and a signal seen at frame 25, waited grows
        // by 15, and an event scripted for frame 12 is delivered at 27.
        if (waitingSince >= 0 && resumeSignals > resumed) {
            ++resumed;
            waited += frame - waitingSince;
            waitingSince = -1;
        }
        // Delivers what is due and stops at a wait, which is consumed here; the events after it
        // stay put until a later frame clears waitingSince. A wait therefore lasts at least one
        // frame, even if its signal came before.
        for (; waitingSince < 0 && next < m_script.size() && m_script[next].frame + waited <= frame && !m_finished;
             ++next)
            if (m_script[next].type == ScriptEvent::WAIT)
                waitingSince = frame;
            else
                deliver(m_script[next]);
        if (m_finished) break;
        // One slot of the display link: frame-interval refreshes of a 60 Hz display.
        m_refreshes += m_shell->getFrameInterval();
        // Computed from the total and multiplied before dividing, so rounding doesn't add up: at
        // 60 Hz one refresh gives 16666 microseconds, yet 60 refreshes give exactly 1000000.
        m_clock = m_offset + m_refreshes * 1000000 / REFRESH_RATE;
        if (m_host->isDisplayLinkRunning()) m_shell->updateCallback();
        pf::AlertBox::showPending();
        App* app = App::getInstance();
        if (app && app->isExitRequested()) {
            // Read before finish, so nothing done while terminating changes the result.
            const int code = app->getExitCode();
            finish();
            return code;
        }
    }
    // Warns of events the run didn't reach. After a scripted terminate or a stop signal the rest
    // of the script is dropped without a warning.
    for (; next < m_script.size() && !terminateRequested; ++next)
        if (!m_finished)
            KESTRA_LOG("Headless", lang::log::WARNING,
                       "event script line %d: frame %lld is past the last frame", m_script[next].line,
                       static_cast<long long>(m_script[next].frame));
    finish();
    return 0;
}

} // namespace framework::headless
