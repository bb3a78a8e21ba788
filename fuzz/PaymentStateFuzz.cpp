#include "FuzzSupport.h"
#include "LimitedLuaState.h"
#include "cloud/Payment/CloudPayment.h"
#include "cloud/Payment/LuaCloudPayment.h"
#include "lua/LuaException.h"
#include "lua/LuaTable.h"
#include "util/JSON.h"

// The payment service's registry node as any registry text could hold it, and a product's client data
// into a script table: defaults or a refusal, never a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const util::JSON root = util::JSON::parse(text);
        const auto state = cloud::CloudPayment::readWalletState(root);
        fuzz::check(state.handledVoucherIds.getType() == util::JSON::Object, "the handled ids are an Object");
        util::JSON completed = root;
        cloud::CloudPayment::ensurePaymentNode(completed);
        util::JSON again = completed;
        cloud::CloudPayment::ensurePaymentNode(again);
        fuzz::check(again.toString() == completed.toString(), "a complete node is left as it is");
    } catch (const util::JSON::JSONException&) {
        // Not JSON: the registry reader refuses it before the service sees it.
    }
    fuzz::LimitedLuaState lua;
    lua.run("");
    lua::LuaTable target(&lua.state());
    try {
        cloud::LuaCloudPayment::importClientData(text, target);
    } catch (const util::JSON::JSONException&) {
    } catch (const lua::LuaException&) {
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    seeds.add("node", std::string(R"({"tides":{"payment":{"handledVoucherIds":{"v-1":{}},"coins":{"balance":3}}}})"));
    seeds.add("odd", std::string(R"({"tides":{"payment":{"handledVoucherIds":[],"coins":{"balance":"1"}}}})"));
    seeds.add("data", std::string(R"({"a":1,"b":[true,null,{"c":"d"}]})"));
    for (const char* word : {"tides", "payment", "handledVoucherIds", "coins", "balance"})
        seeds.word(word);
}
