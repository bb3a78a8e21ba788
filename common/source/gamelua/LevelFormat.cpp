#include "gamelua/LevelFormat.h"

#include "io/IOException.h"
#include "io/MemoryAliasInputStream.h"
#include "io/ZipEntryInputStream.h"
#include "io/ZipFileInputStream.h"
#include "lang/Exception.h"
#include "lang/Format.h"
#include "lua/ChunkBudget.h"
#include "lua/JSONImporter.h"
#include "lua/LuaException.h"
#include "lua/LuaState.h"
#include "lua/StackGuard.h"
#include "native/JSONWriterOverload.h"
#include "objects/Physics.h"
#include "util/AesCipher.h"
#include "util/JSON.h"
#include "util/JSONWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_set>

namespace gamelua {

namespace {

// How deep the walks of a level's tables go (each level is one native call frame).
constexpr size_t MAX_TABLE_DEPTH = lua::LuaTable::MAX_DEPTH;

[[noreturn]] void throwTooDeep() {
    throw lang::Exception(
        lang::Format("Lua table nested deeper than {0} levels for JSON", lua::LuaTable::MAX_DEPTH));
}

// The walk of one table tree into a JSON value.
class TableWalk {
public:
    explicit TableWalk(lua_State* L) : L(L) {}

    util::JSON walk(int table) {
        // The walk recurses once per level.
        if (path.size() >= MAX_TABLE_DEPTH || !lua_checkstack(L, 4)) throwTooDeep();
        const void* self = lua_topointer(L, table);
        if (std::find(path.begin(), path.end(), self) != path.end())
            throw lang::Exception(lang::Format("Lua table contains itself"));
        path.push_back(self);
        enum { UNDECIDED, ARRAY, OBJECT } kind = UNDECIDED;
        util::JSON::ArrayType elements;
        util::JSON::ObjectType members;
        lua_pushnil(L);
        while (lua_next(L, table)) {
            std::string name;
            const bool member = memberName(name);
            if (member && name == "_G") {
                lua_pop(L, 1);
                continue;
            }
            util::JSON value;
            if (!readValue(value)) {
                lua_pop(L, 1);
                continue;
            }
            // The first entry written decides what the table is; the other kind cannot join it.
            if (kind == UNDECIDED) kind = member ? OBJECT : ARRAY;
            if ((kind == OBJECT) != member)
                throw lang::Exception(lang::Format("Lua table mixes keyed members and sequence entries"));
            if (member)
                members.push_back({std::move(name), std::move(value)});
            else
                elements.push_back(std::move(value));
            lua_pop(L, 1);
        }
        path.pop_back();
        if (kind == ARRAY) return util::JSON(std::move(elements));
        std::sort(members.begin(), members.end(),
                  [](const util::JSON::Member& a, const util::JSON::Member& b) { return a.key < b.key; });
        for (size_t i = 1; i < members.size(); ++i)
            if (members[i].key == members[i - 1].key)
                throw lang::Exception(lang::Format("Lua table has two members named {0}", members[i].key));
        return util::JSON(std::move(members));
    }

private:
    // The key at -2: a string, or a negative number by its decimal text, names a member.
    bool memberName(std::string& name) {
        if (lua_type(L, -2) == LUA_TSTRING) {
            size_t length = 0;
            const char* key = lua_tolstring(L, -2, &length);
            name.assign(key, length);
            return true;
        }
        if (lua_type(L, -2) == LUA_TNUMBER && lua_tonumber(L, -2) < 0) {
            char text[32];
            const auto written = std::to_chars(text, text + sizeof text, double(lua_tonumber(L, -2)));
            name.assign(text, written.ptr);
            return true;
        }
        return false;
    }

