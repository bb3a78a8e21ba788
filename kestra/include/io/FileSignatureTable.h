#pragma once

#include "io/FileSignature.h"
#include "io/InputStream.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace io {

// Signatures tested in order; the first match names the kind.
class FileSignatureTable {
public:
    void add(const std::string& kind, const FileSignature& signature);
    // The kind of the first matching signature, or empty; the stream's position is restored.
    std::string match(InputStream& stream) const;

    const std::vector<std::pair<std::string, FileSignature>>& entries() const { return m_entries; }
    uint64_t headBytes() const { return m_headBytes; }
    uint64_t tailBytes() const { return m_tailBytes; }

private:
    std::vector<std::pair<std::string, FileSignature>> m_entries;
    uint64_t m_headBytes = 0;
    uint64_t m_tailBytes = 0;
};

} // namespace io
