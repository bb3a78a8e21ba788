#pragma once

#include "lua/LuaObject.h"

class b2Contact;
class GameObject;

namespace gamelua {

class GameLua;

// Portals, hoops, force fields, water bodies and bubbles: the contact handlers that Contacts routes to by
// collider type (portal 9, hoop 10, force field 14, water 15, bubble 17). Like every handler they run
// inside the world step and create or destroy no bodies.
class LevelEffects {
public:
    explicit LevelEffects(GameLua& game);

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);

    // A teleporter for the traveller towards the entry portal's target.
    void beginPortalContact(b2Contact* contact);
    // Drops the traveller's teleporter unless it is already under way.
    void endPortalContact(b2Contact* contact);
    // Arms the other object when it enters from above the rim.
    void beginHoopContact(b2Contact* contact);
    void endHoopContact(b2Contact* contact);
    // Fires hoopTrigger when the armed object has come through below the rim; a hoop that is no longer
    // an object of the level disarms it.
    void checkHoopTrigger(GameObject& object, GameObject* hoop);
    void beginForceFieldContact(b2Contact* contact);
    void endForceFieldContact(b2Contact* contact);
    void beginWaterContact(b2Contact* contact);
    void endWaterContact(b2Contact* contact);
    void beginBubbleContact(b2Contact* contact);

private:
    struct PortalContact;
    // The entry portal, traveller and exit of a portal contact; false (logged) when it is malformed.
    bool portalContact(b2Contact* contact, PortalContact& portal);
    void forceFieldContact(b2Contact* contact, bool begin);
    void waterContact(b2Contact* contact, bool begin);

    GameLua& game;
};

} // namespace gamelua
