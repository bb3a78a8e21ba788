#include "FuzzSupport.h"
#include "io/MemoryAliasInputStream.h"
#include "io/ZipEntryInputStream.h"
#include "io/ZipFileInputStream.h"
#include "kestra/io/ZipWriter.h"
#include "lang/Exception.h"

#include <archive.h>
#include <archive_entry.h>
#include <clocale>
#include <lzma.h>

// Built once per archive kind (FUZZ_ARCHIVE_ZIP, _7Z or _LZMA), which only changes the seeds: the
// archive opens, or throws, and every entry reads whole, or is refused.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Declared sizes are believed up to here, which keeps each input quick.
    io::ZipFileInputStream::setMaxEntrySize(8 << 20);
    io::MemoryAliasInputStream stream(data, size, "fuzz.pack");
    try {
        io::ZipFileInputStream archive(&stream);
        for (size_t i = 0; i < archive.getEntryCount(); ++i) {
            try {
                lang::Ptr<io::ZipEntryInputStream> entry(archive.openEntry(i));
                if (entry) io::InputStream::readAll(*entry);
            } catch (const lang::Exception&) {
            }
        }
    } catch (const lang::Exception&) {
    }
    return 0;
}

namespace {

using Bytes = std::vector<uint8_t>;
using Entries = std::vector<std::pair<std::string, std::string>>;

[[maybe_unused]] Bytes sevenZip(const Entries& entries) {
    // Names are stored as UTF-8 only under a UTF-8 character type.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    archive* a = archive_write_new();
    archive_write_set_format_7zip(a);
    Bytes out(1 << 16);
    size_t used = 0;
    archive_write_open_memory(a, out.data(), out.size(), &used);
    for (const auto& [name, content] : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, name.c_str());
        archive_entry_set_filetype(entry, name.back() == '/' ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, la_int64_t(content.size()));
        archive_write_header(a, entry);
        if (!content.empty()) archive_write_data(a, content.data(), content.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    out.resize(used);
    return out;
}

// The engine's single-file container: a magic and an LZMA stream in the "alone" format.
[[maybe_unused]] Bytes lzmaContainer(const std::string& content, uint32_t preset) {
    lzma_stream strm = LZMA_STREAM_INIT;
    lzma_options_lzma options;
    lzma_lzma_preset(&options, preset);
    fuzz::check(lzma_alone_encoder(&strm, &options) == LZMA_OK, "the LZMA encoder starts");
    Bytes out(content.size() + 1024);
    strm.next_in = reinterpret_cast<const uint8_t*>(content.data());
    strm.avail_in = content.size();
    strm.next_out = out.data();
    strm.avail_out = out.size();
    fuzz::check(lzma_code(&strm, LZMA_FINISH) == LZMA_STREAM_END, "the LZMA encoder finishes");
    out.resize(out.size() - strm.avail_out);
    lzma_end(&strm);
    const uint8_t magic[9] = {0x89, 'L', 'Z', 'M', 'A', 0x0D, 0x0A, 0x1A, 0x0A};
    out.insert(out.begin(), magic, magic + sizeof magic);
    return out;
}

std::string text(size_t size) {
    std::string t(size, ' ');
    for (size_t i = 0; i < size; ++i)
        t[i] = char('a' + (i * 7 + i / 13) % 23);
    return t;
}

} // namespace

void fuzz::writeSeeds(Seeds& seeds) {
#if defined(FUZZ_ARCHIVE_ZIP)
    seeds.add("deflated",
              kestra_test::makeZip({{"a.txt", text(300)}, {"dir/", ""}, {"dir/b.bin", text(40)}}));
    seeds.add("stored", kestra_test::makeZip({{"s.txt", "stored"}, {"empty", ""}}, 0));
#elif defined(FUZZ_ARCHIVE_7Z)
    seeds.add("files", sevenZip({{"assets/", ""}, {"assets/a.txt", text(500)}, {"b.txt", text(20)}}));
    seeds.add("empty", sevenZip({{"empty.txt", ""}}));
#elif defined(FUZZ_ARCHIVE_LZMA)
    seeds.add("text", lzmaContainer(text(600), 1));
    seeds.add("short", lzmaContainer("x", 0));
#endif
}
