/*
 * Checks the in-memory streams, the forwarding base classes and copyStream against known byte
 * patterns. Helper streams sit between a test and a real stream: one logs what its reads returned,
 * one logs and keeps what is written, and one shortens reads. A wrapper shares its target's
 * position, so moves made through it show on the target. Wrapping a raw pointer only borrows the
 * target, while wrapping a Ptr holds it, and the reference counts pin that difference.
 */
#include "io/ByteArrayInputStream.h"
#include "io/ByteArrayOutputStream.h"
#include "io/MemoryAliasInputStream.h"
#include "io/copyStream.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <numeric>
#include <vector>

namespace {

std::vector<uint8_t> counting(size_t n) {
    std::vector<uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), uint8_t(0));
    return bytes;
}

// Counts calls and records the size of every read and write.
class RecordingInput : public io::InputStream {
public:
    explicit RecordingInput(io::InputStream* target) : io::InputStream(target) {}
    size_t read(void* buffer, size_t count) override {
        // The returned count is logged, not the requested one, so the end of the data shows up as
        // a 0 in reads.
        const size_t k = io::InputStream::read(buffer, count);
        reads.push_back(k);
        return k;
    }
    std::vector<size_t> reads;
};

class RecordingOutput : public io::OutputStream {
public:
    size_t write(const void* data, size_t count) override {
        writes.push_back(count);
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        if (count) received.insert(received.end(), bytes, bytes + count);
        return count;
    }
    std::string toString() override { return "recording"; }
    std::vector<size_t> writes;
    std::vector<uint8_t> received;
};

// Delivers at most three bytes per read, as a decoder or a socket may.
class TrickleInput : public io::InputStream {
public:
    explicit TrickleInput(const lang::Ptr<io::InputStream>& source) : io::InputStream(source) {}
    size_t read(void* buffer, size_t count) override {
        // Only read is capped; available still reports the source's full rest. A caller that takes
        // a short read for the end would stop after 3 of 10 bytes.
        return io::InputStream::read(buffer, count < 3 ? count : 3);
    }
};

} // namespace

TEST(MemoryAliasInputStream, ReadsSkipsAndSeeksInsideTheBlock) {
    const std::vector<uint8_t> bytes = counting(10);
    io::MemoryAliasInputStream s(bytes.data(), bytes.size(), "");
    EXPECT_EQ(s.toString(), "MemoryAliasInputStream");
    uint8_t buf[16] = {};
    EXPECT_EQ(s.read(buf, 4), 4u);
    EXPECT_EQ(buf[3], 3);
    EXPECT_EQ(s.skip(10), 6u);
    EXPECT_EQ(s.read(buf, 4), 0u);
    EXPECT_EQ(s.tell(), 10);
    EXPECT_EQ(s.available(), 0u);
    EXPECT_TRUE(s.seek(-2, SEEK_END));
    EXPECT_EQ(s.tell(), 8);
    // 5 is none of SEEK_SET, SEEK_CUR and SEEK_END: the call still returns true but leaves the
    // position at 8.
    EXPECT_TRUE(s.seek(100, 5));
    EXPECT_EQ(s.tell(), 8);
    EXPECT_TRUE(s.seek(-1, SEEK_CUR));
    EXPECT_EQ(s.read(buf, 16), 3u);
    EXPECT_EQ(buf[0], 7);
}

TEST(MemoryAliasInputStream, PositionsOutsideTheBlockReadNothing) {
    const std::vector<uint8_t> bytes = counting(4);
    io::MemoryAliasInputStream s(bytes.data(), bytes.size(), "blob");
    EXPECT_EQ(s.toString(), "blob");
    uint8_t buf[4];
    // The block has positions 0 to 4, so -1 and 5 are its nearest outside neighbours. The two
    // extremes catch range checks that add the count to the position, where INT64_MAX + 4 would
    // overflow.
    for (int64_t where : std::initializer_list<int64_t>{-1, 5, INT64_MAX, INT64_MIN}) {
        EXPECT_TRUE(s.seek(where, SEEK_SET));
        EXPECT_EQ(s.available(), 0u) << where;
        EXPECT_EQ(s.read(buf, 4), 0u) << where;
        EXPECT_EQ(s.skip(4), 0u) << where;
    }
    // INT64_MAX + INT64_MAX taken modulo 2^64 is -2, again a position outside the block.
    s.seek(INT64_MAX, SEEK_SET);
    EXPECT_TRUE(s.seek(INT64_MAX, SEEK_CUR)); // wraps, never traps
}