    // The value at -1; false for the kinds that are left out.
    bool readValue(util::JSON& value) {
        switch (lua_type(L, -1)) {
        case LUA_TSTRING: {
            size_t length = 0;
            const char* text = lua_tolstring(L, -1, &length);
            value = util::JSON(std::string(text, length));
            return true;
        }
        case LUA_TNUMBER:
            value = util::JSON(double(lua_tonumber(L, -1)));
            return true;
        case LUA_TBOOLEAN:
            value = util::JSON(lua_toboolean(L, -1) != 0);
            return true;
        case LUA_TTABLE:
            value = walk(lua_gettop(L));
            return true;
        default:
            return false;
        }
    }

    lua_State* L;
    std::vector<const void*> path;
};

} // namespace

util::JSON tableToJSON(const lua::LuaTable& table) {
    lua_State* L = table.getState()->getState();
    lua::StackGuard guard(L);
    if (!lua_checkstack(L, 4)) throwTooDeep();
    table.push();
    return TableWalk(L).walk(lua_gettop(L));
}

std::string jsonText(const util::JSON& value) {
    game::JSONWriterOverload writer(false);
    writer.setPrecision(util::JSONWriter::SHORTEST);
    value.accept(writer);
    return writer.getString();
}

void importJSON(const util::JSON& value, const lua::LuaTable& table) {
    // Refused whole, before the table changes.
    lua::JSONImporter::checkDepth(value);
    lua::JSONImporter importer(table);
    value.accept(importer);
}

void replaceAll(std::string& text, const std::string& pattern, const std::string& replacement) {
    if (pattern.empty()) return;
    for (size_t at = text.find(pattern); at != std::string::npos;
         at = text.find(pattern, at + replacement.size()))
        text.replace(at, pattern.size(), replacement);
}

namespace {

void fillLevel(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& key, LevelText kind,
               const lua::LuaTable& level) {
    util::AesCipher cipher(key, util::AesCipher::KEY_LENGTH_FROM_KEY, util::AesCipher::PAD_MODE_PKCS7);
    std::vector<uint8_t> plain;
    if (bytes.empty() || !cipher.decrypt(bytes, plain))
        throw lang::Exception(lang::Format("The level file does not decrypt"));
    io::MemoryAliasInputStream stream(plain.data(), plain.size(), "level");
    io::ZipFileInputStream archive(&stream);
    if (archive.getEntryCount() == 0) throw io::IOException(lang::Format("The level archive is empty"));
    const lang::Ptr<io::ZipEntryInputStream> entry = archive.openEntry(0);
    if (!entry) throw io::IOException(lang::Format("The level archive's entry cannot be extracted"));
    if (kind == LevelText::LUA) {
        // Data, not code: a level that loops or grows for ever does not load.
        lua::ChunkBudget budget(*level.getState());
        level.runStream(*entry);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(entry->data());
    // Imported as parsed: the numbers keep every digit of the file.
    importJSON(util::JSON::parse(text, text + entry->available()), level);
}

} // namespace

void readLevelFile(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& key, LevelText kind,
                   const lua::LuaTable& level) {
    fillLevel(bytes, key, kind, level);
    checkLevelValues(level);
}

namespace {

// How a field is copied into a saved level.
enum class Copy {
    // When the value passes the number test (numeric strings too), as a number.
    NUMBER,
    // When the value is a string or a number, as a string.
    TEXT,
    TABLE,
    BOOLEAN,
    // Always, as a number (0 for a value that is none).
    ALWAYS_NUMBER,
    // Unless it reads as 0.
    NONZERO,
    // Unless it reads as 0 or 1.
    SCALE,
    // Always, as a string ("" for a value that is none).
    ALWAYS_STRING,
};

// Pushes the copy of the value at -1 by the rule, or nothing; returns whether it pushed.
bool pushCopy(lua_State* L, Copy rule) {
    switch (rule) {
    case Copy::NUMBER:
        if (!lua_isnumber(L, -1)) return false;
        lua_pushnumber(L, lua_tonumber(L, -1));
        return true;
    case Copy::TEXT:
        if (!lua_isstring(L, -1)) return false;
        // Converted on a copy, so a number in the scripts' table stays a number.
        lua_pushvalue(L, -1);
        lua_tostring(L, -1);
        return true;
    case Copy::TABLE:
    case Copy::BOOLEAN:
        if (lua_type(L, -1) != (rule == Copy::TABLE ? LUA_TTABLE : LUA_TBOOLEAN)) return false;
        lua_pushvalue(L, -1);
        return true;
    case Copy::ALWAYS_NUMBER:
        lua_pushnumber(L, lua_tonumber(L, -1));
        return true;
    case Copy::NONZERO:
    case Copy::SCALE: {
        const lua_Number value = lua_tonumber(L, -1);
        if (value == 0 || (rule == Copy::SCALE && value == 1)) return false;
        lua_pushnumber(L, value);
        return true;
    }
    case Copy::ALWAYS_STRING:
        if (lua_type(L, -1) == LUA_TSTRING)
            lua_pushvalue(L, -1);
        else
            lua_pushliteral(L, "");
        return true;
    }
    return false;
}

struct FieldRule {
    const char* name;
    Copy rule;
};

const FieldRule LEVEL_FIELDS[] = {
    {"theme", Copy::TEXT},
    {"projectileCameraData", Copy::TABLE},
    {"structureCameraData", Copy::TABLE},
    {"BoomBoxSpawnRect", Copy::TABLE},
    {"dynamicProjectileSpawnPositions", Copy::TABLE},
    {"physicsToWorld", Copy::NUMBER},
    {"doNotWaitForMovingObjects", Copy::BOOLEAN},
    {"themeSprites", Copy::TABLE},
    {"levelParticles", Copy::TABLE},
    {"worldGravity", Copy::NUMBER},
    {"groundLimitOverride", Copy::NUMBER},
    {"themeLayerTags", Copy::TABLE},
    {"waterLevel", Copy::NUMBER},
    {"water", Copy::TABLE},
    {"projectileZeroPosX", Copy::NUMBER},
    {"projectileZeroPosY", Copy::NUMBER},
};

// "name" is left to copyObject: it is kept only when it differs from the key.
const FieldRule OBJECT_FIELDS[] = {
    {"angle", Copy::NONZERO},
    {"scaleX", Copy::SCALE},
    {"scaleY", Copy::SCALE},
    {"force", Copy::NUMBER},
    {"forceX", Copy::NUMBER},
    {"forceY", Copy::NUMBER},
    {"filterGroup", Copy::NUMBER},
    {"z_order", Copy::NUMBER},
    {"strength", Copy::NUMBER},
    {"density", Copy::NUMBER},
    {"destroyedScoreInc", Copy::NUMBER},
    {"overrides", Copy::TABLE},
    {"color", Copy::TABLE},
    {"drawWithAdditiveBlending", Copy::BOOLEAN},
    {"x", Copy::ALWAYS_NUMBER},
    {"y", Copy::ALWAYS_NUMBER},
    {"emitterParticle", Copy::TEXT},
    {"definition", Copy::ALWAYS_STRING},
    {"deathSpawns", Copy::TABLE},
    {"spawnJoints", Copy::TABLE},
    {"texture", Copy::NUMBER},
    {"owner", Copy::NUMBER},
    {"startNumber", Copy::NUMBER},
};

void copyFields(lua_State* L, int from, int to, const FieldRule* begin, const FieldRule* end) {
    for (const FieldRule* field = begin; field != end; ++field) {
        lua_pushstring(L, field->name);
        lua_rawget(L, from);
        if (pushCopy(L, field->rule)) {
            lua_pushstring(L, field->name);
            lua_insert(L, -2);
            lua_rawset(L, to);
        }
        lua_pop(L, 1);
    }
}

// The key at -2 as text, or false for keys that are neither strings nor numbers.
bool keyText(lua_State* L, std::string& key) {
    if (!lua_isstring(L, -2)) return false;
    // A copy: converting the traversal's own key would break lua_next.
    lua_pushvalue(L, -2);
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    key.assign(text, length);
    lua_pop(L, 1);
    return true;
}

bool equalsText(lua_State* L, int index, const std::string& text) {
    if (!lua_isstring(L, index)) return false;
    lua_pushvalue(L, index);
    size_t length = 0;
    const char* value = lua_tolstring(L, -1, &length);
    const bool equal = length == text.size() && std::memcmp(value, text.data(), length) == 0;
    lua_pop(L, 1);
    return equal;
}

// The object table at -1 (left there), saved under key, into the table at to.
void copyObject(lua_State* L, const std::string& key, int to) {
    const int from = lua_gettop(L);
    lua_createtable(L, 0, 8);
    const int copy = lua_gettop(L);
    copyFields(L, from, copy, std::begin(OBJECT_FIELDS), std::end(OBJECT_FIELDS));
    lua_pushliteral(L, "name");
    lua_rawget(L, from);
    if (lua_isstring(L, -1) && !equalsText(L, -1, key)) {
        lua_pushliteral(L, "name");
        lua_pushvalue(L, -2);
        lua_tostring(L, -1);
        lua_rawset(L, copy);
    }
    lua_pop(L, 1);
    lua_pushlstring(L, key.data(), key.size());
    lua_insert(L, -2);
    lua_rawset(L, to);
}

bool isZeroCoordinate(lua_State* L) {
    static const char* const names[] = {"x1", "x2", "y1", "y2"};
    if (lua_type(L, -2) != LUA_TSTRING || !lua_isnumber(L, -1) || lua_tonumber(L, -1) != 0) return false;
    const char* key = lua_tostring(L, -2);
    for (const char* name : names)
        if (std::strcmp(key, name) == 0) return true;
    return false;
}

// The joint table at -1 (left there), saved under key, into the table at to.
void copyJoint(lua_State* L, const std::string& key, int to) {
    const int from = lua_gettop(L);
    lua_createtable(L, 0, 8);
    const int copy = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, from)) {
        const bool isString = lua_type(L, -2) == LUA_TSTRING;
        const char* name = isString ? lua_tostring(L, -2) : "";
        const bool dropped = (isString && std::strcmp(name, "coordType") == 0) ||
                             (isString && std::strcmp(name, "name") == 0 && equalsText(L, -1, key)) ||
                             isZeroCoordinate(L);
        // Boolean, number, table, string: the first that fits is what is written.
        if (!dropped && (pushCopy(L, Copy::BOOLEAN) || pushCopy(L, Copy::NUMBER) ||
                         pushCopy(L, Copy::TABLE) || pushCopy(L, Copy::TEXT))) {
            lua_pushvalue(L, -3);
            lua_insert(L, -2);
            lua_rawset(L, copy);
        }
        lua_pop(L, 1);
    }
    lua_pushlstring(L, key.data(), key.size());
    lua_insert(L, -2);
    lua_rawset(L, to);
}

// The tables of the field name of from, each copied by copyEntry into a new table stored under
// the same name in to; without a table at from[name], only when always.
template <class CopyEntry>
void copyTables(lua_State* L, int from, int to, const char* name, bool always, CopyEntry copyEntry) {
    lua_pushstring(L, name);
    lua_rawget(L, from);
    const bool present = lua_istable(L, -1);
    if (!present && !always) {
        lua_pop(L, 1);
        return;
    }
    const int source = lua_gettop(L);
    lua_createtable(L, 0, 0);
    const int copy = lua_gettop(L);
    if (present) {
        lua_pushnil(L);
        std::string key;
        while (lua_next(L, source)) {
            if (!lua_checkstack(L, 8)) throw lua::LuaException("Level table nested too deeply");
            if (lua_istable(L, -1) && keyText(L, key)) copyEntry(L, key, copy);
            lua_pop(L, 1);
        }
    }
    lua_pushstring(L, name);
    lua_insert(L, -2);
    lua_rawset(L, to);
    lua_pop(L, 1);
}

// ---- Checks of a level as it is read: the scripts build the scene from these values, and a value the
// game cannot use would otherwise fail in a later frame.

[[noreturn]] void refuseValue(const std::string& path, const std::string& why) {
    throw lang::Exception(lang::Format("Level value {0} {1}", path, why));
}

// The key at -2 as it names the entry in a message.
std::string entryName(lua_State* L) {
    switch (lua_type(L, -2)) {
    case LUA_TSTRING:
        return std::string(lua_tostring(L, -2));
    case LUA_TNUMBER: {
        char text[32];
        std::snprintf(text, sizeof text, "[%.14g]", lua_tonumber(L, -2));
        return text;
    }
    default:
        return std::string("[") + luaL_typename(L, -2) + "]";
    }
}

// Scripts read a level's numbers as single precision.
bool usableNumber(lua_State* L, int index) {
    return lua_type(L, index) != LUA_TNUMBER ||
           std::fabs(lua_tonumber(L, index)) <= double(std::numeric_limits<float>::max());
}

// Every number of the tree, keys too, finite and single precision; a table met again (shared, or
// holding itself) is looked at once.
class NumberCheck {
public:
    explicit NumberCheck(lua_State* L) : L(L) {}

