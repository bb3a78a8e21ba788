/*
 * Pins down the bytes that analytics messages turn into, from a single event's timestamp to the
 * compressed form of the stored logs. Expected values are assembled by hand from wire-format
 * fields, or taken from zlib directly, so that an error in the code's own writing and reading
 * cannot cancel itself out. Any change that breaks these cases also changes what the backend
 * receives or what an existing stored file means.
 */
#include "veltra/analytics/Messages.h"
#include "CoreTestSupport.h"
#include "veltra/analytics/EventDispatcher.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace nbx::analytics {
namespace {

using namespace std::string_literals;

// 10:45:12.007 UTC on 1 May 2016.
const int64_t MAY_FIRST = 1462099512007;

lang::analytics::EventRecord pending(std::map<std::string, std::string> params = {}) {
    return {MAY_FIRST, "e", std::move(params)};
}

// A length-delimited field as the wire has it, for lengths below 128.
std::string field(char tag, const std::string& content) {
    // The length fits one byte only below 128, because a varint uses the top bit to say that more
    // bytes follow.
    return std::string(1, tag) + static_cast<char>(content.size()) + content;
}

TEST(ToEventTest, LocalTimeWithMillisecondsAndZoneMovedByTheCorrection) {
    // Etc zone names have their sign reversed: GMT-3 is three hours ahead of UTC, printed as
    // +0300.
    test::TimeZone zone("Etc/GMT-3");
    const struct {
        int64_t timeMs;
        int64_t correction;
        const char* timestamp;
    } cases[] = {
        {MAY_FIRST, 0, "2016-05-01T13:45:12.007+0300"},
        {MAY_FIRST, -7200, "2016-05-01T11:45:12.007+0300"},
        {MAY_FIRST, 7200, "2016-05-01T15:45:12.007+0300"},
        {MAY_FIRST - 7, 0, "2016-05-01T13:45:12.000+0300"},
        {MAY_FIRST + 992, 0, "2016-05-01T13:45:12.999+0300"},
        {0, 0, "1970-01-01T03:00:00.000+0300"},
        {INT64_MAX, 0, "292278994-08-17T10:12:55.807+0300"},
        // A correction past the clock's range: still present, empty.
        {INT64_MAX, INT64_MAX, ""},
        {0, INT64_MIN, ""},
    };
    // The correction is in seconds and moves the clock time but not the zone: -7200 turns
    // 13:45:12.007 into 11:45:12.007, still +0300.
    for (const auto& c : cases) {
        const Event event = toEvent({c.timeMs, "n", {}}, c.correction);
        EXPECT_EQ(event.timestamp(), c.timestamp) << c.timeMs << " " << c.correction;
        EXPECT_TRUE(event.has_timestamp());
        EXPECT_TRUE(event.IsInitialized());
    }
}

TEST(MessagesTest, EventsSerialiseByteForByteWithParametersInNameOrder) {
    test::TimeZone zone("UTC");
    const std::string timestamp = "2016-05-01T10:45:12.007+0000";
    const Event event = toEvent(pending({{"b", "2"}, {"a", "1"}}), 0);
    // A tag is the field number times 8 plus wire type 2: 0x0A is field 1, 0x12 field 2 and 0x1A
    // field 3. Each parameter is a nested message with its key in field 1 and its value in field
    // 2.
    const std::string expected =
        field(0x0A, "e") + field(0x12, timestamp) + field(0x1A, "\x0A\x01" "a\x12\x01" "1") + field(0x1A, "\x0A\x01" "b\x12\x01" "2");
    EXPECT_EQ(event.SerializeAsString(), expected);
    // Without parameters there is no field 3 at all.
    EXPECT_EQ(toEvent(pending(), 0).SerializeAsString(), field(0x0A, "e") + field(0x12, timestamp));

    EventLog log;
    log.set_accesstoken("tok");
    *log.add_events() = event;
    const std::string logBytes = field(0x0A, "tok") + field(0x12, expected);
    EXPECT_EQ(log.SerializeAsString(), logBytes);
    StoredLogs stored;
    *stored.add_logs() = log;
    EXPECT_EQ(stored.SerializeAsString(), field(0x0A, logBytes));
}

TEST(MessagesTest, TextsThatAreNotUtf8LeaveAsReplacementCharacters) {
    // The name "\xfe" would sort after "z" either way, but as the replacement character it begins
    // with 0xEF.
    const Event event = toEvent({MAY_FIRST, "bad\xff", {{"z", "v\xc3"}, {"\xfe", "w"}, {"a", "x"}}}, 0);
    EXPECT_EQ(event.name(), "bad\xEF\xBF\xBD");
    ASSERT_EQ(event.parameters_size(), 3);
    EXPECT_EQ(event.parameters(0).key(), "a");
    EXPECT_EQ(event.parameters(1).key(), "z");
    EXPECT_EQ(event.parameters(1).value(), "v\xEF\xBF\xBD");
    // The mended name sorts by its new bytes.
    EXPECT_EQ(event.parameters(2).key(), "\xEF\xBF\xBD");
}

TEST(MessagesTest, UnknownFieldOfALogIsWrittenBackAfterItsEvents) {
    const std::string event = field(0x0A, "e") + field(0x12, "t");
    const std::string unknown = field(0x4A, "zz");
    EventLog log;
    // The unknown field 9 (0x4A = 9 * 8 + 2) stands between the token and the event here; writing
    // moves it to the end but must not lose it.
    ASSERT_TRUE(log.ParseFromString(field(0x0A, "tok") + unknown + field(0x12, event)));
    EXPECT_EQ(log.SerializeAsString(), field(0x0A, "tok") + field(0x12, event) + unknown);
}

// zlib's own inflate of either framing.
std::string inflated(const std::string& compressed) {
    z_stream stream{};
    // 15 is the largest window, and adding 32 makes zlib detect a gzip or zlib header by itself.
    inflateInit2(&stream, 15 + 32);
    // Everything is inflated in one call, so the output must fit this 1 MiB for Z_STREAM_END to be
    // reached.
    std::string out(1 << 20, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return out;
}

TEST(MessagesTest, CompressedFormIsGzipAtLevelNine) {
    StoredLogs stored;
    for (int l = 0; l < 3; ++l) {
        EventLog* log = stored.add_logs();
        log->set_accesstoken("token-" + std::to_string(l));
        for (int e = 0; e < 50; ++e)
            *log->add_events() = toEvent({MAY_FIRST + e, "event", {{"level", std::to_string(e % 7)}}}, 0);
    }
    const std::string serialised = stored.SerializeAsString();
    const std::string gzip = EventDispatcher::serializeGzip(stored);
    // A gzip header takes 10 bytes and its trailer 8, so anything longer holds compressed data.
    ASSERT_GT(gzip.size(), 18u);
    EXPECT_EQ(gzip.substr(0, 3), "\x1F\x8B\x08"s);
    // The header's extra flags say "maximum compression".
    EXPECT_EQ(gzip[8], '\x02');
    EXPECT_EQ(inflated(gzip), serialised);
    // The same deflate data as zlib's compress2 at level 9, framed as gzip instead of zlib.
    uLongf length = compressBound(serialised.size());
    std::string zlib(length, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(zlib.data()), &length,
                        reinterpret_cast<const Bytef*>(serialised.data()), serialised.size(), 9),
              Z_OK);
    zlib.resize(length);
    // Cuts both framings away: 10 bytes in front and 8 behind for gzip, 2 in front and 4 behind
    // for zlib, hence size - 18 and size - 6.
    EXPECT_EQ(gzip.substr(10, gzip.size() - 18), zlib.substr(2, zlib.size() - 6));

    StoredLogs back;
    EventDispatcher::parseStoredLogs(gzip, back);
    EXPECT_EQ(back.SerializeAsString(), serialised);
    // Stored data in zlib framing must be readable too, not just the gzip form that is written.
    EventDispatcher::parseStoredLogs(zlib, back);
    EXPECT_EQ(back.SerializeAsString(), serialised);
}

} // namespace
} // namespace nbx::analytics
