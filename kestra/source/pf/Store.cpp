/*
 * Shows a product sheet through a replaceable backend and reports its outcome to one listener.
 * showProductInStore() numbers each request, and the sheet's callbacks carry that number, so late
 * answers for a replaced sheet reach no listener. A listener stays registered from the request
 * until failure, closing, a new request or a new backend. The shared state has a mutex, which is
 * released before any listener or backend call.
 */
#include "pf/Store.h"

#include "lang/Log.h"

#include <limits>
#include <mutex>
#include <utility>

namespace pf {
namespace {

struct StoreState {
    std::mutex lock;
    std::string webHost = "itunes.apple.com";
    std::shared_ptr<StoreSheetBackend> backend;
    // The listener of the sheet being shown; each request takes it over.
    StoreListener* listener = nullptr;
    // Counts requests so answers of a sheet that was replaced reach nobody.
    uint64_t request = 0;
};

StoreState& state() {
    static StoreState* shared = new StoreState;
    return *shared;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Reads like atoi: "42abc" gives 42, and text without leading digits gives 0. A value beyond 64
// bits gives 0 too.
int64_t leadingInteger(const std::string& text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // Tests before multiplying, since signed overflow is undefined.
        if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// Clears the listener as it takes it, so a request fails at most once. The call happens outside
// the lock because the mutex is not recursive and the listener may use the store again.
void failed(uint64_t request) {
    StoreState& s = state();
    StoreListener* listener = nullptr;
    {
        std::lock_guard guard(s.lock);
        if (request != s.request) return;
        listener = std::exchange(s.listener, nullptr);
    }
    if (listener) listener->onStoreFailed();
}

} // namespace

bool Store::isSupported() {
    std::lock_guard guard(state().lock);
    return state().backend != nullptr;
}

void Store::setWebHost(const std::string& host) {
    std::lock_guard guard(state().lock);
    state().webHost = host;
}

std::string Store::webHost() {
    std::lock_guard guard(state().lock);
    return state().webHost;
}

void Store::setBackend(std::shared_ptr<StoreSheetBackend> backend) {
    std::lock_guard guard(state().lock);
    state().backend = std::move(backend);
    // Answers still due from the old backend then find no listener.
    state().listener = nullptr;
}

// Accepts a bare id or a store link: a path ending in /id123?mt=8 is cut to 123. Links to another
// host begin with a letter and so give 0.
int64_t Store::itemIdOf(const std::string& product) {
    const std::string host = webHost();
    std::string idText = product;
    // Links with a secure scheme are read like plain ones.
    if (startsWith(product, "http://" + host + "/") || startsWith(product, "https://" + host + "/")) {
        const size_t mark = product.find("/id");
        if (mark != std::string::npos && mark + 3 < product.size()) {
            const size_t start = mark + 3;
            const size_t query = product.find('?', start);
            idText = product.substr(start, query == std::string::npos ? std::string::npos : query - start);
        }
    }
    return leadingInteger(idText);
}

void Store::showProductInStore(const std::string& product, StoreListener* listener) {
    StoreState& s = state();
    std::shared_ptr<StoreSheetBackend> backend;
    uint64_t request = 0;
    {
        std::lock_guard guard(s.lock);
        backend = s.backend;
        if (backend) {
            s.listener = listener;
            request = ++s.request;
        }
    }
    if (!backend) {
        if (listener) listener->onStoreFailed();
        return;
    }
    StoreSheetBackend::Sheet sheet;
    // Weak, because the backend receives these callbacks and a strong pointer stored there would
    // keep it alive for good.
    std::weak_ptr<StoreSheetBackend> weak = backend;
    sheet.loadFinished = [request, weak](bool loaded, bool error) {
        if (!loaded) KESTRA_LOG("Store", lang::log::WARNING, "Product not found in the Store");
        if (error || !loaded) return failed(request);
        StoreListener* current = nullptr;
        {
            std::lock_guard guard(state().lock);
            if (request != state().request) return;
            // Not taken out here: closedByPlayer still needs it.
            current = state().listener;
        }
        if (auto shown = weak.lock()) shown->present();
        if (current) current->onStorePresented();
    };
    sheet.closedByPlayer = [request, weak] {
        StoreListener* current = nullptr;
        {
            std::lock_guard guard(state().lock);
            if (request == state().request) current = std::exchange(state().listener, nullptr);
        }
        if (auto shown = weak.lock()) shown->dismiss();
        if (current) current->onStoreClosed();
    };
    backend->load(itemIdOf(product), std::move(sheet));
}

} // namespace pf
