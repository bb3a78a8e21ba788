/*
 * Checks how SocialServiceManager queues requests that each go to a list of named services. The
 * fixture registers two services that hold their answers; start() queues a request and returns a
 * list that fills on completion, and answer() releases a held completion when the test wants it.
 * Answers are handled on a main thread frame, so the tests call answer(), then test::frame(), and
 * look at the list in between. The plain Queue has a test of its own.
 */
#include "RecordingService.h"

#include "orbisk/veltra/core/CoreTestSupport.h"

#include "veltra/social/SocialServiceManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace nbx {
namespace {

using test::RecordingService;
using Responses = std::vector<SocialServiceResponse>;

class QueueTest : public ::testing::Test {
protected:
    // Both services are entered before configure(), which takes them up, and hold their answers
    // from the first request on.
    void SetUp() override {
        facebook->holdAnswers = true;
        platform->holdAnswers = true;
        services.enter(Social::Facebook, facebook);
        services.enter(Social::Platform, platform);
        manager.configure({Social::Facebook, Social::Platform});
    }
    // The limit is static and would otherwise carry over into later tests.
    void TearDown() override { SocialServiceManager::setAnswerSeconds(30); }
    // Queues a request whose answers land in the returned list.
    std::shared_ptr<std::vector<Responses>> start(const std::vector<std::string>& names) {
        // The callback shares ownership of the list, so it may run long after start() has
        // returned. Each element is one completion, so the size tells how often the handler ran.
        auto answers = std::make_shared<std::vector<Responses>>();
        manager.startRequest(std::make_shared<SocialGetUserProfileRequest>(), names,
                             [answers](const Responses& responses) { answers->push_back(responses); });
        return answers;
    }
    static void answer(RecordingService& service, size_t index = 0) {
        SocialServiceResponse response;
        response.serviceName = service.serviceName();
        // Entries are never removed from pending, so the index counts every request the service
        // has received, and at() throws if there was no such request.
        service.pending.at(index)(response);
    }
    // Keeps the order of the responses, which the tests rely on.
    static std::vector<std::string> summary(const Responses& responses) {
        std::vector<std::string> out;
        for (const auto& r : responses)
            out.push_back(std::string(r.serviceName).append(" ").append(r.error ? std::to_string(r.error->code) : "ok"));
        return out;
    }

