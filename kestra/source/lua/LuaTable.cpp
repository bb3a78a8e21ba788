/*
 * Reads, writes and walks a Lua table that C++ holds through a registry reference. A keyed read
 * pushes the table, swaps it for the field's value and converts what lies on top, while a
 * StackGuard resets the stack on return or throw. getTable and getFunction check the field's type
 * first and wrap the value in a new reference, and the set overloads share one store routine.
 * accept walks nested tables depth first and reports their entries to a visitor, keeping the path
 * of open tables to refuse cycles.
 */
#include "lua/LuaTable.h"

#include "Libraries.h"
#include "io/InputStream.h"
#include "lang/Format.h"
#include "lua/LuaException.h"
#include "lua/LuaState.h"
#include "lua/LuaTableVisitor.h"
#include "lua/StackGuard.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace lua {

namespace {

// Returns the state so that the table can be created inside the base initializer: RefBase takes
// its reference from the value on top of the stack, so the new table has to be there before the
// base is built.
LuaState* pushNewTable(LuaState* state) {
    state->createTable();
    return state;
}

void pushKey(LuaState& state, const char* key) {
    lua_pushstring(state.getState(), key);
}
void pushKey(LuaState& state, int key) {
    lua_pushnumber(state.getState(), key);
}

// Each nested table needs a few slots; the stack limit also bounds the depth of the walk.
void reserveSlots(lua_State* L) {
    if (!lua_checkstack(L, 4)) throw LuaException("Lua table nested too deeply");
}

// The table index must be absolute, because the key and value pushed in the loop would shift a
// relative one. path holds the addresses of the tables now open, so its size is the depth: the
// root enters with size 0, and a call that finds MAX_DEPTH tables open throws. A throw leaves keys
// and values behind for the guard in accept to clear.
void walk(LuaState& state, int table, LuaTableVisitor& visitor, std::vector<const void*>& path) {
    lua_State* L = state.getState();
    if (path.size() >= size_t(LuaTable::MAX_DEPTH))
        throw LuaException(lang::Format("Lua table nested deeper than {0} levels", LuaTable::MAX_DEPTH));
    reserveSlots(L);
    path.push_back(lua_topointer(L, table));
    lua_pushnil(L);
    while (state.next(table)) {
        std::string_view name;
        int index = -1;
        // Only real strings go to lua_tolstring. It converts a number in place, and a changed key
        // would break the traversal; lua_tonumber leaves the slot as it is.
        if (lua_type(L, -2) == LUA_TSTRING) {
            size_t length = 0;
            const char* key = lua_tolstring(L, -2, &length);
            // The view borrows Lua's own bytes, so a visitor that needs the name after the call
            // has to copy it.
            name = std::string_view(key, length);
            // The globals table holds itself under this key, and walking it would end in the cycle
            // error below. The key is skipped at every level and whatever its value.
            if (name == "_G") {
                lua_pop(L, 1);
                continue;
            }
        } else {
            state.expectType(-2, LUA_TNUMBER);
            index = detail::numberToInt(lua_tonumber(L, -2));
        }
        // A negative number key reaches the visitor as a name form with no name.
        const bool byIndex = index >= 0;
        // Strings, numbers, booleans and tables are reported; functions, userdata and threads are
        // passed over without a call to the visitor.
        switch (lua_type(L, -1)) {
        case LUA_TSTRING:
            byIndex ? visitor.visit(index, lua_tostring(L, -1)) : visitor.visit(name, lua_tostring(L, -1));
            break;
        case LUA_TNUMBER:
            byIndex ? visitor.visit(index, double(lua_tonumber(L, -1)))
                    : visitor.visit(name, double(lua_tonumber(L, -1)));
            break;
        case LUA_TBOOLEAN:
            byIndex ? visitor.visit(index, lua_toboolean(L, -1) != 0)
                    : visitor.visit(name, lua_toboolean(L, -1) != 0);
            break;
        case LUA_TTABLE:
            // Only tables still open count as a cycle. In {a = t, b = t} the first visit of t has
            // left the path before the second begins, so t is reported twice and nothing is
            // thrown.
            if (std::find(path.begin(), path.end(), lua_topointer(L, -1)) != path.end())
                throw LuaException("Lua table contains itself");
            visitor.openTable(name);
            walk(state, lua_gettop(L), visitor, path);
            visitor.endTable();
            break;
        default:
            break;
        }
        // Drops the value only: the key has to stay on top, since the traversal continues from it.
        lua_pop(L, 1);
    }
    path.pop_back();
}

template <class T> T readValue(const LuaTable& table);
template <> bool readValue<bool>(const LuaTable& table) {
    return table.toBoolean(-1);
}
template <> float readValue<float>(const LuaTable& table) {
    return table.toNumber(-1);
}
template <> double readValue<double>(const LuaTable& table) {
    return lua_tonumber(table.getState()->getState(), -1);
}
template <> int readValue<int>(const LuaTable& table) {
    return detail::numberToInt(lua_tonumber(table.getState()->getState(), -1));
}
template <> std::string readValue<std::string>(const LuaTable& table) {
    return table.toString(-1);
}

// Leaves just the field's value: the stack goes from table to table and key, then table and value,
// and the last step takes the table out from under the value. The caller's guard removes the
// value.
template <class K> void pushField(const LuaTable& table, const K& key) {
    LuaState& state = *table.getState();
    table.push();
    pushKey(state, key);
    state.rawGet(-2);
    state.remove(-2);
}

// Has to run while the key and the value are still on the stack, since the message is made from
// both; the value is expected on top.
[[noreturn]] void wrongFieldType(LuaState& state, const char* pattern, int keyIndex) {
    throw LuaException(
        lang::Format(pattern, state.valueToString(keyIndex), LuaState::getTypeName(state.getType(-1))));
}

// Leaves the table, the key and the field's value on the stack; throws when the value is of another type.
template <class K> void pushCheckedField(const LuaTable& table, const K& key, int type, const char* pattern) {
    LuaState& state = *table.getState();
    table.push();
    pushKey(state, key);
    // The lookup uses up its key, so it gets a copy and the original stays at -2 for the error
    // message. With table, key and copy pushed, the table is at -3.
    lua_pushvalue(state.getState(), -1);
    state.rawGet(-3);
    if (state.getType(-1) != type) wrongFieldType(state, pattern, -2);
}

// The result takes its own reference to the value before the guard resets the stack. On a wrong
// type the same guard clears the three pushed slots while the exception unwinds.
template <class R, class K>
R fetchReference(const LuaTable& table, const K& key, int type, const char* pattern) {
    LuaState& state = *table.getState();
    StackGuard guard(state.getState());
    pushCheckedField(table, key, type, pattern);
    return R(&state, -1);
}

const char* const TABLE_PATTERN = "Tried to get a Lua table from index '{0}', but type was {1}";
const char* const FUNCTION_PATTERN = "Tried to get a Lua function from index '{0}', but type was {1}";

// Common body of the set overloads. pushValue must push exactly one value, because the store
// expects the table at -3, below key and value.
template <class K, class Push> void setField(const LuaTable& table, const K& key, Push pushValue) {
    LuaState& state = *table.getState();
    StackGuard guard(state.getState());
    table.push();
    pushKey(state, key);
    pushValue(state);
    state.rawSet(-3);
}

} // namespace

