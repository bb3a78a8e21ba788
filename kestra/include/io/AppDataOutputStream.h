#pragma once

#include "io/OutputStream.h"

#include <memory>
#include <string>

namespace io {

// Saves a file under the app data root safely: the bytes go to the name plus ".tmp", which
// replaces the file in one rename when the stream is destroyed, and only when every step succeeded.
class AppDataOutputStream : public OutputStream {
public:
    explicit AppDataOutputStream(const std::string& path);
    AppDataOutputStream(const std::string& path, bool synchronise);
    ~AppDataOutputStream() override;

    size_t write(const void* data, size_t count) override;
    // The target path, without ".tmp".
    std::string toString() override;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace io
