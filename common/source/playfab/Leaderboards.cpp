/*
 * Prepares leaderboard replies on a background thread, caches their rows and tells the caller
 * which boards are ready or failed. A reply waits in pending until update starts a worker for it,
 * one at a time; process then stores the rows with a notice that a later update delivers. Global
 * and friend boards each have their own mutex, and workerMutex guards the pending replies and the
 * worker's state.
 */
#include "playfab/Leaderboards.h"

#include <utility>

namespace playfab {

Leaderboards::~Leaderboards() {
    waitForWorker();
}

// A newer reply for the same key replaces the waiting one, and its new generation number tells the
// two apart.
void Leaderboards::addPending(const std::string& key, PendingLeaderboard board) {
    lang::MutexLock lock(workerMutex);
    Waiting& waiting = pending[key];
    waiting.board = std::move(board);
    waiting.generation = ++generations;
}

// Notices are kept by name, so a second one before the next update replaces the first.
void Leaderboards::notice(const std::string& name, bool friends, bool failed) {
    Board& target = board(friends);
    lang::MutexLock lock(target.mutex);
    target.notices[name] = failed;
}

void Leaderboards::deliver(Board& board, bool friends, const Notify& notify) {
    lang::MutexLock lock(board.mutex);
    // Taken first: a script that asks for another board during the call writes a new notice.
    std::map<std::string, bool> notices;
    notices.swap(board.notices);
    // The flag is turned round: notices store failure, while notify is told of success.
    for (const auto& [name, failed] : notices)
        notify(name, friends, !failed);
}

void Leaderboards::update(const Notify& notify) {
    deliver(globalBoards, false, notify);
    deliver(friendBoards, true, notify);

    lang::MutexLock lock(workerMutex);
    if (pending.empty() || (worker && !workerDone)) return;
    workerDone = false;
    const auto& [key, waiting] = *pending.begin();
    // The finished worker ends at once; its handle goes before the next one starts.
    if (worker && worker->joinable()) worker->join();
    // The worker gets its own copies, because the entry stays in pending while it runs and
    // addPending may overwrite it.
    worker = new lang::Thread(
        [this, key = key, board = waiting.board, generation = waiting.generation]() mutable {
            process(std::move(key), std::move(board), generation);
        },
        false);
}

// Rows and notice are written under one lock, so whoever hears the notice finds the rows in the
// cache. That lock is released before workerMutex is taken.
void Leaderboards::process(std::string key, PendingLeaderboard waiting, uint64_t generation) {
    Rows rows = prepare(std::move(waiting.entries));
    {
        Board& target = board(waiting.friends);
        lang::MutexLock lock(target.mutex);
        target.cache[key] = std::move(rows);
        target.notices[waiting.name] = false;
    }
    lang::MutexLock lock(workerMutex);
    // If this worker took generation 5 and reply 6 came in meanwhile, the numbers differ and the
    // entry stays for the next worker.
    const auto found = pending.find(key);
    // A newer reply that arrived meanwhile waits for the next worker.
    if (found != pending.end() && found->second.generation == generation) pending.erase(found);
    workerDone = true;
}

// The callback runs under the board's lock and gets null for an unknown key. The pointer must not
// be kept after the call, as a worker may replace the rows.
void Leaderboards::readCache(bool friends, const std::string& key, const std::function<void(const Rows*)>& read) {
    Board& target = board(friends);
    lang::MutexLock lock(target.mutex);
    const auto found = target.cache.find(key);
    read(found == target.cache.end() ? nullptr : &found->second);
}

bool Leaderboards::workerRunning() {
    lang::MutexLock lock(workerMutex);
    return worker && !workerDone;
}

// Joins outside workerMutex, because process needs that mutex to finish.
void Leaderboards::waitForWorker() {
    lang::Ptr<lang::Thread> running;
    {
        lang::MutexLock lock(workerMutex);
        running = worker;
    }
    if (running && running->joinable()) running->join();
}

// Entries that are not objects or lack a PlayFabId are dropped. "Ann$12:x" becomes the name "Ann"
// with icon "12"; without a colon just the name is cut. An entry without a "$" name is called
// "Guest" plus the first six characters of its id.
Leaderboards::Rows Leaderboards::prepare(Rows entries) {
    Rows rows;
    rows.reserve(entries.size());
    for (util::JSON& entry : entries) {
        if (entry.getType() != util::JSON::Object) continue;
        const auto id = entry.findString("PlayFabId");
        if (!id) continue;
        const std::string playFabId = *id;
        const auto name = entry.findString("DisplayName");
        const size_t dollar = name ? name->find('$') : std::string::npos;
        if (name && dollar != std::string::npos) {
            const std::string text = *name;
            // With "$" as the last character, substr starts at the end of the text and gives an
            // empty icon instead of throwing.
            if (text.find(':') != std::string::npos) entry["AvatarIcon"] = text.substr(dollar + 1, 2);
            entry["DisplayName"] = text.substr(0, dollar);
        } else {
            entry["DisplayName"] = "Guest" + playFabId.substr(0, 6);
        }
        rows.push_back(std::move(entry));
    }
    return rows;
}

} // namespace playfab
