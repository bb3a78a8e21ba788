/*
 * Turns named byte blocks into a 7z archive held in memory, and builds cloud packs on top of that.
 * cloudPack describes the files in a JSON text, encrypts that text with packDataFile and passes it
 * with the files to make7z. There libarchive hands its output piece by piece to writeCallback,
 * which appends to a single vector. md5Hex stands apart and works on finished bytes.
 */
#include "DataPack.h"

#include "io/Utf8Locale.h"
#include "lang/Exception.h"
#include "lang/Format.h"
#include "util/JSON.h"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <memory>

namespace datapack {

namespace {

// client is the vector given to archive_write_open2. libarchive reads the result as the number of
// bytes taken, so the full length must be returned.
la_ssize_t writeCallback(archive*, void* client, const void* buffer, size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(client);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    out->insert(out->end(), bytes, bytes + length);
    return static_cast<la_ssize_t>(length);
}

} // namespace

std::vector<uint8_t> make7z(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries) {
    // Names are stored as UTF-8 only under a UTF-8 character type.
    io::Utf8Locale names;
    std::vector<uint8_t> out;
    // Declared after out so that it is destroyed first: freeing an archive left open by an
    // exception closes it, which can still write into out.
    const std::unique_ptr<archive, int (*)(archive*)> a(archive_write_new(), archive_write_free);
    archive_write_set_format_7zip(a.get());
    // No padding after the archive: its size is its own.
    archive_write_set_bytes_in_last_block(a.get(), 1);
    if (archive_write_open2(a.get(), &out, nullptr, writeCallback, nullptr, nullptr) != ARCHIVE_OK)
        throw lang::Exception(lang::Format("Cannot start a 7z archive: {0}", archive_error_string(a.get())));
    for (const auto& [name, content] : entries) {
        const std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname_utf8(entry.get(), name.c_str());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(content.size()));
        // Anything but ARCHIVE_OK stops the run, warnings included. Empty content needs only its
        // header.
        if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK ||
            (!content.empty() && archive_write_data(a.get(), content.data(), content.size()) < 0))
            throw lang::Exception(lang::Format("Cannot archive {0}: {1}", name, archive_error_string(a.get())));
    }
    // Closing writes the rest of the archive, so out is complete only from here on. The explicit
    // call also lets a failure be reported, since the deleter's result is dropped.
    if (archive_write_close(a.get()) != ARCHIVE_OK)
        throw lang::Exception(lang::Format("Cannot finish a 7z archive: {0}", archive_error_string(a.get())));
    return out;
}

std::vector<uint8_t> cloudPack(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files,
                               const std::string& packName, const std::string& sourceGameVersion, bool listFiles,
                               const std::vector<uint8_t>& key) {
    // Only the last extension is cut: "a.b.7z" gives "a.b.meta.json", and a name without a dot is
    // kept whole.
    const size_t dot = packName.rfind('.');
    const std::string metaName = (dot == std::string::npos ? packName : packName.substr(0, dot)) + ".meta.json";
    util::JSON meta(util::JSON::Object);
    if (listFiles) {
        util::JSON list(util::JSON::Array);
        for (const auto& file : files)
            list.getArray().push_back(util::JSON(file.first));
        // The meta file lists itself, last, matching its place in the archive.
        list.getArray().push_back(util::JSON(metaName));
        meta["files"] = std::move(list);
    }
    if (!sourceGameVersion.empty()) meta["sourceGameVersion"] = util::JSON(sourceGameVersion);
    const std::string metaText = meta.toString();
    std::vector<std::pair<std::string, std::vector<uint8_t>>> entries = files;
    // Only the meta file is encrypted here; the other entries go in as the caller supplied them.
    entries.emplace_back(metaName,
                         packDataFile(std::vector<uint8_t>(metaText.begin(), metaText.end()), metaName, key));
    return make7z(entries);
}

std::string md5Hex(const std::vector<uint8_t>& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    static const char* const DIGITS = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, and two digits for each byte: 0x0f gives "0f".
        text += DIGITS[digest[i] >> 4];
        text += DIGITS[digest[i] & 15];
    }
    return text;
}

} // namespace datapack
