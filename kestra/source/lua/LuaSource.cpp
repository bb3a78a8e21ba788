/*
 * Writes Lua tables as Lua source text. serializeAt walks a table and serializeValueAt writes one
 * key or value; they call each other for nested tables and pass on the depth that limits the
 * recursion. A table that is not nested becomes lines of the form name = value, while nested ones
 * become constructor fields that end in commas. Entries holding functions, userdata or threads are
 * left out.
 */
#include "lua/LuaSource.h"

#include "io/OutputStream.h"
#include "lang/Format.h"
#include "lua/LuaException.h"
#include "lua/LuaState.h"
#include "lua/LuaTable.h"
#include "lua/StackGuard.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unordered_set>

namespace lua {

namespace {

// The serializer writes one byte at a time, as the save tables expect of their streams.
void writeText(io::OutputStream& out, std::string_view text) {
    for (char c : text)
        out.write(&c, 1);
}

void writeIndent(io::OutputStream& out, int indent) {
    for (int i = 0; i < indent; ++i)
        writeText(out, " ");
}

bool isLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

std::string stringAt(lua_State* L, int index) {
    size_t length = 0;
    // Callers check for a string first: a number would be converted in place, and a converted key
    // breaks lua_next.
    const char* text = lua_tolstring(L, index, &length);
    return std::string(text, length);
}

bool isKeyType(int type) {
    return type == LUA_TBOOLEAN || type == LUA_TNUMBER || type == LUA_TSTRING;
}

} // namespace

void writeEscapedString(io::OutputStream& out, const std::string& text) {
    static const char letters[] = "abtnvfr";
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        char escape[8];
        if (c >= 7 && c <= 13) {
            escape[0] = '\\';
            // The letters start at byte 7, so a line break, byte 10, takes letters[3], which is n.
            escape[1] = letters[c - 7];
            writeText(out, std::string_view(escape, 2));
        } else if (c == '"' || c == '\'' || c == '\\') {
            escape[0] = '\\';
            escape[1] = char(c);
            writeText(out, std::string_view(escape, 2));
        } else if (c >= 32 && c <= 126) {
            writeText(out, std::string_view(reinterpret_cast<const char*>(&c), 1));
        } else {
            // A following digit would read as part of a shorter escape.
            bool digitFollows = i + 1 < text.size() && isDigit(static_cast<unsigned char>(text[i + 1]));
            // Byte 1 before the digit 2 becomes \0012, since \12 would load as the single byte 12.
            int n = std::snprintf(escape, sizeof escape, digitFollows ? "\\%03u" : "\\%u", unsigned(c));
            if (n < 2 || n > 4) throw LuaException("Failed to generate numerical escape for string literal.");
            writeText(out, std::string_view(escape, size_t(n)));
        }
    }
}

bool isIdentifier(const std::string& text) {
    // These words have the form of a name, but Lua does not parse them as one, so such keys need
    // brackets and quotes.
    static const std::unordered_set<std::string> reserved = {
        "and",   "break", "do",  "else", "elseif", "end",    "false", "for",  "function", "if",   "in",
        "local", "nil",   "not", "or",   "repeat", "return", "then",  "true", "until",    "while"};
    if (text.empty() || !isLetter(static_cast<unsigned char>(text[0]))) return false;
    for (unsigned char c : text)
        if (!isLetter(c) && !isDigit(c)) return false;
    return reserved.count(text) == 0;
}

// The fewest significant digits (up to 17, always enough) that read back as the same double.
static std::string_view exactNumberText(char* text, size_t size, double number) {
    int length = 0;
    // 0.1 stops at six digits, while 1234567 first gives 1.23457e+06, fails the comparison and
    // needs seven.
    for (int digits = 6; digits <= 17; ++digits) {
        length = std::snprintf(text, size, "%.*g", digits, number);
        if (std::strtod(text, nullptr) == number) break;
    }
    return std::string_view(text, size_t(length));
}

void LuaTable::serialize(io::OutputStream& out, int indent, bool nested, NumberForm form) const {
    // Starts at depth 1, which a table passed to serializeValue also gets, as its depth 0 is
    // raised by one on entry.
    serializeAt(out, indent, nested, form, 1);
}

void LuaTable::serializeValue(io::OutputStream& out, int index, int indent, NumberForm form) const {
    serializeValueAt(out, index, indent, form, 0);
}

