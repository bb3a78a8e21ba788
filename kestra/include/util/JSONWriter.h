#pragma once

#include "util/JSON.h"

#include <cstdint>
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

    std::string getText() const& { return m_text; }
    // A writer that is done hands its text over.
    std::string getText() && { return std::move(m_text); }
    // Significant digits of numbers written in floating form (printf's g rules; 16 by default).
    // SHORTEST writes the fewest digits that read back as the same double.
    static constexpr int32_t SHORTEST = 0;
    void setPrecision(int32_t digits) { m_precision = digits; }

private:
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
    std::string m_text;
    std::vector<Context> m_contexts;
};

} // namespace util
