/*
 * Feeds VAST ad documents to the parser as strings and compares the table it returns, whose keys
 * may repeat, with lists of key and value pairs. Small builders wrap a fragment in the elements it
 * needs, or nest it to a chosen depth. Good documents must log no parse error; broken ones must
 * log one and keep what was read before the fault. Further tests cover the depth limit, a very
 * long text and entities that name files on disk.
 */
#include "CoreTestSupport.h"
#include "veltra/ads/linux/BRWVastParser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <utility>
#include <vector>

using nbx::ads::BRWVastParser;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The table is flattened in its own order, sorted by key with repeated keys in document order.
// Capitals sort before small letters, so "MediaFile" comes before "delivery" in the expected
// lists.
Entries read(const std::string& xml) {
    const auto table = BRWVastParser(xml).parse();
    return Entries(table.begin(), table.end());
}

// Puts a fragment where media files, clicks and tracking events are captured: in a Linear inside a
// Creative of an InLine ad.
std::string inLinear(const std::string& inside) {
    return std::string("<VAST version=\"3.0\"><Ad><InLine><Creatives><Creative><Linear>")
        .append(inside)
        .append("</Linear></Creative></Creatives></InLine></Ad></VAST>");
}

// The text goes in unescaped, so an address with '&' or '<' would break the document.
std::string media(const std::string& type, const std::string& url) {
    return std::string("<MediaFile delivery=\"progressive\" type=\"").append(type).append("\">").append(url).append(
        "</MediaFile>");
}

// head, levels elements <a> around inside, then tail.
std::string nested(const std::string& head, int levels, const std::string& inside, const std::string& tail) {
    // The filler elements are closed again, so the result is well formed if head and tail match.
    // They add exactly the given number of levels around inside.
    std::string xml = head;
    for (int i = 0; i < levels; ++i) xml.append("<a>");
    xml.append(inside);
    for (int i = 0; i < levels; ++i) xml.append("</a>");
    return xml.append(tail);
}

int parseErrors(nbx::test::LogRecorder& log) {
    int count = 0;
    // Counts records of the parser's tag whose message starts with the prefix; rfind with position
    // 0 looks at the start alone. Each match adds true as 1.
    for (const auto& r : log.records()) count += r.tag == "Ads/VastParser" && r.message.rfind("Parse error: ", 0) == 0;
    return count;
}

} // namespace