LuaTable::LuaTable(LuaState* state) : RefBase(pushNewTable(state)) {}

// Counts entries by walking the whole table, so the cost grows with its size, and keys of any type
// count: {1, 2, x = 3} gives 3, where Lua's # operator gives 2.
int LuaTable::getSize() const {
    LuaState& state = *getState();
    StackGuard guard(state.getState());
    push();
    int table = state.getTop();
    int count = 0;
    lua_pushnil(state.getState());
    while (state.next(table)) {
        ++count;
        state.pop(1);
    }
    return count;
}

// endVisit runs only after a complete walk. If the walk throws, the visitor gets neither endVisit
// nor endTable for the tables still open.
void LuaTable::accept(LuaTableVisitor& visitor) const {
    LuaState& state = *getState();
    visitor.beginVisit();
    {
        StackGuard guard(state.getState());
        // Makes room for the root table itself; walk reserves its slots only once that table is on
        // the stack.
        reserveSlots(state.getState());
        push();
        std::vector<const void*> path;
        walk(state, state.getTop(), visitor, path);
    }
    visitor.endVisit();
}

void LuaTable::runStream(io::InputStream& stream) const {
    getState()->runStream(stream, stream.toString(), this);
}

// Lua's notion of truth: only nil and false (or an empty index) give false, so a field holding 0
// reads as true.
bool LuaTable::toBoolean(int index) const {
    return lua_toboolean(getState()->getState(), index) != 0;
}

// Numbers pass lua_isstring too, and lua_tolstring then turns the stack slot into a string; for
// get that slot is a copy, so the table keeps its number. The explicit length preserves embedded
// zeros.
std::string LuaTable::toString(int index) const {
    lua_State* L = getState()->getState();
    if (!lua_isstring(L, index)) return std::string();
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return std::string(text, length);
}

// Follows Lua's conversion: the string "10" gives 10, and a value that is no number gives 0.
float LuaTable::toNumber(int index) const {
    return float(lua_tonumber(getState()->getState(), index));
}

// The guard is destroyed after the result has been built, so the value is still on the stack while
// readValue converts it.
template <class T> T LuaTable::get(const char* key) const {
    StackGuard guard(getState()->getState());
    pushField(*this, key);
    return readValue<T>(*this);
}

template <class T> T LuaTable::get(int key) const {
    StackGuard guard(getState()->getState());
    pushField(*this, key);
    return readValue<T>(*this);
}

