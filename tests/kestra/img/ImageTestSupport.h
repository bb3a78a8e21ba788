#pragma once

#include "img/ImageReader.h"
#include "io/ByteArrayInputStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace imgtest {

using Bytes = std::vector<uint8_t>;

// An in-memory file with a name, as the readers print it in their messages.
class NamedStream : public io::ByteArrayInputStream {
public:
    NamedStream(const Bytes& bytes, const std::string& name)
        : io::ByteArrayInputStream(bytes), m_name(name) {}
    std::string toString() override { return m_name; }

private:
    std::string m_name;
};

inline lang::Ptr<io::InputStream> streamOf(const Bytes& bytes, const std::string& name = "test.img") {
    return lang::Ptr<io::InputStream>(new NamedStream(bytes, name));
}

inline void put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

inline void put32(Bytes& b, size_t at, uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

inline void append(Bytes& b, const Bytes& more) {
    std::copy(more.begin(), more.end(), std::back_inserter(b));
}

// Opens the file and reads its first surface; any exception passes.
inline Bytes readFirst(const Bytes& file, io::FileFormat kind, SurfaceFormat format,
                       lang::Optional<size_t> pitch = {}) {
    img::ImageReader reader(streamOf(file), kind);
    Bytes out;
    reader.readSurface(out, format, pitch);
    return out;
}

// The message of the exception that opening and reading the whole file throws, or "" when none.
inline std::string failureOf(const Bytes& file, io::FileFormat kind) {
    try {
        img::ImageReader reader(streamOf(file), kind);
        Bytes out;
        for (unsigned i = 0; i < reader.getMipLevelCount(); ++i)
            reader.readSurface(out, SurfaceFormat::A8R8G8B8);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Keeps corrupted headers from asking for huge buffers while a test runs.
class DimensionLimit {
public:
    explicit DimensionLimit(unsigned pixels) : m_saved(img::ImageReader::getMaxDimension()) {
        img::ImageReader::setMaxDimension(pixels);
    }
    ~DimensionLimit() { img::ImageReader::setMaxDimension(m_saved); }

private:
    unsigned m_saved;
};

// Every prefix of a good file either reads or throws (the sanitisers catch anything worse); those
// shorter than mustFailBelow bytes must throw.
inline void expectTruncationsSafe(const Bytes& file, io::FileFormat kind, size_t mustFailBelow,
                                  size_t step = 1) {
    for (size_t n = 0; n < file.size(); n += step) {
        Bytes cut(file.begin(), file.begin() + n);
        std::string failure = failureOf(cut, kind);
        if (n < mustFailBelow) {
            EXPECT_NE(failure, "") << "prefix of " << n << " bytes";
        }
    }
}

// Flips bytes here and there: the file reads or throws, never worse.
inline void expectCorruptionsSafe(const Bytes& file, io::FileFormat kind, unsigned seed = 1) {
    DimensionLimit limit(256);
    uint32_t state = seed;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    for (int round = 0; round < 200; ++round) {
        Bytes bad = file;
        for (int k = 0; k < 3; ++k)
            bad[next() % bad.size()] ^= uint8_t(1 + next() % 255);
        failureOf(bad, kind); // reads or throws; never crashes
    }
}

// Sets each of the first headerBytes bytes in turn to values that break sizes, counts and offsets:
// every variant reads (into "A8R8G8B8" and into its own format) or throws, never worse.
// fixUp, when given, repairs what guards the header (a checksum) so that the reader sees the values.
inline void expectHeaderMutationsSafe(const Bytes& file, io::FileFormat kind, size_t headerBytes,
                                      const std::function<void(Bytes&)>& fixUp = {}) {
    DimensionLimit limit(256);
    for (size_t at = 0; at < std::min(headerBytes, file.size()); ++at) {
        for (uint8_t value : {0x00, 0x01, 0x07, 0x7F, 0x80, 0xFE, 0xFF}) {
            Bytes bad = file;
            bad[at] = value;
            if (fixUp) fixUp(bad);
            failureOf(bad, kind);
            // The file's own format as well, whatever the broken header makes of it.
            try {
                img::ImageReader reader(streamOf(bad), kind);
                Bytes out;
                reader.readSurface(out, reader.getSurfaceFormat());
            } catch (const std::exception&) {
            }
        }
    }
}

} // namespace imgtest
