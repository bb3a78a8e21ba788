/*
 * Names the files an asset uses on disk, computes and compares their checksums, and downloads a
 * URL into a writer. A download passes through a Receiver, which counts the bytes, cuts off an
 * oversized body and keeps the beginning of the reply for error messages. Failures are reported as
 * exceptions.
 */
#include "veltra/assets/AssetFiles.h"

#include "StoredFile.h"
#include "io/AppDataFileSystem.h"
#include "io/InputStream.h"
#include "lang/Format.h"
#include "net/HttpRequest.h"
#include "net/HttpRequestException.h"
#include "veltra/core/Exception.h"
#include "veltra/core/Md5.h"

#include <algorithm>
#include <cctype>

namespace nbx::assets {

namespace {

constexpr int32_t DOWNLOAD_TIMEOUT_MS = 3600000;
constexpr size_t CHECKSUM_BLOCK = 1024;
// How much of a refused reply's body goes into the error.
constexpr size_t REPLY_TEXT_LIMIT = 4096;
// A body may run this far past the expected size (an error page for a small file) before it is cut.
constexpr uint64_t OVERRUN_LIMIT = 64 * 1024;

// Hands the body to the writer, keeping its start for the error text of a refused status.
class Receiver {
public:
    Receiver(HttpDataWriter& writer, uint64_t maxBytes) : m_writer(writer), m_maxBytes(maxBytes) {}

    size_t write(const void* data, size_t length) {
        // Counted before the limit is tested, so received() includes the block that was refused
        // and overrun() stays true afterwards.
        m_received += length;
        if (m_start.size() < REPLY_TEXT_LIMIT)
            m_start.append(static_cast<const char*>(data), std::min(length, REPLY_TEXT_LIMIT - m_start.size()));
        // Returning 0 reports the block as not taken. loadResource later asks overrun() to tell
        // this refusal from other transfer errors.
        if (m_received > m_maxBytes) return 0;
        return m_writer.writeFunc(data, length);
    }

    bool overrun() const { return m_received > m_maxBytes; }
    uint64_t received() const { return m_received; }
    const std::string& start() const { return m_start; }

private:
    HttpDataWriter& m_writer;
    uint64_t m_maxBytes;
    uint64_t m_received = 0;
    std::string m_start;
};

} // namespace

std::string localPath(const std::string& name) {
    return ASSETS_FOLDER + name;
}

std::string temporaryPath(const std::string& name) {
    return localPath(name) + ".tmp";
}

std::string partialPath(const std::string& name) {
    return localPath(name) + ".part";
}

bool sameHash(const std::string& a, const std::string& b) {
    // Hex digests may differ in letter case, so "AB" equals "ab"; texts of different length are
    // unequal. The unsigned char parameters matter because tolower is undefined for negative
    // values.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

std::string calculateChecksum(const Assets::Info& info) {
    return calculateFileChecksum(localPath(info.name));
}

std::string calculateFileChecksum(const std::string& path) {
    if (!io::AppDataFileSystem::exists(path))
        throw Exception(lang::Format("File {0} does not exist.", path).format());
    const lang::Ptr<io::InputStream> in = io::AppDataFileSystem::createInputStream(path);
    Md5 md5;
    char block[CHECKSUM_BLOCK];
    // A read of 0 bytes ends the loop, so an empty file yields the digest of no data.
    while (const size_t got = in->read(block, sizeof block))
        md5.update(block, got);
    md5.finalize();
    return md5.hexDigest();
}

int32_t loadResource(const std::string& url, HttpDataWriter& writer, const std::vector<std::string>& headerLines,
                     uint64_t maxBytes) {
    // An expected size of 1000 allows 66536 bytes. Sizes near the top of the range are held at
    // UINT64_MAX, as the sum would otherwise wrap round to a tiny limit.
    const uint64_t limit = maxBytes > UINT64_MAX - OVERRUN_LIMIT ? UINT64_MAX : maxBytes + OVERRUN_LIMIT;
    Receiver receiver(writer, limit);
    net::HttpRequest request;
    request.setReceiveCallback(net::HttpRequest::DataCallback(&receiver, &Receiver::write));
    for (const std::string& line : headerLines)
        request.addHeader(line);
    request.setTimeout(DOWNLOAD_TIMEOUT_MS);
    net::HttpResponse response;
    try {
        response = request.get(url);
    } catch (const net::HttpRequestException&) {
        if (receiver.overrun()) detail::throwWrongSize(static_cast<int64_t>(maxBytes), receiver.received());
        throw;
    }
    // Checked only after the transfer, so on this error the writer may already have been given the
    // body of the refused reply.
    if (response.status != 200 && response.status != 206)
        throw Exception("Unable to load resource " + url + " : " + receiver.start(), response.status);
    // Lets the caller tell a whole body (200) from a requested range (206).
    return response.status;
}

} // namespace nbx::assets
