#include "lua/JSONExporter.h"

#include "Libraries.h"

#include <cmath>
#include <cstdio>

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

void JSONExporter::keyPrefix(const char* name) {
    text += current.first ? '{' : ',';
    text += '"';
    writeEscaped(name);
    text += "\":";
    current.first = false;
}

void JSONExporter::indexPrefix() {
    text += current.first ? '[' : ',';
    current.index = current.first ? 0 : current.index + 1;
    current.first = false;
}

void JSONExporter::writeEscaped(const char* value) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(value); *p; ++p) {
        if (const char* escape = detail::shortEscape(*p)) {
            text += escape;
        } else if (*p == '/') {
            text += "\\/";
        } else if (*p < 32) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", unsigned(*p));
            text += code;
        } else {
            text += char(*p);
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
void JSONExporter::visit(const char* name, const char* value) {
    name ? keyPrefix(name) : indexPrefix();
    writeValue(value);
}
void JSONExporter::visit(const char* name, double value) {
    name ? keyPrefix(name) : indexPrefix();
    writeValue(value);
}
void JSONExporter::visit(const char* name, bool value) {
    name ? keyPrefix(name) : indexPrefix();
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

void JSONExporter::openTable(const char* name) {
    if (name) {
        keyPrefix(name);
        current.index = -1;
    } else {
        indexPrefix();
    }
    enclosing.push_back(current);
    current = TableState();
}

void JSONExporter::endTable() {
    if (current.index != -1)
        text += ']';
    else
        text += current.first ? "{}" : "}";
    current = enclosing.back();
    enclosing.pop_back();
}

void JSONExporter::endVisit() {
    if (text.empty())
        text = "{}";
    else
        text += current.index != -1 ? ']' : '}';
}

} // namespace lua
