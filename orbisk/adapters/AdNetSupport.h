#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace nbx::adapters {

// The zones of a "zoneId" text: split at every comma and every blank, empty pieces dropped.
std::vector<std::string> splitZones(const std::string& zoneIds);

// Runs a call at a later frame, as the engine's "RUN" event: how clients answer on the main thread.
void runNextFrame(const std::function<void()>& call);

} // namespace nbx::adapters

namespace nbx::adapters {

// The adapters one process-wide client callback reaches. A report may make an adapter leave the
// set, so each walk goes over a copy and skips those that left.
template <class Adapter> class FanOutSet {
public:
    void add(Adapter* adapter) { m_adapters.insert(adapter); }
    void remove(Adapter* adapter) { m_adapters.erase(adapter); }
    void clear() { m_adapters.clear(); }
    template <class Call> void forEach(Call call) {
        const std::set<Adapter*> adapters = m_adapters;
        for (Adapter* adapter : adapters)
            if (m_adapters.count(adapter)) call(adapter);
    }

private:
    std::set<Adapter*> m_adapters;
};

// A network's client with the one fan-out object it was set up with, made by the first valid load
// and kept for the process. Installing a client starts afresh, as a new process would; fan-outs of
// earlier clients stay, emptied, since calls those clients posted may still reach them.
template <class Client, class FanOut> struct SharedClient {
    explicit SharedClient(std::shared_ptr<Client> platformClient) : client(std::move(platformClient)) {}

    std::shared_ptr<Client> client;
    std::unique_ptr<FanOut> fanOut;
    std::vector<std::unique_ptr<FanOut>> retired;

    void install(std::shared_ptr<Client> replacement) {
        client = std::move(replacement);
        if (fanOut) {
            fanOut->clear();
            retired.push_back(std::move(fanOut));
        }
    }
    template <class Adapter> void leave(Adapter* adapter) {
        if (fanOut) fanOut->remove(adapter);
    }
};

} // namespace nbx::adapters
