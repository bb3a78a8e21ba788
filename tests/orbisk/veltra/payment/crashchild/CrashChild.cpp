// The payment stack as the game runs it, in a process of its own that its test kills at a chosen
// step: the identity and the payment facade in broker mode over the test store, a delivery ledger,
// and a report of every step on standard output.
//
// Usage: payment_crash_child <server> <app data root> <store file> <ledger file> <buy|resume|restore>
//        [stop step]
// Steps: "ready", "charged" (the store took the payment, its report not yet delivered), "state <name>"
// (a transaction's stored state), "finish <store id>" (before the store finishes it), "finished <store
// id>" (after, before the record goes), "delivered <voucher>" (in the ledger, before its consume),
// "consumed <voucher>", "idle". At the stop step the child reports "stopped <step>" and waits to be killed.

#include "TestStore.h"
#include "io/Roots.h"
#include "lang/Log.h"
#include "lang/event/EventProcessor.h"
#include "util/JSON.h"
#include "util/RegistryAccessor.h"
#include "veltra/catalog/Product.h"
#include "veltra/core/IdentitySessionBase.h"
#include "veltra/payment/Info.h"
#include "veltra/payment/Payment.h"
#include "veltra/payment/Purchase.h"
#include "veltra/wallet/Voucher.h"
#include "veltra/wallet/Wallet.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace {

using nbx::Payment;

std::string g_stop;

void report(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(STDOUT_FILENO, text.data(), text.size()) < 0) std::_Exit(3);
}

// Reports the step and, when it is the one asked for, waits to be killed.
void step(const std::string& name) {
    report(name);
    if (name != g_stop) return;
    report("stopped " + name);
    for (;;)
        ::pause();
}

// Every ERROR the stack logs reaches the test.
class ErrorReporter : public lang::log::Listener {
public:
    void onLog(const lang::log::Record& r) override {
        if (r.level <= lang::log::ERROR) report("error " + r.tag + ": " + r.message);
    }
};

// The test store, telling the finishing of each transaction.
class ReportingStore : public nbx::test::TestStore {
public:
    using TestStore::TestStore;
    void finishTransaction(const std::string& identifier) override {
        step("finish " + identifier);
        TestStore::finishTransaction(identifier);
        step("finished " + identifier);
    }
};

// Delivered voucher ids, one a line, written safely: a temporary, synced, renamed over the file.
class Ledger {
public:
    explicit Ledger(std::string path) : m_path(std::move(path)) {
        std::ifstream in(m_path);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) m_ids.insert(line);
    }
    bool has(const std::string& id) const { return m_ids.count(id) != 0; }
    void add(const std::string& id) {
        m_ids.insert(id);
        const std::string temporary = m_path + ".writing";
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::string text;
        for (const auto& entry : m_ids)
            text += entry + "\n";
        if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::fsync(fd) != 0)
            std::_Exit(4);
        ::close(fd);
        if (std::rename(temporary.c_str(), m_path.c_str()) != 0) std::_Exit(4);
    }

private:
    std::string m_path;
    std::set<std::string> m_ids;
};

// Transaction id to the name of its stored state.
std::map<std::string, std::string> storedStates() {
    util::RegistryAccessor access;
    std::map<std::string, std::string> states;
    const util::JSON& registry = access.getRegistry();
    if (auto node = registry.findObject("com.veltra.payment"))
        if (auto recovery = node->findObject("recovery"))
            if (auto transactions = recovery->findObject("transactions"))
                for (const auto& member : transactions->getObject())
                    if (auto fsm = member.value.findObject("fsm"))
                        if (auto name = fsm->findString("name")) states[member.key] = *name;
    return states;
}

class Child {
public:
    // The app "APP" with the tests' secret (DeviceLoginSupport.h), as the parent's backend knows it.
    Child(const std::string& server, const std::string& ledger, const std::string& mode)
        : m_identity(std::make_shared<nbx::Identity>(
              nbx::Identity::Params{server, "APP", "1.2.0", "test-secret-0123456789abcdefghij", "en_GB", "", "", ""})),
          m_payment(m_identity, Payment::APCATALOG, "com.game", "", true), m_ledger(ledger), m_buy(mode == "buy"),
          m_restore(mode == "restore") {}

    void run(ReportingStore& store) {
        initialize();
        for (int frame = 0;; ++frame) {
            lang::event::EventProcessor::updateDefault(0.1f);
            ::usleep(2000);
            watchStates();
            if (m_ready && m_buy && !m_bought) purchase();
            if (m_ready && m_restore) restore();
            if (m_retryInit > 0 && --m_retryInit == 0) initialize();
            if (busy() || !m_ready) {
                m_quiet = 0;
                m_settled = 0;
                continue;
            }
            // A quiet wallet that still lists vouchers is asked once more.
            if (++m_quiet == 50 && !m_walletEmpty) fetch();
            // Settled for 50 frames in a row: an update the payment posts just after it removed its
            // record still arrives in the meantime and starts the wallet fetch it asks for.
            m_settled = isIdle(store) ? m_settled + 1 : 0;
            if (m_quiet > 100 && m_settled > 50) {
                step("idle");
                std::fflush(nullptr);
                std::_Exit(0);
            }
        }
    }

private:
    void initialize() {
        const auto code = m_payment.initialize(
            [this](const std::string&) {
                m_ready = true;
                step("ready");
                fetch();
            },
            [this](Payment::ErrorCode code, const std::string& message) {
                report("init-error " + std::to_string(code) + " " + message);
                m_retryInit = 20;
            },
            [this](const Payment::Info& info) { onUpdate(info); });
        if (code != Payment::ERROR_NONE) m_retryInit = 20;
    }

