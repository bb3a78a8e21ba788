/*
 * Checks how User reads a profile from JSON, merges its parts and writes the personal part back.
 * Most tests parse a short literal and compare the getters with expected values; social accounts
 * are flattened to strings so that a table of cases can list them. Wrongly typed members count as
 * missing, whereas text that is not JSON raises an exception. The host for picture addresses is
 * global state, set and reset by the one test that needs it.
 */
#include "util/JSON.h"
#include "veltra/core/Exception.h"
#include "veltra/core/Utils.h"
#include "veltra/identity/User.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nbx {
namespace {

User read(const std::string& text) {
    return User::fromJsonString(text);
}

std::string personal(const User& user) {
    return user.toPersonalJson().toString();
}

TEST(UserTest, IdsAndAttributes) {
    const User user = read(R"({"accountId": "a1", "publicAccountId": "p1",
        "fwid": {"email": "x@y", "nickName": "fw", "level": 3},
        "personal": {"nickName": "Nick", "age": 42, "isConfirmed": true, "off": false, "tags": ["a"]},
        "facebook": {"id": "f1", "friends": 12}})");
    EXPECT_EQ(user.getAccountId(), "a1");
    EXPECT_EQ(user.getPublicAccountId(), "p1");
    // The fwid and personal objects are merged into one map, personal winning where both have a
    // key: nickName is "Nick", not "fw". Booleans become "true" or "false"; numbers and arrays
    // keep their key with an empty value.
    const User::Attributes expected = {{"age", ""},          {"email", "x@y"},     {"isConfirmed", "true"},
                                       {"level", ""},        {"nickName", "Nick"}, {"off", "false"},
                                       {"tags", ""}};
    EXPECT_EQ(user.getPersonal(), expected);
    EXPECT_EQ(user.getFacebook(), (User::Attributes{{"friends", ""}, {"id", "f1"}}));
    EXPECT_EQ(user.getPersonalValue("nickName"), "Nick");
    // A missing key and an empty value both read as "", so this getter cannot tell them apart.
    EXPECT_EQ(user.getPersonalValue("missing"), "");
    EXPECT_EQ(User().getPersonalValue("email"), "");
}

TEST(UserTest, ImageAssetsCarryLackingFieldsOver) {
    const User user = read(R"({"personal": {"avatarId": "av", "imageAssets": [
        {"url": "http://h/a.png", "hash": "h1", "dimension": 64, "size": 1000},
        {"url": "http://h/b.png", "hash": "h2", "dimension": 128},
        {"url": "http://h/c.png", "size": 7},
        {"hash": "h4", "dimension": 4294967297, "size": 1e300}]}})");
    // Assets are read in order, each starting from the values of the one before. The third has a
    // url but no hash, and the fourth a hash but no url, so both keep the second's pair.
    const auto assets = user.getImageAssets();
    ASSERT_EQ(assets.size(), 4u);
    EXPECT_EQ(assets[0].avatarId, "av");
    EXPECT_EQ(assets[1].avatarId, "av");
    EXPECT_EQ(assets[1].url, "http://h/b.png");
    EXPECT_EQ(assets[1].size, 1000) << "a missing size keeps the one before";
    EXPECT_EQ(assets[1].dimension, 128);
    // url and hash come together or not at all.
    EXPECT_EQ(assets[2].url, "http://h/b.png");
    EXPECT_EQ(assets[2].hash, "h2");
    EXPECT_EQ(assets[2].size, 7);
    EXPECT_EQ(assets[3].url, "http://h/b.png");
    EXPECT_EQ(assets[3].dimension, 1) << "cut to 32 bits";
    // 1e300 does not fit into 64 bits and is held at the largest value, unlike the dimension,
    // where 4294967297 = 2^32 + 1 leaves 1.
    EXPECT_EQ(assets[3].size, INT64_MAX);
    // The array is no string: the attribute is empty and goes back as such.
    EXPECT_EQ(user.getPersonalValue("imageAssets"), "");
    EXPECT_EQ(personal(user), R"({"personal":{"avatarId":"av","imageAssets":""}})");
}

