/*
 * Checks how analytics logs survive on disk: written as the gzip of a serialised StoredLogs, read
 * back equal, cleared, missing, damaged or too large. The tests build small logs, put bytes at the
 * stored path through the dispatcher or directly, load them and compare the number of logs and the
 * recorded warnings. Broken serialisations are compressed here with zlib, so that the damage sits
 * behind a valid gzip layer. The last test skips the file and hands altered bytes straight to the
 * parser.
 */
#include "veltra/analytics/EventDispatcher.h"
#include "CoreTestSupport.h"
#include "kestra/io/TempRoots.h"
#include "veltra/analytics/Messages.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <random>
#include <string>

namespace nbx::analytics {
namespace {

using namespace std::string_literals;

EventLog makeLog(const std::string& token, int events) {
    EventLog log;
    log.set_accesstoken(token);
    for (int e = 0; e < events; ++e)
        *log.add_events() = toEvent({1462099512007 + e, "event-" + std::to_string(e), {{"k", "v"}}}, 0);
    return log;
}

// Tokens differ in one digit and the events are the same, so the three logs serialise to equal
// lengths. The damage test relies on this to find where the third one starts.
StoredLogs threeLogs() {
    StoredLogs stored;
    for (int l = 0; l < 3; ++l)
        *stored.add_logs() = makeLog("token-" + std::to_string(l), 4);
    return stored;
}

// Gzip of the bytes by zlib itself, so that damaged serialisations can be stored.
std::string gzipOf(const std::string& bytes) {
    z_stream stream{};
    // 15 + 16 asks zlib for its largest window and a gzip wrapper in place of the zlib one.
    deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst case, so a single call with Z_FINISH can end the stream; a
    // smaller buffer could leave it unfinished.
    std::string out(deflateBound(&stream, bytes.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Gzip of `count` copies of the record, made piece by piece so that the plain form never exists.
std::string gzipRepeated(const std::string& record, size_t count) {
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out;
    unsigned char buffer[1 << 16];
    // Runs one round more than count: the extra round has no input and finishes the stream. With a
    // count of 256, rounds 0 to 255 feed the record and round 256 writes what is left and the
    // trailer.
    for (size_t i = 0; i <= count; ++i) {
        const bool last = i == count;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(record.data()));
        stream.avail_in = last ? 0 : static_cast<uInt>(record.size());
        // A full buffer may mean that more output is waiting, so deflate is called again until it
        // leaves room. By then the input is used up and next_in may point at the record again.
        do {
            stream.next_out = buffer;
            stream.avail_out = sizeof buffer;
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(reinterpret_cast<char*>(buffer), sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

class StoredLogsTest : public TempRoots {
protected:
    std::string path() const { return appData + EventDispatcher::STORED_FILE; }
    StoredLogs load() {
        StoredLogs logs;
        EventDispatcher::loadStoredLogs(logs);
        return logs;
    }
    // Filters by level and tag, so that messages from other code do not disturb the checks for
    // silence.
    std::vector<std::string> warnings() {
        std::vector<std::string> found;
        for (const auto& record : log.records())
            if (record.level == lang::log::WARNING && record.tag == "Analytics::EventDispatcher") found.push_back(record.message);
        return found;
    }
    test::LogRecorder log;
};

TEST_F(StoredLogsTest, WrittenLogsReadBackEqual) {
    StoredLogs stored = threeLogs();
    // An unknown field at the top and inside a log survives the round trip.
    stored.mutable_logs(1)->mutable_unknown_fields()->append("\x4A\x02zz");
    // 0x10 is field 2 as a varint, here 5. The bytes added to the log above are field 9,
    // length-delimited, holding the two bytes "zz".
    stored.mutable_unknown_fields()->append("\x10\x05");
    EventDispatcher::writeStoredLogs(EventDispatcher::serializeGzip(stored));
    EXPECT_EQ(readFile(path()).substr(0, 2), "\x1F\x8B"s);
    // Comparing serialised bytes covers the unknown fields too, which a comparison of the known
    // fields would miss.
    EXPECT_EQ(load().SerializeAsString(), stored.SerializeAsString());
    EXPECT_TRUE(warnings().empty());

    EventDispatcher::clearStoredLogs();
    // Clearing leaves an empty file, not a missing one. An empty file empties the logs passed in,
    // while a missing one leaves them alone.
    EXPECT_TRUE(exists(path()));
    EXPECT_EQ(readFile(path()), "");
    StoredLogs logs = threeLogs();
    EventDispatcher::loadStoredLogs(logs);
    EXPECT_EQ(logs.logs_size(), 0);
    EXPECT_TRUE(warnings().empty());
}

// A missing file is a first start: the logs stay as they were and nothing is reported. A file that is
// there and cannot be read is a warning naming it.
TEST_F(StoredLogsTest, MissingFileLeavesTheLogsAsTheyWereAndAnUnreadableOneIsAWarning) {
    StoredLogs logs = threeLogs();
    EventDispatcher::loadStoredLogs(logs);
    EXPECT_EQ(logs.logs_size(), 3);
    EXPECT_TRUE(warnings().empty());

    // A directory at the stored path exists but cannot be read as a file, which provokes the
    // failure without changing permissions.
    std::filesystem::create_directories(path());
    EventDispatcher::loadStoredLogs(logs);
    EXPECT_EQ(logs.logs_size(), 3);
    const auto found = warnings();
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.back().rfind("Could not read persisted events: ", 0), 0u) << found.back();
    EXPECT_NE(found.back().find(EventDispatcher::STORED_FILE), std::string::npos) << found.back();
}

TEST_F(StoredLogsTest, DamageCostsOnlyTheLogsFromTheDamageOn) {
    const std::string whole = threeLogs().SerializeAsString();
    // Start of the third log: a third of the size is one record with its tag and length. Cutting
    // five bytes further on leaves two whole logs.
    const size_t third = 2 * (whole.size() / 3);
    const std::string valid = makeLog("ok", 1).SerializeAsString();
    // 0x0A is field 1, length-delimited. The length is written as a single byte, which is a
    // complete varint only below 128, so this log must stay small.
    const std::string validRecord = "\x0A"s + static_cast<char>(valid.size()) + valid;
    // The length 80 80 80 80 08 is 8 << 28 = 2^31, one more than a signed 32-bit integer holds,
    // and 0x7F claims 127 bytes, more than follow. A varint under the log's field number is
    // skipped, so the logs on both sides of it count. Invalid UTF-8 in a token does not cost the
    // log.
    const struct {
        const char* name;
        std::string content;
        int logs;
    } cases[] = {
        {"cut inside the third log", gzipOf(whole.substr(0, third + 5)), 2},
        {"gzip stream cut short", EventDispatcher::serializeGzip(threeLogs()).substr(0, 40), 0},
        {"not compressed at all", whole, 0},
        {"random bytes", "\x13\x37\xDE\xAD\xBE\xEF\x00\x01"s, 0},
        {"a length prefix of 2^31", gzipOf(validRecord + "\x0A\x80\x80\x80\x80\x08" + valid), 1},
        {"a length past the end", gzipOf(validRecord + "\x0A\x7F" + valid), 1},
        {"a log lacking its token", gzipOf(validRecord + "\x0A\x02\x12\x00" + validRecord), 1},
        {"a malformed varint", gzipOf(validRecord + "\x08\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01"), 1},
        {"an end-group at the top", gzipOf(validRecord + "\x0C" + validRecord), 1},
        {"a group never closed", gzipOf(validRecord + "\x0B\x08\x01"), 1},
        {"field number 0", gzipOf(validRecord + "\x02\x00" + validRecord), 1},
        {"the log field with another wire type", gzipOf(validRecord + "\x08\x01" + validRecord), 2},
        {"invalid UTF-8 in the token", gzipOf("\x0A\x04\x0A\x02\xFF\xFE"s), 1},
    };
    for (const auto& c : cases) {
        writeFile(path(), c.content);
        const StoredLogs logs = load();
        EXPECT_EQ(logs.logs_size(), c.logs) << c.name;
        // A log broken off halfway must not stay behind with a required field unset.
        EXPECT_TRUE(logs.IsInitialized()) << c.name;
    }
    EXPECT_TRUE(warnings().empty());
}

TEST_F(StoredLogsTest, InflationStopsAtTheLimit) {
    // Zeros: 256 MiB in about 256 KB, and nothing to decode.
    writeFile(path(), gzipRepeated(std::string(1 << 20, '\0'), 256));
    EXPECT_EQ(load().logs_size(), 0);
    // Unknown fields of 1 MiB each: only what inflates within the limit is kept.
    const std::string payload(1 << 20, 'x');
    // The length 80 80 40 is 64 << 14 = 1048576, the size of the payload, so a record is 1 MiB and
    // four bytes.
    const std::string record = "\x4A\x80\x80\x40"s + payload;
    writeFile(path(), gzipRepeated(record, 100));
    const StoredLogs logs = load();
    EXPECT_LE(logs.unknown_fields().size(), EventDispatcher::MAX_INFLATED_SIZE);
    // The lower bound shows that reaching the limit keeps what was inflated before it instead of
    // dropping everything.
    EXPECT_GE(logs.unknown_fields().size(), 60 * record.size());
}

TEST_F(StoredLogsTest, RandomBytesNeverCrash) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937 random(7);
    const std::string good = EventDispatcher::serializeGzip(threeLogs());
    for (int round = 0; round < 200; ++round) {
        std::string bytes = good;
        // Overwrites one to five bytes, depending on the round.
        for (int flips = 0; flips < 1 + round % 5; ++flips)
            bytes[random() % bytes.size()] = static_cast<char>(random());
        StoredLogs logs;
        EventDispatcher::parseStoredLogs(bytes, logs);
        EXPECT_TRUE(logs.IsInitialized());
        EXPECT_LE(logs.logs_size(), 3);
    }
}

} // namespace
} // namespace nbx::analytics
