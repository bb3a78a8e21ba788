/*
 * Pins down how a request is put together from its URL, parameters, header lines and bodies, and
 * what each kind of body contributes. Parameters gather in a list that is encoded behind the URL
 * when it is asked for, while setting a body adds its header lines to the request's set and its
 * content to the end of what is there. The later tests check the bodies and the parameter helpers
 * on their own. The expected strings are exact, so a change in escaping, order or letter case
 * shows up here.
 */
#include "veltra/core/Request.h"
#include "veltra/core/Body.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace nbx::test {
namespace {

using Lines = std::set<std::string>;

TEST(RequestTest, QueryStringFollowsTheUrlEvenAfterAQuestionMark) {
    Request request("https://h.example/p");
    EXPECT_EQ(request.getUrl(), "https://h.example/p");
    request.addParameter({"a", "1"});
    request.addParameter({"b", "x y"});
    EXPECT_EQ(request.getUrl(), "https://h.example/p?a=1&b=x%20y");
    // setUrl replaces the base and keeps the parameters. The query is always joined with a
    // question mark, so a URL that has one already ends up with two.
    request.setUrl("https://h.example/q?z=1");
    EXPECT_EQ(request.getUrl(), "https://h.example/q?z=1?a=1&b=x%20y");
}

TEST(RequestTest, HeaderLinesAreASortedSetOfWholeLines) {
    Request request("u");
    request.addHeader("X-B: 1");
    // The set compares whole lines, not header names: the repeated line collapses into one, while
    // the same name with the value 2 stays beside it.
    request.addHeader("X-B: 1");
    request.addHeader("X-B: 2");
    request.addHeader("Accept: */*");
    EXPECT_EQ(request.getHeaders(), (Lines{"Accept: */*", "X-B: 1", "X-B: 2"}));
}

TEST(RequestTest, DefaultsAndTimeout) {
    Request request("u");
    EXPECT_EQ(request.getTimeout(), 0);
    EXPECT_EQ(request.getBody(), "");
    EXPECT_TRUE(request.getHeaders().empty());
    request.setTimeout(2500);
    EXPECT_EQ(request.getTimeout(), 2500);
}

TEST(RequestTest, TwoBodiesKeepBothLinesAndContentsInCallOrder) {
    Request request("u");
    request.setBody(JsonBody(util::JSON::parse(R"({"b": [1, 2], "a": "x"})")));
    // The explicit length keeps the leading zero byte, which would otherwise end the string at
    // once.
    request.setBody(ProtoBufBody(std::string("\0\x01", 2)));
    // The two lines differ in the case of "Type", so the set holds both, and the capital T sorts
    // first.
    EXPECT_EQ(request.getHeaders(),
              (Lines{"Content-Type: application/protobuf", "Content-type: application/json"}));
    EXPECT_EQ(request.getBody(), std::string(R"({"a":"x","b":[1,2]})") + std::string("\0\x01", 2));
}

TEST(RequestTest, CopiesAreDeep) {
    Request original("u");
    original.addParameter({"a", "1"});
    original.addHeader("H: 1");
    original.setBody(ProtoBufBody("x"));
    original.setTimeout(7);
    Request copy(original);
    copy.addParameter({"b", "2"});
    copy.addHeader("H: 2");
    // Contents are appended, giving "xy", but the header line equals the one already there and is
    // not doubled.
    copy.setBody(ProtoBufBody("y"));
    copy.setTimeout(9);
    EXPECT_EQ(original.getUrl(), "u?a=1");
    EXPECT_EQ(original.getHeaders(), (Lines{"Content-Type: application/protobuf", "H: 1"}));
    EXPECT_EQ(original.getBody(), "x");
    EXPECT_EQ(original.getTimeout(), 7);
    EXPECT_EQ(copy.getUrl(), "u?a=1&b=2");
    EXPECT_EQ(copy.getBody(), "xy");
    original = copy;
    EXPECT_EQ(original.getBody(), "xy");
    EXPECT_EQ(original.getTimeout(), 9);
}

TEST(BodyTest, HeaderLinesAndContentOfEachKind) {
    const JsonBody json(util::JSON::parse("{\n  \"k\": [true, null, 1.5]\n}"));
    EXPECT_EQ(json.getHeaders(), Lines{"Content-type: application/json"});
    EXPECT_EQ(json.getContent(), R"({"k":[true,null,1.5]})");

    const FormDataBody form({{"n", "a&b"}, {"n", "é"}, {"e", ""}});
    EXPECT_EQ(form.getHeaders(), Lines{"Content-type: application/x-www-form-urlencoded"});
    // Names may repeat and keep their order, an empty value keeps its equals sign, and é is
    // escaped as its two UTF-8 bytes, C3 and A9.
    EXPECT_EQ(form.getContent(), "n=a%26b&n=%C3%A9&e=");
    EXPECT_EQ(FormDataBody({}).getContent(), "");

    const std::string gzipped("\x1f\x8b\x08\0rest", 8);
    const ProtoBufBody proto(gzipped);
    // The wrapper adds the encoding line to those of the inner body and passes the content on
    // unchanged, so it must be given bytes that are gzipped already.
    const CompressGzip compressed(proto);
    const Lines lines = compressed.getHeaders();
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()),
              (std::vector<std::string>{"Content-Encoding: gzip", "Content-Type: application/protobuf"}));
    EXPECT_EQ(compressed.getContent(), gzipped);
}

TEST(ParametersTest, SetParameterChangesEveryPairOfTheNameOrAppends) {
    Parameters list;
    addParameter(list, "a", "1");
    addParameter(list, "b", "2");
    addParameter(list, "a", "3");
    setParameter(list, "a", "9");
    EXPECT_EQ(list, (Parameters{{"a", "9"}, {"b", "2"}, {"a", "9"}}));
    // Names are compared with regard to case, so "A" matches neither "a" and is appended as the
    // fourth pair.
    setParameter(list, "A", "x");
    EXPECT_EQ(list.back(), (Parameter{"A", "x"}));
    EXPECT_EQ(list.size(), 4u);
}

TEST(ParametersTest, QueryStringAndJson) {
    const Parameters list{{"a b", "1"}, {"k", "first"}, {"k", "last"}};
    EXPECT_EQ(toQueryString(list), "a%20b=1&k=first&k=last");
    EXPECT_EQ(toQueryString({}), "");
    // An object holds one value for a name, so the last "k" wins here, while the query string
    // keeps both.
    EXPECT_EQ(parametersToJson(list).toString(false), R"({"a b":"1","k":"last"})");
    EXPECT_EQ(parametersToJson({}).toString(false), "{}");
}

} // namespace
} // namespace nbx::test
