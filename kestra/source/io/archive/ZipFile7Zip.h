#pragma once

#include "io/ZipFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace io {

// 7z archives through libarchive over the stream. Every header is read at open; extraction walks the
// archive forward and starts over only for an index below the last one.
class ZipFile7Zip : public ZipFile {
public:
    ZipFile7Zip();
    ~ZipFile7Zip() override;

    int open(InputStream* stream) override;
    int list(std::vector<std::string>& names) override;
    int extractTo(size_t index, std::vector<uint8_t>& bytes) override;
    std::vector<uint8_t> extract(size_t index) override;

    struct State;

private:
    std::unique_ptr<State> m_state;
};

} // namespace io