TEST(InputStream, ProxyForwardsEveryOperationAndLeavesTheTargetAlive) {
    const std::vector<uint8_t> bytes = counting(10);
    lang::Ptr<io::InputStream> target = new io::MemoryAliasInputStream(bytes.data(), bytes.size(), "target");
    {
        lang::Ptr<io::InputStream> proxy = new io::InputStream(target.get());
        uint8_t buf[2];
        EXPECT_EQ(proxy->read(buf, 2), 2u);
        EXPECT_EQ(proxy->skip(3), 3u);
        EXPECT_EQ(proxy->tell(), 5);
        EXPECT_EQ(proxy->available(), 5u);
        EXPECT_TRUE(proxy->seek(1, SEEK_SET));
        EXPECT_EQ(proxy->toString(), "target");
        EXPECT_EQ(proxy->stream(), target.get());
    }
    // The proxy was built from a raw pointer, so its end neither released the target nor changed
    // the count. Position 1 was set through the proxy.
    EXPECT_EQ(target->refCounts()->strong.load(), 1);
    EXPECT_EQ(target->tell(), 1);
}

TEST(InputStream, SourceIsHeldAndDefaultsForwardToIt) {
    lang::Ptr<io::InputStream> source = new io::ByteArrayInputStream(counting(5));
    lang::Ptr<io::InputStream> filter = new TrickleInput(source);
    EXPECT_EQ(source->refCounts()->strong.load(), 2);
    EXPECT_EQ(filter->stream(), source.get());
    EXPECT_EQ(filter->available(), 5u);
    EXPECT_EQ(filter->toString(), "ByteArrayInputStream");
    filter = nullptr;
    EXPECT_EQ(source->refCounts()->strong.load(), 1);
}

TEST(InputStream, StreamOverNothingIsEmpty) {
    io::InputStream s{lang::Ptr<io::InputStream>()};
    uint8_t b;
    EXPECT_EQ(s.read(&b, 1), 0u);
    EXPECT_EQ(s.available(), 0u);
    EXPECT_FALSE(s.seek(0, SEEK_SET));
    EXPECT_EQ(s.toString(), "");
}

TEST(InputStream, ReadAllReadsOnAfterShortReads) {
    io::ByteArrayInputStream source(counting(10));
    TrickleInput trickle{lang::Ptr<io::InputStream>(new io::ByteArrayInputStream(counting(10)))};
    // The ten bytes arrive as 3, 3, 3 and 1, so readAll has to keep reading until the source is
    // used up.
    EXPECT_EQ(io::InputStream::readAll(trickle), counting(10));
    EXPECT_EQ(io::InputStream::readAll(source), counting(10));
    EXPECT_TRUE(io::InputStream::readAll(source).empty());
    io::ByteArrayInputStream text("abc", 3);
    EXPECT_EQ(io::InputStream::readAllAsString(text), "abc");
}

TEST(InputStream, ReadAllOfAnEmptyStreamDoesNotRead) {
    io::ByteArrayInputStream empty;
    RecordingInput rec(&empty);
    EXPECT_TRUE(io::InputStream::readAll(rec).empty());
    // Even a read that returned 0 would have been logged, so readAll must learn in another way
    // that nothing is left.
    EXPECT_TRUE(rec.reads.empty());
}

TEST(copyStream, CopiesInChunksOfAtMost10240) {
    const std::vector<uint8_t> bytes = counting(30000);
    io::MemoryAliasInputStream mem(bytes.data(), bytes.size(), "");
    RecordingInput in(&mem);
    RecordingOutput out;
    EXPECT_EQ(io::copyStream(in, out), 30000u);
    // 10240 + 10240 + 9520 = 30000. The closing read of 0 is what ends the copy, and that 0 is
    // passed to write as well before it stops.
    EXPECT_EQ(in.reads, (std::vector<size_t>{10240, 10240, 9520, 0}));
    EXPECT_EQ(out.writes, (std::vector<size_t>{10240, 10240, 9520, 0}));
    EXPECT_EQ(out.received, bytes);
}

