#include "util/JSON.h"

#include "io/InputStream.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <vector>

namespace util {

namespace {

constexpr size_t EXCERPT_LENGTH = 80;

bool isBlank(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool endsNumber(char c) {
    return isBlank(c) || c == ',' || c == ']' || c == '}';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void appendUTF8(std::string& out, uint32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// strtod in the "C" locale, whatever the process locale is.
double strtodC(const char* text, char** end) {
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    return strtod_l(text, end, cLocale);
}

class Parser {
public:
    Parser(const char* begin, const char* end) : m_begin(begin), m_end(end) {}

    JSON parseDocument();

private:
    enum State { Start, AfterOpen, AfterComma, AfterValue };

    [[noreturn]] void fail(const char* reason, const char* at) const;
    const char* skipBlanks(const char* p) const {
        while (p != m_end && isBlank(*p))
            ++p;
        return p;
    }
    const char* closingQuote(const char* open) const;
    const char* readString(const char* open, std::string& out) const;
    const char* readNumber(const char* p, JSON& out) const;
    const char* readLiteral(const char* p, JSON& out) const;
    const char* readScalar(const char* p, JSON& out) const;
    void preScan(const char* p);
    JSON parseContainers(const char* p);
    void addValue(std::vector<JSON*>& stack, JSON&& value, const char* at, JSON** added);

    const char* m_begin;
    const char* m_end;
    std::vector<uint32_t> m_counts;
    size_t m_nextCount = 0;
    std::string m_key;
    bool m_keyPending = false;
};

void Parser::fail(const char* reason, const char* at) const {
    const uint64_t line = 1 + static_cast<uint64_t>(std::count(m_begin, at, '\n'));
    std::string excerpt;
    if (at == m_end) {
        excerpt = "EOF";
    } else {
        const char* stop = at + std::min<size_t>(EXCERPT_LENGTH, static_cast<size_t>(m_end - at));
        const char* cut = std::find_if(at, stop, [](char c) { return c == '\r' || c == '\n'; });
        excerpt.assign(at, cut);
    }
    throw JSON::ParseError(reason, line, excerpt);
}

const char* Parser::closingQuote(const char* open) const {
    // A quote closes when the backslashes right before it pair up among themselves.
    for (const char* p = open + 1; p < m_end;) {
        const char* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(m_end - p)));
        if (!quote) break;
        const char* run = quote;
        while (run > open + 1 && run[-1] == '\\')
            --run;
        if ((quote - run) % 2 == 0) return quote;
        p = quote + 1;
    }
    fail("Unterminated string", open);
}

const char* Parser::readString(const char* open, std::string& out) const {
    const char* first = open + 1;
    const char* close = closingQuote(open);
    const char* slash =
        static_cast<const char*>(std::memchr(first, '\\', static_cast<size_t>(close - first)));
    if (!slash) {
        out.assign(first, close);
        return close + 1;
    }
    out.assign(first, slash);
    for (const char* p = slash; p < close; ++p) {
        if (*p != '\\') {
            out += *p;
            continue;
        }
        const char* escape = p++;
        switch (*p) {
        case '"':
        case '\\':
        case '/':
            out += *p;
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            if (close - p < 5) fail("Truncated escape sequence", escape);
            uint32_t unit = 0;
            for (int i = 1; i <= 4; ++i) {
                const int digit = hexValue(p[i]);
                if (digit < 0) fail("Bad unicode codepoint", escape);
                unit = (unit << 4) | static_cast<uint32_t>(digit);
            }
            p += 4;
            // A high surrogate followed by an escaped low one makes one character.
            if (unit >= 0xD800 && unit < 0xDC00 && close - p >= 7 && p[1] == '\\' && p[2] == 'u') {
                uint32_t low = 0;
                int i = 3;
                for (; i <= 6; ++i) {
                    const int digit = hexValue(p[i]);
                    if (digit < 0) break;
                    low = (low << 4) | static_cast<uint32_t>(digit);
                }
                if (i == 7 && low >= 0xDC00 && low < 0xE000) {
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    p += 6;
                }
            }
            appendUTF8(out, unit);
            break;
        }
        default:
            fail("Invalid escape sequence", escape);
        }
    }
    return close + 1;
}

const char* Parser::readNumber(const char* p, JSON& out) const {
    const char* end = p;
    while (end != m_end && !endsNumber(*end))
        ++end;
    bool floating = false;
    for (const char* q = p + 1; q < end; ++q) {
        if (*q == '.' || *q == 'e' || *q == 'E') {
            floating = true;
            break;
        }
    }
    const bool negative = *p == '-';
    const char* digits = p + (negative ? 1 : 0);
    const size_t count = static_cast<size_t>(end - digits);
    if (!floating) {
        if (count == 19)
            floating = std::memcmp(digits, negative ? "9223372036854775808" : "9223372036854775807", 19) > 0;
        else if (count > 19)
            floating = true;
    }
    if (!floating) {
        if (count == 0) fail("Bad integer number", p);
        uint64_t value = 0;
        for (const char* q = digits; q < end; ++q) {
            if (!isDigit(*q)) fail("Bad integer number", p);
            value = value * 10 + static_cast<uint64_t>(*q - '0');
        }
        out = JSON(JSON::NumberValue::fromInteger(static_cast<int64_t>(negative ? 0 - value : value)));
        return end;
    }
    double real = 0;
    const std::from_chars_result fast = std::from_chars(p, end, real);
    if (fast.ec != std::errc() || fast.ptr != end) {
        // Hexadecimal forms, overflow and underflow take the C library's reading.
        const std::string token(p, end);
        char* used = nullptr;
        real = strtodC(token.c_str(), &used);
        if (used != token.c_str() + token.size()) fail("Bad floating-point number", p);
    }
    out = JSON(JSON::NumberValue::fromReal(real));
    return end;
}

const char* Parser::readLiteral(const char* p, JSON& out) const {
    const size_t left = static_cast<size_t>(m_end - p);
    if (*p == 't' && left >= 4 && std::memcmp(p, "true", 4) == 0) {
        out = JSON(true);
        return p + 4;
    }
    if ((*p == 't' || *p == 'f') && left >= 5 && std::memcmp(p, "false", 5) == 0) {
        out = JSON(false);
        return p + 5;
    }
    if (*p == 'n' && left >= 4 && std::memcmp(p, "null", 4) == 0) {
        out = JSON();
        return p + 4;
    }
    fail("Unknown identifier", p);
}

// Reads the scalar at p, or returns null when p starts none.
const char* Parser::readScalar(const char* p, JSON& out) const {
    const char c = *p;
    if (c == '"') {
        std::string text;
        const char* next = readString(p, text);
        out = JSON(std::move(text));
        return next;
    }
    if (c == '-' || isDigit(c)) return readNumber(p, out);
    if (c == 't' || c == 'f' || c == 'n') return readLiteral(p, out);
    return nullptr;
}

JSON Parser::parseDocument() {
    const char* p = skipBlanks(m_begin);
    if (p == m_end) fail("Unexpected EOF", m_end);
    if (*p == '{' || *p == '[') {
        preScan(p);
        return parseContainers(m_begin);
    }
    JSON value;
    const char* next = readScalar(p, value);
    if (!next) fail("Unexpected character", p);
    next = skipBlanks(next);
    if (next != m_end) fail("Expected EOF", next);
    return value;
}

void Parser::preScan(const char* p) {
    if (*p != '{' && *p != '[') fail("Expected '{' or '['", p);
    const size_t size = static_cast<size_t>(m_end - m_begin);
    if (size >= 18) m_counts.reserve(size / 18);
    std::vector<size_t> open;
    for (; p < m_end; ++p) {
        switch (*p) {
        case '"':
            p = closingQuote(p);
            break;
        case ',':
            if (!open.empty()) ++m_counts[open.back()];
            break;
        case ']':
        case '}':
            if (open.empty()) fail("Unexpected closing brace/bracket", p);
            ++m_counts[open.back()];
            open.pop_back();
            if (open.empty()) return;
            break;
        case '[':
        case '{':
            open.push_back(m_counts.size());
            m_counts.push_back(0);
            break;
        default:
            break;
        }
    }
    fail("Unexpected EOF", m_end);
}

void Parser::addValue(std::vector<JSON*>& stack, JSON&& value, const char* position, JSON** added) {
    JSON& container = *stack.back();
    if (container.getType() == JSON::Array) {
        JSON::ArrayType& elements = container.getArray();
        elements.push_back(std::move(value));
        if (added) *added = &elements.back();
        return;
    }
    if (!m_keyPending) fail("Value missing key", position);
    JSON::ObjectType& members = container.getObject();
    // Keys usually arrive sorted: append without a search then.
    JSON::ObjectType::iterator at = members.end();
    if (!members.empty() && !(members.back().key < m_key)) {
        at = std::lower_bound(
            members.begin(), members.end(), m_key,
            [](const JSON::Member& member, const std::string& key) { return member.key < key; });
        if (at->key == m_key) fail("Duplicate key in JSON object", position);
    }
    at = members.emplace(at, std::move(m_key), std::move(value));
    if (added) *added = &at->value;
    m_key.clear();
    m_keyPending = false;
}

JSON Parser::parseContainers(const char* p) {
    JSON root;
    bool rootClosed = false;
    State state = Start;
    std::vector<JSON*> stack;
    stack.reserve(16);
    while (true) {
        p = skipBlanks(p);
        if (p == m_end) break;
        if (rootClosed) fail("Expecting EOF", p);
        const char c = *p;
        if (c == '[' || c == '{') {
            if (state == AfterValue) fail("Expected ','", p);
            JSON container(c == '[' ? JSON::Array : JSON::Object);
            if (m_nextCount < m_counts.size()) {
                const uint32_t capacity = m_counts[m_nextCount++];
                if (c == '[')
                    container.getArray().reserve(capacity);
                else
                    container.getObject().reserve(capacity);
            }
            JSON* added;
            if (stack.empty()) {
                root = std::move(container);
                added = &root;
            } else {
                addValue(stack, std::move(container), p, &added);
            }
            stack.push_back(added);
            state = AfterOpen;
            ++p;
        } else if (c == ']' || c == '}') {
            if (state == AfterComma || m_keyPending) fail("Unexpected closing brace", p);
            if (stack.empty() || stack.back()->getType() != (c == ']' ? JSON::Array : JSON::Object))
                fail("Mismatched closing brace/bracket", p);
            stack.pop_back();
            state = AfterValue;
            rootClosed = stack.empty();
            ++p;
        } else if (c == ',') {
            if (state != AfterValue) fail("Unexpected delimiter ','", p);
            state = AfterComma;
            ++p;
        } else if (c == '"' && state != AfterValue && !m_keyPending &&
                   stack.back()->getType() == JSON::Object) {
            p = readString(p, m_key);
            p = skipBlanks(p);
            if (p == m_end || *p != ':') fail("Expected ':'", p);
            m_keyPending = true;
            ++p;
        } else {
            JSON value;
            const char* next = readScalar(p, value);
            if (!next) fail("Unexpected character", p);
            if (state == AfterValue) fail("Expected ','", p);
            addValue(stack, std::move(value), p, nullptr);
            state = AfterValue;
            p = next;
        }
    }
    return root;
}

} // namespace

JSON JSON::parse(const std::string& text) {
    return parse(text.data(), text.data() + text.size());
}

JSON JSON::parse(const char* begin, const char* end) {
    return Parser(begin, end).parseDocument();
}

JSON JSON::parse(io::InputStream& stream) {
    return parse(io::InputStream::readAllAsString(stream));
}

} // namespace util
