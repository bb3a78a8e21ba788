/*
 * Stands in for a store where none exists: each products request it makes answers with a failure,
 * delivered through the event queue after start.
 */
#include "UnsupportedStore.h"

#include "lang/event/EventProcessor.h"

namespace nbx::payment::store {

namespace {

class FailingRequest : public ProductsRequest, public std::enable_shared_from_this<FailingRequest> {
public:
    void start() override {
        // A weak reference lets the caller drop the request before the task runs; no delegate is
        // then called.
        std::weak_ptr<FailingRequest> weak = weak_from_this();
        lang::event::EventProcessor::getDefault()->enqueue(
            0,
            [weak] {
                const auto request = weak.lock();
                // Tested when the task runs, so cancelling after start still silences the failure.
                if (request && !request->m_canceled && request->getDelegate())
                    request->getDelegate()->requestFailed(UnsupportedStore::ERROR_TEXT);
            },
            0);
    }
    void cancel() override { m_canceled = true; }

private:
    bool m_canceled = false;
};

} // namespace

std::shared_ptr<ProductsRequest> UnsupportedStore::makeProductsRequest(const std::set<std::string>&) {
    return std::make_shared<FailingRequest>();
}

void UnsupportedStore::restoreCompletedTransactions() {
    // Observers are added only after a products request succeeded, which never happens here.
}

} // namespace nbx::payment::store
