#pragma once

#include "io/FileInputStream.h"

#include <memory>
#include <string>

namespace io {

// A file under the app data root; every operation goes to the file stream on the full path.
class AppDataInputStream : public InputStream {
public:
    explicit AppDataInputStream(const std::string& path);

private:
    std::unique_ptr<FileInputStream> m_file;
};

} // namespace io
