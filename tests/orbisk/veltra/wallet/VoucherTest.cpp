/*
 * Checks how vouchers are read, first one at a time from a JSON element or from the constructor's
 * arguments, then as a list from a whole wallet reply. For a reply there are three outcomes to
 * keep apart: a list, which may be empty, no list when valid JSON holds no voucher array, and an
 * exception when the text or a voucher in it is malformed. Hidden ids are passed in beside the
 * body and are left out of the list, or put in a separate one if the caller gives it.
 */
#include "veltra/wallet/Voucher.h"

#include "WalletState.h"
#include "util/JSON.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nbx::test {
namespace {

using Voucher = Payment::Voucher;
using Map = std::map<std::string, std::string>;

// A text that does not parse throws here, before fromJson is reached.
Voucher readOne(const std::string& element) {
    return Voucher::fromJson(util::JSON::parse(element));
}

TEST(VoucherTest, ElementsReadByTheirTypes) {
    struct Case {
        std::string element;
        std::string clientData;
        Map map;
        int32_t sourceType;
        std::string sourceId;
    };
    // The members come without their braces, so that each case can append its own before closing
    // the object.
    const std::string base = R"("id":"v1","productId":"coins","consumable":true)";
    // Source types match whatever their case, as "REWARD", "purchase" and "Donation" show. An
    // unknown name such as "gift", or a number, reads as OTHER without failing. Client data counts
    // only as an object: it is written back without spaces and with sorted keys, while a text
    // holding JSON is ignored.
    const Case cases[] = {
        {"{" + base + "}", "", {}, Voucher::OTHER, ""},
        {"{" + base + R"(,"sourceType":"REWARD","sourceId":"r-7"})", "", {}, Voucher::REWARD, "r-7"},
        {"{" + base + R"(,"sourceType":"purchase"})", "", {}, Voucher::PURCHASE, ""},
        {"{" + base + R"(,"sourceType":"Donation"})", "", {}, Voucher::DONATION, ""},
        {"{" + base + R"(,"sourceType":"codes"})", "", {}, Voucher::CODES, ""},
        {"{" + base + R"(,"sourceType":"gift"})", "", {}, Voucher::OTHER, ""},
        {"{" + base + R"(,"sourceType":1,"sourceId":5})", "", {}, Voucher::OTHER, ""},
        {"{" + base + R"(,"clientData":{ "s" : "x", "n" : 1, "":2, "o":{"a":[true]} }})",
         R"({"":2,"n":1,"o":{"a":[true]},"s":"x"})", {{"n", "1"}, {"o", R"({"a":[true]})"}, {"s", "x"}}, Voucher::OTHER,
         ""},
        {"{" + base + R"(,"clientData":"{\"n\":1}"})", "", {}, Voucher::OTHER, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        const Voucher v = readOne(c.element);
        EXPECT_EQ(v.getId(), "v1");
        EXPECT_EQ(v.getProductId(), "coins");
        EXPECT_TRUE(v.isConsumable());
        EXPECT_EQ(v.getClientData(), c.clientData);
        // The map holds texts: the number 1 becomes "1", a string loses its quotes and a nested
        // object stays as its JSON.
        EXPECT_EQ(v.getClientDataMap(), c.map);
        EXPECT_EQ(v.getSourceType(), c.sourceType);
        EXPECT_EQ(v.getSourceId(), c.sourceId);
    }
}

TEST(VoucherTest, ClientDataTextBuildsTheMap) {
    // An array is valid JSON without named members, so the map is empty and nothing is thrown.
    EXPECT_EQ(Voucher("a", "p", false, "[1,2]", Voucher::CODES, "").getClientDataMap(), Map{});
    EXPECT_EQ(Voucher("a", "p", false, R"({"k":null})", Voucher::CODES, "").getClientDataMap(), (Map{{"k", "null"}}));
    // Malformed client data is found while constructing, so no voucher with an unreadable map
    // comes to exist.
    EXPECT_THROW(Voucher("a", "p", false, "{", Voucher::CODES, ""), util::JSON::ParseError);
}

TEST(VoucherTest, CopiesAreEqualAndIndependent) {
    // Held by pointer so that the source can be destroyed while its copies live on.
    auto original = std::make_unique<Voucher>("v9", "gems", false, R"({"n":1})", Voucher::DONATION, "d-1");
    Voucher copy(*original);
    // Differs from the source in each field, so an assignment that forgot one would show.
    Voucher assigned("x", "y", true, "", Voucher::OTHER, "");
    assigned = *original;
    // Destroys the voucher copied from. Copies that shared its storage would now fail the checks
    // below.
    original = std::make_unique<Voucher>("other", "other", true, "", Voucher::OTHER, "");
    for (const Voucher* v : {&copy, &assigned}) {
        EXPECT_EQ(v->getId(), "v9");
        EXPECT_EQ(v->getProductId(), "gems");
        EXPECT_FALSE(v->isConsumable());
        EXPECT_EQ(v->getClientData(), R"({"n":1})");
        EXPECT_EQ(v->getClientDataMap(), (Map{{"n", "1"}}));
        EXPECT_EQ(v->getSourceType(), Voucher::DONATION);
        EXPECT_EQ(v->getSourceId(), "d-1");
    }
}

std::vector<std::string> idsOf(const Vouchers& vouchers) {
    std::vector<std::string> ids;
    for (const Voucher& v : vouchers)
        ids.push_back(v.getId());
    return ids;
}

TEST(WalletReplyTest, ElementsWithoutATextIdAndHiddenOnesArePassedOver) {
    // The first element has a number as id and the second has none. Both are skipped before their
    // other members are read: the first one's productId of 2 would otherwise fail the reply. The
    // member "other" beside the list is ignored.
    const auto vouchers = readWalletReply(R"({"vouchers":[{"id":1,"productId":2},{"productId":"p"},)"
                                          R"({"id":"a","productId":"p","consumable":true},)"
                                          R"({"id":"hidden","productId":"p","consumable":true},)"
                                          R"({"id":"b","productId":"p","consumable":false}],"other":1})",
                                          {"hidden", ""});
    ASSERT_TRUE(vouchers);
    EXPECT_EQ(idsOf(*vouchers), (std::vector<std::string>{"a", "b"}));
}

TEST(WalletReplyTest, HiddenVouchersAreHeldApartAndABadOneFailsNothing) {
    Vouchers held;
    // Because h2 is hidden, its numeric productId and its absent "consumable" do not fail the
    // reply. It is merely left out of held, which gets the readable h1.
    const auto vouchers = readWalletReply(R"({"vouchers":[{"id":"a","productId":"p","consumable":true},)"
                                          R"({"id":"h1","productId":"p","consumable":true},)"
                                          R"({"id":"h2","productId":7}]})",
                                          {"h1", "h2"}, &held);
    ASSERT_TRUE(vouchers);
    EXPECT_EQ(idsOf(*vouchers), std::vector<std::string>{"a"});
    EXPECT_EQ(idsOf(held), std::vector<std::string>{"h1"});
}

TEST(WalletReplyTest, RepliesWithoutAVoucherArrayGiveNothing) {
    // All of these are valid JSON, so they give an empty result and do not throw.
    for (const char* body : {"{}", R"({"vouchers":{}})", R"({"vouchers":null})", "[]", "7", R"("vouchers")"}) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(readWalletReply(body, {}));
    }
    // An empty array is a list with nothing in it, which callers must be able to tell from no list
    // at all.
    EXPECT_EQ(readWalletReply(R"({"vouchers":[]})", {})->size(), 0u);
}

