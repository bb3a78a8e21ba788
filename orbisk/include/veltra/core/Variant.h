#pragma once

#include "util/JSON.h"

#include <cstdint>
#include <map>
#include <string>

namespace nbx {

// A typed value; reading it as another type throws nbx::Exception "Invalid type for Variant" (-1).
class Variant {
public:
    enum Type : int32_t { STRING = 1, BOOL = 2, INTEGER = 3, DOUBLE = 4 };

    Variant(const std::string& text) : m_type(STRING), m_text(text) {}
    Variant(const char* text) : m_type(STRING), m_text(text) {}
    Variant(bool value) : m_type(BOOL), m_bool(value) {}
    Variant(int64_t value) : m_type(INTEGER), m_integer(value) {}
    Variant(int32_t value) : m_type(INTEGER), m_integer(value) {}
    Variant(double value) : m_type(DOUBLE), m_double(value) {}

    int32_t getType() const { return m_type; }
    const std::string& getString() const;
    bool getBool() const;
    int64_t getInteger() const;
    double getDouble() const;

private:
    void expect(Type type) const;

    Type m_type;
    std::string m_text;
    bool m_bool = false;
    int64_t m_integer = 0;
    double m_double = 0;
};

// String, Bool and Number members by name.
util::JSON variantsToJson(const std::map<std::string, Variant>& values);

} // namespace nbx
