#pragma once

#include "lang/Object.h"
#include "lang/Ptr.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pf {

class AlertBox;

class AlertBoxListener : public lang::Object {
public:
    virtual void onButtonPressed(AlertBox* box, int result) = 0;
};

// A system alert with a title, a message and one of six button sets. Alerts may be shown from any
// thread; they wait until the main thread shows them between ticks (showPending), and each keeps its
// own buttons, type and listener until it is answered.
class AlertBox : public lang::Object {
public:
    enum ButtonType {
        OK = 0,
        OK_CANCEL = 1,
        ABORT_RETRY_IGNORE = 2,
        YES_NO = 3,
        RETRY_CANCEL = 4,
        CUSTOM = 5
    };
    enum Result {
        RESULT_OK = 1,
        RESULT_CANCEL = 2,
        RESULT_ABORT = 3,
        RESULT_RETRY = 4,
        RESULT_IGNORE = 5,
        RESULT_YES = 6,
        RESULT_NO = 7,
        RESULT_CUSTOM = 8
    };

    // One alert waiting for the screen or its answer.
    struct Shown {
        std::string title;
        std::string message;
        int buttonType = OK;
        std::vector<std::string> buttons;
    };
    // Shows an alert and gives the index of the pressed button; -1 when none was pressed (the
    // alert is then dropped) and -2 when the answer is not known yet (the alert stays waiting).
    using Presenter = std::function<int(const Shown&)>;

    AlertBox();
    ~AlertBox() override;

    // The titles of the CUSTOM type.
    void setButtons(const std::vector<std::string>& titles);
    void show(const std::string& title, const std::string& message, int buttonType,
              AlertBoxListener* listener);

    // Whether an alert of this box waits for the screen or its answer; a dropped one does not.
    bool isWaiting() const;
    static std::vector<std::string> buttonTitles(int buttonType, const std::vector<std::string>& custom);
    static int resultOf(int buttonType, int index);

    // Main thread: shows the waiting alerts in order and reports their answers.
    static void showPending();
    // Replaces the system's message box (SDL) for the whole process; empty restores it.
    static void setPresenter(Presenter presenter);
    // A presenter for headless runs: each alert takes the next queued button index, and waits while
    // the queue is empty.
    static Presenter answerQueue();
    static void queueAnswer(int index);

private:
    std::vector<std::string> m_buttons;
};

} // namespace pf
