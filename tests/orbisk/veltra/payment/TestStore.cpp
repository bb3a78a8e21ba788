/*
 * Plays a store from a JSON description and keeps its progress in a state file, so that a new
 * store over the same file carries on as after a restart. A payment takes its outcome from the
 * description, becomes an unfinished transaction, is saved and then queued for the observers; it
 * stays unfinished until it is finished by its id. Answers go through the event queue, so callers
 * see them in a later frame. Successful purchases also enter a history, from which receipts and
 * restores are made. The description is checked when the store is built, so mistakes in it throw
 * there.
 */
#include "TestStore.h"

#include "lang/event/EventProcessor.h"
#include "orbisk/veltra/fakebackend/StoreReceipt.h"
#include "veltra/payment/store/Store.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace nbx::test {

using payment::store::Product;
using payment::store::ProductsRequest;
using payment::store::Transaction;
using payment::store::TransactionObserver;
using util::JSON;

namespace {

// The position is the state's number: jsonOf() indexes the table with it and stateOf() returns it.
// The order therefore has to match the constants of Transaction.
const char* const STATE_NAMES[] = {"purchasing", "purchased", "failed", "restored", "deferred"};

// Being noreturn, it lets callers go on as if the check had passed, and stateOf() end without a
// return value.
[[noreturn]] void bad(const std::string& what) {
    throw TestStore::BadFile("store file: " + what);
}

// The member of that type, null when absent; another type is an error.
const JSON* member(const JSON& object, const char* key, JSON::Type type) {
    const auto found = object.find(key);
    if (!found) return nullptr;
    // A JSON null is a type of its own and fails here too, so where null is allowed, as for
    // "product", the callers test for it first.
    if (found->getType() != type) bad(std::string("\"") + key + "\" must be of type " + JSON::typeName(type));
    return &*found;
}

std::optional<std::string> optionalString(const JSON& object, const char* key) {
    const JSON* value = member(object, key, JSON::String);
    return value ? std::optional<std::string>(value->getString()) : std::nullopt;
}

int32_t stateOf(const std::string& name) {
    // Five is the number of names in the table and has to grow with it.
    for (int32_t i = 0; i < 5; ++i)
        if (name == STATE_NAMES[i]) return i;
    bad("no transaction state \"" + name + "\"");
}

// "then": a result name stands for {"result": name}.
JSON normalOutcome(const JSON& outcome) {
    if (outcome.getType() == JSON::String) {
        JSON object(JSON::Object);
        object["result"] = outcome.getString();
        return object;
    }
    if (outcome.getType() != JSON::Object) bad("an outcome must be an object or a result name");
    return outcome;
}

// Returns the outcome in object form with its values checked. Some calls to member() are made just
// for their type check. "product" may be null, which stands for a transaction that names no
// product.
JSON checkedOutcome(const JSON& raw) {
    JSON outcome = normalOutcome(raw);
    const std::string result = optionalString(outcome, "result").value_or("purchased");
    if (result != "purchased" && result != "failed" && result != "deferred") bad("no result \"" + result + "\"");
    member(outcome, "code", JSON::Number);
    if (const JSON* frames = member(outcome, "frames", JSON::Number); frames && frames->getInt() < 0)
        bad("\"frames\" must not be negative");
    if (const auto product = outcome.find("product"); product && product->getType() != JSON::Null)
        member(outcome, "product", JSON::String);
    // The follow-up is checked in the same way to any depth, so a mistake in a nested "then" shows
    // at once and not when the deferral is decided.
    if (const auto then = outcome.find("then")) outcome["then"] = checkedOutcome(*then);
    return outcome;
}

// Reads the entries of the store file, of the state file and of report(). Only "id" is required:
// the state defaults to purchased, and an absent or null product leaves the transaction without
// one.
Transaction transactionOf(const JSON& entry) {
    if (entry.getType() != JSON::Object) bad("a transaction must be an object");
    const auto id = optionalString(entry, "id");
    if (!id) bad("a transaction needs an \"id\"");
    Transaction t;
    t.identifier = *id;
    if (const auto product = entry.find("product"); product && product->getType() != JSON::Null)
        t.productIdentifier = optionalString(entry, "product");
    t.state = stateOf(optionalString(entry, "state").value_or("purchased"));
    if (const JSON* code = member(entry, "code", JSON::Number)) t.errorCode = static_cast<int32_t>(code->getInt());
    return t;
}

// The counterpart of transactionOf(): what it writes can be read back unchanged. A missing product
// is written as null.
JSON jsonOf(const Transaction& t) {
    JSON entry(JSON::Object);
    entry["id"] = t.identifier;
    entry["product"] = t.productIdentifier ? JSON(*t.productIdentifier) : JSON();
    entry["state"] = STATE_NAMES[t.state];
    entry["code"] = t.errorCode;
    return entry;
}

// Gives an empty array when the key is absent, so callers can loop without a test. It is static
// because the function returns a reference.
const JSON::ArrayType& arrayOf(const JSON& object, const char* key) {
    static const JSON::ArrayType EMPTY;
    const JSON* value = member(object, key, JSON::Array);
    return value ? value->getArray() : EMPTY;
}

class TestRequest : public ProductsRequest, public std::enable_shared_from_this<TestRequest> {
public:
    // Takes the request as an argument, so the function need not hold a shared pointer to its own
    // owner, which would keep the request alive for good.
    std::function<void(TestRequest&)> answer;
    bool canceled = false;

