#pragma once

#include "io/OutputStream.h"

#include <memory>
#include <string>

namespace io {

// Writes a file through buffered file I/O, replacing it or, with append set, adding to its end.
class FileOutputStream : public OutputStream {
public:
    explicit FileOutputStream(const std::string& path);
    FileOutputStream(const std::string& path, bool append);
    ~FileOutputStream() override;

    size_t write(const void* data, size_t count) override;
    std::string toString() override;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace io
