#include "veltra/wallet/Wallet.h"

#include "WalletState.h"
#include "lang/Log.h"
#include "lang/Mutex.h"
#include "util/JSON.h"
#include "util/RegistryAccessor.h"
#include "veltra/core/Body.h"
#include "veltra/core/Exception.h"
#include "veltra/core/HttpCloudClient.h"
#include "veltra/core/ServiceImplBase.h"
#include "veltra/wallet/WalletRequest.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace nbx {

namespace {

const char* const TAG = "Wallet";
const float RETRY_SECONDS = 30;
// What HttpCloudClient throws for a transport failure: the request may have reached the server.
const int32_t TRANSPORT_FAILURE = -1;
const int32_t REPLY_UNREADABLE = -4;

// 409 (consumed already) settles too: sent again, it would be answered 409 for ever.
bool settlesConsume(int32_t code) {
    return (code >= 200 && code <= 406) || code == 409;
}

std::vector<std::string> readPending() {
    util::RegistryAccessor accessor;
    return readPendingConsumes(accessor.getRegistry());
}

// Changes the record when change says so, in one registry scope: no other thread's write falls
// between the read and the write.
void changePending(const std::function<bool(std::vector<std::string>&)>& change) {
    util::RegistryAccessor accessor;
    std::vector<std::string> ids = readPendingConsumes(accessor.getRegistry());
    if (change(ids)) writePendingConsumes(accessor.getRegistry(), ids);
}

// The reply's vouchers, those being consumed to held; JSON errors, and those of the pending-consume
// record, as code -4.
std::optional<Vouchers> readReply(const std::string& body, Vouchers& held) {
    try {
        return readWalletReply(body, readPending(), &held);
    } catch (const util::JSON::JSONException& e) {
        throw Exception(std::string("Response JSON parsing failed: ") + e.what(), REPLY_UNREADABLE);
    }
}

int32_t codeOf(const std::exception& e) {
    const auto* cloud = dynamic_cast<const Exception*>(&e);
    return cloud ? cloud->getCode() : TRANSPORT_FAILURE;
}

} // namespace

// The workers keep the wallet's list under the lock and hand each result's list to the main thread,
// which reads only the copy it was handed: a reply never replaces a list the game is reading.
class Wallet::Impl : public ServiceImplBase {
public:
    using List = std::shared_ptr<const Vouchers>;

    Impl(std::shared_ptr<IdentitySessionBase> identity, const std::string& provider)
        : ServiceImplBase(true, false, 3, 0), provider(provider), m_identity(std::move(identity)),
          m_vouchers(std::make_shared<const Vouchers>()), m_shown(m_vouchers), m_held(m_vouchers),
          m_shownHeld(m_vouchers) {}

    void fetch(const FetchCallback& onSuccess, const ErrorCallback& onError) {
        postTask([this, onSuccess, onError] { doFetch(onSuccess, onError); });
    }

    // outcomeUnknown: an earlier attempt may have consumed the voucher without the answer arriving.
    void consume(const std::string& id, const ConsumeCallback& onSuccess, const ErrorCallback& onError,
                 bool outcomeUnknown) {
        postTask([this, id, onSuccess, onError, outcomeUnknown] { doConsume(id, onSuccess, onError, outcomeUnknown); });
    }

    const Vouchers& shown() const { return *m_shown; }
    const Vouchers& held() const { return *m_shownHeld; }

    const std::string provider;

private:
    void doFetch(const FetchCallback& onSuccess, const ErrorCallback& onError) {
        if (shuttingDown) return;
        std::optional<Vouchers> replacement;
        Vouchers held;
        try {
            WalletRequest request("state");
            request.addParameter({"provider", provider});
            replacement = readReply(HttpCloudClient().get(*m_identity, request).body, held);
        } catch (const std::exception& e) {
            const int32_t code = codeOf(e);
            const std::string message = e.what();
            if (onError) postCallback([onError, code, message] { onError(code, message); });
            return;
        }
        publish([&](const List&) { return std::move(replacement); },
                [onSuccess](const Vouchers& vouchers) {
                    if (onSuccess) onSuccess(vouchers);
                },
                std::move(held));
    }

    void doConsume(const std::string& id, const ConsumeCallback& onSuccess, const ErrorCallback& onError,
                   bool outcomeUnknown) {
        if (shuttingDown) return;
        std::string body;
        try {
            WalletRequest request("consume");
            util::JSON content(util::JSON::Object);
            content["id"] = id;
            content["provider"] = provider;
            request.setBody(JsonBody(content));
            body = HttpCloudClient().post(*m_identity, request).body;
        } catch (const std::exception& e) {
            consumeFailed(id, onSuccess, onError, outcomeUnknown, codeOf(e), e.what());
            return;
        }
        std::optional<Vouchers> replacement;
        Vouchers held;
        try {
            replacement = readReply(body, held);
        } catch (const Exception& e) {
            // The server took the consume; failing it now would have a repeat answered 404 or 409.
            KESTRA_LOG(TAG, lang::log::WARNING, "Voucher %s consumed, its reply unread: %s", id.c_str(), e.what());
            consumed(id, onSuccess);
            return;
        }
        publish([&](const List&) { return std::move(replacement); }, consumeReport(id, onSuccess), std::move(held));
    }

