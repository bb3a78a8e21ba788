#include "util/JSONWriter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace util {

namespace {

const char HEX[] = "0123456789ABCDEF";
constexpr int MAX_DIGITS = 800;

// The bytes that stand for themselves in a string: printable ASCII but the quote and the backslash.
constexpr auto PLAIN = [] {
    std::array<bool, 256> plain{};
    for (int c = 32; c <= 126; ++c)
        plain[c] = c != '"' && c != '\\';
    return plain;
}();

template <class Out> void appendUnit(Out& out, uint32_t unit) {
    switch (unit) {
    case 8:
        out += "\\b";
        return;
    case 9:
        out += "\\t";
        return;
    case 10:
        out += "\\n";
        return;
    case 12:
        out += "\\f";
        return;
    case 13:
        out += "\\r";
        return;
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    default:
        break;
    }
    if (unit >= 32 && unit <= 126) {
        out += static_cast<char>(unit);
        return;
    }
    const char escape[6] = {
        '\\', 'u', HEX[(unit >> 12) & 15], HEX[(unit >> 8) & 15], HEX[(unit >> 4) & 15], HEX[unit & 15]};
    out.append(escape, 6);
}

// Length of the well-formed UTF-8 character at p (no overlong forms, surrogates or code points past
// U+10FFFF), or 0. Only those are escaped, so each escape reads back as the very bytes it came from.
size_t decodeStrictUTF8(const unsigned char* p, const unsigned char* end, uint32_t& codePoint) {
    const unsigned char lead = p[0];
    size_t length;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (static_cast<size_t>(end - p) < length || p[1] < low || p[1] > high) return 0;
    uint32_t value = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        value = (value << 6) | (p[i] & 0x3F);
    }
    codePoint = value;
    return length;
}

// A character above the 16-bit range is written as its two surrogate units.
template <class Out> void appendCodePoint(Out& out, uint32_t codePoint) {
    if (codePoint < 0x10000) {
        appendUnit(out, codePoint);
        return;
    }
    appendUnit(out, 0xD7C0 + (codePoint >> 10));
    appendUnit(out, 0xDC00 + (codePoint & 0x3FF));
}

// Appends the value as printf's "%.<precision>g" writes it, when that is its exact decimal expansion in
// plain notation: a fractional number whose binary fraction ends within a few decimal places (0.5,
// 1.125, -3.75), as most numbers in game data are. Returns false, writing nothing, for the others.
template <class Out> bool appendExactDecimal(Out& out, double real, int precision) {
    uint64_t bits;
    std::memcpy(&bits, &real, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    if (biased == 0 || biased == 0x7FF) return false;
    // real = mantissa * 2^exponent, the mantissa odd.
    uint64_t mantissa = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
    const int shift = __builtin_ctzll(mantissa);
    mantissa >>= shift;
    const int exponent = biased - 1075 + shift;
    // Integral values are written as integers; a fraction of 2^-t is t decimal places.
    const int places = -exponent;
    if (places <= 0 || places > 22) return false;
    // The decimal digits are mantissa * 5^places.
    constexpr uint64_t LIMIT = 10000000000000000; // 10^16
    uint64_t digits = mantissa;
    for (int i = 0; i < places; ++i) {
        if (digits > LIMIT / 5) return false;
        digits *= 5;
    }
    char text[24];
    const int count = static_cast<int>(std::to_chars(text, text + sizeof text, digits).ptr - text);
    // Beyond the precision the text is rounded; below 10^-4 it takes exponent notation.
    if (count > precision || count - 1 - places < -4) return false;
    if (bits >> 63) out += '-';
    if (count <= places) {
        out += "0.";
        out.append(static_cast<size_t>(places - count), '0');
        out.append(text, static_cast<size_t>(count));
    } else {
        out.append(text, static_cast<size_t>(count - places));
        out += '.';
        out.append(text + (count - places), static_cast<size_t>(places));
    }
    return true;
}

} // namespace

namespace {

// The thread's kept buffer. Trivially destructible, so that it stays usable while the thread's other
// objects are destroyed; TextCloser frees the buffer when the thread ends.
struct KeptText {
    std::string* buffer;
    bool busy;
    bool closed;
};
thread_local KeptText t_keptText;
// A larger buffer goes back to the heap.
constexpr size_t KEPT_TEXT_BYTES = size_t(4) << 20;

struct TextCloser {
    ~TextCloser() {
        t_keptText.closed = true;
        delete t_keptText.buffer;
        t_keptText.buffer = nullptr;
    }
};

} // namespace

