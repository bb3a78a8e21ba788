#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <lzma.h>
#include <string>
#include <vector>

namespace kestra_test {

// The signature of the single-file LZMA container.
inline constexpr uint8_t LZMA_MAGIC[9] = {0x89, 'L', 'Z', 'M', 'A', 0x0D, 0x0A, 0x1A, 0x0A};

// The container with the size field all ones and an end marker.
inline std::vector<uint8_t> makeLzmaContainer(const std::string& content) {
    lzma_stream strm = LZMA_STREAM_INIT;
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 1);
    EXPECT_EQ(lzma_alone_encoder(&strm, &options), LZMA_OK);
    std::vector<uint8_t> out(content.size() + 1024);
    strm.next_in = reinterpret_cast<const uint8_t*>(content.data());
    strm.avail_in = content.size();
    strm.next_out = out.data();
    strm.avail_out = out.size();
    EXPECT_EQ(lzma_code(&strm, LZMA_FINISH), LZMA_STREAM_END);
    out.resize(out.size() - strm.avail_out);
    lzma_end(&strm);
    out.insert(out.begin(), LZMA_MAGIC, LZMA_MAGIC + 9);
    return out;
}

} // namespace kestra_test
