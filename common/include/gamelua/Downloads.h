#pragma once

#include "lang/Ptr.h"
#include "lang/Thread.h"
#include "lua/LuaObject.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace gamelua {

class GameLua;

// URL downloads on threads, delivered in the frame; checksums.
//
// One download per URL at a time. A worker never touches GameLua or the Lua state: it leaves its
// outcome in a record it shares with this area, which the area closes when it goes, so a download that
// outlives the game stores into nothing and nobody waits for it.
class Downloads {
public:
    explicit Downloads(GameLua& game);
    ~Downloads();
    Downloads(const Downloads&) = delete;
    Downloads& operator=(const Downloads&) = delete;

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);

    // The frame's delivery: every outcome stored since the last frame, in ascending byte order of the
    // URLs, to nativecallback_urlResponse(url, body) or nativecallback_urlFailed(url, status, message).
    // When a callback raises, the outcomes not yet delivered wait for the next frame.
    void deliverUrlResponses();

    void startURLThread(std::string url);
    void stopURLThread(std::string url);
    bool isURLThreadRunning(std::string url);
    int getChecksumForString(lua::LuaState* state);
    std::string sumLuaIntegerTableToString(lua::LuaTable list);

    // Blocks until no download thread of the process runs any more, also those cut off from a game
    // that has gone; for an orderly exit.
    static void awaitWorkers();

    // What a finished download left for the frame.
    struct Outcome {
        // Of the start that produced it, so a late failure cannot end a newer download of the URL.
        uint64_t serial = 0;
        bool ok = false;
        std::string body;
        // The HTTP status of a refused reply, 0 for a transport failure.
        int32_t status = 0;
        std::string message;
    };
    struct Shared;

private:
    struct Entry {
        lang::Ptr<lang::Thread> thread;
        uint64_t serial = 0;
    };

    void deliver(const std::string& url, const Outcome& outcome);

    GameLua& game;
    std::shared_ptr<Shared> shared;
    // Ordered by the URL's bytes; a null thread is a URL that was stopped (or whose download failed).
    std::map<std::string, Entry> urlThreads;
    uint64_t nextSerial = 1;
};

} // namespace gamelua
