/*
 * Checks the life of a service that runs jobs on a worker and hands results back to the main
 * thread. A job posts a callback, which waits until the test steps a frame; shutting down or
 * deleting the service drops what is still waiting. Deletion happens at once when no job stands in
 * the way, and otherwise is left to a thread that waits for the job. The services report into a
 * record owned by the fixture, so that their end can be seen after they are gone, and signals fix
 * the order between the threads.
 */
#include "CoreTestSupport.h"

#include "lang/Signal.h"
#include "veltra/core/Hooks.h"
#include "veltra/core/ServiceImplBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>

namespace nbx {
namespace {

using test::frame;

// What a service tells the test about its shutdown and deletion; outlives the service.
struct ServiceRecord {
    lang::Signal deleted;
    std::atomic<int> shutdowns{0};
    // Starts true and is cleared only when another thread manages to take the lock, so it says
    // something only once shutdowns has been counted.
    std::atomic<bool> lockedDuringShutdown{true};
};

class RecordingService : public ServiceImplBase {
public:
    explicit RecordingService(ServiceRecord* record) : m_record(record) {}
    // Set while the base class part is still to be destroyed. The signal alone does not mean that
    // the deletion is over, which is why TearDown waits for the deletions too.
    ~RecordingService() override { m_record->deleted.set(); }

