/*
 * Checks how the server's reply about assets is read: good records end up in a map by name, failed
 * names in a list, and a malformed reply raises an error with a fixed message. Names that would
 * leave the assets folder are the exception, as they cost just their own record and an error in
 * the log. Replies are written as JSON text, mostly through withAsset, which puts one record into
 * an otherwise valid reply.
 */
#include "AssetTestSupport.h"
#include "veltra/assets/AssetsImpl.h"

namespace nbx::test {
namespace {

using assets::readAssetInfoReply;

// Given for a reply that is no JSON object or whose "assets" part is wrong; the next message is
// for the "failedAssets" part.
const std::string PARSE = "Could not parse Asset info response from server";
const std::string FAILED = "Could not parse failed Asset info response from server";
const std::string GOOD = R"({"name":"a","hash":"h","url":"u","size":5})";

std::string withAsset(const std::string& record) {
    return "{\"assets\":[" + record + "],\"failedAssets\":[]}";
}

TEST(AssetInfoReplyTest, ReadsRecordsAndFailedNames) {
    // "b" shows that cdnURL wins over url and that the size 7.9 is cut to 7. "a" comes twice, and
    // the first record stays, with the hash "h" and the size 5.
    const auto reply = readAssetInfoReply(
        R"({"assets":[{"name":"b","hash":"h2","url":"u2","cdnURL":"c2","size":7.9},)" + GOOD + "," +
        R"({"name":"a","hash":"other","url":"x","size":1}],"failedAssets":["c","d"]})");
    ASSERT_EQ(reply.assets.size(), 2u);
    const auto& a = reply.assets.at("a");
    EXPECT_EQ(a.hash, "h");
    EXPECT_EQ(a.url, "u");
    EXPECT_EQ(a.size, 5);
    EXPECT_EQ(reply.assets.at("b").url, "c2");
    EXPECT_EQ(reply.assets.at("b").size, 7);
    EXPECT_EQ(reply.failed, (std::vector<std::string>{"c", "d"}));
}

// Every wrong shape, truncation and wrong type gives its message, never a crash.
TEST(AssetInfoReplyTest, BadRepliesGiveThePartsMessage) {
    // An empty cdnURL is an error even beside a good url, so there is no falling back. The 100000
    // opening brackets show that deep nesting is refused instead of using up the stack.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", PARSE},
        {"{", PARSE},
        {withAsset(GOOD).substr(0, 30), PARSE},
        {"[]", PARSE},
        {"null", PARSE},
        {R"({"failedAssets":[]})", PARSE},
        {R"({"assets":{},"failedAssets":[]})", PARSE},
        {R"({"assets":[1],"failedAssets":[]})", PARSE},
        {withAsset(R"({"hash":"h","url":"u","size":5})"), PARSE},
        {withAsset(R"({"name":5,"hash":"h","url":"u","size":5})"), PARSE},
        {withAsset(R"({"name":"a","hash":"h","size":5})"), PARSE},
        {withAsset(R"({"name":"a","hash":"h","url":null,"size":5})"), PARSE},
        {withAsset(R"({"name":"a","hash":"h","cdnURL":7,"size":5})"), PARSE},
        {withAsset(R"({"name":"a","hash":["h"],"url":"u","size":5})"), PARSE},
        {withAsset(R"({"name":"a","hash":"h","url":"u","size":"5"})"), PARSE},
        {withAsset(R"({"name":"a","hash":"h","url":"u"})"), PARSE},
        {withAsset(R"({"name":"","hash":"h","url":"u","size":5})"), "Received empty asset id from server"},
        {withAsset(R"({"name":"a","hash":"h","url":"","size":5})"), "Received empty asset URL from server"},
        {withAsset(R"({"name":"a","hash":"h","cdnURL":"","url":"u","size":5})"), "Received empty asset URL from server"},
        {withAsset(R"({"name":"a","hash":"","url":"u","size":5})"), "Received empty hash from server"},
        {R"({"assets":[]})", FAILED},
        {R"({"assets":[],"failedAssets":null})", FAILED},
        {R"({"assets":[],"failedAssets":"a"})", FAILED},
        {R"({"assets":[],"failedAssets":["a",1]})", FAILED},
        {std::string(100000, '['), PARSE},
    };
    for (const auto& c : cases) {
        // Keeps the trace readable for the very long case.
        SCOPED_TRACE(c.first.substr(0, 80));
        EXPECT_EQ(cloudErrorOf([&] { readAssetInfoReply(c.first); }).what(), c.second);
    }
}

TEST(AssetInfoReplyTest, NamesStayInsideTheAssetsFolder) {
    using Names = std::vector<std::string>;
    // Dots are a matter of whole path parts: "..a" and "a.." are ordinary names.
    for (const std::string& name : Names{"a", "a.bin", "sub/dir/a", "..a", "a..", ".hidden", "a b"})
        EXPECT_TRUE(assets::isSafeAssetName(name)) << name;
    // The length given for the last name keeps the zero byte in it; without it the string would
    // end at "a" and be accepted.
    for (const std::string& name : Names{"", "/a", "/", "../a", "a/../b", "..", ".", "./a", "a/.", "a//b", "a/",
                                   "a\\b", "..\\a", std::string("a\nb"), std::string("a\x7f"), std::string("a\0b", 3)})
        EXPECT_FALSE(assets::isSafeAssetName(name)) << name;
}

// An unsafe name costs its own record only, with an ERROR naming it as the log may show it.
TEST(AssetInfoReplyTest, AnUnsafeNameSkipsOnlyItsRecord) {
    // 203 characters long, to show that the log cuts a name to its first 97 characters and three
    // dots, 100 in all.
    const std::string longName = "../" + std::string(200, 'y');
    LogRecorder log;
    const auto reply = readAssetInfoReply(R"({"assets":[{"name":"../x","hash":"h","url":"u","size":5},)" + GOOD +
                                          R"(,{"name":"a/
/b","size":"skipped before it is read"},)" +
                                          R"({"name":")" + longName + R"("}],"failedAssets":["c"]})");
    // The skipped records also have a size of the wrong type or lack other members, so the name
    // must be checked before the rest is read.
    ASSERT_EQ(reply.assets.size(), 1u);
    EXPECT_EQ(reply.assets.at("a").hash, "h");
    EXPECT_EQ(reply.failed, std::vector<std::string>{"c"});
    const std::string prefix = "Received unsafe asset name from server, skipped: ";
    ASSERT_EQ(log.warnings(), (std::vector<std::string>{prefix + "\"../x\"", prefix + "\"a/\\x0a/b\"",
                                                         prefix + "\"" + longName.substr(0, 97) + "...\""}));
    for (const auto& r : log.records()) {
        // Lower levels are more severe, so this picks warnings and anything worse, and requires
        // those to be errors.
        if (r.level <= lang::log::WARNING) {
            EXPECT_EQ(r.level, lang::log::ERROR);
        }
    }
}

} // namespace
} // namespace nbx::test