    void start() override {
        // The queue holds a weak pointer, so a request dropped before its turn is not answered.
        // This needs the request to be owned by a shared_ptr.
        std::weak_ptr<TestRequest> weak = weak_from_this();
        lang::event::EventProcessor::getDefault()->enqueue(
            0,
            [weak] {
                // Holds the request during the answer, even if the delegate lets go of it
                // meanwhile.
                const auto request = weak.lock();
                if (request && !request->canceled && request->getDelegate()) request->answer(*request);
            },
            0);
    }
    void cancel() override { canceled = true; }
};

} // namespace

// m_alive is shared by nobody else; queued calls hold weak pointers to it and so can tell whether
// the store still exists.
TestStore::TestStore(const std::string& storeFile, const std::string& statePath)
    : m_file(JSON::parse(storeFile)), m_statePath(statePath), m_alive(std::make_shared<TestStore*>(this)) {
    if (m_file.getType() != JSON::Object) bad("must be an object");
    for (const JSON& entry : arrayOf(m_file, "products")) {
        if (entry.getType() != JSON::Object) bad("a product must be an object");
        // Missing members stay unset and the price stays text, so that faulty products can be
        // handed to the provider, whose checks they are meant for.
        m_products.push_back({optionalString(entry, "id"), optionalString(entry, "price"),
                              optionalString(entry, "locale").value_or(""), optionalString(entry, "title"),
                              optionalString(entry, "description")});
    }
    // Called for the type check; the texts are read again when a request or a restore is answered.
    optionalString(m_file, "productsError");
    optionalString(m_file, "restoreError");
    if (const JSON* can = member(m_file, "canMakePayments", JSON::Bool)) m_canMakePayments = can->getBool();
    // Replaces the outcomes by their checked object form, so addPayment() can use them as they
    // are.
    if (member(m_file, "outcomes", JSON::Object))
        for (auto& entry : m_file["outcomes"].getObject())
            entry.value = checkedOutcome(entry.value);
    for (const JSON& outcome : arrayOf(m_file, "next"))
        m_next.push_back(checkedOutcome(outcome));
    const std::string batch = optionalString(m_file, "batch").value_or("once");
    if (batch != "once" && batch != "twice" && batch != "reversed") bad("no batch mode \"" + batch + "\"");
    // false stands for a store without a receipt. getReceipt() relies on this check and looks just
    // for the presence of the key.
    if (const auto receipt = m_file.find("receipt"); receipt && !(receipt->getType() == JSON::Bool && !receipt->getBool()))
        bad("\"receipt\" can only be false");
    for (const JSON& entry : arrayOf(m_file, "unfinished"))
        m_unfinished.push_back(transactionOf(entry));
    // Whatever state an entry gives, it counts as purchased, for that is what the history holds.
    for (const JSON& entry : arrayOf(m_file, "history")) {
        Transaction t = transactionOf(entry);
        t.state = Transaction::PURCHASED;
        m_history.getArray().push_back(jsonOf(t));
    }
    // Comes last, because a state file replaces the unfinished transactions and the history taken
    // from the store file. Products, outcomes and the "next" list come from the store file at
    // every start.
    load();
}