    void onShutdown() override {
        ++m_record->shutdowns;
        // Held by this thread, the service lock must be out of another thread's reach.
        std::thread([&] {
            if (mutex.tryLock()) {
                mutex.unlock();
                m_record->lockedDuringShutdown = false;
            }
        }).join();
    }

private:
    ServiceRecord* m_record;
};

class ServiceBase : public ::testing::Test {
protected:
    void TearDown() override {
        // The record goes with the fixture: the deletion threads that signal it must be done.
        EXPECT_TRUE(ServiceImplBase::waitForDeletions(std::chrono::seconds(20)));
        removeHooks(nullptr);
        frame(1000);
    }
    ServiceRecord record;
    lang::Signal& deleted = record.deleted;
};

TEST_F(ServiceBase, ResultsOfJobsReachTheMainThreadThroughPostCallback) {
    auto* service = new RecordingService(&record);
    lang::Signal jobDone;
    std::thread::id callbackThread;
    service->postTask([&] {
        service->postCallback([&] { callbackThread = std::this_thread::get_id(); });
        // Set after the callback is posted, so once the wait below ends a single frame is enough
        // to run it.
        jobDone.set();
    });
    jobDone.wait();
    EXPECT_TRUE(service->isBusy()) << "the kept worker stays";
    frame();
    EXPECT_EQ(callbackThread, std::this_thread::get_id());
    service->deleteLater();
    deleted.wait();
}

TEST_F(ServiceBase, DeleteLaterOfAServiceThatNeverRanAJobDeletesAtOnce) {
    auto* service = new RecordingService(&record);
    EXPECT_FALSE(service->isBusy());
    service->deleteLater();
    // A wait of 0 only looks at the signal, so the destructor must have run inside deleteLater.
    EXPECT_TRUE(deleted.wait(0));
}

TEST_F(ServiceBase, DeleteLaterWithALongJobReturnsAtOnceAndDropsTheJobsResult) {
    auto* service = new RecordingService(&record);
    lang::Signal gate;
    lang::Signal started;
    bool resultRan = false;
    // The job uses the service after deleteLater has been called. That works because the deletion
    // waits for the running job.
    service->postTask([&, service] {
        started.set();
        gate.wait();
        service->postCallback([&] { resultRan = true; });
    });
    started.wait();
    service->deleteLater();
    // The job is still held at the gate, so deleteLater came back without waiting for it and the
    // service is still alive.
    EXPECT_FALSE(deleted.wait(0));
    gate.set();
    deleted.wait();
    frame();
    EXPECT_FALSE(resultRan);
}

// What the process's exit waits for: the deletions left to threads, here one whose job is still running.
TEST_F(ServiceBase, WaitingForDeletionsEndsOnceTheDeletionsLeftToThreadsAreDone) {
    auto* service = new RecordingService(&record);
    lang::Signal gate;
    lang::Signal started;
    service->postTask([&] {
        started.set();
        gate.wait();
    });
    started.wait();
    service->deleteLater();
    // With no time to wait, the call reports false while the job holds up the deletion.
    EXPECT_FALSE(ServiceImplBase::waitForDeletions(std::chrono::milliseconds(0)));
    gate.set();
    EXPECT_TRUE(ServiceImplBase::waitForDeletions(std::chrono::seconds(20)));
    EXPECT_TRUE(deleted.wait(0));
}

TEST_F(ServiceBase, ResultPostedBeforeDeletionNeverRuns) {
    auto* service = new RecordingService(&record);
    lang::Signal posted;
    bool resultRan = false;
    service->postTask([&, service] {
        service->postCallback([&] { resultRan = true; });
        posted.set();
    });
    // The callback is now in the queue, but no frame has been stepped, so deletion has to remove
    // it before it could run.
    posted.wait();
    service->deleteLater();
    deleted.wait();
    frame();
    EXPECT_FALSE(resultRan);
}

TEST_F(ServiceBase, NothingIsPostedAfterShutdownAndOnShutdownRunsOnceUnderTheLock) {
    auto* service = new RecordingService(&record);
    service->shutdown();
    // The second call must do nothing: onShutdown is counted once, and the count stays at 1
    // through deleteLater below.
    service->shutdown();
    EXPECT_EQ(record.shutdowns, 1);
    EXPECT_TRUE(record.lockedDuringShutdown);

    bool ran = false;
    service->postTask([&] { ran = true; });
    service->postCallback([&] { ran = true; });
    service->postCallbackDelayed([&] { ran = true; }, 1);
    EXPECT_FALSE(service->isBusy());
    // Goes past the delay of 1, and the second frame gives a call that fell due in the first its
    // chance to run.
    frame(2);
    frame(2);
    EXPECT_FALSE(ran);

    service->deleteLater();
    EXPECT_TRUE(deleted.wait(0));
    EXPECT_EQ(record.shutdowns, 1);
}

TEST_F(ServiceBase, ShutdownDropsQueuedCallbacks) {
    auto* service = new RecordingService(&record);
    bool ran = false;
    service->postCallback([&] { ran = true; });
    service->shutdown();
    frame();
    EXPECT_FALSE(ran);
    service->deleteLater();
}

TEST_F(ServiceBase, DeleteLaterFromInsideItsOwnCallback) {
    auto* service = new RecordingService(&record);
    // The service goes away while its own callback is still running, so nothing after this call
    // may touch it.
    service->postCallback([service] { service->deleteLater(); });
    frame();
    EXPECT_TRUE(deleted.wait(0));
}

// Lives in storage the test owns, so the next service takes the same address.
class InPlaceService : public ServiceImplBase {
public:
    // The storage was not allocated with new, so only the destructor may run; the default way of
    // deleting would free memory that is not on the heap.
    void deleteSelf() override { this->~InPlaceService(); }
};

TEST_F(ServiceBase, DeletedServicesCallbackNeverRunsForANewServiceAtTheSameAddress) {
    alignas(InPlaceService) unsigned char storage[sizeof(InPlaceService)];
    bool staleRan = false, freshRan = false;
    auto* first = new (storage) InPlaceService;
    first->postCallback([&] { staleRan = true; });
    first->deleteLater();
    // The first service must be fully destroyed before its storage is used again. It never ran a
    // job, so deleteLater has finished that already.
    auto* second = new (storage) InPlaceService;
    ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(first));
    second->postCallback([&] { freshRan = true; });
    frame();
    EXPECT_FALSE(staleRan);
    EXPECT_TRUE(freshRan);
    second->deleteLater();
}

TEST_F(ServiceBase, DirectDestructionRunsTheQueuedJobsFirst) {
    std::atomic<int> runs{0};
    lang::Signal gate;
    {
        RecordingService service(&record);
        // Holds the worker so that the five jobs pile up behind it. The gate opens before the
        // scope ends, as the destructor would otherwise wait for this job for ever.
        service.postTask([&] { gate.wait(); });
        for (int i = 0; i < 5; ++i)
            service.postTask([&] { ++runs; });
        gate.set();
    }
    EXPECT_EQ(runs, 5);
}

} // namespace
} // namespace nbx
