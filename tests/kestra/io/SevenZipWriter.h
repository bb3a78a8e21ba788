#pragma once

#include <archive.h>
#include <archive_entry.h>
#include "io/Utf8Locale.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// 7z archives written into memory with libarchive, for tests and fuzz seeds.
namespace kestra_test {

// A name ending in "/" is a folder; the buffer holds up to capacity bytes of archive.
inline std::vector<uint8_t> make7z(const std::vector<std::pair<std::string, std::string>>& entries,
                                   size_t capacity = 1 << 22) {
    // Names are stored as UTF-8 only under a UTF-8 character type.
    io::Utf8Locale names;
    archive* a = archive_write_new();
    archive_write_set_format_7zip(a);
    std::vector<uint8_t> out(capacity);
    size_t used = 0;
    archive_write_open_memory(a, out.data(), out.size(), &used);
    for (const auto& [name, content] : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, name.c_str());
        archive_entry_set_filetype(entry, !name.empty() && name.back() == '/' ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, static_cast<la_int64_t>(content.size()));
        archive_write_header(a, entry);
        if (!content.empty()) archive_write_data(a, content.data(), content.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    out.resize(used);
    return out;
}

} // namespace kestra_test
