#include "gamelua/Downloads.h"

#include "gamelua/Binding.h"
#include "gamelua/GameLua.h"
#include "io/InputStream.h"
#include "lang/Log.h"
#include "lang/String.h"
#include "lang/WorkCount.h"
#include "net/HttpFileInputStream.h"
#include "net/HttpRequestException.h"
#include "util/Sha1.h"

#include <cmath>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <sstream>
#include <utility>

namespace gamelua {

// What a game and its download threads share; the game closes it when it goes.
struct Downloads::Shared {
    std::mutex mutex;
    bool closed = false;
    // Ordered by the URL's bytes; a later outcome of a URL replaces one not yet delivered.
    std::map<std::string, Outcome> outcomes;
};

namespace {

// Download threads of the whole process, so an exit can wait for those cut off from their game.
lang::WorkCount& workers() {
    static lang::WorkCount* shared = new lang::WorkCount;
    return *shared;
}

// The status of a reply other than 200, as the stream's error names it; 0 when it names none.
int32_t refusedStatus(const std::string& message) {
    static const std::string marker = "failed with status: ";
    const size_t at = message.find(marker);
    if (at == std::string::npos) return 0;
    return int32_t(std::strtol(message.c_str() + at + marker.size(), nullptr, 10));
}

// Only the host goes to the log: paths and queries of script URLs may carry tokens.
std::string hostOf(const std::string& url) {
    size_t begin = url.find("://");
    begin = begin == std::string::npos ? 0 : begin + 3;
    size_t end = url.find_first_of("/?#", begin);
    if (end == std::string::npos) end = url.size();
    std::string authority = url.substr(begin, end - begin);
    const size_t user = authority.rfind('@');
    if (user != std::string::npos) authority.erase(0, user + 1);
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        return close == std::string::npos ? authority : authority.substr(0, close + 1);
    }
    return authority.substr(0, authority.find(':'));
}

void download(const std::shared_ptr<Downloads::Shared>& shared, const std::string& url, uint64_t serial) {
    Downloads::Outcome outcome;
    outcome.serial = serial;
    try {
        net::HttpFileInputStream in(url);
        const std::vector<uint8_t> bytes = io::InputStream::readAll(in);
        outcome.body.assign(bytes.begin(), bytes.end());
        outcome.ok = true;
    } catch (const std::exception& e) {
        outcome.message = e.what();
        outcome.status = refusedStatus(outcome.message);
    }
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (!shared->closed) shared->outcomes[url] = std::move(outcome);
}

// The floor of a script number as a 64-bit integer, saturated; not-a-number counts as 0.
int64_t floorToInt64(double value) {
    if (std::isnan(value)) return 0;
    const double floored = std::floor(value);
    if (floored >= 9223372036854775807.0) return INT64_MAX;
    if (floored <= -9223372036854775808.0) return INT64_MIN;
    return int64_t(floored);
}

int64_t saturatingAdd(int64_t a, int64_t b) {
    int64_t sum;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? INT64_MAX : INT64_MIN;
}

} // namespace

Downloads::Downloads(GameLua& game) : game(game), shared(std::make_shared<Shared>()) {}

Downloads::~Downloads() {
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->closed = true;
        shared->outcomes.clear();
    }
    // The threads are let go, not joined: a stalled download must not hold up the exit.
    std::lock_guard<std::recursive_mutex> lock(game.urlThreadsMutex);
    for (auto& [url, entry] : urlThreads)
        if (entry.thread && entry.thread->joinable()) entry.thread->detach();
    urlThreads.clear();
}

void Downloads::publish(lua::LuaObject& table) {
    setMethod(table, "native_startURLThread", this, &Downloads::startURLThread);
    setMethod(table, "native_stopURLThread", this, &Downloads::stopURLThread);
    setMethod(table, "native_isURLThreadRunning", this, &Downloads::isURLThreadRunning);
    setRawMethod(table, "native_getChecksumForString", this, &Downloads::getChecksumForString);
    setMethod(table, "native_sumLuaIntegerTableToString", this, &Downloads::sumLuaIntegerTableToString);
}