TEST(BRWVastParserTest, DocumentsGiveTheirTable) {
    // What is captured depends on the place in the document. A MediaFile counts inside an InLine
    // but not in a Wrapper, while clicks and tracking events need a Linear inside a Creative: the
    // Linear placed directly under InLine gives nothing. A media file of another type leaves no
    // entry, not even its delivery. A tracking event is stored under its event name, so names the
    // table uses itself, such as MediaFile or type, are refused; otherwise a document could pass
    // an event off as a media file.
    const struct {
        const char* name;
        std::string xml;
        // Pairs are listed sorted by key, as read() returns them, and not in the order of the
        // document.
        Entries expected;
    } cases[] = {
        {"mp4", inLinear(media("video/mp4", "http://a/1.mp4")),
         {{"MediaFile", "http://a/1.mp4"}, {"delivery", "progressive"}, {"type", "video/mp4"}}},
        {"m4v", inLinear(media("video/m4v", "http://a/1.m4v")),
         {{"MediaFile", "http://a/1.m4v"}, {"delivery", "progressive"}, {"type", "video/m4v"}}},
        {"quicktime", inLinear(media("video/quicktime", "http://a/1.mov")),
         {{"MediaFile", "http://a/1.mov"}, {"delivery", "progressive"}, {"type", "video/quicktime"}}},
        {"other types give nothing, not even a type",
         inLinear(std::string(media("video/3gpp", "http://a/1.3gp")).append(media("VIDEO/MP4", "http://a/2"))),
         {}},
        {"a second media file comes after the first in each key",
         inLinear(std::string(media("video/mp4", "http://a/1.mp4"))
                      .append("<MediaFile delivery=\"streaming\" type=\"video/quicktime\">http://a/2.mov</MediaFile>")),
         {{"MediaFile", "http://a/1.mp4"},
          {"MediaFile", "http://a/2.mov"},
          {"delivery", "progressive"},
          {"delivery", "streaming"},
          {"type", "video/mp4"},
          {"type", "video/quicktime"}}},
        {"no delivery records none", inLinear("<MediaFile type=\"video/mp4\">http://a/1.mp4</MediaFile>"),
         {{"MediaFile", "http://a/1.mp4"}, {"type", "video/mp4"}}},
        {"the linear creative's clicks and events",
         inLinear("<TrackingEvents><Tracking event=\"start\">http://t/s</Tracking>"
                  "<Tracking event=\"midpoint\">http://t/m1</Tracking><Tracking event=\"midpoint\">http://t/m2</Tracking>"
                  "<Tracking>http://t/none</Tracking></TrackingEvents>"
                  "<VideoClicks><ClickThrough>http://c/t</ClickThrough><ClickTracking>http://c/k</ClickTracking>"
                  "</VideoClicks>"),
         {{"ClickThrough", "http://c/t"},
          {"ClickTracking", "http://c/k"},
          {"midpoint", "http://t/m1"},
          {"midpoint", "http://t/m2"},
          {"start", "http://t/s"}}},
        {"an event named as one of the table's own entries is not taken",
         inLinear("<TrackingEvents><Tracking event=\"MediaFile\">http://t/m</Tracking>"
                  "<Tracking event=\"type\">video/mp4</Tracking><Tracking event=\"Impression\">http://t/i</Tracking>"
                  "<Tracking event=\"pause\">http://t/p</Tracking></TrackingEvents>"),
         {{"pause", "http://t/p"}}},
        {"clicks and events outside a linear creative are not captured",
         "<VAST><Ad><InLine><Impression>http://i</Impression><Creatives><Creative><CompanionAds><Companion>"
         "<CompanionClickTracking>http://x</CompanionClickTracking><ClickTracking>http://y</ClickTracking>"
         "<TrackingEvents><Tracking event=\"creativeView\">http://z</Tracking></TrackingEvents></Companion>"
         "</CompanionAds></Creative></Creatives><Linear><ClickThrough>http://w</ClickThrough></Linear></InLine></Ad>"
         "</VAST>",
         {{"Impression", "http://i"}}},
        {"an ad tag before any wrapper is not captured, one inside is, media files in a wrapper are not",
         "<VAST><VASTAdTagURI>http://early</VASTAdTagURI><Ad><Wrapper><VASTAdTagURI>http://next</VASTAdTagURI>"
         "<Error>http://e</Error><Creatives><Creative><Linear><MediaFile type=\"video/mp4\">http://m</MediaFile>"
         "<TrackingEvents><Tracking event=\"complete\">http://c</Tracking></TrackingEvents></Linear></Creative>"
         "</Creatives></Wrapper></Ad></VAST>",
         {{"Error", "http://e"}, {"VASTAdTagURI", "http://next"}, {"complete", "http://c"}}},
        {"white space is trimmed and white space only gives nothing",
         "<VAST><Ad><InLine><Impression>\n\t  \r\n</Impression><Error>\n  http://e \t\r\n</Error></InLine></Ad></VAST>",
         {{"Error", "http://e"}}},
        {"CDATA is text",
         "<VAST><Ad><InLine><Impression> <![CDATA[http://i/?a=1&b=<2>]]> </Impression></InLine></Ad></VAST>",
         {{"Impression", "http://i/?a=1&b=<2>"}}},
        {"internal entities and character references expand",
         "<!DOCTYPE VAST [<!ENTITY host \"http://h\">]><VAST><Impression>&host;/?a=1&amp;b=&#50;</Impression></VAST>",
         {{"Impression", "http://h/?a=1&b=2"}}},
    };
    for (const auto& c : cases) {
        // A new recorder for each row keeps the errors of one document out of the count of the
        // next.
        nbx::test::LogRecorder log;
        EXPECT_EQ(read(c.xml), c.expected) << c.name;
        EXPECT_EQ(parseErrors(log), 0) << c.name;
    }
    EXPECT_TRUE(BRWVastParser::isVideoTypeSupported("video/mp4"));
    // The comparison is exact, so a trailing space makes the type unknown, just as capitals do in
    // the table above.
    EXPECT_FALSE(BRWVastParser::isVideoTypeSupported("video/mp4 "));
}

