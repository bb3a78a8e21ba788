#include "util/JSON.h"

#include "io/InputStream.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <locale.h>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

static_assert(std::endian::native == std::endian::little, "the string scan reads words little-endian");

// The high bit of each byte of word that equals c (a borrow can mark a byte above a match, never one
// below the lowest); little-endian, so lowestByte gives the first match in memory order.
uint64_t bytesEqual(uint64_t word, char c) {
    constexpr uint64_t ONES = 0x0101010101010101;
    const uint64_t x = word ^ (ONES * static_cast<unsigned char>(c));
    return (x - ONES) & ~x & (ONES << 7);
}
size_t lowestByte(uint64_t found) {
    return static_cast<size_t>(__builtin_ctzll(found) / 8);
}

uint64_t load8(const char* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// How many of the eight bytes of word, in memory order, are decimal digits before the first other one.
unsigned leadingDigits(uint64_t word) {
    // Adding 0x46 sets the high bit of bytes above '9', subtracting 0x30 that of bytes below '0' (and
    // of bytes from 0x80 on either way); carries and borrows reach only bytes past the first non-digit.
    const uint64_t nonDigits =
        ((word + 0x4646464646464646) | (word - 0x3030303030303030)) & 0x8080808080808080;
    return nonDigits ? static_cast<unsigned>(__builtin_ctzll(nonDigits)) / 8 : 8;
}

// The value of the first count (1 to 7) digits of word.
uint64_t digitsValue(uint64_t word, unsigned count) {
    // Moved to the top, the digits read with leading zeros; then pairs, fours and eights are summed.
    uint64_t v = (word - 0x3030303030303030) << (8 * (8 - count));
    v = v * 10 + (v >> 8);
    return (((v & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
            (((v >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
           32;
}

constexpr uint64_t POWERS_OF_TEN[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The four hexadecimal digits at p, or false.
bool readHex4(const char* p, uint32_t& unit) {
    unit = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexValue(p[i]);
        if (digit < 0) return false;
        unit = (unit << 4) | static_cast<uint32_t>(digit);
    }
    return true;
}

// The byte a one-letter escape stands for, or 0 for a letter that starts none (and for u).
char simpleEscape(char letter) {
    switch (letter) {
    case '"':
    case '\\':
    case '/':
        return letter;
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    default:
        return 0;
    }
}

// Writes the code point's one to four bytes at out; returns the end.
char* writeUTF8(char* out, uint32_t codePoint) {
    if (codePoint < 0x80) {
        *out++ = static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        *out++ = static_cast<char>(0xC0 | (codePoint >> 6));
        *out++ = static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (codePoint >> 12));
        *out++ = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (codePoint >> 18));
        *out++ = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    return out;
}

void appendUTF8(std::string& out, uint32_t codePoint) {
    char bytes[4];
    out.append(bytes, writeUTF8(bytes, codePoint));
}

// Byte order of keys; most keys of one object differ in their first byte. An empty key reads a
// first byte of 0 there.
[[gnu::always_inline]] inline bool keyLess(std::string_view a, std::string_view b) {
    const unsigned char x = a.empty() ? 0 : static_cast<unsigned char>(a[0]);
    const unsigned char y = b.empty() ? 0 : static_cast<unsigned char>(b[0]);
    if (x != y) return x < y;
    return a < b;
}

// strtod in the "C" locale, whatever the process locale is.
double strtodC(const char* text, char** end) {
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    return strtod_l(text, end, cLocale);
}

} // namespace

namespace detail {

// The plain parse reads the text once and checks each object for repeated keys when it closes. Since
// that can find a fault later than reading order would, a failed plain parse is repeated as a checked
// parse: it balances the brackets first and checks each key as its value arrives, so it reports the
// first fault of the text.
class JsonParser {
public:
    JsonParser(const char* begin, const char* end, bool checked);
    ~JsonParser();
    JsonParser(const JsonParser&) = delete;
    JsonParser& operator=(const JsonParser&) = delete;

    JSON parseDocument();

private:
    enum State { Start, AfterOpen, AfterComma, AfterValue };

    // A container being read; its values so far lie in m_elements or m_members from base on.
    struct Open {
        bool object;
        size_t base;
    };
    // A member being read; its key views the input, or m_escapedKeys when it had escapes.
    struct PendingMember {
        std::string_view key;
        JSON value;
    };
    // A value read by the recursive parse, waiting for its container to close: its texts view the
    // input or the kept escaped texts, and a container waits built in m_finished, at index finished.
    struct Staged {
        std::string_view key;
        std::string_view text;
        JSON::NumberValue number;
        size_t finished;
        bool flag;
        JSON::Type type;
    };
    // Texts that had escapes, kept until the parse ends in chunks that never move.
    class TextStore {
    public:
        std::string_view keep(std::string_view text);
        // Keeps the first chunk for the next parse.
        void clear();

    private:
        static constexpr size_t CHUNK = 16 * 1024;
        std::vector<std::unique_ptr<char[]>> m_chunks;
        char* m_next = nullptr;
        size_t m_left = 0;
    };
    // Where values wait for their container to close. Each thread keeps one between parses, so a
    // parse does not grow its lists from nothing again; lists beyond KEPT_ENTRIES are released.
    struct Staging {
        std::vector<Open> open;
        std::vector<JSON> elements;
        std::vector<PendingMember> members;
        std::vector<uint32_t> order;
        std::string scratch;
        std::vector<Staged> staged;
        std::vector<JSON> finished;
        TextStore texts;
        bool busy = false;
    };
    // The recursive parse goes this deep; a deeper text is read again by parseContainers.
    static constexpr int RECURSION_LIMIT = 64;
    struct TooDeep {};
    static constexpr size_t KEPT_ENTRIES = 1 << 14;
    // On the heap: a thread's own storage holds only the pointer.
    static Staging& threadStaging() {
        static thread_local std::unique_ptr<Staging> staging;
        if (!staging) staging = std::make_unique<Staging>();
        return *staging;
    }

    [[noreturn]] void fail(const char* reason, const char* at) const;
    [[gnu::always_inline]] const char* skipBlanks(const char* p) const {
        // Compact text has none: one comparison tells most bytes apart.
        while (p != m_end && static_cast<unsigned char>(*p) <= ' ' && isBlank(*p))
            ++p;
        return p;
    }
    const char* closingQuote(const char* open) const;
    // The text views the input, or m_scratch when the string had escapes. Plain strings are read
    // in place; the rest by the out-of-line readEscapedString, so the common path saves nothing.
    [[gnu::always_inline]] const char* readString(const char* open, std::string_view& text) {
        const char* first = open + 1;
        // Strings without escapes end at the first quote or backslash, found eight bytes at a time.
        const char* q = nextSpecial(first);
        if (q != m_end && *q == '"') {
            text = {first, static_cast<size_t>(q - first)};
            return q + 1;
        }
        return readEscapedString(open, q, text);
    }
    // The string at open, whose first quote or backslash (or the end) is at q.
    [[gnu::noinline]] const char* readEscapedString(const char* open, const char* q, std::string_view& text);
    // The first quote or backslash from q on, or the end.
    [[gnu::always_inline]] inline const char* nextSpecial(const char* q) const;
    // Reads a string with escapes from its first backslash, into m_scratch; null for any fault.
    const char* readSimpleEscapes(const char* first, const char* slash, std::string_view& text);
    [[gnu::always_inline]] inline const char* readNumber(const char* p, JSON::NumberValue& out) const;
    // Numbers that are not short plain integers or decimals.
    [[gnu::noinline]] const char* readOtherNumber(const char* p, JSON::NumberValue& out) const;
    // true, false or null: the type, and the Bool's value.
    const char* readLiteral(const char* p, JSON::Type& type, bool& value) const;
    inline const char* readScalar(const char* p, JSON& out);
    // Values are built straight into their slot.
    static void setNumber(JSON& slot, JSON::NumberValue number) {
        slot.destroy();
        slot.m_number = number;
        slot.m_type = JSON::Number;
    }
    static void setBool(JSON& slot, bool value) {
        slot.destroy();
        slot.m_bool = value;
        slot.m_type = JSON::Bool;
    }
    static void setString(JSON& slot, std::string_view text) {
        slot.destroy();
        new (&slot.m_string) std::string(text);
        slot.m_type = JSON::String;
    }
    void preScan(const char* p) const;
    JSON parseContainers(const char* p);
    // The plain parse of a container, by recursion: each reads the value at p, which is no blank,
    // and returns the position after it.
    [[gnu::always_inline]] inline const char* readValue(const char* p, size_t index, int depth);
    const char* readArray(const char* p, int depth);
    const char* readObject(const char* p, int depth);
    // A string's text, kept when it had escapes.
    [[gnu::always_inline]] const char* readKeptString(const char* p, std::string_view& text) {
        p = readString(p, text);
        if (text.data() == m_scratch.data()) text = m_staging.texts.keep(text);
        return p;
    }
    [[gnu::always_inline]] inline void place(JSON& slot, Staged& staged);
    // The next entry of m_staged, left as an earlier value filled it.
    size_t pushStaged() {
        if (m_stagedTop == m_staged.size()) m_staged.resize(std::max<size_t>(64, 2 * m_staged.size()));
        return m_stagedTop++;
    }
    template <class Storage> void pushFinished(Storage&& storage, JSON::Type type) {
        if (m_finishedTop == m_finished.size()) m_finished.resize(std::max<size_t>(64, 2 * m_finished.size()));
        setContainer(m_finished[m_finishedTop++], std::move(storage), type);
    }
    // Builds text over the empty string at. A short text of the input is copied in one fixed-size
    // move, which reads on past its end: only where the input goes on that far.
    [[gnu::always_inline]] void buildString(std::string* at, std::string_view text) const {
        const auto start = reinterpret_cast<uintptr_t>(text.data());
        if (text.size() <= SHORT_TEXT && start >= reinterpret_cast<uintptr_t>(m_begin) &&
            reinterpret_cast<uintptr_t>(m_end) - start >= SHORT_TEXT) {
            new (at) std::string(text.data(), SHORT_TEXT);
            at->resize(text.size());
        } else {
            new (at) std::string(text);
        }
    }
    // The longest text a string holds in itself.
    static constexpr size_t SHORT_TEXT = 15;
    // Whether count entries from first are in key order already; if not, m_order gets their order.
    // Fails on a repeated key.
    template <class Entry> bool inKeyOrder(const Entry* first, size_t count, const char* at);
    // The innermost object's pending key gets its value.
    void takeKey(const char* position) {
        if (!m_keyPending) fail("Value missing key", position);
        if (m_checked) checkKey(position);
        m_keyPending = false;
    }
    void checkKey(const char* position) const;
    JSON::ArrayType closeArray(size_t base);
    JSON::ObjectType closeObject(size_t base, const char* at);
    template <class Storage> static void setContainer(JSON& slot, Storage&& storage, JSON::Type type) {
        slot.destroy();
        if constexpr (std::is_same_v<Storage, JSON::ArrayType>)
            new (&slot.m_array) JSON::ArrayType(std::move(storage));
        else
            new (&slot.m_object) JSON::ObjectType(std::move(storage));
        slot.m_type = type;
    }

    const char* m_begin;
    const char* m_end;
    const bool m_checked;
    // The thread's staging, or an own one while the thread's is in use.
    std::unique_ptr<Staging> m_ownStaging;
    Staging& m_staging;
    std::vector<Open>& m_open;
    std::vector<JSON>& m_elements;
    std::vector<PendingMember>& m_members;
    std::vector<uint32_t>& m_order;
    std::string& m_scratch;
    // Both lists are used up to their tops; they grow without emptying, and the finished values
    // past the top hold nothing.
    std::vector<Staged>& m_staged;
    std::vector<JSON>& m_finished;
    size_t m_stagedTop = 0;
    size_t m_finishedTop = 0;
    // A deque keeps its strings in place, so views of them stay valid.
    std::deque<std::string> m_escapedKeys;
    // The key is the last entry of m_members.
    bool m_keyPending = false;
};

JsonParser::JsonParser(const char* begin, const char* end, bool checked)
    : m_begin(begin), m_end(end), m_checked(checked),
      m_ownStaging(threadStaging().busy ? std::make_unique<Staging>() : nullptr),
      m_staging(m_ownStaging ? *m_ownStaging : threadStaging()), m_open(m_staging.open),
      m_elements(m_staging.elements), m_members(m_staging.members), m_order(m_staging.order),
      m_scratch(m_staging.scratch), m_staged(m_staging.staged), m_finished(m_staging.finished) {
    m_staging.busy = true;
}

JsonParser::~JsonParser() {
    // A failed parse leaves values behind.
    m_open.clear();
    m_elements.clear();
    m_members.clear();
    // Finished values are left only by a failed parse.
    if (m_finishedTop) m_finished.clear();
    m_staging.texts.clear();
    if (m_elements.capacity() > KEPT_ENTRIES) std::vector<JSON>().swap(m_elements);
    if (m_finished.capacity() > KEPT_ENTRIES) std::vector<JSON>().swap(m_finished);
    if (m_staged.capacity() > KEPT_ENTRIES) std::vector<Staged>().swap(m_staged);
    if (m_members.capacity() > KEPT_ENTRIES) std::vector<PendingMember>().swap(m_members);
    if (m_open.capacity() > KEPT_ENTRIES) std::vector<Open>().swap(m_open);
    if (m_order.capacity() > KEPT_ENTRIES) std::vector<uint32_t>().swap(m_order);
    if (m_scratch.capacity() > KEPT_ENTRIES) std::string().swap(m_scratch);
    m_staging.busy = false;
}

void JsonParser::fail(const char* reason, const char* at) const {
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

const char* JsonParser::closingQuote(const char* open) const {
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

inline const char* JsonParser::nextSpecial(const char* q) const {
#ifdef __SSE2__
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (m_end - q >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const int found = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
        if (found) return q + __builtin_ctz(static_cast<unsigned>(found));
        q += 16;
    }
#endif
    while (m_end - q >= 8) {
        uint64_t word;
        std::memcpy(&word, q, sizeof word);
        if (const uint64_t found = bytesEqual(word, '"') | bytesEqual(word, '\\'))
            return q + lowestByte(found);
        q += 8;
    }
    while (q != m_end && *q != '"' && *q != '\\')
        ++q;
    return q;
}

const char* JsonParser::readSimpleEscapes(const char* first, const char* slash, std::string_view& text) {
    // The closing quote is the first one no backslash escapes.
    const char* close = slash;
    while (close != m_end && *close == '\\') {
        if (m_end - close < 2) return nullptr;
        close = nextSpecial(close + 2);
    }
    if (close == m_end) return nullptr;
    // No escape makes its text longer.
    const size_t room = static_cast<size_t>(close - first);
    if (m_scratch.size() < room) m_scratch.resize(room);
    char* const start = m_scratch.data();
    std::memcpy(start, first, static_cast<size_t>(slash - first));
    char* out = start + (slash - first);
    for (const char* p = slash; p != close;) {
        if (*p != '\\') {
            const char* run = static_cast<const char*>(std::memchr(p, '\\', static_cast<size_t>(close - p)));
            if (!run) run = close;
            std::memcpy(out, p, static_cast<size_t>(run - p));
            out += run - p;
            p = run;
            continue;
        }
        const char escaped = p[1];
        if (escaped != 'u') {
            const char byte = simpleEscape(escaped);
            if (!byte) return nullptr;
            *out++ = byte;
            p += 2;
            continue;
        }
        uint32_t unit = 0;
        if (close - p < 6 || !readHex4(p + 2, unit)) return nullptr;
        p += 6;
        uint32_t low = 0;
        if (unit >= 0xD800 && unit < 0xDC00 && close - p >= 6 && p[0] == '\\' && p[1] == 'u' &&
            readHex4(p + 2, low) && low >= 0xDC00 && low < 0xE000) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            p += 6;
        }
        out = writeUTF8(out, unit);
    }
    text = {start, static_cast<size_t>(out - start)};
    return close + 1;
}

const char* JsonParser::readEscapedString(const char* open, const char* q, std::string_view& text) {
    const char* first = open + 1;
    // Well-formed escapes are read on the way; anything else is read again below, which finds the
    // closing quote first and so reports the fault the text holds first.
    if (q != m_end)
        if (const char* next = readSimpleEscapes(first, q, text)) return next;
    const char* close = closingQuote(open);
    const char* slash =
        static_cast<const char*>(std::memchr(first, '\\', static_cast<size_t>(close - first)));
    if (!slash) {
        text = {first, static_cast<size_t>(close - first)};
        return close + 1;
    }
    std::string& out = m_scratch;
    out.assign(first, slash);
    for (const char* p = slash; p < close; ++p) {
        if (*p != '\\') {
            out += *p;
            continue;
        }
        const char* escape = p++;
        if (*p != 'u') {
            const char byte = simpleEscape(*p);
            if (!byte) fail("Invalid escape sequence", escape);
            out += byte;
            continue;
        }
        if (close - p < 5) fail("Truncated escape sequence", escape);
        uint32_t unit = 0;
        if (!readHex4(p + 1, unit)) fail("Bad unicode codepoint", escape);
        p += 4;
        // A high surrogate followed by an escaped low one makes one character.
        uint32_t low = 0;
        if (unit >= 0xD800 && unit < 0xDC00 && close - p >= 7 && p[1] == '\\' && p[2] == 'u' &&
            readHex4(p + 3, low) && low >= 0xDC00 && low < 0xE000) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            p += 6;
        }
        appendUTF8(out, unit);
    }
    text = out;
    return close + 1;
}

inline const char* JsonParser::readNumber(const char* p, JSON::NumberValue& out) const {
    // Short plain integers are read in one go.
    const bool minus = *p == '-';
    const char* digit = p + (minus ? 1 : 0);
    uint64_t magnitude = 0;
    const char* q = digit;
    // Up to seven digits are read as one word where eight bytes are left.
    uint64_t word;
    unsigned count;
    if (m_end - digit >= 8 && (count = leadingDigits(word = load8(digit))) < 8) {
        if (count) magnitude = digitsValue(word, count);
        q += count;
    } else {
        const char* stop = digit + std::min<ptrdiff_t>(18, m_end - digit);
        for (; q != stop && isDigit(*q); ++q)
            magnitude = magnitude * 10 + static_cast<uint64_t>(*q - '0');
    }
    if (q != digit && (q == m_end || endsNumber(*q))) {
        out = JSON::NumberValue::fromInteger(static_cast<int64_t>(minus ? 0 - magnitude : magnitude));
        return q;
    }
    // Short plain decimals: the digits as one integer divided by a power of ten. Both are exact
    // doubles, so the single rounding of the division gives the nearest double, like strtod.
    if (q != digit && q - digit < 15 && q != m_end && *q == '.') {
        static constexpr double POWERS[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        const char* fraction = q + 1;
        const char* r = fraction;
        const ptrdiff_t room = 15 - (q - digit);
        if (m_end - fraction >= 8 && (count = leadingDigits(word = load8(fraction))) < 8 && count <= room) {
            if (count) magnitude = magnitude * POWERS_OF_TEN[count] + digitsValue(word, count);
            r += count;
        } else {
            const char* limit = fraction + std::min<ptrdiff_t>(room, m_end - fraction);
            for (; r != limit && isDigit(*r); ++r)
                magnitude = magnitude * 10 + static_cast<uint64_t>(*r - '0');
        }
        if (r != fraction && (r == m_end || endsNumber(*r))) {
            // Below 10^15, so the integer part converts as it stands.
            const double real = static_cast<double>(magnitude) / POWERS[r - fraction];
            out = {static_cast<int64_t>(minus ? -real : real), minus ? -real : real};
            return r;
        }
    }
    return readOtherNumber(p, out);
}

const char* JsonParser::readOtherNumber(const char* p, JSON::NumberValue& out) const {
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
        out = JSON::NumberValue::fromInteger(static_cast<int64_t>(negative ? 0 - value : value));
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
    out = JSON::NumberValue::fromReal(real);
    return end;
}

const char* JsonParser::readLiteral(const char* p, JSON::Type& type, bool& value) const {
    const size_t left = static_cast<size_t>(m_end - p);
    if (*p == 't' && left >= 4 && std::memcmp(p, "true", 4) == 0) {
        type = JSON::Bool;
        value = true;
        return p + 4;
    }
    if ((*p == 't' || *p == 'f') && left >= 5 && std::memcmp(p, "false", 5) == 0) {
        type = JSON::Bool;
        value = false;
        return p + 5;
    }
    if (*p == 'n' && left >= 4 && std::memcmp(p, "null", 4) == 0) {
        type = JSON::Null;
        return p + 4;
    }
    fail("Unknown identifier", p);
}

// Reads the scalar at p, or returns null when p starts none.
inline const char* JsonParser::readScalar(const char* p, JSON& out) {
    const char c = *p;
    if (c == '"') {
        std::string_view text;
        const char* next = readString(p, text);
        setString(out, text);
        return next;
    }
    if (c == '-' || isDigit(c)) {
        JSON::NumberValue number;
        const char* next = readNumber(p, number);
        setNumber(out, number);
        return next;
    }
    if (c == 't' || c == 'f' || c == 'n') {
        JSON::Type type = JSON::Null;
        bool value = false;
        const char* next = readLiteral(p, type, value);
        if (type == JSON::Bool)
            setBool(out, value);
        else
            out.destroy();
        return next;
    }
    return nullptr;
}

JSON JsonParser::parseDocument() {
    const char* p = skipBlanks(m_begin);
    if (p == m_end) fail("Unexpected EOF", m_end);
    if (*p == '{' || *p == '[') {
        if (m_checked) {
            preScan(p);
            return parseContainers(m_begin);
        }
        try {
            const size_t root = pushStaged();
            p = skipBlanks(readValue(p, root, 0));
            if (p != m_end) fail("Expecting EOF", p);
            JSON value;
            place(value, m_staged[root]);
            m_finishedTop = 0;
            return value;
        } catch (const TooDeep&) {
            m_finished.clear();
            m_finishedTop = 0;
            m_staging.texts.clear();
            return parseContainers(m_begin);
        }
    }
    JSON value;
    const char* next = readScalar(p, value);
    if (!next) fail("Unexpected character", p);
    next = skipBlanks(next);
    if (next != m_end) fail("Expected EOF", next);
    return value;
}

// Balances brackets and braces alike up to the end of the outermost container.
void JsonParser::preScan(const char* p) const {
    if (*p != '{' && *p != '[') fail("Expected '{' or '['", p);
    size_t depth = 0;
    for (; p < m_end; ++p) {
        switch (*p) {
        case '"':
            p = closingQuote(p);
            break;
        case ']':
        case '}':
            if (depth == 0) fail("Unexpected closing brace/bracket", p);
            if (--depth == 0) return;
            break;
        case '[':
        case '{':
            ++depth;
            break;
        default:
            break;
        }
    }
    fail("Unexpected EOF", m_end);
}

void JsonParser::checkKey(const char* position) const {
    const std::string_view key = m_members.back().key;
    for (size_t i = m_open.back().base; i + 1 < m_members.size(); ++i)
        if (m_members[i].key == key) fail("Duplicate key in JSON object", position);
}

JSON::ArrayType JsonParser::closeArray(size_t base) {
    const size_t count = m_elements.size() - base;
    JSON::ArrayType elements;
    elements.reserve(std::max<size_t>(count, 1));
    elements.resize(count);
    JSON* staged = m_elements.data() + base;
    for (size_t k = 0; k < count; ++k)
        staged[k].relocateTo(elements[k]);
    m_elements.erase(m_elements.begin() + static_cast<ptrdiff_t>(base), m_elements.end());
    return elements;
}

// Moves the object's members out in key order.
JSON::ObjectType JsonParser::closeObject(size_t base, const char* at) {
    PendingMember* first = m_members.data() + base;
    const size_t count = m_members.size() - base;
    JSON::ObjectType members;
    members.reserve(std::max<size_t>(count, 1));
    members.resize(count);
    JSON::Member* next = members.data();
    const auto take = [&next](PendingMember& member) {
        next->key.assign(member.key.data(), member.key.size());
        member.value.relocateTo(next->value);
        ++next;
    };
    if (inKeyOrder(first, count, at)) {
        for (size_t k = 0; k < count; ++k)
            take(first[k]);
    } else {
        for (uint32_t k : m_order)
            take(first[k]);
    }
    m_members.erase(m_members.begin() + static_cast<ptrdiff_t>(base), m_members.end());
    return members;
}

template <class Entry> bool JsonParser::inKeyOrder(const Entry* first, size_t count, const char* at) {
    size_t i = 1;
    while (i < count && keyLess(first[i - 1].key, first[i].key))
        ++i;
    if (i >= count) return true;
    // Objects of one document tend to repeat their keys in the same order: try the last order first.
    const auto ascending = [&] {
        for (size_t k = 1; k < count; ++k)
            if (!keyLess(first[m_order[k - 1]].key, first[m_order[k]].key)) return false;
        return true;
    };
    if (m_order.size() != count || !ascending()) {
        m_order.resize(count);
        for (uint32_t k = 0; k < count; ++k)
            m_order[k] = k;
        std::sort(m_order.begin(), m_order.end(),
                  [first](uint32_t a, uint32_t b) { return keyLess(first[a].key, first[b].key); });
        if (!ascending()) fail("Duplicate key in JSON object", at);
    }
    return false;
}

std::string_view JsonParser::TextStore::keep(std::string_view text) {
    char* at;
    if (text.size() > CHUNK / 4) {
        m_chunks.emplace_back(new char[text.size()]);
        at = m_chunks.back().get();
    } else {
        if (text.size() > m_left) {
            m_chunks.emplace_back(new char[CHUNK]);
            m_next = m_chunks.back().get();
            m_left = CHUNK;
        }
        at = m_next;
        m_next += text.size();
        m_left -= text.size();
    }
    std::memcpy(at, text.data(), text.size());
    return {at, text.size()};
}

void JsonParser::TextStore::clear() {
    // The first chunk is always a whole one.
    if (m_chunks.size() > 1) m_chunks.resize(1);
    m_next = m_chunks.empty() ? nullptr : m_chunks.front().get();
    m_left = m_chunks.empty() ? 0 : CHUNK;
}

// The slot holds nothing yet.
inline void JsonParser::place(JSON& slot, Staged& staged) {
    switch (staged.type) {
    case JSON::Bool:
        slot.m_bool = staged.flag;
        break;
    case JSON::Number:
        slot.m_number = staged.number;
        break;
    case JSON::String:
        buildString(&slot.m_string, staged.text);
        break;
    case JSON::Array:
    case JSON::Object:
        m_finished[staged.finished].relocateTo(slot);
        return;
    default:
        break;
    }
    slot.m_type = staged.type;
}

// Into m_staged[index]; a container moves the list as it grows.
inline const char* JsonParser::readValue(const char* p, size_t index, int depth) {
    Staged& out = m_staged[index];
    switch (*p) {
    case '"':
        out.type = JSON::String;
        return readKeptString(p, out.text);
    case '[':
        p = readArray(p + 1, depth + 1);
        break;
    case '{':
        p = readObject(p + 1, depth + 1);
        break;
    case 't':
    case 'f':
    case 'n':
        return readLiteral(p, out.type, out.flag);
    default:
        if (*p != '-' && !isDigit(*p)) fail("Unexpected character", p);
        out.type = JSON::Number;
        return readNumber(p, out.number);
    }
    Staged& container = m_staged[index];
    container.finished = m_finishedTop - 1;
    container.type = m_finished[container.finished].m_type;
    return p;
}

// From just after the opening bracket; the array waits built at the end of m_finished.
const char* JsonParser::readArray(const char* p, int depth) {
    if (depth > RECURSION_LIMIT) throw TooDeep();
    const size_t base = m_stagedTop;
    const size_t finishedBase = m_finishedTop;
    p = skipBlanks(p);
    if (p != m_end && *p == ']') {
        ++p;
    } else {
        while (true) {
            if (p == m_end) fail("Unexpected EOF", p);
            p = readValue(p, pushStaged(), depth);
            if (p == m_end || (*p != ',' && *p != ']')) {
                p = skipBlanks(p);
                if (p == m_end) fail("Unexpected EOF", p);
            }
            if (*p == ']') {
                ++p;
                break;
            }
            if (*p != ',') fail("Expected ','", p);
            p = skipBlanks(p + 1);
        }
    }
    const size_t count = m_stagedTop - base;
    JSON::ArrayType elements;
    elements.reserve(std::max<size_t>(count, 1));
    for (size_t k = base; k < base + count; ++k)
        place(elements.emplace_back(), m_staged[k]);
    m_stagedTop = base;
    m_finishedTop = finishedBase;
    pushFinished(std::move(elements), JSON::Array);
    return p;
}

// From just after the opening brace; the object waits built at the end of m_finished.
const char* JsonParser::readObject(const char* p, int depth) {
    if (depth > RECURSION_LIMIT) throw TooDeep();
    const size_t base = m_stagedTop;
    const size_t finishedBase = m_finishedTop;
    p = skipBlanks(p);
    if (p != m_end && *p == '}') {
        ++p;
    } else {
        while (true) {
            if (p == m_end || *p != '"') fail("Value missing key", p);
            const size_t index = pushStaged();
            p = readKeptString(p, m_staged[index].key);
            if (p == m_end || *p != ':') {
                p = skipBlanks(p);
                if (p == m_end || *p != ':') fail("Expected ':'", p);
            }
            p = skipBlanks(p + 1);
            if (p == m_end) fail("Unexpected EOF", p);
            p = readValue(p, index, depth);
            if (p == m_end || (*p != ',' && *p != '}')) {
                p = skipBlanks(p);
                if (p == m_end) fail("Unexpected EOF", p);
            }
            if (*p == '}') {
                ++p;
                break;
            }
            if (*p != ',') fail("Expected ','", p);
            p = skipBlanks(p + 1);
        }
    }
    Staged* first = m_staged.data() + base;
    const size_t count = m_stagedTop - base;
    JSON::ObjectType members;
    members.reserve(std::max<size_t>(count, 1));
    const auto take = [&](Staged& entry) {
        JSON::Member& member = members.emplace_back();
        // Built over the empty key, which holds nothing to free.
        buildString(&member.key, entry.key);
        place(member.value, entry);
    };
    if (inKeyOrder(first, count, p - 1)) {
        for (size_t k = 0; k < count; ++k)
            take(first[k]);
    } else {
        for (uint32_t k : m_order)
            take(first[k]);
    }
    m_stagedTop = base;
    m_finishedTop = finishedBase;
    pushFinished(std::move(members), JSON::Object);
    return p;
}

JSON JsonParser::parseContainers(const char* p) {
    JSON root;
    JSON spare;
    bool rootClosed = false;
    State state = Start;
    m_open.reserve(16);
    // After a value, the comma that most often follows is taken at once; it means what it would mean
    // on the next turn of the loop.
    const auto takeComma = [&] {
        p = skipBlanks(p);
        if (p != m_end && *p == ',') {
            state = AfterComma;
            ++p;
        }
    };
    while (true) {
        p = skipBlanks(p);
        if (p == m_end) break;
        if (rootClosed) fail("Expecting EOF", p);
        const char c = *p;
        switch (c) {
        case '[':
        case '{': {
            if (state == AfterValue) fail("Expected ','", p);
            // The parent holds a Null in the container's place until it closes.
            if (!m_open.empty()) {
                if (m_open.back().object)
                    takeKey(p);
                else
                    m_elements.emplace_back();
            }
            const bool object = c == '{';
            m_open.push_back({object, object ? m_members.size() : m_elements.size()});
            state = AfterOpen;
            ++p;
            break;
        }
        case ']':
        case '}': {
            if (state == AfterComma || m_keyPending) fail("Unexpected closing brace", p);
            const bool object = c == '}';
            if (m_open.empty() || m_open.back().object != object) fail("Mismatched closing brace/bracket", p);
            const size_t base = m_open.back().base;
            // Taken out of the staging lists first: the container's place is the last entry left.
            JSON::ObjectType members;
            JSON::ArrayType elements;
            if (object)
                members = closeObject(base, p);
            else
                elements = closeArray(base);
            m_open.pop_back();
            rootClosed = m_open.empty();
            JSON& slot = rootClosed             ? root
                         : m_open.back().object ? m_members.back().value
                                                : m_elements.back();
            if (object)
                setContainer(slot, std::move(members), JSON::Object);
            else
                setContainer(slot, std::move(elements), JSON::Array);
            state = AfterValue;
            ++p;
            if (!rootClosed) takeComma();
            break;
        }
        case ',':
            if (state != AfterValue) fail("Unexpected delimiter ','", p);
            state = AfterComma;
            ++p;
            break;
        case '"':
            if (state != AfterValue && !m_keyPending && m_open.back().object) {
                std::string_view key;
                p = readString(p, key);
                if (key.data() == m_scratch.data()) key = m_escapedKeys.emplace_back(key);
                m_members.emplace_back().key = key;
                p = skipBlanks(p);
                if (p == m_end || *p != ':') fail("Expected ':'", p);
                m_keyPending = true;
                p = skipBlanks(p + 1);
                // A scalar value is read at once, as the next turn would read it.
                if (p != m_end && *p != '[' && *p != '{') {
                    if (const char* next = readScalar(p, m_members.back().value)) {
                        takeKey(p);
                        state = AfterValue;
                        p = next;
                        takeComma();
                    }
                }
                break;
            }
            [[fallthrough]];
        default: {
            // A scalar is read straight into its place, or into a spare value when it has none.
            const bool object = m_open.back().object;
            JSON& value = !object ? m_elements.emplace_back() : m_keyPending ? m_members.back().value : spare;
            const char* next = readScalar(p, value);
            if (!next) fail("Unexpected character", p);
            if (state == AfterValue) fail("Expected ','", p);
            if (object) takeKey(p);
            state = AfterValue;
            p = next;
            takeComma();
            break;
        }
        }
    }
    if (!rootClosed) fail("Unexpected EOF", m_end);
    return root;
}

} // namespace detail

JSON JSON::parse(const std::string& text) {
    return parse(text.data(), text.data() + text.size());
}

JSON JSON::parse(const char* begin, const char* end) {
    try {
        return detail::JsonParser(begin, end, false).parseDocument();
    } catch (const ParseError&) {
        return detail::JsonParser(begin, end, true).parseDocument();
    }
}

JSON JSON::parse(io::InputStream& stream) {
    return parse(io::InputStream::readAllAsString(stream));
}

} // namespace util
