/*
 * Keeps load lists, which say what asset files a profile's group needs, in one process-wide cache,
 * finds asset streams, and reads asset profiles from Lua. Lists come on demand from a profile's
 * own loadlist.json or ready-made through a stream, and both ways end in storeGroup.
 * loadListEntries fills the cache where needed and hands out copies. The cache belongs to no
 * single handler, so code that touches it holds loadListMutex() for the whole access. Lists of
 * names from Lua all pass through leadingStrings.
 */
#include "assets/DynamicHandler.h"

#include "data/DataFiles.h"
#include "io/PathName.h"
#include "io/ZipFileInputStream.h"
#include "lang/Format.h"
#include "lang/Log.h"
#include "lua/LuaException.h"
#include "lua/LuaTableVisitor.h"
#include "lua/StackGuard.h"
#include "util/JSON.h"

#include <algorithm>
#include <climits>
#include <exception>

namespace {

using util::JSON;

const char* const TAG = "DynamicHandler";

// Keyed by profile, then group, then file name. The map does no locking of its own.
DynamicHandler::LoadListCache& loadListCache() {
    static DynamicHandler::LoadListCache cache;
    return cache;
}

std::string loadListPath(const std::string& profile) {
    return PathName(PathName("images", profile).path(), "loadlist.json").path();
}

// Entries without a String "filename" and a Number "type" are skipped; other elements are skipped
// too unless strict, where they are a bad type.
void storeGroup(const std::string& profile, const std::string& group, const JSON& entries, bool strict) {
    const std::string folder = PathName("images", profile).path();
    // The brackets create the group even when the array is empty, so an empty group counts as
    // cached. A name already present is overwritten and the others stay, so a second list for the
    // same group merges with the first.
    auto& cached = loadListCache()[profile][group];
    for (const JSON& element : entries.getArray()) {
        if (element.getType() != JSON::Object) {
            if (strict) element.expectType(JSON::Object);
            continue;
        }
        const auto filename = element.find("filename");
        const auto type = element.find("type");
        if (!filename || filename->getType() != JSON::String || !type || type->getType() != JSON::Number)
            continue;
        const std::string& name = filename->getString();
        // A number outside the int32_t range is pinned to the nearest end; the bare cast would
        // wrap it to an unrelated value.
        const int64_t kind = std::clamp<int64_t>(type->getInt(), INT32_MIN, INT32_MAX);
        cached[name] = {PathName(folder, name).path(), static_cast<int32_t>(kind)};
    }
}

// Element 1, 2, ... of the table at the top of the stack while they are strings (or numbers).
std::vector<std::string> leadingStrings(lua_State* L) {
    std::vector<std::string> names;
    // Lua arrays start at 1. For {"a", 7, false, "b"} the result is "a" and "7": the walk ends at
    // false and does not reach "b".
    for (int i = 1;; ++i) {
        lua_rawgeti(L, -1, i);
        if (!lua_isstring(L, -1)) {
            lua_pop(L, 1);
            return names;
        }
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        // Copied before the pop, because Lua may free the string once it is off the stack. Passing
        // the length keeps embedded zero bytes.
        names.emplace_back(text, length);
        lua_pop(L, 1);
    }
}

// Collects the keys of the members that are tables, at the top level only.
class GetKeys : public lua::LuaTableVisitor {
public:
    void visit(std::string_view, const char*) override {}
    void visit(std::string_view, double) override {}
    void visit(std::string_view, bool) override {}
    void visitNil(std::string_view) override {}
    void visit(int, const char*) override {}
    void visit(int, double) override {}
    void visit(int, bool) override {}
    void visitNil(int) override {}
    void openTable(std::string_view name) override {
        if (m_depth == 0) {
            // A null data pointer marks a key that is not a string. Such a table is logged and
            // left out, and collecting goes on with the next one.
            if (name.data())
                keys.emplace_back(name);
            else
                KESTRA_LOG(TAG, lang::log::WARNING,
                           "Invalid requirement id in dynamic asset profile, should be a string");
        }
        // Counted for refused and nested tables too, so that it stays in step with endTable.
        ++m_depth;
    }
    void endTable() override { --m_depth; }
    void beginVisit() override {}
    void endVisit() override {}

    std::vector<std::string> keys;

private:
    int32_t m_depth = 0;
};

} // namespace

lang::Mutex& DynamicHandler::loadListMutex() {
    static lang::Mutex mutex;
    return mutex;
}

// Call with loadListMutex() held, as loadListEntries and cacheProfiles do. An empty group asks for
// all named groups of the profile.
void DynamicHandler::cacheLoadList(const std::string& profile, const std::string& group) {
    auto& cache = loadListCache();
    const auto cachedProfile = cache.find(profile);
    // A group already present is used as it is, even if it came from registerLoadList. A group the
    // file lacks leaves no trace, so the next request for it reads the file again.
    if (cachedProfile != cache.end() && cachedProfile->second.count(group)) return;
    std::shared_ptr<JSON> root;
    try {
        // The temporary stream pointer lives until the end of this statement, which keeps the
        // stream alive during parsing.
        root = loadJSONDataFile(openDataFile(loadListPath(profile)).get(), false);
    } catch (const std::exception&) {
        // Nothing cached: a later request reads the file again.
        return;
    }
    if (root->getType() != JSON::Object) return;
    // The groups sit under a member named after the profile, as in {"hd": {"menu": [...]}}.
    const auto groups = root->find(profile);
    if (!groups || groups->getType() != JSON::Object) return;
    for (const JSON::Member& member : groups->getObject()) {
        if (member.value.getType() != JSON::Array) continue;
        if (group.empty() ? !member.key.empty() : member.key == group)
            storeGroup(profile, member.key, member.value, false);
    }
}