TestStore::~TestStore() = default;

TestStore::Installed TestStore::install(const std::string& storeFile, const std::string& statePath) {
    Installed installed(std::make_shared<TestStore>(storeFile, statePath));
    payment::store::installStore(installed.store);
    return installed;
}

TestStore::Installed::~Installed() {
    // A handle without a store leaves the installed one alone; otherwise the platform's store is
    // put back.
    if (store) payment::store::installStore(nullptr);
}

// Runs the call from the event queue, and skips it if the store is gone by then. That check is
// what allows the callers to capture a bare this.
void TestStore::later(std::function<void()> call, float delay) {
    std::weak_ptr<TestStore*> alive = m_alive;
    lang::event::EventProcessor::getDefault()->enqueue(
        0,
        [alive, call = std::move(call)] {
            if (!alive.expired()) call();
        },
        delay);
}

std::shared_ptr<ProductsRequest> TestStore::makeProductsRequest(const std::set<std::string>& identifiers) {
    // Noted when the request is made, before it is started or answered.
    m_lastRequest = identifiers;
    auto request = std::make_shared<TestRequest>();
    std::weak_ptr<TestStore*> alive = m_alive;
    // A request can outlive its store, so the answer checks m_alive before it touches the store's
    // members.
    request->answer = [this, alive, identifiers](TestRequest& r) {
        if (alive.expired()) return;
        if (const auto error = optionalString(m_file, "productsError")) {
            r.getDelegate()->requestFailed(*error);
            return;
        }
        payment::store::ProductsResponse response;
        std::set<std::string> known;
        // Keeps the order of the store file. With store.b, store.a and store.c in it, a request
        // for store.a, store.b and store.x gives b and a as products and store.x as invalid. A
        // product without an id cannot be matched and goes out with any request.
        for (const Product& p : m_products) {
            if (p.identifier) known.insert(*p.identifier);
            if (!p.identifier || identifiers.count(*p.identifier)) response.products.push_back(p);
        }
        for (const std::string& id : identifiers)
            if (!known.count(id)) response.invalidIdentifiers.push_back(id);
        r.getDelegate()->productsReceived(response);
    };
    return request;
}

void TestStore::apply(Transaction& t, const JSON& outcome) {
    const std::string result = optionalString(outcome, "result").value_or("purchased");
    // An outcome may change the product of the payment: another id replaces it, null removes it,
    // and without the key it stays.
    if (const auto product = outcome.find("product"))
        t.productIdentifier = product->getType() == JSON::Null ? std::nullopt
                                                               : std::optional<std::string>(product->getString());
    if (result == "failed") {
        t.state = Transaction::FAILED;
        const JSON* code = member(outcome, "code", JSON::Number);
        t.errorCode = code ? static_cast<int32_t>(code->getInt()) : 0;
    } else if (result == "deferred") {
        t.state = Transaction::DEFERRED;
        // A deferral that does not say how it ends is decided as purchased. Without "frames" no
        // countdown starts, and it waits for decide().
        const JSON then = outcome.find("then") ? *outcome.find("then") : normalOutcome(JSON("purchased"));
        if (const JSON* frames = member(outcome, "frames", JSON::Number))
            decideAfter(t.identifier, static_cast<int>(frames->getInt()), then);
    } else {
        // Of the three results this alone enters the history, so failed and deferred payments
        // appear in no receipt and no restore.
        t.state = Transaction::PURCHASED;
        m_history.getArray().push_back(jsonOf(t));
    }
}

