#include "veltra/core/Hooks.h"

#include "lang/event/EventProcessor.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace nbx {

namespace {

// Owners are matched by the registration they posted under, not by address alone: a call queued
// by a removed owner must not run for a new object that happens to live at the same address.
struct HookRegistry {
    std::recursive_mutex ownersMutex;
    std::unordered_map<const void*, uint64_t> owners;
    uint64_t nextRegistration = 1;

    std::mutex runningMutex;
    std::condition_variable hookFinished;
    const void* runningOwner = nullptr;
    std::thread::id runningThread;
    // Counts wrapped calls begun and ended, so a waiter knows when the one it saw has ended.
    uint64_t started = 0;
    uint64_t finished = 0;
    int waiters = 0;
};

HookRegistry& registry() {
    // Never destroyed: worker threads may still post while the process exits.
    static HookRegistry* instance = new HookRegistry;
    return *instance;
}

[[maybe_unused]] const HookRegistry& g_registryAtStartup = registry();

void runHook(const void* owner, uint64_t registration, const std::function<void()>& callback) {
    HookRegistry& r = registry();
    bool registered = false;
    {
        std::lock_guard owners(r.ownersMutex);
        std::lock_guard running(r.runningMutex);
        r.runningOwner = owner;
        r.runningThread = std::this_thread::get_id();
        ++r.started;
        auto it = r.owners.find(owner);
        registered = it != r.owners.end() && it->second == registration;
    }
    struct Finish {
        HookRegistry& r;
        ~Finish() {
            bool waited = false;
            {
                std::lock_guard running(r.runningMutex);
                r.runningOwner = nullptr;
                r.runningThread = std::thread::id();
                ++r.finished;
                waited = r.waiters != 0;
            }
            if (waited) r.hookFinished.notify_all();
        }
    } finish{r};
    if (registered) callback();
}

} // namespace

void postHook(const void* owner, std::function<void()> callback, float delaySeconds) {
    HookRegistry& r = registry();
    std::lock_guard owners(r.ownersMutex);
    auto [it, added] = r.owners.try_emplace(owner, r.nextRegistration);
    if (added) ++r.nextRegistration;
    std::function<void()> wrapped = [owner, registration = it->second, callback = std::move(callback)] {
        runHook(owner, registration, callback);
    };
    lang::event::EventProcessor::getDefault()->enqueue(0, delaySeconds, lang::event::RUN, std::move(wrapped));
}

void removeHooks(const void* owner) {
    HookRegistry& r = registry();
    std::unique_lock owners(r.ownersMutex);
    if (!owner) {
        r.owners.clear();
        return;
    }
    r.owners.erase(owner);
    std::unique_lock running(r.runningMutex);
    // The thread running the owner's callback may remove it from inside: waiting would never end.
    if (r.runningOwner != owner || r.runningThread == std::this_thread::get_id()) return;
    const uint64_t call = r.started;
    // A callback may post while we wait, which needs the owner list.
    owners.unlock();
    ++r.waiters;
    r.hookFinished.wait(running, [&] { return r.finished >= call; });
    --r.waiters;
}

bool detail::hookOwnerRegistered(const void* owner) {
    HookRegistry& r = registry();
    std::lock_guard owners(r.ownersMutex);
    return r.owners.count(owner) != 0;
}

} // namespace nbx