// Whatever the bytes, the reader ends with the entries read before the fault and one logged error.
TEST(BRWVastParserTest, BadDocumentsKeepWhatWasReadBeforeTheError) {
    // Both entries are complete while Ad and InLine are still open, so whatever is appended breaks
    // the document after them.
    const std::string before = "<VAST><Ad><InLine><Impression>http://i</Impression><Error>http://e</Error>";
    std::string deep = before;
    for (int i = 0; i < 10000; ++i) deep.append("<a>");
    // Sixteen bytes tripled thirteen times: 25 MB from a few hundred.
    std::string bomb = "<!DOCTYPE VAST [<!ENTITY l0 \"0123456789abcdef\">";
    // Each entity holds the one before it three times, so l13 stands for 3^13 = 1594323 copies of
    // 16 bytes, 25509168 in total. The expansion has to be refused with no part of it reaching the
    // table.
    for (int i = 1; i <= 13; ++i) {
        const std::string previous = std::string("&l").append(std::to_string(i - 1)).append(";");
        bomb.append("<!ENTITY l").append(std::to_string(i)).append(" \"").append(previous).append(previous).append(
            previous).append("\">");
    }
    bomb.append("]><VAST><Impression>http://i</Impression><Error>&l13;</Error></VAST>");

    // An element counts once its end tag has been read: the cut-off ClickThrough and the second
    // Error, closed by the wrong tag, leave no entry although they had text. The binary row passes
    // its length, 5, because it starts with a zero byte. In the last row the document is well
    // formed and fails on its depth alone, so the Impression inside is lost and the Error in front
    // of it stays.
    const struct {
        const char* name;
        std::string xml;
        Entries expected;
    } cases[] = {
        {"empty", "", {}},
        {"not XML", "{\"VAST\": true}", {}},
        {"binary", std::string("\0\xff\xfe<V", 5), {}},
        {"truncated inside an element", std::string(before).append("<ClickThrough>http://c"),
         {{"Error", "http://e"}, {"Impression", "http://i"}}},
        {"truncated inside a tag", std::string(before).append("<Imp"),
         {{"Error", "http://e"}, {"Impression", "http://i"}}},
        {"mismatched tags", std::string(before).append("<Error>x</Impression>"),
         {{"Error", "http://e"}, {"Impression", "http://i"}}},
        {"unbalanced at the end, 10,000 levels deep", deep, {{"Error", "http://e"}, {"Impression", "http://i"}}},
        {"an entity bomb", bomb, {{"Impression", "http://i"}}},
        {"an undefined entity", "<VAST><Impression>http://i</Impression><Error>&nope;</Error></VAST>",
         {{"Impression", "http://i"}}},
        {"balanced but nested past the limit", nested("<VAST><Ad id=\"ad-7\"><InLine><Error>http://e</Error>", 10000,
                                                      "<Impression>http://i</Impression>", "</InLine></Ad></VAST>"),
         {{"Error", "http://e"}}},
    };
    for (const auto& c : cases) {
        nbx::test::LogRecorder log;
        const auto entries = read(c.xml);
        // Comparing inside EXPECT_TRUE keeps a failure short: it prints the number of entries and
        // not the texts, which could be megabytes for the expanded entity.
        EXPECT_TRUE(entries == c.expected) << c.name << ": " << entries.size() << " entries";
        // One error per document, even where thousands of elements are left open.
        EXPECT_EQ(parseErrors(log), 1) << c.name;
    }
}