void TestStore::addPayment(const std::string& productIdentifier) {
    m_payments.push_back(productIdentifier);
    JSON outcome = normalOutcome(JSON("purchased"));
    // The "next" list goes first and is used up from the front; after that the outcome for the
    // product applies, and without one the purchase succeeds.
    if (!m_next.empty()) {
        outcome = m_next.front();
        m_next.erase(m_next.begin());
    } else if (const JSON* outcomes = member(m_file, "outcomes", JSON::Object)) {
        if (const auto found = outcomes->find(productIdentifier)) outcome = *found;
    }
    Transaction t;
    t.identifier = "test." + std::to_string(m_nextId++);
    t.productIdentifier = productIdentifier;
    // Applied before the transaction is stored, saved and reported in that order, so the state
    // file already holds it when an observer hears of it, and no report is queued if saving
    // throws.
    apply(t, outcome);
    m_unfinished.push_back(t);
    save();
    queueReport(t);
}

// Counts down by queueing itself. A count of 0 still goes through the queue, so decide() does not
// run before addPayment() has stored the transaction. The countdown is not saved: after a restart
// such a payment waits for decide().
void TestStore::decideAfter(const std::string& identifier, int frames, const JSON& outcome) {
    if (frames > 0) {
        later([this, identifier, frames, outcome] { decideAfter(identifier, frames - 1, outcome); });
        return;
    }
    later([this, identifier, text = outcome.toString()] { decide(identifier, text); });
}

void TestStore::decide(const std::string& identifier, const std::string& outcome) {
    const JSON checked = checkedOutcome(JSON::parse(outcome));
    for (Transaction& t : m_unfinished) {
        // Anything but a deferred transaction of that id is passed over, so deciding twice or for
        // an unknown id does nothing. If the new outcome is deferred again, it can be decided
        // again.
        if (t.identifier != identifier || t.state != Transaction::DEFERRED) continue;
        apply(t, checked);
        save();
        queueReport(t);
        return;
    }
}

// Brings in a transaction that no payment led to. It is kept as unfinished like the others, but
// does not enter the history.
void TestStore::report(const std::string& transaction) {
    const Transaction t = transactionOf(JSON::parse(transaction));
    m_unfinished.push_back(t);
    save();
    queueReport(t);
}

void TestStore::queueReport(const Transaction& transaction) {
    m_batch.push_back(transaction);
    // The first report of a batch queues the delivery and later ones join it. Four payments in a
    // row thus make one call to the observers with four transactions.
    if (m_batch.size() == 1) later([this] { deliverBatch(); });
}

void TestStore::deliverBatch() {
    // Emptied before the observers are called, so that a report queued by one of them starts a new
    // batch and its own delivery. A moved-from vector has no specified content, hence the clear.
    std::vector<Transaction> batch = std::move(m_batch);
    m_batch.clear();
    const std::string mode = optionalString(m_file, "batch").value_or("once");
    if (mode == "reversed") std::reverse(batch.begin(), batch.end());
    // Goes over a copy, since an observer may add or remove observers during its call.
    for (TransactionObserver* observer : std::vector<TransactionObserver*>(m_observers)) {
        deliverTo(observer, batch);
        if (mode == "twice") deliverTo(observer, batch);
    }
}

void TestStore::deliverTo(TransactionObserver* observer, const std::vector<Transaction>& batch) {
    // An observer removed by an earlier report of the same frame hears nothing more.
    if (std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end())
        observer->updatedTransactions(batch);
}

// Also queues a replay of the unfinished transactions for the new observer. This is how purchases
// from before a restart are reported again.
void TestStore::addObserver(TransactionObserver* observer) {
    m_observers.push_back(observer);
    later([this, observer] {
        if (!m_unfinished.empty()) deliverTo(observer, m_unfinished);
    });
}

