#include "util/JSONWriter.h"

#include "lang/UTFConverter.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace util {

namespace {

const char HEX[] = "0123456789ABCDEF";

// True for the bytes that stand for themselves in a string.
bool isPlain(unsigned char c) {
    return c >= 32 && c <= 126 && c != '"' && c != '\\';
}

void appendUnit(std::string& out, uint32_t unit) {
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

} // namespace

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
    m_text += value ? "true" : "false";
}

void JSONWriter::visit(const std::string& key, int64_t integer, double real) {
    prefix(key);
    char buffer[32];
    std::to_chars_result result;
    if (std::isnan(real)) {
        m_text += '0';
        return;
    }
    if (std::isinf(real)) real = std::copysign(std::numeric_limits<double>::max(), real);
    if (std::fabs(real) >= 9223372036854775808.0 || real != std::trunc(real))
        result = std::to_chars(buffer, buffer + sizeof buffer, real, std::chars_format::general, 16);
    else
        result = std::to_chars(buffer, buffer + sizeof buffer, integer);
    m_text.append(buffer, result.ptr);
}

void JSONWriter::visit(const std::string& key, const std::string& value) {
    prefix(key);
    writeString(value);
}

void JSONWriter::writeString(const std::string& value) {
    m_text += '"';
    const char* run = value.data();
    const char* end = run + value.size();
    for (const char* p = run; p != end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (isPlain(c)) continue;
        if (c >= 0x80) {
            // Text beyond ASCII is escaped as UTF-16 units, from its first character on.
            m_text.append(run, p);
            for (char16_t unit : lang::toUTF16(std::string(p, end)))
                appendUnit(m_text, unit);
            m_text += '"';
            return;
        }
        m_text.append(run, p);
        appendUnit(m_text, c);
        run = p + 1;
    }
    m_text.append(run, end);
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
