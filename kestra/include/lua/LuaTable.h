#pragma once

#include "lua/LuaFunction.h"
#include "lua/RefBase.h"

#include <cstddef>
#include <string>
#include <type_traits>

namespace io {
class InputStream;
class OutputStream;
} // namespace io

namespace lua {

class LuaTableVisitor;

// A reference to a script table with raw field access (metamethods are bypassed).
class LuaTable : public detail::RefBase {
public:
    LuaTable() = default;
    // A new empty table in state.
    explicit LuaTable(LuaState* state);
    // The table at index; LuaState::toTable is the checked form.
    LuaTable(LuaState* state, int index) : RefBase(state, index) {}

    // Number of key/value pairs, counted by a full traversal.
    int getSize() const;
    void accept(LuaTableVisitor& visitor) const;
    // Runs the stream as a chunk whose globals are this table.
    void runStream(io::InputStream& stream) const;

    // Lenient reads on the table's state: a value of another type reads as false, "" or 0.
    bool toBoolean(int index) const;
    std::string toString(int index) const;
    float toNumber(int index) const;

    // T is bool, int, float, double or std::string; a missing field reads as false, 0 or "".
    template <class T> T get(const char* key) const;
    template <class T> T get(const std::string& key) const { return get<T>(key.c_str()); }
    template <class T> T get(int key) const;

    // The Lua type code (LUA_TNIL, LUA_TBOOLEAN, ...) of a field, read raw.
    int getType(const char* key) const;
    int getType(int key) const;
    // Whether a field is the boolean true (a flag counts only then).
    bool isTrue(const char* key) const;
    // A field's number, or otherwise when it holds no number (a numeric string is none).
    float getNumberOr(const char* key, float otherwise) const;

    LuaTable getTable(const char* key) const;
    LuaTable getTable(const std::string& key) const { return getTable(key.c_str()); }
    LuaTable getTable(int key) const;
    LuaFunction getFunction(const char* key) const;
    LuaFunction getFunction(const std::string& key) const { return getFunction(key.c_str()); }
    LuaFunction getFunction(int key) const;
    // The function field pushed onto the state's stack, checked as getFunction checks it, for a call made
    // at once: no reference to it is made.
    void pushFunction(const char* key) const;

    void set(const char* key, bool value) const;
    void set(const char* key, double value) const;
    void set(const char* key, int value) const;
    void set(const char* key, const char* value) const;
    void set(const char* key, const std::string& value) const;
    void set(const char* key, const LuaTable& value) const;
    void set(const char* key, std::nullptr_t) const;
    template <class K, class V, std::enable_if_t<std::is_same_v<K, std::string>, int> = 0>
    void set(const K& key, const V& value) const {
        set(key.c_str(), value);
    }
    void set(int key, bool value) const;
    void set(int key, double value) const;
    void set(int key, int value) const;
    void set(int key, const char* value) const;
    void set(int key, const std::string& value) const;
    void set(int key, const LuaTable& value) const;
    void set(int key, std::nullptr_t) const;

    // How numbers are written: six significant digits, or the shortest text that reads back as the
    // same double (save tables and particle files, where "%g" would lose digits).
    enum class NumberForm { SHORT, EXACT };

    // Writes the entries as Lua source; a save file is the top level with indent 0, nested false.
    void serialize(io::OutputStream& out, int indent, bool nested, NumberForm form = NumberForm::SHORT) const;
    void serializeValue(io::OutputStream& out, int index, int indent,
                        NumberForm form = NumberForm::SHORT) const;

    // The deepest nesting that the walks over tables take (accept, serialize, the JSON import): each
    // level costs native and script stack, which is bounded. Deeper tables are a LuaException.
    static constexpr int MAX_DEPTH = 1000;

private:
    // depth counts this table's level, 1 for the table the walk began with.
    void serializeAt(io::OutputStream& out, int indent, bool nested, NumberForm form, int depth) const;
    void serializeValueAt(io::OutputStream& out, int index, int indent, NumberForm form, int depth) const;
};

} // namespace lua