    // path: the names that lead to the table, each followed by a dot.
    void walk(int table, const std::string& path) {
        if (depth >= MAX_TABLE_DEPTH || !lua_checkstack(L, 4)) refuseValue(path, "is nested too deeply");
        if (!seen.insert(lua_topointer(L, table)).second) return;
        ++depth;
        lua_pushnil(L);
        while (lua_next(L, table)) {
            if (!usableNumber(L, -2) || !usableNumber(L, -1))
                refuseValue(path + entryName(L), "is no number the game can use");
            if (lua_istable(L, -1)) walk(lua_gettop(L), path + entryName(L) + ".");
            lua_pop(L, 1);
        }
        --depth;
    }

private:
    lua_State* L;
    size_t depth = 0;
    std::unordered_set<const void*> seen;
};

// Whether the value at -1 may stand in a field of the rule: what the saved form writes there.
bool fits(lua_State* L, Copy rule) {
    const int type = lua_type(L, -1);
    switch (rule) {
    case Copy::TABLE:
        return type == LUA_TTABLE;
    case Copy::BOOLEAN:
        return type == LUA_TBOOLEAN;
    case Copy::TEXT:
        return type == LUA_TSTRING || type == LUA_TNUMBER;
    case Copy::ALWAYS_STRING:
        return type == LUA_TSTRING;
    default:
        return type == LUA_TNUMBER;
    }
}

const char* typeName(Copy rule) {
    switch (rule) {
    case Copy::TABLE:
        return "a table";
    case Copy::BOOLEAN:
        return "a boolean";
    case Copy::TEXT:
    case Copy::ALWAYS_STRING:
        return "a string";
    default:
        return "a number";
    }
}

// Fields of the table at index that are there but of another type than their rule's.
void checkTypes(lua_State* L, int table, const FieldRule* begin, const FieldRule* end, const std::string& path) {
    for (const FieldRule* field = begin; field != end; ++field) {
        lua_pushstring(L, field->name);
        lua_rawget(L, table);
        if (!lua_isnil(L, -1) && !fits(L, field->rule))
            refuseValue(path + field->name, std::string("is not ") + typeName(field->rule));
        lua_pop(L, 1);
    }
}

// Numbers of the table at index that place something: inside the world when they are there.
void checkPlaces(lua_State* L, int table, std::initializer_list<const char*> names, const std::string& path) {
    for (const char* name : names) {
        lua_pushstring(L, name);
        lua_rawget(L, table);
        if (lua_type(L, -1) == LUA_TNUMBER && !(std::fabs(lua_tonumber(L, -1)) <= physics::MAX_COORDINATE))
            refuseValue(path + name, "lies outside the world");
        lua_pop(L, 1);
    }
}

// The entries of the table field name, each a table checked by checkEntry.
template <class CheckEntry> void checkEntries(lua_State* L, int level, const char* name, CheckEntry checkEntry) {
    lua_pushstring(L, name);
    lua_rawget(L, level);
    const int entries = lua_gettop(L);
    if (lua_istable(L, entries)) {
        lua_pushnil(L);
        while (lua_next(L, entries)) {
            const std::string path = std::string(name) + "." + entryName(L) + ".";
            if (!lua_istable(L, -1)) refuseValue(path.substr(0, path.size() - 1), "is not a table");
            checkEntry(L, lua_gettop(L), path);
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}

const FieldRule LOADED_LEVEL_FIELDS[] = {
    {"joints", Copy::TABLE},
    {"world", Copy::TABLE},
    {"background", Copy::NUMBER},
};

const FieldRule LOADED_OBJECT_FIELDS[] = {
    {"name", Copy::TEXT},
};

} // namespace

void checkLevelValues(const lua::LuaTable& level) {
    lua_State* L = level.getState()->getState();
    lua::StackGuard guard(L);
    if (!lua_checkstack(L, 16)) throw lua::LuaException("No stack left to check the level");
    level.push();
    const int table = lua_gettop(L);
    NumberCheck(L).walk(table, "");
    checkTypes(L, table, std::begin(LEVEL_FIELDS), std::end(LEVEL_FIELDS), "");
    checkTypes(L, table, std::begin(LOADED_LEVEL_FIELDS), std::end(LOADED_LEVEL_FIELDS), "");
    checkEntries(L, table, "world", [](lua_State* L, int object, const std::string& path) {
        checkTypes(L, object, std::begin(OBJECT_FIELDS), std::end(OBJECT_FIELDS), path);
        checkTypes(L, object, std::begin(LOADED_OBJECT_FIELDS), std::end(LOADED_OBJECT_FIELDS), path);
        checkPlaces(L, object, {"x", "y"}, path);
    });
    checkEntries(L, table, "joints", [](lua_State* L, int joint, const std::string& path) {
        checkPlaces(L, joint, {"x1", "y1", "x2", "y2"}, path);
    });
    // The theme moves its water layers by the product, in single precision.
    if (level.getType("water") == LUA_TTABLE) {
        const double offset = level.getTable("water").getNumberOr("waterLevel", 0) *
                              double(level.getNumberOr("physicsToWorld", 0));
        if (!std::isfinite(float(offset))) refuseValue("water.waterLevel", "moves the water outside the world");
    }
}

lua::LuaTable savedLevelTable(const lua::LuaTable& objects) {
    lua::LuaState& state = *objects.getState();
    lua_State* L = state.getState();
    lua::StackGuard guard(L);
    if (!lua_checkstack(L, 16)) throw lua::LuaException("No stack left to save the level");
    lua::LuaTable out(&state);
    objects.push();
    const int from = lua_gettop(L);
    out.push();
    const int to = lua_gettop(L);
    // Sorted on export, so the order of the copies is not seen in the file.
    copyFields(L, from, to, std::begin(LEVEL_FIELDS), std::end(LEVEL_FIELDS));
    copyTables(L, from, to, "joints", false, copyJoint);
    copyTables(L, from, to, "world", true, copyObject);
    return out;
}

void checkLevelName(const std::string& name) {
    bool refused = name.empty() || name.front() == '/' || name.find('\0') != std::string::npos;
    for (size_t start = 0; !refused && start <= name.size();) {
        const size_t end = std::min(name.find('/', start), name.size());
        refused = name.compare(start, end - start, "..") == 0;
        start = end + 1;
    }
    if (refused) throw lua::LuaException(lang::Format("Refused level name \"{0}\"", name));
}

std::string savedLevelPath(const std::string& name, const char* extension) {
    return "data/" + name + extension;
}

} // namespace gamelua
