#include "lua/JSONExporter.h"

#include <cmath>
#include <cstdio>

namespace lua {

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
        switch (*p) {
        case 8:
            text += "\\b";
            break;
        case 9:
            text += "\\t";
            break;
        case 10:
            text += "\\n";
            break;
        case 12:
            text += "\\f";
            break;
        case 13:
            text += "\\r";
            break;
        case '"':
            text += "\\\"";
            break;
        case '\\':
            text += "\\\\";
            break;
        case '/':
            text += "\\/";
            break;
        default:
            if (*p < 32) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(*p));
                text += escape;
            } else {
                text += char(*p);
            }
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
