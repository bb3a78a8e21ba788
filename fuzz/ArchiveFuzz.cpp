#include "FuzzSupport.h"
#include "io/MemoryAliasInputStream.h"
#include "io/ZipEntryInputStream.h"
#include "io/ZipFileInputStream.h"
#include "kestra/io/SevenZipWriter.h"
#include "kestra/io/ZipWriter.h"
#include "lang/Exception.h"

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
    seeds.add("files", kestra_test::make7z({{"assets/", ""}, {"assets/a.txt", text(500)}, {"b.txt", text(20)}}));
    seeds.add("empty", kestra_test::make7z({{"empty.txt", ""}}));
#elif defined(FUZZ_ARCHIVE_LZMA)
    seeds.add("text", lzmaContainer(text(600), 1));
    seeds.add("short", lzmaContainer("x", 0));
#endif
}