void DynamicHandler::registerLoadList(io::InputStream* stream) {
    // Parsed before locking, so other threads wait only for the merge. Unlike a profile's own
    // file, one stream may describe several profiles.
    const std::shared_ptr<JSON> root = loadJSONDataFile(stream, false);
    lang::MutexLock lock(loadListMutex());
    if (root->getType() != JSON::Object) return;
    for (const JSON::Member& profile : root->getObject()) {
        if (profile.value.getType() != JSON::Object) continue;
        for (const JSON::Member& group : profile.value.getObject())
            if (group.value.getType() == JSON::Array) storeGroup(profile.key, group.key, group.value, true);
    }
}

// Registered lists go too. Lists in files come back on the next request, but registered ones have
// to be registered again.
void DynamicHandler::clearLoadListCache() {
    lang::MutexLock lock(loadListMutex());
    loadListCache().clear();
}

std::vector<DynamicHandler::LoadListEntry> DynamicHandler::loadListEntries(const std::string& profile,
                                                                           const std::string& group) {
    std::vector<LoadListEntry> entries;
    lang::MutexLock lock(loadListMutex());
    // Loading and lookup happen under one lock, so the cache cannot be cleared between them.
    cacheLoadList(profile, group);
    const auto& cache = loadListCache();
    const auto cachedProfile = cache.find(profile);
    if (cachedProfile == cache.end()) return entries;
    const auto cachedGroup = cachedProfile->second.find(group);
    if (cachedGroup == cachedProfile->second.end()) return entries;
    for (const auto& [name, entry] : cachedGroup->second)
        entries.push_back(entry);
    return entries;
}

// An archive wins over the plain file: for "a.bin" it tries "a.bin.7z" first and returns that
// archive's first entry. The result is null when neither exists, so callers must check it.
lang::Ptr<io::InputStream> DynamicHandler::getFileInputStream(const std::string& folder,
                                                              const std::string& name) {
    const std::string archivePath = PathName(folder, name + ".7z").path();
    if (dataFileExists(archivePath)) {
        const lang::Ptr<io::InputStream> file = openDataFile(archivePath);
        io::ZipFileInputStream archive(file.get());
        // The entry holds its bytes, so it outlives the archive.
        return archive.openEntry(0);
    }
    const std::string plainPath = PathName(folder, name).path();
    if (dataFileExists(plainPath)) return openDataFile(plainPath);
    KESTRA_LOG(TAG, lang::log::WARNING, "streamFile: %s, or zip not found", plainPath.c_str());
    return nullptr;
}

// ---- Profiles

std::string DynamicHandler::selectAssetProfile(const std::string& id) {
    lua::LuaState* state = getState();
    lua_State* L = state->getState();
    lua::StackGuard guard(L);
    const lua::LuaFunction select =
        getTable("_G").getTable("platform").getTable("Profiles").getFunction("selectAssetProfile");
    select.push();
    lua_pushlstring(L, id.data(), id.size());
    state->call(1, 1);
    // lua_type tests the real type, so a number is refused here although leadingStrings would
    // accept one.
    if (lua_type(L, -1) != LUA_TSTRING)
        throw lua::LuaException(
            lang::Format("platform.Profiles.selectAssetProfile gave {0} for {1}, not a string",
                         lua::LuaState::getTypeName(lua_type(L, -1)), id));
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    return std::string(text, length);
}

// Gathers the keys first, then reads each table. Ids are appended, so adding {menu = {"a", "b"}}
// twice leaves a, b, a, b under "menu".
void DynamicHandler::addRequirements(const lua::LuaTable& profileTable) {
    GetKeys visitor;
    profileTable.accept(visitor);
    lua_State* L = getState()->getState();
    for (const std::string& key : visitor.keys) {
        lua::StackGuard guard(L);
        profileTable.getTable(key).push();
        std::vector<std::string>& ids = m_requirements[key];
        for (std::string& id : leadingStrings(L))
            ids.push_back(std::move(id));
    }
}

// One lock covers the whole batch, file reading included, so other users of the cache wait until
// it ends.
void DynamicHandler::cacheProfiles(const std::vector<std::string>& profiles) {
    lang::MutexLock lock(loadListMutex());
    for (const std::string& profile : profiles)
        cacheLoadList(profile, std::string());
}

// Nil or no argument gives an empty list, and a string or number a list of one. Anything else must
// be a table.
std::vector<std::string> DynamicHandler::readNameList(lua::LuaState* state, int index) {
    lua_State* L = state->getState();
    if (lua_isnoneornil(L, index)) return {};
    if (lua_isstring(L, index)) {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        return {std::string(text, length)};
    }
    state->expectType(index, LUA_TTABLE);
    lua::StackGuard guard(L);
    // leadingStrings reads the table at the top of the stack, so the argument is copied there.
    lua_pushvalue(L, index);
    return leadingStrings(L);
}

int DynamicHandler::addreqMethod(lua::LuaState* state) {
    addRequirements(state->toTable(1));
    return 0;
}

int DynamicHandler::cacheProfilesMethod(lua::LuaState* state) {
    cacheProfiles(readNameList(state, 1));
    return 0;
}