TEST(WalletReplyTest, TruncatedAndCorruptedRepliesFail) {
    struct Case {
        std::string body;
        std::string message;
    };
    const std::string good = R"({"id":"a","productId":"p","consumable":true})";
    // One bad voucher fails the whole reply, even after a good one. The texts that are not JSON
    // include one cut off inside its first voucher, one with a stray byte after a complete
    // document, and 100,000 open brackets, which must end in an exception and not in an exhausted
    // stack.
    const Case cases[] = {
        {R"({"vouchers":[)" + good + R"(,{"id":"b","productId":"p"}]})", "Key \"consumable\" not found"},
        {R"({"vouchers":[{"id":"b","consumable":true}]})", "Key \"productId\" not found"},
        {R"({"vouchers":[{"id":"b","productId":3,"consumable":true}]})", "Expected type: String, got: Number"},
        {R"({"vouchers":[{"id":"b","productId":"p","consumable":"yes"}]})", "Expected type: Bool, got: String"},
        {R"({"vouchers":[)" + good.substr(0, 20), "Parsing JSON failed!"},
        {"", "Parsing JSON failed!"},
        {"<html>bad gateway</html>", "Parsing JSON failed!"},
        {R"({"vouchers":[)" + good + "]}\x01", "Parsing JSON failed!"},
        {std::string(100000, '['), "Parsing JSON failed!"},
    };
    for (const Case& c : cases) {
        // Shortened because the body of nested brackets would fill the log.
        SCOPED_TRACE(c.body.substr(0, 80));
        try {
            readWalletReply(c.body, {});
            // Reached only if nothing was thrown.
            ADD_FAILURE() << "read";
        } catch (const util::JSON::JSONException& e) {
            // Compares just the start, as the message may go on with details of the failure.
            EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message);
        }
    }
}

} // namespace
} // namespace nbx::test