void Downloads::startURLThread(std::string url) {
    // A running download of the same URL ends before the new one starts.
    stopURLThread(url);
    const uint64_t serial = nextSerial++;
    workers().begin();
    std::shared_ptr<Shared> record = shared;
    auto body = [record, url, serial]() mutable {
        download(record, url, serial);
        // The record goes before the thread counts as ended, so a waiting exit finds it released.
        record.reset();
        workers().end();
    };
    lang::Ptr<lang::Thread> thread;
    try {
        thread = new lang::Thread(std::move(body), false);
    } catch (...) {
        workers().end();
        throw;
    }
    std::lock_guard<std::recursive_mutex> lock(game.urlThreadsMutex);
    urlThreads[url] = Entry{thread, serial};
}

void Downloads::stopURLThread(std::string url) {
    lang::Ptr<lang::Thread> thread;
    {
        std::lock_guard<std::recursive_mutex> lock(game.urlThreadsMutex);
        const auto it = urlThreads.find(url);
        if (it == urlThreads.end() || !it->second.thread) return;
        thread = std::move(it->second.thread);
        it->second.thread = nullptr;
    }
    // Joined without the lock, however long the request takes.
    try {
        if (thread->joinable()) thread->join();
    } catch (const std::exception&) {
    }
}

bool Downloads::isURLThreadRunning(std::string url) {
    std::lock_guard<std::recursive_mutex> lock(game.urlThreadsMutex);
    const auto it = urlThreads.find(url);
    return it != urlThreads.end() && it->second.thread;
}

void Downloads::deliverUrlResponses() {
    std::map<std::string, Outcome> pending;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        pending.swap(shared->outcomes);
    }
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        try {
            deliver(it->first, it->second);
        } catch (...) {
            // The rest waits for the next frame, unless a newer outcome of its URL came meanwhile.
            std::lock_guard<std::mutex> lock(shared->mutex);
            for (auto rest = std::next(it); rest != pending.end(); ++rest)
                shared->outcomes.try_emplace(rest->first, std::move(rest->second));
            throw;
        }
    }
}

void Downloads::deliver(const std::string& url, const Outcome& outcome) {
    if (outcome.ok) {
        game.callFunction("nativecallback_urlResponse", url, outcome.body);
        return;
    }
    {
        // A failed download is over: its URL no longer counts as running.
        std::lock_guard<std::recursive_mutex> lock(game.urlThreadsMutex);
        const auto it = urlThreads.find(url);
        if (it != urlThreads.end() && it->second.serial == outcome.serial && it->second.thread) {
            if (it->second.thread->joinable()) it->second.thread->detach();
            it->second.thread = nullptr;
        }
    }
    if (game.getType("nativecallback_urlFailed") == LUA_TFUNCTION) {
        game.callFunction("nativecallback_urlFailed", url, int(outcome.status), outcome.message);
        return;
    }
    KESTRA_LOG("", lang::log::WARNING, "Download from %s failed (status %d)", hostOf(url).c_str(),
               int(outcome.status));
}

int Downloads::getChecksumForString(lua::LuaState* state) {
    const std::string text(state->toString(state->getTop()));
    const std::string digest = lang::toUpper(util::sha1(text));
    state->pushString(digest.data(), digest.data() + digest.size());
    return 1;
}

std::string Downloads::sumLuaIntegerTableToString(lua::LuaTable list) {
    lua_State* L = game.state->getState();
    lua::StackGuard guard(L);
    list.push();
    int64_t sum = 0;
    for (int i = 1;; ++i) {
        lua_rawgeti(L, -1, i);
        if (!lua_isnumber(L, -1)) break;
        sum = saturatingAdd(sum, floorToInt64(lua_tonumber(L, -1)));
        lua_pop(L, 1);
    }
    std::ostringstream text;
    text << static_cast<long long>(sum);
    return text.str();
}

void Downloads::awaitWorkers() {
    workers().waitIdle();
}

} // namespace gamelua
