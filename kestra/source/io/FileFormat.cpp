#include "io/FileFormat.h"

#include "io/FileSignatureTable.h"
#include "lang/String.h"

#include <cstring>
#include <initializer_list>

namespace io {

namespace {

// The extensions of each kind; the first is also its name.
const std::initializer_list<const char*> EXTENSIONS[FILEFORMAT_COUNT] = {
    {"UNKNOWN"},     {"BMP"}, {"TGA"}, {"JPG", "JPEG"}, {"DDS"}, {"PSD"}, {"PNG"},  {"PCX"}, {"PNM"}, {"GIF"},
    {"TIF", "TIFF"}, {"PVR"}, {"WAV"}, {"MP3"},         {"HGR"}, {"RAW"}, {"WEBP"}, {"ZIP"}, {"7Z"},  {"OGG"},
};

std::vector<uint8_t> bytes(const char* text) {
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

const FileSignatureTable& knownSignatures() {
    static const FileSignatureTable table = [] {
        const std::vector<uint8_t> size = {0, 0, 0, 0};
        const std::vector<uint8_t> riffMask = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
        FileSignatureTable t;
        t.add("BMP", {0, {0x42, 0x4D}, {}});
        t.add("TGA", {-18, bytes("TRUEVISION-XFILE"), {}});
        t.add("JPG", {0, {0xFF, 0xD8, 0xFF}, {}});
        t.add("DDS", {0, bytes("DDS "), {}});
        t.add("PSD", {0, bytes("8BPS"), {}});
        t.add("PNG", {0, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}, {}});
        t.add("GIF", {0, bytes("GIF87a"), {}});
        t.add("GIF", {0, bytes("GIF89a"), {}});
        t.add("TIF", {0, {0x49, 0x49, 0x2A, 0x00}, {}});
        t.add("PVR", {0, {0x50, 0x56, 0x52, 0x03}, {}});
        t.add("PVR", {44, bytes("PVR!"), {}});
        t.add("WAV", {0, concat({bytes("RIFF"), size, bytes("WAVEfmt")}),
                      concat({riffMask, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}})});
        t.add("MP3", {0, bytes("ID3"), {}});
        t.add("MP3", {0, {0xFF, 0xFB}, {}});
        t.add("WEBP", {0, concat({bytes("RIFF"), size, bytes("WEBP")}),
                       concat({riffMask, {0xFF, 0xFF, 0xFF, 0xFF}})});
        t.add("ZIP", {0, {0x50, 0x4B, 0x03, 0x04}, {}});
        t.add("7Z", {0, {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C}, {}});
        t.add("OGG", {0, {0x4F, 0x67, 0x67, 0x53, 0x00, 0x02, 0x00, 0x00}, {}});
        return t;
    }();
    return table;
}

bool matchesAt(const std::vector<uint8_t>& buffer, const FileSignature& s) {
    const size_t length = buffer.size();
    size_t index;
    if (s.offset >= 0) {
        if (length < static_cast<uint64_t>(s.offset) + s.pattern.size()) return false;
        index = static_cast<size_t>(s.offset);
    } else {
        const uint64_t back = static_cast<uint64_t>(-(s.offset + 1)) + 1;
        if (length < back) return false;
        index = length - static_cast<size_t>(back);
        if (s.pattern.size() > length - index) return false; // a pattern longer than the tail
    }
    for (size_t j = 0; j < s.pattern.size(); ++j) {
        uint8_t b = buffer[index + j];
        if (j < s.mask.size()) b &= s.mask[j];
        if (b != s.pattern[j]) return false;
    }
    return true;
}

// Puts the stream back where it was, also when an exception passes.
struct PositionGuard {
    InputStream& stream;
    int64_t position;
    ~PositionGuard() { stream.seek(position, SEEK_SET); }
};

} // namespace

FileFormat getFileFormat(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return FILEFORMAT_UNKNOWN;
    const std::string extension = lang::toUpper(name.substr(dot + 1));
    for (int f = 0; f < FILEFORMAT_COUNT; ++f)
        for (const char* e : EXTENSIONS[f])
            if (extension == e) return static_cast<FileFormat>(f);
    return FILEFORMAT_UNKNOWN;
}

const char* getFileFormatName(FileFormat format) {
    return *EXTENSIONS[format].begin();
}

FileFormat detectFileFormat(InputStream& stream) {
    const std::string kind = knownSignatures().match(stream);
    if (!kind.empty()) return getFileFormat("." + kind);
    return getFileFormat(stream.toString());
}

void FileSignatureTable::add(const std::string& kind, const FileSignature& signature) {
    m_entries.emplace_back(kind, signature);
    if (signature.offset >= 0) {
        const uint64_t end = static_cast<uint64_t>(signature.offset) + signature.pattern.size();
        if (end > m_headBytes) m_headBytes = end;
    } else {
        const uint64_t back = static_cast<uint64_t>(-(signature.offset + 1)) + 1;
        if (back > m_tailBytes) m_tailBytes = back;
    }
}

std::string FileSignatureTable::match(InputStream& stream) const {
    PositionGuard guard{stream, stream.tell()};
    const uint64_t wanted = m_headBytes + m_tailBytes;
    std::vector<uint8_t> buffer;
    if (stream.available() < wanted) {
        buffer = InputStream::readAll(stream);
    } else {
        buffer.assign(static_cast<size_t>(wanted), 0);
        uint64_t got = 0;
        if (m_headBytes) got += stream.read(buffer.data(), static_cast<size_t>(m_headBytes));
        if (m_tailBytes && stream.seek(-static_cast<int64_t>(m_tailBytes), SEEK_END))
            got += stream.read(buffer.data() + m_headBytes, static_cast<size_t>(m_tailBytes));
        if (got < wanted) return std::string();
    }
    for (const auto& [kind, signature] : m_entries)
        if (matchesAt(buffer, signature)) return kind;
    return std::string();
}

} // namespace io
