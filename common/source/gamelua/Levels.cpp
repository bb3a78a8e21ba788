#include "gamelua/Levels.h"

#include "data/DataFiles.h"
#include "gamelua/Binding.h"
#include "gamelua/Effects.h"
#include "gamelua/GameLua.h"
#include "gamelua/LevelFormat.h"
#include "gamelua/Platform.h"
#include "gamelua/TablesJson.h"
#include "io/AppDataFileSystem.h"
#include "io/AppDataOutputStream.h"
#include "io/DirEntry.h"
#include "io/InputStream.h"
#include "io/PathName.h"
#include "lang/Exception.h"
#include "lang/Format.h"
#include "lang/Log.h"
#include "lua/LuaException.h"
#include "particles/Manager.h"

namespace gamelua {

namespace {

// Clears a flag on every way out of a scope.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : flag(flag) { flag = true; }
    ~FlagScope() { flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag;
};

} // namespace

Levels::Levels(GameLua& game) : game(game) {}

void Levels::publish(lua::LuaObject& table) {
    setMethod(table, "loadLevel", this, &Levels::loadLevel);
    setMethod(table, "saveLevel", this, &Levels::saveLevel);
    setMethod(table, "removeTemporaryLevel", this, &Levels::removeTemporaryLevel);
}

void Levels::tearDownScene() {
    // Teleporters go first: they refer to their travellers.
    game.teleporters.clear();
    for (auto& [name, object] : game.objects) {
        // Box2D destroys the joints on the body with it.
        if (object->body) game.world->DestroyBody(object->body);
        object->body = nullptr;
    }
    game.joints.clear();
    game.linkJoints.clear();
    game.objects.clear();
    game.zLayers.clear();
    // The emptied world's broad-phase and contacts would hand the next level's bodies out in another order
    // than a new world does: a level loaded again would play differently from its first load.
    if (game.world->GetBodyCount() == 0) game.renewWorld();
}

void Levels::loadLevel(std::string levelName, std::string key) {
    // Box2D destroys no body inside a step (a script's contact handler).
    if (game.world->IsLocked())
        throw lua::LuaException(
            lang::Format("loadLevel: level \"{0}\" cannot load while the world steps", levelName));
    if (game.theme) game.theme->clearThemeLayerTags();
    game.keptVelocityObjects.clear();
    game.physicsTimeAccumulator = 0;
    game.levelTime = 0;
    // Silences the contact handlers while the old bodies go and the new level's first contacts form.
    FlagScope loading(game.levelLoading);
    game.callFunction("loadParticles", false);
    // Both must be tables before anything is torn down.
    lua::LuaTable worldTable = game.objectsTable.getTable("world");
    lua::LuaTable deadBlocks = game.getTable("deadBlocks");
    game.worldTable = std::move(worldTable);
    game.deadBlocks = std::move(deadBlocks);

    // The per-step translation limit starts again from 2 with each level.
    game.platform->resetMaxTranslation();
    tearDownScene();
    game.particles->reset();
    game.effects->clearTrajectories();

    const std::vector<uint8_t> keyBytes =
        key.empty() ? dataDecryptionKey() : std::vector<uint8_t>(key.begin(), key.end());
    lua::LuaTable level(game.state);
    LevelText kind;
    std::string fileName;
    if (dataFileExists(levelName + ".json")) {
        kind = LevelText::JSON;
        fileName = levelName + ".json";
    } else if (dataFileExists(levelName + ".lua")) {
        kind = LevelText::LUA;
        fileName = levelName + ".lua";
    } else {
        KESTRA_LOG("", lang::log::WARNING, "Unable to load level. No file found");
        return;
    }
    try {
        const lang::Ptr<io::InputStream> in = openDataFile(fileName);
        readLevelFile(io::InputStream::readAll(*in), keyBytes, kind, level);
        if (game.theme) game.theme->applyLevelSettings(level);
        game.set("loadedObjects", level);
    } catch (const lang::Exception& e) {
        KESTRA_LOG("", lang::log::WARNING, "Unable to load level.");
        KESTRA_LOG("", lang::log::DEBUG, "%s: %s", fileName.c_str(), e.what());
    }
}

void Levels::saveLevel(std::string levelName) {
    checkLevelName(levelName);
    const lua::LuaTable out = savedLevelTable(game.objectsTable);
    // Made whole before the file is opened: a table with no JSON form leaves the old file.
    const std::string text = jsonText(tableToJSON(out));
    const std::string path = savedLevelPath(levelName, ".json");
    const std::string folder = PathName(path).getParent().path();
    if (!io::AppDataFileSystem::isDirectory(folder)) io::AppDataFileSystem::createDirectory(folder, true);
    io::AppDataOutputStream stream(path);
    stream.write(text.data(), text.size());
}

void Levels::removeTemporaryLevel(std::string levelName) {
    if (levelName.find("temp") == std::string::npos)
        throw lang::Exception(
            lang::Format("Attempted to remove level {0} that apparently isn't temporary.", levelName));
    checkLevelName(levelName);
    for (const char* extension : {".json", ".lua"}) {
        const std::string path = savedLevelPath(levelName, extension);
        if (!io::AppDataFileSystem::isFile(path)) continue;
        io::AppDataFileSystem::remove(path);
        // Only folders of saved levels, never the saved-level root itself.
        const std::string folder = PathName(path).getParent().path();
        if (folder.rfind("data/", 0) == 0 &&
            io::AppDataFileSystem::enumerate(folder, "*",
                                             io::DirEntry::TYPE_FILE | io::DirEntry::TYPE_DIRECTORY, false)
                .empty())
            io::AppDataFileSystem::remove(folder);
        return;
    }
}

} // namespace gamelua
