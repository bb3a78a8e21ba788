/*
 * Keeps the alerts of every box in one process-wide queue and shows them one at a time, oldest
 * first. Asking for an alert only appends it; a later call to showPending presents it, removes it
 * and tells its listener. A presenter can stand in for the SDL message box, for instance one that
 * replays answers queued beforehand. One mutex guards all the shared state and is released while
 * an alert is presented or a listener runs.
 */
#include "pf/AlertBox.h"

#include "lang/Log.h"

#include <SDL.h>

#include <deque>
#include <mutex>

namespace pf {
namespace {

struct Waiting {
    // Tells showPending whether the front alert is still the one it presented.
    uint64_t serial = 0;
    AlertBox* box = nullptr;
    AlertBox::Shown shown;
    lang::Ptr<AlertBoxListener> listener;
};

struct AlertState {
    std::mutex lock;
    std::deque<Waiting> waiting;
    AlertBox::Presenter presenter;
    std::deque<int> answers;
    uint64_t shownCount = 0;
};

AlertState& state() {
    // Never freed, so boxes destroyed during program exit can still lock it.
    static AlertState* shared = new AlertState;
    return *shared;
}

int showWithSDL(const AlertBox::Shown& shown) {
    // The button id is the index into shown.buttons, so the value SDL hands back can go straight
    // to resultOf.
    std::vector<SDL_MessageBoxButtonData> buttons;
    for (size_t i = 0; i < shown.buttons.size(); ++i)
        buttons.push_back({0, static_cast<int>(i), shown.buttons[i].c_str()});
    const SDL_MessageBoxData data{SDL_MESSAGEBOX_INFORMATION,
                                  nullptr,
                                  shown.title.c_str(),
                                  shown.message.c_str(),
                                  static_cast<int>(buttons.size()),
                                  buttons.data(),
                                  nullptr};
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) {
        KESTRA_LOG("", lang::log::WARNING, "Could not show the alert: %s", SDL_GetError());
        return -1;
    }
    return pressed;
}

} // namespace

AlertBox::AlertBox() = default;

AlertBox::~AlertBox() {
    // Alerts of a box that is gone have nobody to report to.
    std::lock_guard guard(state().lock);
    auto& waiting = state().waiting;
    for (auto it = waiting.begin(); it != waiting.end();)
        it = it->box == this ? waiting.erase(it) : it + 1;
}

// Used by CUSTOM alerts only. The titles are copied when show is called, so a later change leaves
// alerts already queued as they were.
void AlertBox::setButtons(const std::vector<std::string>& titles) {
    m_buttons = titles;
}

// An alert on screen still counts, as it leaves the queue only after it is answered.
bool AlertBox::isWaiting() const {
    std::lock_guard guard(state().lock);
    for (const Waiting& alert : state().waiting)
        if (alert.box == this) return true;
    return false;
}

// The order here fixes what each index means in resultOf, so the two must change together.
std::vector<std::string> AlertBox::buttonTitles(int buttonType, const std::vector<std::string>& custom) {
    switch (buttonType) {
    case OK:
        return {"Ok"};
    case OK_CANCEL:
        return {"Ok", "Cancel"};
    case ABORT_RETRY_IGNORE:
        return {"Abort", "Retry", "Ignore"};
    case YES_NO:
        return {"Yes", "No"};
    case RETRY_CANCEL:
        return {"Retry", "Cancel"};
    case CUSTOM:
        return custom;
    default:
        return {};
    }
}

int AlertBox::resultOf(int buttonType, int index) {
    switch (buttonType) {
    case OK_CANCEL:
        return index == 0 ? RESULT_OK : RESULT_CANCEL;
    case ABORT_RETRY_IGNORE:
        return index == 0 ? RESULT_ABORT : index == 1 ? RESULT_RETRY : RESULT_IGNORE;
    case YES_NO:
        return index == 0 ? RESULT_YES : RESULT_NO;
    case RETRY_CANCEL:
        return index == 0 ? RESULT_RETRY : RESULT_CANCEL;
    case CUSTOM:
        return RESULT_CUSTOM + index;
    default:
        return RESULT_OK;
    }
}

void AlertBox::show(const std::string& title, const std::string& message, int buttonType,
                    AlertBoxListener* listener) {
    Waiting alert{0, this, {title, message, buttonType, buttonTitles(buttonType, m_buttons)}, listener};
    std::lock_guard guard(state().lock);
    alert.serial = ++state().shownCount;
    state().waiting.push_back(std::move(alert));
}

void AlertBox::showPending() {
    for (;;) {
        // Copies, so that presenting needs no lock: answerQueue's presenter takes the same mutex
        // and would deadlock.
        AlertBox::Shown shown;
        AlertBox::Presenter presenter;
        uint64_t serial = 0;
        {
            std::lock_guard guard(state().lock);
            if (state().waiting.empty()) return;
            shown = state().waiting.front().shown;
            serial = state().waiting.front().serial;
            presenter = state().presenter;
        }
        const int pressed = presenter ? presenter(shown) : showWithSDL(shown);
        // -2 means no answer yet: the alert stays at the front and the next call presents it
        // again.
        if (pressed == -2) return;
        Waiting answered;
        {
            // If alert 4 was presented and its box destroyed meanwhile, the front is now 5 or
            // nothing; the answer is dropped and the loop goes on.
            std::lock_guard guard(state().lock);
            // The box may have gone while its alert was on screen.
            if (state().waiting.empty() || state().waiting.front().serial != serial) continue;
            answered = std::move(state().waiting.front());
            state().waiting.pop_front();
        }
        // A result of -1 removes the alert without telling the listener. The lock is free here, so
        // a listener may show another alert, which this same loop then presents.
        if (pressed >= 0 && answered.listener)
            answered.listener->onButtonPressed(answered.box, resultOf(answered.shown.buttonType, pressed));
    }
}

// Clears the queued answers, so set the presenter before queueing any. An empty presenter brings
// back the SDL box.
void AlertBox::setPresenter(Presenter presenter) {
    std::lock_guard guard(state().lock);
    state().presenter = std::move(presenter);
    state().answers.clear();
}

AlertBox::Presenter AlertBox::answerQueue() {
    return [](const Shown&) {
        std::lock_guard guard(state().lock);
        if (state().answers.empty()) return -2;
        const int index = state().answers.front();
        state().answers.pop_front();
        return index;
    };
}

void AlertBox::queueAnswer(int index) {
    std::lock_guard guard(state().lock);
    state().answers.push_back(index);
}

} // namespace pf
