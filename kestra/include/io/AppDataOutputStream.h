#pragma once

#include "io/OutputStream.h"

#include <memory>
#include <string>

namespace io {

// Saves a file under the app data root safely: the bytes go to a temporary file of this stream's
// own beside the target (mode 0600), which replaces the target in one rename when the stream is
// destroyed, and only when every step succeeded; otherwise the temporary is removed. Temporaries
// left by saves that never finished (a killed process) are removed by the next save of the path.
class AppDataOutputStream : public OutputStream {
public:
    explicit AppDataOutputStream(const std::string& path);
    AppDataOutputStream(const std::string& path, bool synchronise);
    ~AppDataOutputStream() override;

    // Commits now instead of at destruction, for callers that must know the outcome: the target is
    // replaced, or io::IOException says why it was not. The stream takes no writes afterwards.
    void close();

    size_t write(const void* data, size_t count) override;
    // The target path.
    std::string toString() override;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace io
