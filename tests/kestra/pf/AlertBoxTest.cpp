/*
 * Checks the path of an alert from show, which queues it, through showPending, which hands it to
 * the presenter, to the listener, which gets a result code. The presenter's return value steers
 * this: a button index answers the alert, -1 closes it without a button, and -2 leaves it waiting.
 * Alerts wait in one queue shared by the boxes, so an unanswered alert holds back those behind it.
 */
#include "pf/AlertBox.h"

#include <gtest/gtest.h>

#include <thread>

namespace pf {
namespace {

class RecordingAlertListener : public AlertBoxListener {
public:
    void onButtonPressed(AlertBox* box, int result) override { heard.push_back({box, result}); }
    std::vector<std::pair<AlertBox*, int>> heard;
};

// Alerts answered by a recording presenter with the given button indices, one per alert.
class AlertBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        AlertBox::setPresenter([this](const AlertBox::Shown& alert) {
            shown.push_back(alert);
            // With no press prepared the alert stays unanswered, and a later showPending asks
            // again.
            if (presses.empty()) return -2;
            const int index = presses.front();
            presses.erase(presses.begin());
            return index;
        });
    }
    // The presenter captures this fixture and is held statically, so it must not outlive the test.
    void TearDown() override { AlertBox::setPresenter(nullptr); }

    std::vector<AlertBox::Shown> shown;
    std::vector<int> presses;
    lang::Ptr<RecordingAlertListener> listener = new RecordingAlertListener;
};

TEST_F(AlertBoxTest, EachButtonSetReportsItsResults) {
    const struct {
        int type;
        std::vector<std::string> buttons;
        std::vector<int> results;
    } cases[] = {
        {AlertBox::OK, {"Ok"}, {1}},
        {AlertBox::OK_CANCEL, {"Ok", "Cancel"}, {1, 2}},
        {AlertBox::ABORT_RETRY_IGNORE, {"Abort", "Retry", "Ignore"}, {3, 4, 5}},
        {AlertBox::YES_NO, {"Yes", "No"}, {6, 7}},
        {AlertBox::RETRY_CANCEL, {"Retry", "Cancel"}, {4, 2}},
        {AlertBox::CUSTOM, {"Remind me later", "No, thanks", "Rate now"}, {8, 9, 10}},
        {6, {}, {}},
    };
    AlertBox box;
    // These labels appear for CUSTOM only; the other types show their own, though the same box is
    // used for them.
    box.setButtons({"Remind me later", "No, thanks", "Rate now"});
    for (const auto& c : cases) {
        // The index pressed picks the result: index 1 of ABORT_RETRY_IGNORE is Retry, result 4.
        // The row for type 6 has no results, so this loop skips it and the lines after the loops
        // cover that type.
        for (size_t i = 0; i < c.results.size(); ++i) {
            shown.clear();
            listener->heard.clear();
            presses = {static_cast<int>(i)};
            box.show("Title", "Message", c.type, listener.ptr());
            AlertBox::showPending();
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].buttons, c.buttons) << c.type;
            EXPECT_EQ(shown[0].title, "Title");
            ASSERT_EQ(listener->heard.size(), 1u);
            EXPECT_EQ(listener->heard[0].first, &box);
            EXPECT_EQ(listener->heard[0].second, c.results[i]) << c.type << " " << i;
        }
    }
    shown.clear();
    presses = {0};
    box.show("", "no buttons", 6, listener.ptr());
    AlertBox::showPending();
    EXPECT_TRUE(shown.at(0).buttons.empty());
}

TEST_F(AlertBoxTest, WithoutAListenerNothingIsReported) {
    AlertBox box;
    // The first alert gets a real press but has no listener; the second has a listener but is
    // closed with -1. Neither may report anything.
    presses = {0, -1};
    box.show("", "quiet", AlertBox::OK, nullptr);
    box.show("", "closed without a button", AlertBox::OK, listener.ptr());
    AlertBox::showPending();
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_TRUE(listener->heard.empty());
}

TEST_F(AlertBoxTest, AlertsShownBeforeAnyAnswerKeepTheirOwnSettings) {
    AlertBox box;
    lang::Ptr<RecordingAlertListener> other = new RecordingAlertListener;
    box.show("", "first", AlertBox::YES_NO, listener.ptr());
    box.show("", "second", AlertBox::OK_CANCEL, other.ptr());
    AlertBox::showPending();
    EXPECT_EQ(shown.size(), 1u) << "the first waits for its answer";
    // Index 1 means No for the first alert and Cancel for the second, so mixed-up settings or
    // listeners would show. One showPending call answers both.
    presses = {1, 1};
    AlertBox::showPending();
    ASSERT_EQ(listener->heard.size(), 1u);
    EXPECT_EQ(listener->heard[0].second, AlertBox::RESULT_NO);
    ASSERT_EQ(other->heard.size(), 1u);
    EXPECT_EQ(other->heard[0].second, AlertBox::RESULT_CANCEL);
}

TEST_F(AlertBoxTest, AlertsFromOtherThreadsShowOnTheMainOne) {
    AlertBox box;
    // The join makes sure the alert is queued before the checks. An empty shown list proves that
    // show did not call the presenter on the worker thread.
    std::thread([&] { box.show("", "from a worker", AlertBox::OK, listener.ptr()); }).join();
    EXPECT_TRUE(shown.empty());
    presses = {0};
    AlertBox::showPending();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(listener->heard.size(), 1u);
}

TEST_F(AlertBoxTest, AGoneBoxDropsItsAlertsAndTheQueueAnswersInOrder) {
    {
        AlertBox box;
        box.show("", "gone", AlertBox::OK, listener.ptr());
    }
    // The alert of the destroyed box must be gone by now, or it would use up the first queued
    // answer and shift the others.
    AlertBox::setPresenter(AlertBox::answerQueue());
    AlertBox box;
    box.show("", "a", AlertBox::YES_NO, listener.ptr());
    box.show("", "b", AlertBox::YES_NO, listener.ptr());
    AlertBox::showPending();
    // The answer queue is still empty, so alert "a" waits and nothing is heard.
    EXPECT_TRUE(listener->heard.empty());
    AlertBox::queueAnswer(1);
    AlertBox::queueAnswer(0);
    AlertBox::showPending();
    ASSERT_EQ(listener->heard.size(), 2u);
    EXPECT_EQ(listener->heard[0].second, AlertBox::RESULT_NO);
    EXPECT_EQ(listener->heard[1].second, AlertBox::RESULT_YES);
}

} // namespace
} // namespace pf