    test::SocialServiceScope services;
    SocialServiceManager& manager = SocialServiceManager::sharedInstance();
    std::shared_ptr<RecordingService> facebook = std::make_shared<RecordingService>("Facebook");
    std::shared_ptr<RecordingService> platform = std::make_shared<RecordingService>("Platform");
};

TEST(Queue, FirstInFirstOut) {
    Queue<int> queue(3);
    // An empty queue gives a null pointer from top() and nothing from pop(). Further down, top()
    // leaves its element in place, so the following pop() returns the same 1.
    EXPECT_EQ(queue.top(), nullptr);
    EXPECT_EQ(queue.pop(), std::nullopt);
    queue.push(1);
    queue.push(2);
    EXPECT_EQ(*queue.top(), 1);
    EXPECT_EQ(queue.pop(), 1);
    EXPECT_EQ(queue.pop(), 2);
    EXPECT_EQ(queue.pop(), std::nullopt);
}

TEST_F(QueueTest, AnUnregisteredNameAnswersNoServiceOnceTheOthersAnswered) {
    // Twitter was never entered. Its error 2000 needs no service and so comes first in the list,
    // but the handler still waits for Facebook.
    const auto answers = start({"Facebook", "Twitter"});
    ASSERT_EQ(facebook->pending.size(), 1u);
    test::frame();
    EXPECT_TRUE(answers->empty());
    answer(*facebook);
    EXPECT_TRUE(answers->empty()); // handled on the main thread's next frame
    test::frame();
    ASSERT_EQ(answers->size(), 1u);
    EXPECT_EQ(summary(answers->at(0)), (std::vector<std::string>{"Twitter 2000", "Facebook ok"}));
    EXPECT_EQ(answers->at(0)[0].error->domain, "Twitter");
}

TEST_F(QueueTest, RequestsRunOneAfterAnother) {
    const auto first = start({"Facebook", "Platform"});
    const auto second = start({"Platform"});
    EXPECT_EQ(platform->pending.size(), 1u);
    answer(*platform);
    test::frame();
    EXPECT_TRUE(first->empty());
    EXPECT_EQ(platform->pending.size(), 1u); // the second waits for the first
    answer(*facebook);
    test::frame();
    ASSERT_EQ(first->size(), 1u);
    // Responses stand in the order they arrived and not in the order of the names: Platform
    // answered first.
    EXPECT_EQ(summary(first->at(0)), (std::vector<std::string>{"Platform ok", "Facebook ok"}));
    ASSERT_EQ(platform->pending.size(), 2u);
    // An empty list completes at once and hands over to the next.
    const auto empty = start({});
    const auto third = start({"Facebook"});
    // Index 1 is the second request. The one frame after it finishes that request, completes the
    // empty one behind it and sends the third, which becomes Facebook's second pending entry.
    answer(*platform, 1);
    test::frame();
    EXPECT_EQ(second->size(), 1u);
    ASSERT_EQ(empty->size(), 1u);
    EXPECT_TRUE(empty->at(0).empty());
    EXPECT_EQ(facebook->pending.size(), 2u);
    EXPECT_TRUE(third->empty());
}

TEST_F(QueueTest, AnEmptyListInAnEmptyQueueCompletesAtOnce) {
    const auto empty = start({});
    ASSERT_EQ(empty->size(), 1u);
    EXPECT_TRUE(empty->at(0).empty());
    const auto next = start({"Facebook"});
    EXPECT_EQ(facebook->pending.size(), 1u);
}

TEST_F(QueueTest, AnAnswerFromAnotherThreadIsHandledOnTheMainThread) {
    const auto answers = start({"Facebook"});
    std::thread::id handledOn;
    // This empty request waits behind the held one, so its handler runs when that answer is
    // handled and notes the thread doing it.
    manager.startRequest(std::make_shared<SocialGetUserProfileRequest>(), {},
                         [&](const Responses&) { handledOn = std::this_thread::get_id(); });
    std::thread worker([this] { answer(*facebook); });
    // After the join the answer has certainly been given, so the empty list shows that it waits
    // for the main thread and is not just late.
    worker.join();
    EXPECT_TRUE(answers->empty());
    test::frame();
    EXPECT_EQ(answers->size(), 1u);
    EXPECT_EQ(handledOn, std::this_thread::get_id());
}

TEST_F(QueueTest, ASilentServiceIsGivenNoAnswerAndTheQueueMovesOn) {
    SocialServiceManager::setAnswerSeconds(30);
    const auto answers = start({"Facebook", "Platform"});
    const auto next = start({"Platform"});
    answer(*facebook);
    test::frame();
    // 29 frames of one second stay below the limit of 30. One more second and a further 0.01 pass
    // it, whether or not exactly 30 counts as over.
    for (int i = 0; i < 29; ++i) test::frame(1.0f);
    EXPECT_TRUE(answers->empty());
    test::frame(1.0f);
    test::frame(0.01f);
    ASSERT_EQ(answers->size(), 1u);
    EXPECT_EQ(summary(answers->at(0)), (std::vector<std::string>{"Facebook ok", "Platform 2006"}));
    EXPECT_EQ(answers->at(0)[1].error->domain, "Platform");
    // The late answer belongs to no request; the next one runs.
    ASSERT_EQ(platform->pending.size(), 2u);
    // Index 0 is the completion of the request that timed out. Running it must not complete the
    // next request, which has its own at index 1.
    answer(*platform, 0);
    test::frame();
    EXPECT_TRUE(next->empty());
    answer(*platform, 1);
    test::frame();
    EXPECT_EQ(next->size(), 1u);
    EXPECT_EQ(answers->size(), 1u);
}

TEST_F(QueueTest, AHandlerMayQueueTheNextRequest) {
    std::shared_ptr<std::vector<Responses>> inner;
    // The empty request completes inside startRequest, so the handler queues a new one while the
    // manager is still in that call. Facebook having one pending entry right afterwards shows that
    // the inner request was sent without waiting for a frame.
    manager.startRequest(std::make_shared<SocialGetUserProfileRequest>(), {},
                         [&](const Responses&) { inner = start({"Facebook"}); });
    EXPECT_EQ(facebook->pending.size(), 1u);
    answer(*facebook);
    test::frame();
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->size(), 1u);
}

} // namespace
} // namespace nbx