// The bodies of get are in this source file, so other sources can link only to the types
// instantiated here. A new type needs a line below and a readValue specialization.
#define KESTRA_LUA_TABLE_GET(T)                                                                              \
    template T LuaTable::get<T>(const char*) const;                                                          \
    template T LuaTable::get<T>(int) const;
KESTRA_LUA_TABLE_GET(bool)
KESTRA_LUA_TABLE_GET(int)
KESTRA_LUA_TABLE_GET(float)
KESTRA_LUA_TABLE_GET(double)
KESTRA_LUA_TABLE_GET(std::string)
#undef KESTRA_LUA_TABLE_GET

int LuaTable::getType(const char* key) const {
    StackGuard guard(getState()->getState());
    pushField(*this, key);
    // An absent field gives LUA_TNIL, which is unambiguous because a Lua table cannot store nil.
    return lua_type(getState()->getState(), -1);
}

int LuaTable::getType(int key) const {
    StackGuard guard(getState()->getState());
    pushField(*this, key);
    return lua_type(getState()->getState(), -1);
}

// Stricter than get<bool>: the field must be the boolean true, so 1 or "yes" gives false.
bool LuaTable::isTrue(const char* key) const {
    StackGuard guard(getState()->getState());
    pushField(*this, key);
    lua_State* L = getState()->getState();
    return lua_type(L, -1) == LUA_TBOOLEAN && lua_toboolean(L, -1);
}

// The type is checked first because get would turn a missing field into 0 and convert numeric
// strings. A field holding "5" therefore yields the fallback here.
float LuaTable::getNumberOr(const char* key, float otherwise) const {
    return getType(key) == LUA_TNUMBER ? get<float>(key) : otherwise;
}

LuaTable LuaTable::getTable(const char* key) const {
    return fetchReference<LuaTable>(*this, key, LUA_TTABLE, TABLE_PATTERN);
}
LuaTable LuaTable::getTable(int key) const {
    return fetchReference<LuaTable>(*this, key, LUA_TTABLE, TABLE_PATTERN);
}
LuaFunction LuaTable::getFunction(const char* key) const {
    return fetchReference<LuaFunction>(*this, key, LUA_TFUNCTION, FUNCTION_PATTERN);
}
LuaFunction LuaTable::getFunction(int key) const {
    return fetchReference<LuaFunction>(*this, key, LUA_TFUNCTION, FUNCTION_PATTERN);
}
// The function has to remain on the stack for the caller, which rules out a StackGuard; the
// failure path resets the top by hand before passing the exception on.
void LuaTable::pushFunction(const char* key) const {
    lua_State* L = getState()->getState();
    const int top = lua_gettop(L);
    try {
        pushCheckedField(*this, key, LUA_TFUNCTION, FUNCTION_PATTERN);
    } catch (...) {
        lua_settop(L, top);
        throw;
    }
    // Table and key off, the function left where they were.
    lua_replace(L, top + 1);
    // With top at 5, the table is in slot 6, the key in 7 and the function in 8. The replace moves
    // the function into 6, and this call drops the key from 7.
    lua_settop(L, top + 1);
}

// Defines the set overloads for one key type. Without the const char* form a string literal would
// convert to bool rather than to std::string. That form stops at the first zero byte, while the
// std::string form passes its full range. Setting nullptr stores nil, which removes the field.
#define KESTRA_LUA_TABLE_SET(K)                                                                              \
    void LuaTable::set(K key, bool value) const {                                                            \
        setField(*this, key, [&](LuaState& s) { s.pushBoolean(value); });                                    \
    }                                                                                                        \
    void LuaTable::set(K key, double value) const {                                                          \
        setField(*this, key, [&](LuaState& s) { lua_pushnumber(s.getState(), value); });                     \
    }                                                                                                        \
    void LuaTable::set(K key, int value) const {                                                             \
        setField(*this, key, [&](LuaState& s) { s.pushInteger(value); });                                    \
    }                                                                                                        \
    void LuaTable::set(K key, const char* value) const {                                                     \
        setField(*this, key, [&](LuaState& s) { lua_pushstring(s.getState(), value); });                     \
    }                                                                                                        \
    void LuaTable::set(K key, const std::string& value) const {                                              \
        setField(*this, key, [&](LuaState& s) { s.pushString(value.data(), value.data() + value.size()); }); \
    }                                                                                                        \
    void LuaTable::set(K key, const LuaTable& value) const {                                                 \
        setField(*this, key, [&](LuaState& s) { detail::pushTable(s.getState(), value); });                  \
    }                                                                                                        \
    void LuaTable::set(K key, std::nullptr_t) const {                                                        \
        setField(*this, key, [&](LuaState& s) { s.pushNil(); });                                             \
    }
KESTRA_LUA_TABLE_SET(const char*)
KESTRA_LUA_TABLE_SET(int)
#undef KESTRA_LUA_TABLE_SET

} // namespace lua