TEST(UserTest, SocialAccountsAndTheExternalNetwork) {
    // The host is needed for the picture address made up for a Facebook account that brings no
    // avatarUrl.
    setGraphApiHost("https://graph.test/");
    struct Case {
        const char* json;
        std::vector<std::string> accounts;  // network:id:name:avatar
        std::string external;
    };
    auto describe = [](const User::SocialAccount& a) {
        return std::to_string(a.network) + ":" + a.id + ":" + a.name + ":" + a.avatarUrl;
    };
    // An unknown provider in socialNetworks is kept as network 0, while one that is missing or not
    // a string drops the entry. Only the first external network counts. If its network and id
    // match an account, it takes that account's name and avatar; otherwise it is added to the
    // accounts, as in the fourth case, where id 7 belongs to another network. With an unknown
    // provider or without an id it is still returned as external, but not added.
    const Case cases[] = {
        {R"({"socialNetworks": [{"provider": "facebook", "id": "7"}, {"provider": "gamecenter", "id": "g"}]})",
         {"1:7::https://graph.test/v2.7/7/picture?type=normal", "2:g::"},
         "0:::"},
        {R"({"socialNetworks": [{"provider": "facebook", "id": "7", "socialAttributes": {"name": "Ann", "avatarUrl": "http://a"}},
             {"provider": "myspace", "id": "m"}, {"provider": 1, "id": "x"}, {"id": "y"}],
            "externalNetworks": [{"provider": "facebook", "id": "7"}, {"provider": "digits", "id": "d"}]})",
         {"1:7:Ann:http://a", "0:m::"},
         "1:7:Ann:http://a"},
        {R"({"externalNetworks": [{"provider": "facebook", "id": "7"}]})",
         {"1:7::"},
         "1:7::"},
        {R"({"socialNetworks": [{"provider": "gamecenter", "id": "7"}], "externalNetworks": [{"provider": "facebook", "id": "7"}]})",
         {"2:7::", "1:7::"},
         "1:7::"},
        {R"({"externalNetworks": [{"provider": "orkut", "id": "7"}]})", {}, "0:7::"},
        {R"({"externalNetworks": [{"provider": "facebook", "id": ""}]})", {}, "1:::"},
        {R"({"externalNetworks": [{"provider": "facebook"}]})", {}, "1:::"},
        {R"({"externalNetworks": []})", {}, "0:::"},
    };
    for (const auto& c : cases) {
        const User user = read(c.json);
        std::vector<std::string> accounts;
        for (const auto& account : user.getSocialNetworks())
            accounts.push_back(describe(account));
        EXPECT_EQ(accounts, c.accounts) << c.json;
        EXPECT_EQ(describe(user.getExternalNetwork()), c.external) << c.json;
    }
    // Resets the global host so that later tests do not see this one.
    setGraphApiHost("");
}

TEST(UserTest, PersonalBody) {
    // The email and isConfirmed are read but not written back. When nothing else is left, the body
    // holds null, not an empty object.
    EXPECT_EQ(personal(read(R"({"personal": {"email": "e", "isConfirmed": true, "nickName": "N"}})")),
              R"({"personal":{"nickName":"N"}})");
    EXPECT_EQ(personal(read(R"({"personal": {"email": "e", "isConfirmed": true}})")), R"({"personal":null})");
    EXPECT_EQ(personal(User()), R"({"personal":null})");
    // The merged value is written, so b is 3 from personal and not 2 from fwid.
    EXPECT_EQ(personal(read(R"({"fwid": {"b": "2"}, "personal": {"a": "1", "b": "3"}})")),
              R"({"personal":{"a":"1","b":"3"}})");
}

TEST(UserTest, NetworkNames) {
    EXPECT_EQ(User::socialNetworkName(User::FACEBOOK), "facebook");
    EXPECT_EQ(User::socialNetworkName(User::GAMECENTER), "gamecenter");
    EXPECT_EQ(User::socialNetworkName(User::DIGITS), "digits");
    EXPECT_EQ(User::socialNetworkName(User::NONE), "");
    // A number outside the enumeration gives an empty name, just as NONE does.
    EXPECT_EQ(User::socialNetworkName(static_cast<User::SocialNetwork>(9)), "");
    EXPECT_EQ(User::socialNetworkFromName("digits"), User::DIGITS);
    // Names are compared with case, so a capital letter makes the name unknown.
    EXPECT_EQ(User::socialNetworkFromName("Facebook"), User::NONE);
    EXPECT_EQ(User::socialNetworkFromName(""), User::NONE);
}

