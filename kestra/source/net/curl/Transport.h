#pragma once

#include "curl/Error.h"
#include "curl/Request.h"
#include "curl/Session.h"

#include "lang/Thread.h"

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace net::curl {

class Transfer;

// Runs transfers on one multi handle, on a thread of its own. The delegate is called on that
// thread only, one call at a time, so whatever it hands on has a single producer.
class Transport {
public:
    class Delegate {
    public:
        // The final answer's status and fields are known; called before its first data.
        virtual void onResponse(Transfer& transfer) = 0;
        virtual void onData(Transfer& transfer, const char* data, size_t size) = 0;
        // error is null on success. The transfer is destroyed when this returns.
        virtual void onComplete(Transfer& transfer, const Error* error) = 0;
        // Called on every turn of the loop; true asks to be called again soon.
        virtual bool onIdle() = 0;

    protected:
        ~Delegate() = default;
    };

    explicit Transport(Delegate& delegate);
    // Drops the transfers still running, without calling the delegate.
    ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // Any thread. The transfer runs once the transport thread picks it up.
    Transfer* start(const Request& request, std::shared_ptr<Session> session);
    // Any thread. While refusing, every transfer ends as cancelled: those started until a call with
    // false at once, those running at the call after a short grace.
    void refuseAll(bool refuse);

    // The certificate-authority file that HTTPS peers are checked against; empty keeps the
    // system's store. Process-wide; applies to transfers started afterwards.
    static void setCaFile(const std::string& path);
    static std::string getCaFile();

    // Transfer callbacks, on the transport thread.
    void reportResponse(Transfer& transfer);
    void reportData(Transfer& transfer, const char* data, size_t size);

private:
    void run();
    void adoptStarted();
    void finish(Transfer* transfer, CURLcode result);
    void expireIdle();
    // Those from the index on.
    void cancelRunning(size_t from);
    static int64_t nextDeadlineMs(const Transfer& transfer);
    int waitMs(bool busy) const;

    struct MultiCleanup {
        void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
    };

    Delegate& m_delegate;
    // Owned from the start, so a thread that fails to start leaves nothing behind.
    std::unique_ptr<CURLM, MultiCleanup> m_multi;
    std::mutex m_startMutex;
    std::vector<std::unique_ptr<Transfer>> m_started;
    std::vector<std::unique_ptr<Transfer>> m_running; // transport thread only
    std::atomic<bool> m_stopping{false};
    // Together they decide whether a start has to wake the thread.
    std::atomic<bool> m_startPending{false};
    std::atomic<bool> m_sleeping{false};
    // When the running transfers are cancelled; 0: not refusing.
    std::atomic<int64_t> m_refuseFromMs{0};
    lang::Thread m_thread;
};

} // namespace net::curl
