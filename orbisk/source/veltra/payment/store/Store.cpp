/*
 * Holds the one store shared by the process, creating the unsupported one on a read that finds
 * none.
 */
#include "veltra/payment/store/Store.h"

#include "../linux/UnsupportedStore.h"

namespace nbx::payment::store {

namespace {
std::shared_ptr<Store>& installed() {
    static std::shared_ptr<Store> store;
    return store;
}
} // namespace

std::shared_ptr<Store> getInstalledStore() {
    std::shared_ptr<Store>& store = installed();
    // Installing null therefore brings the fallback back on the next read.
    if (!store) store = std::make_shared<UnsupportedStore>();
    return store;
}

void installStore(std::shared_ptr<Store> store) {
    installed() = std::move(store);
}

} // namespace nbx::payment::store
