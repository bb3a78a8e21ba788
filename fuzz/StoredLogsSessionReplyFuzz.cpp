#include "FuzzSupport.h"
#include "veltra/analytics/EventDispatcher.h"
#include "veltra/core/SessionImpl.h"

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace {

// The rest of the input as a gzip stream, so that the record reader sees the mutated bytes themselves.
std::string gzipOf(const std::string& bytes) {
    z_stream stream{};
    deflateInit2(&stream, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, bytes.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

void readStoredFile(const std::string& compressed) {
    nbx::analytics::StoredLogs logs;
    nbx::analytics::EventDispatcher::parseStoredLogs(compressed, logs);
    // What was read can be written back and reads the same.
    fuzz::check(logs.IsInitialized(), "every log kept is complete");
    const std::string again = nbx::analytics::EventDispatcher::serializeGzip(logs);
    nbx::analytics::StoredLogs back;
    nbx::analytics::EventDispatcher::parseStoredLogs(again, back);
    fuzz::check(back.SerializeAsString() == logs.SerializeAsString(), "a written file reads back equal");
}

} // namespace

// The first byte picks the reader: a stored events file as it is (0), its plain form gzipped here (1),
// or a session renewal reply (2). Each ends in its result or an exception its caller catches.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
    case 0: readStoredFile(body); break;
    case 1: readStoredFile(gzipOf(body)); break;
    default:
        try {
            std::string level;
            nbx::SessionImpl::readReply(body, level);
        } catch (const std::exception&) {
        }
    }
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    using namespace std::literals;
    // One log "tok" with one event "e" at "t" with one parameter a=1, and an unknown field 9.
    const std::string_view plain =
        "\x0A\x19\x0A\x03tok\x12\x0E\x0A\x01" "e\x12\x01t\x1A\x06\x0A\x01" "a\x12\x01" "1\x4A\x02zz"sv;
    seeds.add("plain", "\1"s + std::string(plain));
    seeds.add("gzip", "\0"s + gzipOf(std::string(plain)));
    seeds.add("reply", "\2{\"accessToken\":\"a\",\"accessTokenExpiresIn\":60,\"deviceLogLevel\":\"INFO\"}"sv);
    seeds.word("\"accessToken\"");
    seeds.word("\"accessTokenExpiresIn\"");
    seeds.word("\"deviceLogLevel\"");
}
