#include "veltra/analytics/EventDispatcher.h"

#include "io/AppDataFileSystem.h"
#include "io/AppDataInputStream.h"
#include "io/AppDataOutputStream.h"
#include "lang/Log.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/message_lite.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace nbx::analytics {

namespace {

const char* const TAG = "Analytics::EventDispatcher";
const size_t BUFFER_SIZE = 64 * 1024;
// As the protobuf runtime's own nesting limit.
const int MAX_GROUP_DEPTH = 100;
// zlib counts in 32 bits; longer input is fed in pieces.
const size_t MAX_CHUNK = UINT_MAX;

using google::protobuf::io::CodedInputStream;

// Deflated straight into the text, sized by zlib's bound, so nothing is copied twice.
std::string deflateGzip(const std::string& bytes) {
    z_stream stream{};
    // 15 + 16: the largest window with gzip framing.
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string out(deflateBound(&stream, bytes.size()), '\0');
    size_t inOffset = 0, outOffset = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        const size_t inChunk = std::min(bytes.size() - inOffset, MAX_CHUNK);
        if (outOffset == out.size()) out.resize(out.size() + BUFFER_SIZE);
        const size_t outChunk = std::min(out.size() - outOffset, MAX_CHUNK);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + inOffset));
        stream.avail_in = static_cast<uInt>(inChunk);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + outOffset);
        stream.avail_out = static_cast<uInt>(outChunk);
        status = deflate(&stream, inOffset + inChunk == bytes.size() ? Z_FINISH : Z_NO_FLUSH);
        if (status == Z_STREAM_ERROR) {
            deflateEnd(&stream);
            throw std::runtime_error("deflate failed");
        }
        inOffset += inChunk - stream.avail_in;
        outOffset += outChunk - stream.avail_out;
    }
    deflateEnd(&stream);
    out.resize(outOffset);
    return out;
}

// What inflates before the damage, the end of the input or the limit, whichever comes first.
std::string inflateAny(const std::string& bytes, size_t limit) {
    z_stream stream{};
    // 15 + 32: gzip or zlib framing, told apart by the header.
    if (inflateInit2(&stream, 15 + 32) != Z_OK) throw std::runtime_error("inflateInit2 failed");
    std::string out;
    unsigned char buffer[BUFFER_SIZE];
    size_t offset = 0;
    while (out.size() < limit) {
        if (stream.avail_in == 0 && offset < bytes.size()) {
            const size_t chunk = std::min(bytes.size() - offset, MAX_CHUNK);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + offset));
            stream.avail_in = static_cast<uInt>(chunk);
            offset += chunk;
        }
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        const int status = inflate(&stream, Z_NO_FLUSH);
        const size_t produced = sizeof buffer - stream.avail_out;
        out.append(reinterpret_cast<const char*>(buffer), std::min(produced, limit - out.size()));
        if (status == Z_STREAM_END) break;
        // Damaged data, or the input ended inside the stream.
        if (status != Z_OK && !(status == Z_BUF_ERROR && stream.avail_in == 0 && offset < bytes.size())) break;
        if (produced == 0 && stream.avail_in == 0 && offset == bytes.size()) break;
    }
    inflateEnd(&stream);
    return out;
}

// Moves past one field whose tag was read; false when the data ends inside it or is malformed.
bool skipField(CodedInputStream& in, uint32_t tag, int depth) {
    if ((tag >> 3) == 0) return false;
    switch (tag & 7) {
    case 0: {
        uint64_t value;
        return in.ReadVarint64(&value);
    }
    case 1: return in.Skip(8);
    case 2: {
        uint32_t length;
        return in.ReadVarint32(&length) && length <= INT_MAX && in.Skip(static_cast<int>(length));
    }
    case 3:
        if (depth >= MAX_GROUP_DEPTH) return false;
        for (;;) {
            const uint32_t inner = in.ReadTag();
            if (inner == 0) return false;
            if ((inner & 7) == 4) return (inner >> 3) == (tag >> 3);
            if (!skipField(in, inner, depth + 1)) return false;
        }
    case 5: return in.Skip(4);
    default: return false;
    }
}

// The whole file, up to the size that could still inflate within the limit.
std::string readStoredFile() {
    io::AppDataInputStream in(EventDispatcher::STORED_FILE);
    std::string bytes;
    char buffer[BUFFER_SIZE];
    while (bytes.size() < EventDispatcher::MAX_INFLATED_SIZE) {
        const size_t count = in.read(buffer, sizeof buffer);
        if (count == 0) break;
        bytes.append(buffer, count);
    }
    return bytes;
}

} // namespace

std::string EventDispatcher::serializeGzip(const google::protobuf::MessageLite& message) {
    return deflateGzip(message.SerializeAsString());
}

void EventDispatcher::parseStoredLogs(const std::string& compressed, StoredLogs& logs) {
    const std::string bytes = inflateAny(compressed, MAX_INFLATED_SIZE);
    logs.Clear();
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    CodedInputStream in(data, static_cast<int>(bytes.size()));
    // Record by record, so that damage costs only the log it falls in: a partly decoded log may lack
    // required fields and could not be written back.
    for (;;) {
        const int start = in.CurrentPosition();
        const uint32_t tag = in.ReadTag();
        if (tag == 0) break;
        if (tag == ((1 << 3) | 2)) {
            uint32_t length;
            if (!in.ReadVarint32(&length) || length > static_cast<uint32_t>(in.BytesUntilLimit())) break;
            EventLog log;
            // Partial, so that the runtime does not print its own complaint about missing fields.
            if (!log.ParsePartialFromArray(data + in.CurrentPosition(), static_cast<int>(length)) ||
                !log.IsInitialized())
                break;
            in.Skip(static_cast<int>(length));
            logs.add_logs()->Swap(&log);
            continue;
        }
        // Any other field is kept as unknown bytes, as the runtime keeps it.
        if (!skipField(in, tag, 0)) break;
        logs.mutable_unknown_fields()->append(bytes, static_cast<size_t>(start),
                                              static_cast<size_t>(in.CurrentPosition() - start));
    }
}

void EventDispatcher::loadStoredLogs(StoredLogs& logs) {
    // A first start has no file yet: nothing was kept, which is no fault.
    if (!io::AppDataFileSystem::exists(STORED_FILE)) {
        KESTRA_LOG(TAG, lang::log::DEBUG, "No persisted events yet");
        return;
    }
    try {
        parseStoredLogs(readStoredFile(), logs);
    } catch (const std::exception& e) {
        KESTRA_LOG(TAG, lang::log::WARNING, "Could not read persisted events: %s", e.what());
    }
}

void EventDispatcher::writeStoredLogs(const std::string& bytes) {
    io::AppDataOutputStream out(STORED_FILE);
    out.write(bytes.data(), bytes.size());
    out.close();
}

void EventDispatcher::clearStoredLogs() {
    io::AppDataOutputStream out(STORED_FILE);
    out.close();
}

} // namespace nbx::analytics
