/*
 * Builds compact JSON text in one string while a Lua table is walked. The opening bracket of a
 * table waits for its first member, because only that member shows whether the table is an object
 * or an array. The state in current tells whether a member has been written and which index came
 * last, with -1 standing for an object. Opening a table saves this state in enclosing and ending
 * it brings the state back, so the two calls must pair up.
 */
#include "lua/JSONExporter.h"

#include "Libraries.h"

#include <cmath>
#include <cstdio>
#include <string_view>

namespace lua {

const char* detail::shortEscape(unsigned char c) {
    switch (c) {
    case '\b':
        return "\\b";
    case '\t':
        return "\\t";
    case '\n':
        return "\\n";
    case '\f':
        return "\\f";
    case '\r':
        return "\\r";
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    default:
        return nullptr;
    }
}

void JSONExporter::prefix(std::string_view name) {
    // Tests the pointer, not the length: an empty name that is present still makes a key.
    name.data() ? keyPrefix(name) : indexPrefix();
}

void JSONExporter::keyPrefix(std::string_view name) {
    text += current.first ? '{' : ',';
    text += '"';
    writeEscaped(name);
    text += "\":";
    current.first = false;
}

void JSONExporter::indexPrefix() {
    text += current.first ? '[' : ',';
    // Counts from 0, so after the third element the index is 2 and the table closes with a square
    // bracket.
    current.index = current.first ? 0 : current.index + 1;
    current.first = false;
}

void JSONExporter::writeEscaped(std::string_view value) {
    for (const char byte : value) {
        // As signed chars, bytes from 128 up would be negative and fall under the control
        // character test; unsigned, they pass through unchanged.
        const auto c = static_cast<unsigned char>(byte);
        if (const char* escape = detail::shortEscape(c)) {
            text += escape;
        } else if (c == '/') {
            text += "\\/";
        } else if (c < 32) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", unsigned(c));
            text += code;
        } else {
            text += byte;
        }
    }
}

void JSONExporter::writeValue(const char* value) {
    text += '"';
    writeEscaped(value);
    text += '"';
}

void JSONExporter::writeValue(double value) {
    // The words printf writes for these are no JSON.
    if (!std::isfinite(value)) {
        text += "null";
        return;
    }
    char number[32];
    std::snprintf(number, sizeof number, "%.16g", value);
    text += number;
}

void JSONExporter::writeValue(bool value) {
    text += value ? "true" : "false";
}

// A member under a negative number key comes without a name; it is written as an element.
void JSONExporter::visit(std::string_view name, const char* value) {
    prefix(name);
    writeValue(value);
}
void JSONExporter::visit(std::string_view name, double value) {
    prefix(name);
    writeValue(value);
}
void JSONExporter::visit(std::string_view name, bool value) {
    prefix(name);
    writeValue(value);
}
void JSONExporter::visit(int, const char* value) {
    indexPrefix();
    writeValue(value);
}
void JSONExporter::visit(int, double value) {
    indexPrefix();
    writeValue(value);
}
void JSONExporter::visit(int, bool value) {
    indexPrefix();
    writeValue(value);
}

void JSONExporter::openTable(std::string_view name) {
    if (name.data()) {
        keyPrefix(name);
        current.index = -1;
    } else {
        indexPrefix();
    }
    enclosing.push_back(current);
    current = TableState();
}

void JSONExporter::endTable() {
    // A table without members has no opening bracket yet, so both are written here.
    if (current.index != -1)
        text += ']';
    else
        text += current.first ? "{}" : "}";
    current = enclosing.back();
    enclosing.pop_back();
}

// The root table has no openTable call; its first member wrote the bracket, so no text at all
// means an empty root.
void JSONExporter::endVisit() {
    if (text.empty())
        text = "{}";
    else
        text += current.index != -1 ? ']' : '}';
}

} // namespace lua