void TestStore::removeObserver(TransactionObserver* observer) {
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

std::vector<Transaction> TestStore::getTransactions() const {
    return m_unfinished;
}

void TestStore::finishTransaction(const std::string& identifier) {
    const auto found = std::find_if(m_unfinished.begin(), m_unfinished.end(),
                                    [&](const Transaction& t) { return t.identifier == identifier; });
    // An unknown id changes nothing and is not listed as finished. The history is left alone, so a
    // finished purchase can still be restored.
    if (found == m_unfinished.end()) return;
    m_unfinished.erase(found);
    m_finished.push_back(identifier);
    save();
}

void TestStore::restoreCompletedTransactions() {
    later([this] {
        if (const auto error = optionalString(m_file, "restoreError")) {
            for (TransactionObserver* observer : std::vector<TransactionObserver*>(m_observers))
                observer->restoreFailed(*error);
            return;
        }
        std::vector<Transaction> restored;
        // Restored transactions keep their ids from the history and are added to the unfinished
        // ones, so they have to be finished like purchases. The history entries stay as they are.
        for (const JSON& entry : m_history.getArray()) {
            Transaction t = transactionOf(entry);
            t.state = Transaction::RESTORED;
            restored.push_back(t);
            m_unfinished.push_back(t);
        }
        save();
        for (TransactionObserver* observer : std::vector<TransactionObserver*>(m_observers)) {
            deliverTo(observer, restored);
            // Checked again, because the observer may have removed itself while it took the
            // transactions. An empty history still ends with restoreFinished().
            if (std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end())
                observer->restoreFinished();
        }
    });
}

std::optional<std::string> TestStore::getReceipt() const {
    // The override can be unset, set to a text, or set to no receipt. After
    // setReceipt(std::nullopt) the store therefore has no receipt and does not go back to the
    // signed one.
    if (m_receiptOverride) return *m_receiptOverride;
    if (m_file.find("receipt")) return std::nullopt;
    // Signs the whole history, so a receipt covers earlier purchases as well, finished or not.
    return signStoreReceipt(m_history.toString());
}

void TestStore::setReceipt(const std::optional<std::string>& receipt) {
    m_receiptOverride = receipt;
}

// Writes a second file and renames it over the first, so a failed write leaves the old state in
// place. Payments, finished ids and the rest of the "next" list are not saved.
void TestStore::save() const {
    JSON state(JSON::Object);
    state["nextId"] = m_nextId;
    JSON& unfinished = state["unfinished"] = JSON(JSON::Array);
    for (const Transaction& t : m_unfinished)
        unfinished.getArray().push_back(jsonOf(t));
    state["history"] = m_history;
    const std::string temporary = m_statePath + ".writing";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << state.toString();
        if (!out) throw std::runtime_error("test store: cannot write " + temporary);
    }
    // The block above has closed the stream, so its buffered text is in the file before the
    // rename.
    if (std::rename(temporary.c_str(), m_statePath.c_str()) != 0)
        throw std::runtime_error("test store: cannot replace " + m_statePath);
}

void TestStore::load() {
    std::ifstream in(m_statePath, std::ios::binary);
    // Without a state file the values from the store file stand.
    if (!in) return;
    std::stringstream text;
    text << in.rdbuf();
    const JSON state = JSON::parse(text.str());
    if (state.getType() != JSON::Object) bad("the state file must be an object");
    // Going on from the saved number keeps new ids apart from those already in the file.
    if (const JSON* next = member(state, "nextId", JSON::Number)) m_nextId = next->getInt();
    // Replaced, not merged: the "unfinished" entries of the store file count until the first state
    // is saved.
    m_unfinished.clear();
    for (const JSON& entry : arrayOf(state, "unfinished"))
        m_unfinished.push_back(transactionOf(entry));
    m_history = JSON(JSON::Array);
    // Read as a transaction and written back, so that a faulty entry throws here and not in a
    // later restore.
    for (const JSON& entry : arrayOf(state, "history"))
        m_history.getArray().push_back(jsonOf(transactionOf(entry)));
}

} // namespace nbx::test
