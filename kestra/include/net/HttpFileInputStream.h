#pragma once

#include "io/ByteArrayInputStream.h"
#include "io/InputStream.h"

#include <cstddef>
#include <string>

namespace net {

// The body of an HTTP GET as a stream: fetched whole when the stream is made, then served from
// memory. Anything but status 200 is an error, and so is a body past the cap.
class HttpFileInputStream : public io::InputStream {
public:
    // Decoded bytes, as the cloud client's replies.
    static constexpr size_t MAX_BODY_SIZE = size_t{16} << 20;

    explicit HttpFileInputStream(const std::string& url);

    size_t read(void* buffer, size_t count) override { return m_content.read(buffer, count); }
    size_t skip(size_t count) override { return m_content.skip(count); }
    bool seek(int64_t offset, int origin) override { return m_content.seek(offset, origin); }
    int64_t tell() override { return m_content.tell(); }
    uint64_t available() override { return m_content.available(); }
    std::string toString() override { return m_url; }

private:
    io::ByteArrayInputStream m_content;
    std::string m_url;
};

} // namespace net
