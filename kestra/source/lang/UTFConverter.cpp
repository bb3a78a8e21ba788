/*
 * Converts text between 8-bit, UTF-8, UTF-16 and UTF-32 through single code points, and offers a
 * separate strict UTF-8 reader. The string conversions run convert, which decodes one code point
 * with one UTFConverter and encodes it with another, dropping what either refuses. That path is
 * lenient: it lets overlong forms and lone surrogates through. readWellFormedUTF8 rejects both,
 * and the well-formedness check, the repair and the percent decoder rest on it.
 */
#include "lang/UTFConverter.h"

#include "lang/Exception.h"

#include <bit>
#include <cstring>

namespace lang {

namespace {

constexpr bool NATIVE_LITTLE = std::endian::native == std::endian::little;

// Here i counts from the least significant byte, so big-endian input is read from its far end.
// Bytes 20 AC as a big-endian unit: i = 0 takes AC, i = 1 takes 20 shifted by 8, giving 0x20AC.
uint32_t readUnit(const uint8_t* p, std::size_t size, bool bigEndian) {
    uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value |= uint32_t(p[bigEndian ? size - 1 - i : i]) << (8 * i);
    return value;
}

void writeUnit(uint8_t* p, std::size_t size, bool bigEndian, uint32_t value) {
    for (std::size_t i = 0; i < size; ++i)
        p[bigEndian ? size - 1 - i : i] = static_cast<uint8_t>(value >> (8 * i));
}

// Needs at least one available byte, since the lead is read before any check; the caller tests
// this. On failure used stays 1 and codePoint is left untouched.
bool decodeUTF8(const uint8_t* first, std::size_t available, std::size_t& used, uint32_t& codePoint) {
    const uint8_t lead = first[0];
    used = 1;
    if (lead < 0x80) {
        codePoint = lead;
        return true;
    }
    // A continuation byte cannot start a sequence.
    if ((lead & 0xC0) == 0x80) return false;
    std::size_t continuations = 0;
    // Counts the one bits that follow the top bit. Lead 0xE2 is 11100010: 0x40 and 0x20 are set
    // and 0x10 is clear, so two continuation bytes follow.
    while (continuations < 4 && (lead & (0x40 >> continuations)))
        ++continuations;
    // Leads from 0xF8 up reach a count of 4 and fail here, as does a sequence cut off by the end
    // of the input.
    if (continuations > 3 || available < continuations + 1) return false;
    // Continuation prefixes and overlong forms are deliberately not checked.
    uint32_t value = lead & (0x3F >> continuations);
    // For E2 82 AC the lead leaves 2, then 2 * 64 + 2 = 130, then 130 * 64 + 44 = 8364, which is
    // 0x20AC.
    for (std::size_t i = 1; i <= continuations; ++i)
        value = (value << 6) | (first[i] & 0x3F);
    codePoint = value;
    used = continuations + 1;
    return true;
}

bool encodeUTF8(uint8_t* first, std::size_t room, std::size_t& written, uint32_t codePoint) {
    std::size_t continuations;
    uint8_t lead;
    if (codePoint < 0x80) {
        continuations = 0;
        lead = 0;
    } else if (codePoint < 0x800) {
        continuations = 1;
        lead = 0xC0;
    } else if (codePoint < 0x10000) {
        continuations = 2;
        lead = 0xE0;
    } else if (codePoint <= 0x1FFFFF) {
        // The limit is what the 21 payload bits of four bytes can hold, which is above Unicode's
        // last code point, 0x10FFFF.
        continuations = 3;
        lead = 0xF0;
    } else {
        return false;
    }
    if (room < continuations + 1) return false;
    // The lead takes the bits left above the 6-bit groups. For 0x20AC, shifting by 12 leaves 2, so
    // the lead is 0xE2, and the loop adds 0x82 and 0xAC.
    first[0] = static_cast<uint8_t>(lead | (codePoint >> (6 * continuations)));
    for (std::size_t i = 1; i <= continuations; ++i)
        first[i] = static_cast<uint8_t>(0x80 | ((codePoint >> (6 * (continuations - i))) & 0x3F));
    written = continuations + 1;
    return true;
}

bool decodeUTF16(const uint8_t* first, std::size_t available, bool bigEndian, std::size_t& used,
                 uint32_t& codePoint) {
    if (available < 2) {
        used = 0;
        return false;
    }
    const uint32_t high = readUnit(first, 2, bigEndian);
    // Anything but a high surrogate stands for itself, and that includes a low surrogate with no
    // partner.
    if (high < 0xD800 || high > 0xDBFF) {
        codePoint = high;
        used = 2;
        return true;
    }
    if (available < 4) {
        used = 2;
        return false;
    }
    // The second unit is taken as the low surrogate without checking it.
    codePoint = high * 1024 + readUnit(first + 2, 2, bigEndian) - 56613888;
    // The constant above joins the surrogate bases and the 0x10000 offset: 0xD800 * 1024 + 0xDC00
    // - 0x10000 = 56613888. The pair D83D DE00 thus gives 0x1F600.
    used = 4;
    return true;
}

bool encodeUTF16(uint8_t* first, std::size_t room, bool bigEndian, std::size_t& written, uint32_t codePoint) {
    if (codePoint < 0x10000) {
        if (room < 2) return false;
        writeUnit(first, 2, bigEndian, codePoint);
        written = 2;
        return true;
    }
    if (room < 4) return false;
    // 0xD7C0 is 0xD800 less 0x40, which takes off the 0x10000 offset after the shift. For 0x1F600
    // the shift gives 0x7D, so the units are 0xD83D and 0xDE00.
    writeUnit(first, 2, bigEndian, (codePoint >> 10) + 0xD7C0);
    writeUnit(first + 2, 2, bigEndian, 0xDC00 + (codePoint & 0x3FF));
    written = 4;
    return true;
}

// Replaces the generic UTF16 and UTF32 kinds with the host's byte order. The switches in decode
// and encode rely on this: their default branch treats whatever is not UTF32_BE as little-endian
// UTF-32.
int32_t resolveKind(int32_t kind) {
    if (kind < UTFConverter::EIGHT_BIT || kind > UTFConverter::UTF32_LE)
        throw Exception(Format("Unknown text encoding kind {0}", kind));
    if (kind == UTFConverter::UTF16) return NATIVE_LITTLE ? UTFConverter::UTF16_LE : UTFConverter::UTF16_BE;
    if (kind == UTFConverter::UTF32) return NATIVE_LITTLE ? UTFConverter::UTF32_LE : UTFConverter::UTF32_BE;
    return kind;
}

// Decodes the whole input with `from` and appends each code point encoded with `to`; an input that
// does not decode is skipped by `skip` bytes.
template <class Output>
Output convert(const void* data, std::size_t size, std::size_t skip, const UTFConverter& from,
               const UTFConverter& to) {
    Output output;
    const auto* position = static_cast<const uint8_t*>(data);
    const uint8_t* end = position + size;
    while (position < end) {
        std::size_t used = 0;
        uint32_t codePoint = 0;
        if (!from.decode(position, end, used, codePoint)) {
            // The skip must be one source code unit: zero would loop forever, and a wrong size
            // would lose alignment with the units. The used value of a failed decode is ignored.
            position += skip;
            continue;
        }
        // Advancing before encoding means a code point that the target refuses is dropped without
        // stalling the loop.
        position += used;
        uint8_t scratch[4];
        std::size_t written = 0;
        if (!to.encode(scratch, scratch + sizeof scratch, written, codePoint)) continue;
        typename Output::value_type units[sizeof scratch / sizeof(typename Output::value_type)];
        // Copying the bytes into real output units needs the target to be in host byte order,
        // which the callers get by passing the generic kinds. Four UTF-16 bytes become two units.
        std::memcpy(units, scratch, written);
        output.append(units, written / sizeof(typename Output::value_type));
    }
    return output;
}

} // namespace

UTFConverter::UTFConverter(int32_t kind) : m_kind(resolveKind(kind)) {}

bool UTFConverter::decode(const uint8_t* first, const uint8_t* last, std::size_t& used,
                          uint32_t& codePoint) const {
    const std::size_t available = first < last ? static_cast<std::size_t>(last - first) : 0;
    used = 0;
    switch (m_kind) {
    case EIGHT_BIT:
        if (available < 1) return false;
        codePoint = first[0];
        used = 1;
        return true;
    case UTF8:
        return available >= 1 && decodeUTF8(first, available, used, codePoint);
    case UTF16_BE:
    case UTF16_LE:
        return decodeUTF16(first, available, m_kind == UTF16_BE, used, codePoint);
    default: // UTF32_BE, UTF32_LE
        if (available < 4) return false;
        codePoint = readUnit(first, 4, m_kind == UTF32_BE);
        used = 4;
        return true;
    }
}

bool UTFConverter::encode(uint8_t* first, uint8_t* last, std::size_t& written, uint32_t codePoint) const {
    const std::size_t room = first < last ? static_cast<std::size_t>(last - first) : 0;
    written = 0;
    switch (m_kind) {
    case EIGHT_BIT:
        // Stricter than decoding, which accepts any byte: 0xE9 can be read in this kind but not
        // written back.
        if (codePoint >= 128 || room < 1) return false;
        first[0] = static_cast<uint8_t>(codePoint);
        written = 1;
        return true;
    case UTF8:
        return encodeUTF8(first, room, written, codePoint);
    case UTF16_BE:
    case UTF16_LE:
        return encodeUTF16(first, room, m_kind == UTF16_BE, written, codePoint);
    default: // UTF32_BE, UTF32_LE
        if (room < 4) return false;
        writeUnit(first, 4, m_kind == UTF32_BE, codePoint);
        written = 4;
        return true;
    }
}

std::string toUTF8(const std::u16string& text) {
    return convert<std::string>(text.data(), text.size() * 2, 2, UTFConverter(UTFConverter::UTF16),
                                UTFConverter(UTFConverter::UTF8));
}

std::string toUTF8(const std::u32string& text) {
    return convert<std::string>(text.data(), text.size() * 4, 4, UTFConverter(UTFConverter::UTF32),
                                UTFConverter(UTFConverter::UTF8));
}

std::u16string toUTF16(const std::string& text) {
    return convert<std::u16string>(text.data(), text.size(), 1, UTFConverter(UTFConverter::UTF8),
                                   UTFConverter(UTFConverter::UTF16));
}

std::u32string toUTF32(const std::string& text) {
    return convert<std::u32string>(text.data(), text.size(), 1, UTFConverter(UTFConverter::UTF8),
                                   UTFConverter(UTFConverter::UTF32));
}

// Returns the length of the sequence at first, or 0 when it is malformed, cut off or empty;
// codePoint is written only on success. Callers must treat 0 as a failure, since adding it to
// their position would never advance.
std::size_t readWellFormedUTF8(const char* first, std::size_t available, char32_t& codePoint) {
    if (available == 0) return 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(first);
    const unsigned lead = bytes[0];
    std::size_t extra;
    char32_t value;
    if (lead < 0x80) {
        extra = 0;
        value = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        value = lead & 0x07;
    } else {
        // Continuation bytes land here, as do 0xC0 and 0xC1, which could only begin overlong
        // forms, and leads from 0xF5, whose values would pass 0x10FFFF.
        return 0;
    }
    if (available <= extra) return 0;
    for (std::size_t k = 1; k <= extra; ++k) {
        const unsigned next = bytes[k];
        if ((next & 0xC0) != 0x80) return 0;
        value = (value << 6) | (next & 0x3F);
    }
    // Indexed by the number of extra bytes, this holds the lowest value that needs that length. E0
    // 9F BF decodes to 0x7FF, below 0x800, so it is rejected as overlong.
    static const char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (value < smallest[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    codePoint = value;
    return extra + 1;
}

std::string toWellFormedUTF8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    char32_t ignored;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = readWellFormedUTF8(text.data() + i, text.size() - i, ignored);
        if (length == 0) {
            // Writes U+FFFD for a single bad byte and retries at the next one, so E2 82 followed
            // by 'A' becomes two replacement characters and then 'A'.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

bool isWellFormedUTF8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t ignored = 0;
        const std::size_t length = readWellFormedUTF8(text.data() + i, text.size() - i, ignored);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::optional<std::string> percentDecodeUTF8(const std::string& text) {
    const auto hexValue = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must exist before either is read: "%4" fails, while "%41" gives 4 * 16 + 1 =
        // 65, 'A'. A bad high digit also makes low negative, so one test covers both.
        const int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(text[i + 2]) : -1;
        if (low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // Checked only on the finished text, because one character may span several escapes, as in
    // %E2%82%AC.
    if (!isWellFormedUTF8(out)) return std::nullopt;
    return out;
}

} // namespace lang
