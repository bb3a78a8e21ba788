#pragma once

#include "io/InputStream.h"
#include "io/ZipEntryInputStream.h"
#include "io/ZipFile.h"
#include "lang/Object.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace io {

// A zip, 7z or single-file LZMA archive held in a stream, recognised by its first bytes. The stream
// must stay alive and unused elsewhere while this object lives: entries are read from it on demand.
class ZipFileInputStream : public lang::Object {
public:
    // Throws io::IOException when the kind is not recognised or the archive does not open.
    explicit ZipFileInputStream(InputStream* stream);
    ~ZipFileInputStream() override;

    size_t getEntryCount() const { return m_names.size(); }
    const std::string& getEntryName(size_t index) const { return m_names[index]; }
    // A new stream for the caller's lang::Ptr (an empty entry gives an empty stream); null when the
    // entry cannot be extracted. Throws io::IOException for an index not below getEntryCount().
    ZipEntryInputStream* openEntry(size_t index);

    // Entries declared larger than this are refused with io::IOException (256 MiB unless changed).
    static uint64_t getMaxEntrySize();
    static void setMaxEntrySize(uint64_t bytes);

private:
    std::unique_ptr<ZipFile> m_archive;
    std::vector<std::string> m_names;
};

} // namespace io