JSONWriter::Text::Text() {
    KeptText& kept = t_keptText;
    if (kept.busy || kept.closed) return;
    if (!kept.buffer) {
        // Constructed on this thread's first text; destroyed when the thread ends.
        static thread_local TextCloser closer;
        (void)closer;
        kept.buffer = new std::string();
    }
    kept.busy = true;
    m_kept = true;
    m_buffer.swap(*kept.buffer);
}

JSONWriter::Text::~Text() {
    if (!m_kept) return;
    KeptText& kept = t_keptText;
    kept.busy = false;
    if (!kept.closed && m_buffer.capacity() <= KEPT_TEXT_BYTES) kept.buffer->swap(m_buffer);
}

void JSONWriter::Text::grow(size_t count) {
    m_buffer.resize(std::max({m_buffer.size() * 2, m_used + count, size_t(256)}));
}

JSONWriter::Text& JSONWriter::Text::append(size_t count, char c) {
    std::memset(room(count), c, count);
    m_used += count;
    return *this;
}

JSONWriter::JSONWriter(bool pretty) : m_pretty(pretty) {
    m_contexts.push_back({0, true});
}

void JSONWriter::newLine() {
    m_text += '\n';
    m_text.append(m_contexts.size() - 1, '\t');
}

void JSONWriter::prefix(const std::string& key) {
    Context& top = m_contexts.back();
    if (!top.first) {
        m_text += ',';
        if (m_pretty) newLine();
    }
    top.first = false;
    if (top.type == JSON::Object || !key.empty()) {
        writeString(key);
        m_text += ':';
        if (m_pretty) m_text += ' ';
    }
}

void JSONWriter::visitNull(const std::string& key) {
    prefix(key);
    m_text += "null";
}

void JSONWriter::visit(const std::string& key, bool value) {
    prefix(key);
    if (value)
        m_text.append("true", 4);
    else
        m_text.append("false", 5);
}

void JSONWriter::visit(const std::string& key, int64_t integer, double real) {
    prefix(key);
    // A double has at most 767 significant decimal digits, so more precision adds nothing and the
    // buffer always holds the text.
    char buffer[MAX_DIGITS + 32];
    char* end;
    if (std::isnan(real)) {
        m_text += '0';
        return;
    }
    if (std::fabs(real) < 9223372036854775808.0 && real == std::trunc(real)) {
        end = std::to_chars(buffer, buffer + sizeof buffer, integer).ptr;
    } else if (std::isinf(real)) {
        end = std::to_chars(buffer, buffer + sizeof buffer,
                            std::copysign(std::numeric_limits<double>::max(), real),
                            std::chars_format::general, 16)
                  .ptr;
    } else if (m_precision == SHORTEST) {
        end = std::to_chars(buffer, buffer + sizeof buffer, real).ptr;
    } else {
        const int precision = m_precision < 0 ? 6 : std::min(m_precision, MAX_DIGITS);
        if (appendExactDecimal(m_text, real, precision)) return;
        end = std::to_chars(buffer, buffer + sizeof buffer, real, std::chars_format::general, precision).ptr;
    }
    m_text.append(buffer, end);
}

void JSONWriter::visit(const std::string& key, const std::string& value) {
    prefix(key);
    writeString(value);
}

void JSONWriter::writeString(const std::string& value) {
    m_text += '"';
    const auto* run = reinterpret_cast<const unsigned char*>(value.data());
    const auto* end = run + value.size();
    for (const auto* p = run; p != end;) {
        const unsigned char c = *p;
        if (PLAIN[c]) {
            ++p;
            continue;
        }
        m_text.append(reinterpret_cast<const char*>(run), reinterpret_cast<const char*>(p));
        uint32_t codePoint = c;
        const size_t length = c < 0x80 ? 1 : decodeStrictUTF8(p, end, codePoint);
        if (length == 0) {
            // No escape reads back as this byte, so it stands for itself; the parser copies it.
            m_text += static_cast<char>(c);
            ++p;
        } else {
            appendCodePoint(m_text, codePoint);
            p += length;
        }
        run = p;
    }
    m_text.append(reinterpret_cast<const char*>(run), reinterpret_cast<const char*>(end));
    m_text += '"';
}

void JSONWriter::begin(const std::string& key, uint8_t type, char open) {
    prefix(key);
    m_contexts.push_back({type, true});
    m_text += open;
    if (m_pretty) newLine();
}

void JSONWriter::end(char close) {
    m_contexts.pop_back();
    if (m_pretty) newLine();
    m_text += close;
}

void JSONWriter::beginObject(const std::string& key) {
    begin(key, JSON::Object, '{');
}
void JSONWriter::endObject() {
    end('}');
}
void JSONWriter::beginArray(const std::string& key) {
    begin(key, JSON::Array, '[');
}
void JSONWriter::endArray() {
    end(']');
}

} // namespace util
