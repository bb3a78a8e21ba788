#include "curl/Transport.h"

#include "curl/Transfer.h"

#include "SpinWait.h"

#include "lang/Exception.h"
#include "lang/String.h"
#include "lang/Time.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace net::curl {

namespace {

// How long the loop sleeps with nothing to do, and how soon it retries a hand-over that did not fit.
constexpr int IDLE_WAIT_MS = 1000;
constexpr int BUSY_WAIT_MS = 5;
// How long transfers running when the refusal begins may go on: an answer that is on its way still
// arrives, and only a slow or silent server's request is cut.
constexpr int64_t REFUSAL_GRACE_MS = 500;
// How long the loop looks for the next start before it sleeps, after the last transfer ended.
constexpr std::chrono::microseconds START_SPIN{100};

std::mutex& caFileMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& caFile() {
    static std::string path;
    return path;
}

CURLM* makeMulti() {
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (result != CURLE_OK) throw lang::Exception(curl_easy_strerror(result));
    CURLM* multi = curl_multi_init();
    if (!multi) throw lang::Exception("curl_multi_init failed");
    return multi;
}

} // namespace

void Transport::setCaFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(caFileMutex());
    caFile() = path;
}

std::string Transport::getCaFile() {
    std::lock_guard<std::mutex> lock(caFileMutex());
    return caFile();
}

Transport::Transport(Delegate& delegate)
    : m_delegate(delegate), m_multi(makeMulti()), m_thread(
                                                      [this] {
                                                          lang::Thread::setCurrentThreadName("HttpTransport");
                                                          run();
                                                      },
                                                      true) {}

Transport::~Transport() {
    m_stopping = true;
    curl_multi_wakeup(m_multi.get());
    m_thread.join();
    for (auto& transfer : m_running)
        curl_multi_remove_handle(m_multi.get(), transfer->handle());
    m_running.clear();
    m_started.clear();
    m_multi.reset();
}

Transfer* Transport::start(const Request& request, std::shared_ptr<Session> session) {
    auto transfer = std::make_unique<Transfer>(request, std::move(session), *this);
    Transfer* started = transfer.get();
    {
        std::lock_guard<std::mutex> lock(m_startMutex);
        m_started.push_back(std::move(transfer));
    }
    // A thread that is not asleep finds the transfer on its own.
    m_startPending.store(true);
    if (m_sleeping.load()) curl_multi_wakeup(m_multi.get());
    return started;
}

void Transport::reportResponse(Transfer& transfer) {
    transfer.setResponseReported();
    transfer.saveCookies();
    m_delegate.onResponse(transfer);
}

void Transport::reportData(Transfer& transfer, const char* data, size_t size) {
    m_delegate.onData(transfer, data, size);
}

void Transport::run() {
    while (!m_stopping) {
        const size_t adopted = m_running.size();
        adoptStarted();
        // Started while refusing: ended at once; running before: once their grace is over.
        const int64_t refuseFrom = m_refuseFromMs.load();
        if (refuseFrom > 0) cancelRunning(lang::monotonicTimeMillis() >= refuseFrom ? 0 : adopted);
        bool finished = false;
        int running = 0;
        curl_multi_perform(m_multi.get(), &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi.get(), &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            Transfer* transfer = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
            finish(transfer, message->data.result);
            finished = true;
        }
        expireIdle();
        const bool busy = m_delegate.onIdle();
        // A caller waiting for one request after another starts the next as soon as it has the
        // answer; waking this thread for it would cost more than the exchange on a fast link.
        if (finished && m_running.empty() && !busy &&
            spinUntil([this] { return m_startPending.load(); }, START_SPIN))
            continue;
        m_sleeping.store(true);
        if (!m_startPending.load()) curl_multi_poll(m_multi.get(), nullptr, 0, waitMs(busy), nullptr);
        m_sleeping.store(false);
    }
}