    void purchase() {
        m_bought = true;
        const auto& products = m_payment.getProducts();
        if (products.empty()) {
            report("error child: no product");
            return;
        }
        const Payment::Product product = products[0];
        ++m_purchasing;
        const auto code = m_payment.buy(
            product,
            [this](const Payment::Info& info) {
                --m_purchasing;
                onUpdate(info);
            },
            [this](Payment::ErrorCode, const Payment::Info&) { --m_purchasing; },
            [](const Payment::Info&) {});
        if (code != Payment::ERROR_NONE) {
            report("error child: buy answered " + std::to_string(code));
            --m_purchasing;
            return;
        }
        step("charged");
    }

    // The user's restore, as when the device lost what the store had queued for it.
    void restore() {
        m_restore = false;
        ++m_purchasing;
        const auto code = m_payment.restore([this](const std::string&) { --m_purchasing; },
                                            [this](Payment::ErrorCode, const std::string& message) {
                                                --m_purchasing;
                                                report("restore-error " + message);
                                            },
                                            [this](const Payment::Info& info) { onUpdate(info); });
        if (code != Payment::ERROR_NONE) {
            --m_purchasing;
            report("error child: restore answered " + std::to_string(code));
        }
    }

    void onUpdate(const Payment::Info& info) {
        report("purchase " + nbx::payment::Purchase::statusToString(info.getStatus()));
        if (info.getStatus() == nbx::payment::Purchase::SUCCEEDED ||
            info.getStatus() == nbx::payment::Purchase::RESTORED)
            fetch();
    }

    void fetch() {
        if (m_fetching) return;
        m_fetching = true;
        const auto code = m_payment.fetchWallet([this](const std::string&) { onWallet(); },
                                                [this](Payment::ErrorCode, const std::string& message) {
                                                    m_fetching = false;
                                                    report("wallet-error " + message);
                                                });
        if (code != Payment::ERROR_NONE) m_fetching = false;
    }

    // The game's order: deliver what the ledger lacks, record it, then consume.
    void onWallet() {
        m_fetching = false;
        const std::vector<Payment::Voucher> vouchers = m_payment.getVouchers();
        m_walletEmpty = vouchers.empty();
        for (const Payment::Voucher& voucher : vouchers) {
            const std::string id = voucher.getId();
            if (m_consuming.count(id)) continue;
            if (!m_ledger.has(id)) {
                m_ledger.add(id);
                step("delivered " + id);
            }
            m_consuming.insert(id);
            m_payment.consume(
                voucher,
                [this](const std::string& consumed) {
                    m_consuming.erase(consumed);
                    step("consumed " + consumed);
                    fetch();
                },
                [this](Payment::ErrorCode, const std::string& failed) {
                    m_consuming.erase(failed);
                    report("consume-error " + failed);
                });
        }
    }

    void watchStates() {
        const auto states = storedStates();
        for (const auto& [id, name] : states) {
            auto& known = m_states[id];
            if (known == name) continue;
            known = name;
            step("state " + name.substr(name.find("::") + 2));
        }
    }

    bool busy() const { return m_fetching || !m_consuming.empty() || m_purchasing > 0; }

    bool isIdle(ReportingStore& store) const {
        if (!m_walletEmpty || !storedStates().empty() || !store.getTransactions().empty()) return false;
        return nbx::Wallet(m_identity, "iOSStore").getPendingConsumes().empty();
    }

    std::shared_ptr<nbx::Identity> m_identity;
    Payment m_payment;
    Ledger m_ledger;
    bool m_buy;
    bool m_restore;
    bool m_ready = false;
    bool m_bought = false;
    bool m_fetching = false;
    bool m_walletEmpty = false;
    int m_purchasing = 0;
    int m_retryInit = 0;
    int m_quiet = 0;
    int m_settled = 0;
    std::set<std::string> m_consuming;
    std::map<std::string, std::string> m_states;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s server root store ledger buy|resume [stop]\n", argv[0]);
        return 2;
    }
    const std::string root = argv[2];
    if (argc > 6) g_stop = argv[6];
    io::setAppDataRoot(root);
    io::setCacheRoot(root + "cache/");
    io::setBundleRoot(root);
    util::RegistryAccessor::setKey(std::vector<uint8_t>(32, 0x5a));
    ErrorReporter errors;
    lang::log::addListener(&errors);
    std::ifstream storeFile(argv[3]);
    std::stringstream storeText;
    storeText << storeFile.rdbuf();
    auto store = std::make_shared<ReportingStore>(storeText.str(), root + "store-state.json");
    nbx::payment::store::installStore(store);
    Child child(argv[1], argv[4], argv[5]);
    child.run(*store);
}
