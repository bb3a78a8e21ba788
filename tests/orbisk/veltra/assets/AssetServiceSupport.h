/*
 * Drives the asset facade against a fake backend and a file server and turns its callbacks into an
 * Outcome that a test can compare. start() gives the facade callbacks that share one Outcome, and
 * settle() runs frames until one of them has counted itself, then returns a copy. load() and
 * loadMetadata() join the two steps for tests that don't act in mid-load. Replies scripted with
 * reply() must be in place before the load that is to get them. Afterwards queries() and
 * fileGets() tell what reached each server.
 */
#pragma once

#include "AssetTestSupport.h"
#include "CloudClientSupport.h"
#include "orbisk/veltra/fakebackend/AssetService.h"
#include "veltra/assets/Assets.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace nbx::test {

// What one operation of the facade delivered on the main thread.
struct Outcome {
    // Raised by the success and the error callback alike, so settle() can wait on one number and
    // then show that exactly one of them came.
    int calls = 0;
    bool succeeded = false;
    std::map<std::string, std::string> paths;
    std::map<std::string, Assets::Info> records;
    std::vector<std::string> requested;
    std::vector<std::string> failed;
    int code = 0;
    std::string message;

    struct Report {
        std::map<std::string, std::string> completed;
        std::vector<std::string> pending;
        double total;
        double current;
    };
    // One entry for each progress call, in order; stays empty unless start() was asked for
    // progress.
    std::vector<Report> reports;
};

// An identity that says when the last reference to it is gone.
class WatchedIdentity : public FakeIdentity {
public:
    WatchedIdentity(std::string base, std::string token, std::shared_ptr<std::atomic<bool>> gone)
        : FakeIdentity(std::move(base), std::move(token)), m_gone(std::move(gone)) {}
    // The flag is shared with the fixture because it has to be readable after this object is gone.
    ~WatchedIdentity() override { *m_gone = true; }

private:
    std::shared_ptr<std::atomic<bool>> m_gone;
};

// The backend's apdrive service and file server, and an identity holding one of its live tokens.
class AssetServiceTest : public AssetFilesTest {
protected:
    void SetUp() override {
        AssetFilesTest::SetUp();
        identity = std::make_shared<WatchedIdentity>(backend.base(), backend.issueToken("access", "device"),
                                                     identityGone);
    }
    void TearDown() override {
        // Held replies are let go before the backend stops and the base fixture tears down, so a
        // stalled request can end first.
        files.release();
        backend.release();
        backend.stop();
        AssetFilesTest::TearDown();
    }

    // Starts the load; the outcome fills in as frames run.
    std::shared_ptr<Outcome> start(Assets& assets, const std::vector<std::string>& names, bool progress = false) {
        // Shared with the callbacks, which may run long after start() has returned.
        auto outcome = std::make_shared<Outcome>();
        // Stays an empty function when no progress is wanted, so loads without a listener are
        // covered too.
        Assets::Progress onProgress;
        if (progress)
            onProgress = [outcome](const auto& completed, const auto& pending, double total, double current) {
                outcome->reports.push_back({completed, pending, total, current});
            };
        assets.load(
            names,
            [outcome](const auto& paths) {
                ++outcome->calls;
                outcome->succeeded = true;
                outcome->paths = paths;
            },
            errorInto(outcome), onProgress);
        return outcome;
    }
    Outcome load(Assets& assets, const std::vector<std::string>& names, bool progress = false) {
        return settle(start(assets, names, progress));
    }
    Outcome loadMetadata(Assets& assets) {
        auto outcome = std::make_shared<Outcome>();
        assets.loadMetadata(
            [outcome](const auto& records) {
                ++outcome->calls;
                outcome->succeeded = true;
                outcome->records = records;
            },
            errorInto(outcome));
        return settle(outcome);
    }
    // Frames run until the outcome has its callback, and one more to show nothing follows.
    static Outcome settle(const std::shared_ptr<Outcome>& outcome) {
        // frame() is called inside the condition because the callbacks arrive only while frames
        // run. A timeout is recorded as a failure, yet the outcome is still returned.
        EXPECT_TRUE(eventually([&] {
            frame();
            return outcome->calls > 0;
        }));
        frame();
        EXPECT_EQ(outcome->calls, 1);
        return *outcome;
    }
    static Assets::Error errorInto(const std::shared_ptr<Outcome>& outcome) {
        return [outcome](const auto& requested, const auto& failed, Assets::ErrorCode code, const std::string& message) {
            // succeeded keeps its initial false here, so an error needs no flag of its own.
            ++outcome->calls;
            outcome->requested = requested;
            outcome->failed = failed;
            outcome->code = code;
            outcome->message = message;
        };
    }
    std::unique_ptr<Assets> make(Assets::SegmentBackend backendKind = Assets::SEGMENT_BACKEND_NONE,
                                 bool resume = false) {
        return std::make_unique<Assets>(identity, Assets::Settings{backendKind, resume});
    }
    // Scripts the next reply of the version-1 query.
    void reply(int status, const std::string& body) { backend.script("GET", service.listPath(1), {{status, body}}); }
    std::vector<Seen> queries(int version) const {
        // Version 1 is asked by GET and any other version by POST.
        return backend.seen(version == 1 ? "GET" : "POST", service.listPath(version));
    }
    std::vector<std::string> fileGets() const {
        std::vector<std::string> paths;
        for (const Seen& request : files.seen("GET"))
            paths.push_back(request.path);
        return paths;
    }

    // Members are built in the order they are declared, so the backend has to stand before the
    // service that is constructed with it.
    FakeBackend backend;
    AssetService service{backend, files, "APP"};
    // Built with the fixture, since SetUp() hands it to the identity.
    std::shared_ptr<std::atomic<bool>> identityGone = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<FakeIdentity> identity;
};

} // namespace nbx::test