void Transport::adoptStarted() {
    if (!m_startPending.load()) return;
    std::vector<std::unique_ptr<Transfer>> started;
    {
        std::lock_guard<std::mutex> lock(m_startMutex);
        started.swap(m_started);
        m_startPending.store(false);
    }
    const int64_t now = lang::monotonicTimeMillis();
    for (auto& transfer : started) {
        // Joining a pool counts the user in the pool, unlocked: only this thread may do it.
        transfer->join();
        transfer->touch(now);
        curl_multi_add_handle(m_multi.get(), transfer->handle());
        m_running.push_back(std::move(transfer));
    }
}

void Transport::finish(Transfer* transfer, CURLcode result) {
    auto it =
        std::find_if(m_running.begin(), m_running.end(), [&](const auto& t) { return t.get() == transfer; });
    if (it == m_running.end()) return;
    std::unique_ptr<Transfer> done = std::move(*it);
    m_running.erase(it);
    curl_multi_remove_handle(m_multi.get(), done->handle());
    if (result == CURLE_OK && done->followRedirect(result)) {
        done->touch(lang::monotonicTimeMillis());
        curl_multi_add_handle(m_multi.get(), done->handle());
        m_running.push_back(std::move(done));
        return;
    }

    if (result == CURLE_OK && !done->responseReported())
        reportResponse(*done);
    else
        done->saveCookies();
    if (result == CURLE_OK) {
        m_delegate.onComplete(*done, nullptr);
        return;
    }
    long osErrno = 0;
    curl_easy_getinfo(done->handle(), CURLINFO_OS_ERRNO, &osErrno);
    const Error error = makeError(result, osErrno, done->isCancelled(), done->errorText());
    m_delegate.onComplete(*done, &error);
}

// A request's time-out counts from its last sign of life, not from its start; its deadline, from its
// start, however steadily the bytes come.
void Transport::expireIdle() {
    const int64_t now = lang::monotonicTimeMillis();
    std::vector<Transfer*> expired;
    for (const auto& transfer : m_running)
        if (now >= nextDeadlineMs(*transfer)) expired.push_back(transfer.get());
    for (Transfer* transfer : expired) {
        curl_off_t received = 0;
        curl_easy_getinfo(transfer->handle(), CURLINFO_SIZE_DOWNLOAD_T, &received);
        const bool idle = now >= transfer->idleDeadlineMs();
        transfer->setErrorText(lang::stringPrintf(
            idle ? "Operation timed out after %lld milliseconds with %lld bytes received"
                 : "Operation timed out: no whole answer within %lld milliseconds, %lld bytes received",
            static_cast<long long>(idle ? transfer->idleTimeoutMs() : transfer->deadlineAfterMs()),
            static_cast<long long>(received)));
        finish(transfer, CURLE_OPERATION_TIMEDOUT);
    }
}

int64_t Transport::nextDeadlineMs(const Transfer& transfer) {
    const int64_t idle = transfer.idleDeadlineMs();
    return transfer.deadlineMs() > 0 ? std::min(idle, transfer.deadlineMs()) : idle;
}

void Transport::refuseAll(bool refuse) {
    m_refuseFromMs.store(refuse ? lang::monotonicTimeMillis() + REFUSAL_GRACE_MS : 0);
    if (refuse) curl_multi_wakeup(m_multi.get());
}

void Transport::cancelRunning(size_t from) {
    std::vector<Transfer*> running;
    for (size_t i = from; i < m_running.size(); ++i)
        running.push_back(m_running[i].get());
    // Not marked as cancelled: its progress callback, called once more as it leaves the multi
    // handle, would have curl write its own text over this one.
    for (Transfer* transfer : running) {
        transfer->setErrorText("Request cancelled");
        finish(transfer, CURLE_ABORTED_BY_CALLBACK);
    }
}

int Transport::waitMs(bool busy) const {
    int64_t wait = busy ? BUSY_WAIT_MS : IDLE_WAIT_MS;
    const int64_t now = lang::monotonicTimeMillis();
    for (const auto& transfer : m_running)
        wait = std::min(wait, std::max<int64_t>(0, nextDeadlineMs(*transfer) - now));
    const int64_t refuseFrom = m_refuseFromMs.load();
    if (refuseFrom > 0 && !m_running.empty()) wait = std::min(wait, std::max<int64_t>(0, refuseFrom - now));
    return static_cast<int>(wait);
}

} // namespace net::curl