void LuaTable::serializeAt(io::OutputStream& out, int indent, bool nested, NumberForm form, int depth) const {
    LuaState& state = *getState();
    lua_State* L = state.getState();
    StackGuard guard(L);
    // Bounds the nesting too: a table that contains itself ends in an error, not an overflow.
    if (depth > MAX_DEPTH || !lua_checkstack(L, 4))
        throw LuaException(lang::Format("Lua table nested deeper than {0} levels to serialize", MAX_DEPTH));
    push();
    const int table = state.getTop();
    int arrayCount = 0;
    bool arrayOpen = false;
    bool arrayEnded = false;
    bool other = false;
    lua_pushnil(L);
    // lua_next needs the last key on top, so each path through the loop pops the value alone.
    while (state.next(table)) {
        const int keyType = lua_type(L, -2);
        const int valueType = lua_type(L, -1);
        const bool keyIsName = keyType == LUA_TSTRING && isIdentifier(stringAt(L, -2));
        // Outside a constructor only an identifier can stand left of the equals sign, so a table
        // that is not nested loses its numbered entries and other keys.
        if (!isKeyType(keyType) || !(isKeyType(valueType) || valueType == LUA_TTABLE) ||
            (!nested && !keyIsName)) {
            state.pop(1);
            continue;
        }
        // Keys that arrive as 1, 2, 3 are written as bare values. If slot 2 holds a function it is
        // skipped, 3 no longer equals arrayCount + 1, and that entry is written as [3] = instead.
        if (!arrayEnded && keyType == LUA_TNUMBER && lua_tonumber(L, -2) == arrayCount + 1) {
            if (arrayCount == 0) writeIndent(out, indent);
            serializeValueAt(out, -1, indent, form, depth);
            writeText(out, ",");
            ++arrayCount;
            arrayOpen = true;
            state.pop(1);
            continue;
        }
        arrayEnded = true;
        other = true;
        if (arrayOpen) {
            writeText(out, "\n");
            arrayOpen = false;
        }
        if (keyType == LUA_TSTRING) {
            std::string key = stringAt(L, -2);
            // LuaObject sets these two entries; they lead to the globals and back to the table
            // itself, and following the latter would go round until the depth limit.
            if (key == "_G" || key == "this") {
                state.pop(1);
                continue;
            }
        }
        writeIndent(out, indent);
        if (keyIsName || !nested) {
            writeText(out, stringAt(L, -2));
        } else {
            writeText(out, "[");
            serializeValueAt(out, -2, indent, form, depth);
            writeText(out, "]");
        }
        writeText(out, " = ");
        serializeValueAt(out, -1, indent, form, depth);
        if (nested) writeText(out, ",");
        writeText(out, "\n");
        state.pop(1);
    }
    // Ends an open line of array values, or puts a line break into an empty table.
    if (arrayOpen || (arrayCount == 0 && !other)) writeText(out, "\n");
}

void LuaTable::serializeValueAt(io::OutputStream& out, int index, int indent, NumberForm form,
                                int depth) const {
    lua_State* L = getState()->getState();
    // With five values on the stack, -1 becomes 5; pseudo-indices such as the registry stay as
    // they are.
    if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;
    switch (lua_type(L, index)) {
    case LUA_TBOOLEAN:
        writeText(out, lua_toboolean(L, index) ? "true" : "false");
        break;
    case LUA_TNUMBER: {
        // The short form keeps six significant digits, so 1234567 comes out as 1.23457e+06 and
        // loads as 1234570.
        const double number = lua_tonumber(L, index);
        char text[32];
        // Expressions that load back as the same value.
        if (std::isnan(number))
            writeText(out, "0/0");
        else if (std::isinf(number))
            writeText(out, number > 0 ? "1/0" : "-1/0");
        else if (form == NumberForm::SHORT)
            writeText(out, std::string_view(text, size_t(std::snprintf(text, sizeof text, "%g", number))));
        else
            writeText(out, exactNumberText(text, sizeof text, number));
        break;
    }
    case LUA_TSTRING: {
        // Copied first: a number key must not be converted in place during a traversal.
        writeText(out, "\"");
        writeEscapedString(out, stringAt(L, index));
        writeText(out, "\"");
        break;
    }
    case LUA_TTABLE:
        writeText(out, "{\n");
        LuaTable(getState(), index).serializeAt(out, indent + 4, true, form, depth + 1);
        writeIndent(out, indent);
        writeText(out, "}");
        break;
    default:
        // Reached only through serializeValue, as serializeAt filters out such values.
        writeText(out, "nil");
        break;
    }
}

} // namespace lua
