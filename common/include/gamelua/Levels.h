#pragma once

#include "lua/LuaObject.h"

#include <string>

namespace gamelua {

class GameLua;

// Level loading, level writing and temporary levels.
class Levels {
public:
    explicit Levels(GameLua& game);

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);

    // Tears the scene down and hands the level named (".json" first, then ".lua") to the scripts as
    // gamelua.loadedObjects; an empty key is the data key. A level that cannot be read is logged and
    // leaves the scene empty and loadedObjects as it was.
    void loadLevel(std::string levelName, std::string key);
    // Writes the scripts' objects table as a saved level in application data; the previous file stays
    // until the whole new text is written.
    void saveLevel(std::string levelName);
    // Removes a saved level whose name contains "temp", and its folder when that is left empty.
    void removeTemporaryLevel(std::string levelName);

private:
    void tearDownScene();

    GameLua& game;
};

} // namespace gamelua
