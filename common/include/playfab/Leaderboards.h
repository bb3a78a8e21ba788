#pragma once

#include "lang/Mutex.h"
#include "lang/Ptr.h"
#include "lang/Thread.h"
#include "util/JSON.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace playfab {

// A board reply waiting for the worker.
struct PendingLeaderboard {
    // The statistic name the scripts are told.
    std::string name;
    bool friends = false;
    // The reply's rows, each an Object.
    std::vector<util::JSON> entries;
};

// The boards of both kinds: replies waiting, the worker that prepares them one at a time, the
// prepared rows by board key and the notices for the scripts by statistic name. Replies and notices
// arrive on the main thread; the worker stores from its own.
class Leaderboards {
public:
    using Rows = std::vector<util::JSON>;
    // name, friends, available.
    using Notify = std::function<void(const std::string&, bool, bool)>;

    Leaderboards() = default;
    // Waits for a running worker, which uses this object.
    ~Leaderboards();

    Leaderboards(const Leaderboards&) = delete;
    Leaderboards& operator=(const Leaderboards&) = delete;

    // A reply's rows for the board key; a newer reply replaces rows still waiting.
    void addPending(const std::string& key, PendingLeaderboard board);
    // A notice for the scripts: available unless failed; a later one for the name replaces it.
    void notice(const std::string& name, bool friends, bool failed);

    // The frame's step: every notice (global ones first, in name order) under its board lock, then the
    // worker for the first waiting reply once the last one is done.
    void update(const Notify& notify);

    // Calls read with the cached rows of the key (nothing when none), under the board's lock.
    void readCache(bool friends, const std::string& key, const std::function<void(const Rows*)>& read);

    // Whether a worker has been started and not finished.
    bool workerRunning();
    // Waits for the running worker, if any.
    void waitForWorker();

    // The scripts' form of the rows: "DisplayName" cut at its first "$" (with "AvatarIcon" from the
    // two characters after it when the name holds ":"), or "Guest" and six characters of the id for
    // names without "$"; rows without a String "PlayFabId" are left out.
    static Rows prepare(Rows entries);

private:
    struct Waiting {
        PendingLeaderboard board;
        // Tells a newer reply from the one a worker took.
        uint64_t generation = 0;
    };
    struct Board {
        lang::Mutex mutex;
        std::map<std::string, Rows> cache;
        std::map<std::string, bool> notices;
    };

    Board& board(bool friends) { return friends ? friendBoards : globalBoards; }
    void process(std::string key, PendingLeaderboard board, uint64_t generation);
    static void deliver(Board& board, bool friends, const Notify& notify);

    Board globalBoards;
    Board friendBoards;
    lang::Mutex workerMutex;
    std::map<std::string, Waiting> pending;
    uint64_t generations = 0;
    lang::Ptr<lang::Thread> worker;
    bool workerDone = false;
};

} // namespace playfab