// The reader stops at the first element past the limit, whatever follows, and says which ad it was.
TEST(BRWVastParserTest, NestingPastTheLimitStopsWithAnErrorNamingTheAd) {
    const int limit = BRWVastParser::MAX_DEPTH;
    const std::string impression = "<Impression>http://i</Impression>";
    // VAST, Ad and InLine are three levels: the Impression is at the limit, then one past it.
    EXPECT_EQ(read(nested("<VAST><Ad><InLine>", limit - 4, impression, "</InLine></Ad></VAST>")),
              (Entries{{"Impression", "http://i"}}));

    nbx::test::LogRecorder log;
    // One filler more puts the Impression at limit + 1. The table stays empty because nothing had
    // been recorded before that point.
    EXPECT_EQ(read(nested("<VAST><Ad id=\"ad-7\"><InLine>", limit - 3, impression, "</InLine></Ad></VAST>")),
              Entries{});
    // An ASSERT, since the checks below use the last record and need one to be there.
    ASSERT_EQ(parseErrors(log), 1);
    // The message gives the id of the enclosing Ad and the limit, so a log line is enough to find
    // the ad.
    EXPECT_NE(log.records().back().message.find("ad \"ad-7\""), std::string::npos) << log.records().back().message;
    EXPECT_NE(log.records().back().message.find(std::to_string(limit)), std::string::npos);
}

TEST(BRWVastParserTest, HugeTextsAreRead) {
    // 10 << 20 is 10485760 characters, all in one element.
    const std::string huge(10 << 20, 'x');
    auto table = BRWVastParser(std::string("<VAST><Impression>").append(huge).append("</Impression></VAST>")).parse();
    ASSERT_EQ(table.count("Impression"), 1u);
    // The text has to come back whole, neither cut at some size nor split into several entries.
    EXPECT_EQ(table.find("Impression")->second, huge);

}

// A document may name files of the device; their text must never reach the table.
TEST(BRWVastParserTest, ExternalEntitiesAreNeverRead) {
    // The process id in the name keeps test runs at the same time from sharing a directory.
    const auto dir = std::filesystem::temp_directory_path() / std::string("vast-").append(std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string secret = (dir / "secret").string();
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before a document refers to it.
    std::ofstream(secret) << "SECRET-TEXT";
    std::ofstream((dir / "secret.dtd").string()) << "<!ENTITY leak \"SECRET-DTD\">";
    const std::string url = std::string("file://").append(secret);
    const std::string dtd = std::string("file://").append((dir / "secret.dtd").string());

    // Three ways to pull in a file: a general entity with a file address, a parameter entity that
    // loads declarations, and an external subset named by the DOCTYPE itself. In the last two the
    // leak entity would be declared by the file alone.
    const std::string documents[] = {
        std::string("<!DOCTYPE VAST [<!ENTITY x SYSTEM \"").append(url).append(
            "\">]><VAST><Impression>a&x;b</Impression></VAST>"),
        std::string("<!DOCTYPE VAST [<!ENTITY % p SYSTEM \"").append(dtd).append(
            "\"> %p;]><VAST><Impression>a&leak;b</Impression></VAST>"),
        std::string("<!DOCTYPE VAST SYSTEM \"").append(dtd).append("\"><VAST><Impression>a&leak;b</Impression></VAST>"),
    };
    for (const auto& xml : documents) {
        const auto table = BRWVastParser(xml).parse();
        // The reference gives no text and the letters around it stay, so the result is "ab".
        // Parsing goes on here, unlike with the undefined entity among the bad documents, which
        // has no external declarations and ends the reading.
        EXPECT_EQ(Entries(table.begin(), table.end()), (Entries{{"Impression", "ab"}})) << xml;
    }
    std::filesystem::remove_all(dir);
}
