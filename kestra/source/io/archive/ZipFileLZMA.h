#pragma once

#include "io/ByteArrayOutputStream.h"
#include "io/OutputStream.h"
#include "io/ZipFile.h"

#include <string>

namespace io::detail {

// The engine's single-file container: a 9-byte magic, the LZMA header (properties and size) and
// one LZMA stream. The whole entry is decoded at open.
class ZipFileLZMA : public ZipFile {
public:
    ZipFileLZMA();

    int open(InputStream* stream) override;
    int list(std::vector<std::string>& names) override;
    int extractTo(size_t index, std::vector<uint8_t>& bytes) override;
    std::vector<uint8_t> extract(size_t index) override;

    // Throws io::IOException on any failure.
    static void decompress(InputStream& input, OutputStream& output);

private:
    ByteArrayOutputStream m_output;
    std::string m_name;
};

} // namespace io::detail
