#pragma once

#include "io/InputStream.h"

#include <memory>
#include <string>

namespace io {

// Reads a file through buffered file I/O; open from construction to destruction.
class FileInputStream : public InputStream {
public:
    explicit FileInputStream(const std::string& path);
    ~FileInputStream() override;

    size_t read(void* buffer, size_t count) override;
    size_t skip(size_t count) override;
    bool seek(int64_t offset, int origin) override;
    int64_t tell() override;
    uint64_t available() override;
    // The full path.
    std::string toString() override;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace io
