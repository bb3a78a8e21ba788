#pragma once

#include "io/ZipFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace io {

// Zip archives through minizip over the stream.
class ZipFileInfoZip : public ZipFile {
public:
    ZipFileInfoZip() = default;
    ~ZipFileInfoZip() override;

    int open(InputStream* stream) override;
    int list(std::vector<std::string>& names) override;
    int extractTo(size_t index, std::vector<uint8_t>& bytes) override;
    std::vector<uint8_t> extract(size_t index) override;

    struct Entry {
        std::string name;
        uint64_t size;
        bool directory;
    };

    // State that minizip's callbacks reach through their opaque pointer.
    uint64_t m_position = 0;
    uint64_t m_size = 0;
    InputStream* m_stream = nullptr;
    bool m_streamFailed = false;

private:
    void close();

    void* m_handle = nullptr;
    std::vector<Entry> m_cache;
};

} // namespace io