    void consumeFailed(const std::string& id, const ConsumeCallback& onSuccess, const ErrorCallback& onError,
                       bool outcomeUnknown, int32_t code, const std::string& message) {
        if (code == 409 && outcomeUnknown) {
            // Already consumed: by the attempt whose answer was lost.
            consumed(id, onSuccess);
        } else if (settlesConsume(code)) {
            if (onError) postCallback([onError, code, id] { onError(code, id); });
        } else {
            const bool unknown = outcomeUnknown || code == TRANSPORT_FAILURE;
            postCallbackDelayed([this, id, onSuccess, onError, unknown] { consume(id, onSuccess, onError, unknown); },
                                RETRY_SECONDS);
            // The message may be a whole error page.
            KESTRA_LOG(TAG, lang::log::WARNING, "Consume of voucher %s failed (%d: %.200s), trying again in %g s",
                       id.c_str(), code, message.c_str(), static_cast<double>(RETRY_SECONDS));
        }
    }

    // A consume the server took whose reply gave no list: the list as it was, less that voucher.
    void consumed(const std::string& id, const ConsumeCallback& onSuccess) {
        publish(
            [&](const List& current) {
                Vouchers rest;
                for (const Payment::Voucher& voucher : *current)
                    if (voucher.getId() != id) rest.push_back(voucher);
                return std::optional<Vouchers>(std::move(rest));
            },
            consumeReport(id, onSuccess));
    }

    static std::function<void(const Vouchers&)> consumeReport(const std::string& id, const ConsumeCallback& onSuccess) {
        return [id, onSuccess](const Vouchers& vouchers) {
            if (onSuccess) onSuccess(id, vouchers);
        };
    }

    // Replaces the workers' list by what update makes of it (nothing keeps it) and posts the result;
    // under the lock, so that the main thread receives the lists in the order they were made.
    // held: the vouchers being consumed that the reply listed, kept with a list the reply replaced.
    void publish(const std::function<std::optional<Vouchers>(const List&)>& update,
                 const std::function<void(const Vouchers&)>& report, std::optional<Vouchers> held = std::nullopt) {
        lang::MutexLock guard(m_lock);
        if (std::optional<Vouchers> next = update(m_vouchers)) {
            m_vouchers = std::make_shared<const Vouchers>(std::move(*next));
            if (held) m_held = std::make_shared<const Vouchers>(std::move(*held));
        }
        List list = m_vouchers;
        List heldList = m_held;
        // The list is the callback's own: the wallet may be gone when report returns.
        postCallback([this, list, heldList, report] {
            m_shown = list;
            m_shownHeld = heldList;
            report(*list);
        });
    }

    const std::shared_ptr<IdentitySessionBase> m_identity;
    lang::Mutex m_lock;
    // Workers', under m_lock.
    List m_vouchers;
    // The main thread's.
    List m_shown;
    // Workers' and the main thread's, as the two lists above.
    List m_held;
    List m_shownHeld;
};

Wallet::Wallet(std::shared_ptr<IdentitySessionBase> identity, const std::string& provider) {
    if (!identity) throw Exception("Wallet: Identity is null.");
    m_impl = new Impl(std::move(identity), provider);
}

Wallet::~Wallet() {
    m_impl->deleteLater();
}

void Wallet::fetch(const FetchCallback& onSuccess, const ErrorCallback& onError) {
    m_impl->fetch(onSuccess, onError);
}

void Wallet::consumeVoucher(const std::string& voucherId, const ConsumeCallback& onSuccess,
                            const ErrorCallback& onError) {
    m_impl->consume(voucherId, onSuccess, onError, false);
}

const Wallet::Vouchers& Wallet::getVouchers() const {
    return m_impl->shown();
}

const Wallet::Vouchers& Wallet::getHeldVouchers() const {
    return m_impl->held();
}

void Wallet::repeatConsume(const std::string& voucherId, const ConsumeCallback& onSuccess,
                           const ErrorCallback& onError) {
    m_impl->consume(voucherId, onSuccess, onError, true);
}

const std::string& Wallet::getProvider() const {
    return m_impl->provider;
}

std::vector<std::string> Wallet::getPendingConsumes() const {
    return readPending();
}

void Wallet::addPendingConsume(const std::string& voucherId) {
    if (voucherId.empty()) return;
    changePending([&](std::vector<std::string>& ids) {
        if (std::find(ids.begin(), ids.end(), voucherId) != ids.end()) return false;
        ids.push_back(voucherId);
        return true;
    });
}

void Wallet::removePendingConsume(const std::string& voucherId) {
    changePending([&](std::vector<std::string>& ids) {
        const auto found = std::find(ids.begin(), ids.end(), voucherId);
        if (found == ids.end()) return false;
        ids.erase(found);
        return true;
    });
}

void Wallet::shutdown() {
    m_impl->shutdown();
}

} // namespace nbx