TEST(copyStream, SmallAndEmptyInputs) {
    const std::vector<uint8_t> bytes = counting(100);
    io::MemoryAliasInputStream mem(bytes.data(), bytes.size(), "");
    RecordingOutput out;
    EXPECT_EQ(io::copyStream(mem, out), 100u);
    EXPECT_EQ(out.received, bytes);
    RecordingOutput none;
    // mem is already at its end; here no write happens at all, not even an empty one.
    EXPECT_EQ(io::copyStream(mem, none), 0u);
    EXPECT_TRUE(none.writes.empty());
}

TEST(OutputStream, ProxyForwardsWriteAndName) {
    RecordingOutput target;
    io::OutputStream proxy(&target);
    EXPECT_EQ(proxy.write("ab", 2), 2u);
    EXPECT_EQ(proxy.toString(), "recording");
    EXPECT_EQ(target.received.size(), 2u);
}

TEST(ByteArrayInputStream, ReadSkipSeekAsAMemoryBlock) {
    io::ByteArrayInputStream s(counting(10));
    uint8_t buf[10];
    EXPECT_EQ(s.read(buf, 4), 4u);
    EXPECT_EQ(s.skip(10), 6u);
    EXPECT_EQ(s.read(buf, 1), 0u);
    EXPECT_EQ(s.available(), 0u);
    EXPECT_TRUE(s.seek(-2, SEEK_END));
    EXPECT_EQ(s.tell(), 8);
    EXPECT_TRUE(s.seek(3, 7));
    EXPECT_EQ(s.tell(), 8);
    EXPECT_TRUE(s.seek(-20, SEEK_CUR));
    EXPECT_EQ(s.read(buf, 1), 0u);
}

TEST(ByteArrayInputStream, ConstructorsAndSetData) {
    io::ByteArrayInputStream zeros(nullptr, 3);
    EXPECT_EQ(io::InputStream::readAll(zeros), std::vector<uint8_t>(3, 0));

    io::ByteArrayInputStream s("abcd", 4);
    s.skip(2);
    // With null data setData only resizes: the four old bytes stay, two zeros are added, and the
    // position returns from 2 to 0.
    s.setData(nullptr, 6);
    EXPECT_EQ(s.tell(), 0);
    EXPECT_EQ(io::InputStream::readAllAsString(s), std::string("abcd\0\0", 6));
    s.setData("xy", 2);
    EXPECT_EQ(io::InputStream::readAllAsString(s), "xy");
    EXPECT_EQ(s.data()[1], 'y');

    io::MemoryAliasInputStream named("hello", 5, "named.bin");
    named.skip(1);
    // Built from another stream, the copy takes its name and the bytes from its current position
    // on, so the skipped "h" is missing.
    io::ByteArrayInputStream copy(&named);
    EXPECT_EQ(copy.toString(), "named.bin");
    EXPECT_EQ(io::InputStream::readAllAsString(copy), "ello");
    EXPECT_EQ(io::ByteArrayInputStream("a", 1).toString(), "ByteArrayInputStream");
}

TEST(ByteArrayOutputStream, AppendsAndResets) {
    io::ByteArrayOutputStream out(16);
    EXPECT_EQ(out.write("abc", 3), 3u);
    EXPECT_EQ(out.write("de", 2), 2u);
    EXPECT_EQ(std::string(out.buffer().begin(), out.buffer().end()), "abcde");
    EXPECT_EQ(out.toString(), "ByteArrayOutputStream");
    // reset empties the buffer but keeps its memory, so the stream can be filled again up to this
    // capacity without a new allocation.
    const size_t capacity = out.buffer().capacity();
    out.reset();
    EXPECT_TRUE(out.buffer().empty());
    EXPECT_EQ(out.buffer().capacity(), capacity);
}