TEST(UserTest, CopiesLeaveAvatarPathsBehindAndMovesSwap) {
    User user = read(R"({"accountId": "a"})");
    user.setAvatarPath(64, "avatarAssets/a.png");
    // Paths are keyed by the number given, so a second path for 64 replaces the first.
    user.setAvatarPath(64, "avatarAssets/b.png");
    EXPECT_EQ(user.getAvatarPaths().at(64), "avatarAssets/b.png");
    // A copy takes the profile's data but starts without avatar paths; the move assignment below
    // carries them along.
    const User copy(user);
    EXPECT_EQ(copy.getAccountId(), "a");
    EXPECT_TRUE(copy.getAvatarPaths().empty());
    User other;
    other = std::move(user);
    EXPECT_EQ(other.getAccountId(), "a");
    EXPECT_EQ(other.getAvatarPaths().size(), 1u);
}

TEST(UserTest, BadInputReadsEmptyOrFailsClearly) {
    // Every member of every wrong type counts as missing.
    const char* const values[] = {"null", "true", "7", "\"s\"", "[1]", "{}"};
    const char* const members[] = {"accountId", "publicAccountId", "fwid", "personal", "facebook", "socialNetworks",
                                   "externalNetworks"};
    // All 42 pairs of member and value are tried. Some values have the right type for their
    // member, so the checks cover only what must stay empty for each pair.
    for (const char* member : members)
        for (const char* value : values) {
            const std::string text = std::string("{\"") + member + "\": " + value + "}";
            const User user = read(text);
            EXPECT_TRUE(user.getImageAssets().empty()) << text;
            EXPECT_TRUE(user.getSocialNetworks().empty()) << text;
            EXPECT_EQ(user.getExternalNetwork().network, User::NONE) << text;
            // The result does not matter here; writing the body back must simply not throw.
            personal(user);
        }
    for (const char* value : values) {
        const std::string element = std::string(R"({"url": )") + value + R"(, "hash": )" + value +
                                    R"(, "dimension": )" + value + R"(, "size": )" + value + "}";
        const User user = read(R"({"personal": {"avatarId": )" + std::string(value) + R"(, "imageAssets": [)" +
                               element + "]}}");
        ASSERT_EQ(user.getImageAssets().size(), 1u) << element;
        const auto asset = user.getImageAssets()[0];
        // Only the number 7 gives a size: true does not count as 1. In the same way, url takes
        // only the string, which hash receives as well.
        EXPECT_EQ(asset.size, std::string(value) == "7" ? 7 : 0) << element;
        EXPECT_EQ(asset.url, std::string(value) == "\"s\"" ? "s" : "") << element;
    }
    // Valid JSON whose root is not an object gives an empty user, not an exception.
    EXPECT_EQ(read("[1, 2]").getAccountId(), "");
    EXPECT_EQ(read("\"text\"").getAccountId(), "");
    for (const char* text : {"", "{", "not json", "{\"accountId\": }"}) {
        try {
            read(text);
            // Reached only if read returned without throwing, which none of these texts may do.
            ADD_FAILURE() << text;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "JSON parse error when parsing user profile");
            EXPECT_EQ(e.getCode(), -1);
        }
    }
    // A megabyte of attributes reads whole.
    std::string big = R"({"accountId": "big", "personal": {)";
    // An entry takes 49 to 53 bytes depending on the digits of its number, about 1.05 million in
    // all. The first goes without a comma to keep the JSON valid.
    for (int i = 0; i < 20000; ++i)
        big.append(i ? "," : "")
            .append("\"k")
            .append(std::to_string(i))
            .append("\": \"")
            .append(40, 'v')
            .append("\"");
    big += "}}";
    ASSERT_GT(big.size(), 1000000u);
    const User user = read(big);
    EXPECT_EQ(user.getAccountId(), "big");
    // The keys differ by their number, so none may be lost or merged.
    EXPECT_EQ(user.getPersonal().size(), 20000u);
}

} // namespace
} // namespace nbx
