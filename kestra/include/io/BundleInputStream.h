#pragma once

#include "io/FileInputStream.h"

#include <memory>
#include <string>

namespace io {

// A file under the bundle root; every operation goes to the file stream on the full path.
class BundleInputStream : public InputStream {
public:
    explicit BundleInputStream(const std::string& path);

private:
    std::unique_ptr<FileInputStream> m_file;
};

} // namespace io
