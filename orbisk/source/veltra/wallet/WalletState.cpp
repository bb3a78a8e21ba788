/*
 * Turns a wallet reply's text into vouchers, and keeps the list of pending consumes inside the
 * registry's JSON. The wallet passes the ids from readPendingConsumes to readWalletReply as
 * hidden, which splits the vouchers being consumed from those shown.
 */
#include "WalletState.h"

#include "util/JSON.h"

#include <algorithm>

namespace nbx {

using util::JSON;

namespace {

const char* const NODE = "com.veltra.wallet";
const char* const RECORD = "recovery";
const double VERSION = 1;

bool isCurrentRecord(const JSON& record) {
    const auto version = record.findNumber("version");
    return version && *version == VERSION;
}

} // namespace

std::optional<Vouchers> readWalletReply(const std::string& body, const std::vector<std::string>& hidden,
                                        Vouchers* held) {
    const JSON reply = JSON::parse(body);
    const auto elements = reply.findArray("vouchers");
    // Differs from an empty array: on nothing the wallet keeps its list, on an empty array it
    // replaces it by an empty one.
    if (!elements) return std::nullopt;
    Vouchers vouchers;
    vouchers.reserve(elements->getArray().size());
    for (const JSON& element : elements->getArray()) {
        const auto id = element.findString("id");
        if (!id) continue;
        if (std::find(hidden.begin(), hidden.end(), *id) == hidden.end()) {
            vouchers.push_back(Payment::Voucher::fromJson(element));
            continue;
        }
        // A hidden element was never read before: one that does not read fails nothing.
        if (!held) continue;
        try {
            // Filled during the walk, so when a later visible element throws, held already has the
            // vouchers found before it.
            held->push_back(Payment::Voucher::fromJson(element));
        } catch (const JSON::JSONException&) {
        }
    }
    return vouchers;
}

std::vector<std::string> readPendingConsumes(const JSON& registry) {
    std::vector<std::string> ids;
    const auto node = registry.findObject(NODE);
    const auto record = node ? node->findObject(RECORD) : lang::Optional<const JSON&>();
    if (!record || !isCurrentRecord(*record)) return ids;
    const auto consume = record->findArray("consume");
    if (!consume) return ids;
    for (const JSON& id : consume->getArray())
        if (!id.getString().empty()) ids.push_back(id.getString());
    return ids;
}

void writePendingConsumes(JSON& registry, const std::vector<std::string>& ids) {
    JSON& node = registry[NODE];
    // A node of another type is replaced, but an Object keeps its other members.
    if (node.getType() != JSON::Object) node = JSON(JSON::Object);
    JSON& record = node[RECORD];
    // A current record keeps its other members too; with version 0 or none it starts empty, so
    // that no old member ends up under version 1.
    if (record.getType() != JSON::Object || !isCurrentRecord(record)) record = JSON(JSON::Object);
    record["version"] = 1;
    JSON::ArrayType consume(ids.begin(), ids.end());
    record["consume"] = JSON(std::move(consume));
}

} // namespace nbx
