#pragma once

#include "util/JSON.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace util {

// Writes a walked JSON value as text: compact, or one element per line with tab indentation.
class JSONWriter : public detail::JsonVisitor {
public:
    explicit JSONWriter(bool pretty);

    // Final, so that a walk that knows it drives this writer calls them directly.
    void visitNull(const std::string& key) final;
    void visit(const std::string& key, bool value) final;
    void visit(const std::string& key, int64_t integer, double real) final;
    void visit(const std::string& key, const std::string& value) final;
    void beginObject(const std::string& key) final;
    void endObject() final;
    void beginArray(const std::string& key) final;
    void endArray() final;

    std::string getText() const& { return m_text.copy(); }
    // A writer that is done hands its text over.
    std::string getText() && { return std::move(m_text).take(); }
    // Significant digits of numbers written in floating form (printf's g rules; 16 by default).
    // SHORTEST writes the fewest digits that read back as the same double.
    static constexpr int32_t SHORTEST = 0;
    void setPrecision(int32_t digits) { m_precision = digits; }

private:
    // The text written so far: the first bytes of a string whose rest is room, written into directly,
    // which spares each small append the string's own bookkeeping.
    class Text {
    public:
        // Writes into the thread's kept buffer while no other text of the thread has it, so that
        // texts written one after another do not each grow a buffer from nothing.
        Text();
        // A copy has a buffer of its own.
        Text(const Text& other) : m_buffer(other.m_buffer), m_used(other.m_used) {}
        Text& operator=(const Text&) = delete;
        ~Text();

        char* room(size_t count) {
            if (m_buffer.size() - m_used < count) grow(count);
            return m_buffer.data() + m_used;
        }
        void advance(size_t count) { m_used += count; }
        Text& operator+=(char c) {
            *room(1) = c;
            ++m_used;
            return *this;
        }
        Text& operator+=(const char* text) { return append(text, std::char_traits<char>::length(text)); }
        Text& append(const char* begin, const char* end) { return append(begin, static_cast<size_t>(end - begin)); }
        Text& append(const char* text, size_t count) {
            char* out = room(count);
            // Most appends are a few bytes: copied by fixed-size moves that may overlap, without a call.
            if (count >= 8 && count <= 16) {
                std::memcpy(out, text, 8);
                std::memcpy(out + count - 8, text + count - 8, 8);
            } else if (count >= 4 && count < 8) {
                std::memcpy(out, text, 4);
                std::memcpy(out + count - 4, text + count - 4, 4);
            } else if (count > 0 && count < 4) {
                out[0] = text[0];
                out[count / 2] = text[count / 2];
                out[count - 1] = text[count - 1];
            } else if (count > 16) {
                std::memcpy(out, text, count);
            }
            m_used += count;
            return *this;
        }
        Text& append(size_t count, char c);
        std::string copy() const { return m_buffer.substr(0, m_used); }
        // The kept buffer stays for the next text; a text of exactly its size goes.
        std::string take() && {
            if (m_kept) return std::string(m_buffer.data(), m_used);
            m_buffer.resize(m_used);
            m_used = 0;
            return std::move(m_buffer);
        }

    private:
        void grow(size_t count);

        std::string m_buffer;
        size_t m_used = 0;
        bool m_kept = false;
    };

    struct Context {
        uint8_t type;
        bool first;
    };

    void prefix(const std::string& key);
    void newLine();
    void begin(const std::string& key, uint8_t type, char open);
    void end(char close);
    void writeString(const std::string& value);

    bool m_pretty;
    int32_t m_precision = 16;
    Text m_text;
    std::vector<Context> m_contexts;
};

} // namespace util
