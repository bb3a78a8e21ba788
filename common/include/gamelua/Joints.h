#pragma once

#include "lua/LuaObject.h"
#include "lua/LuaTable.h"

#include <string>

class b2Body;
class b2Joint;

namespace gamelua {

class GameLua;
struct JointRecord;

// Joints between objects: creation, parameters, limits, breaking and welding. Records live in
// GameLua::joints (Box2D joints) and GameLua::linkJoints (links: one object's life tied to another's);
// each has its script table in objects.joints.
class Joints {
public:
    explicit Joints(GameLua& game);

    // Registers the script functions of this area on the API table.
    void publish(lua::LuaObject& table);

    // createJoint(name, params): a joint type outside 1 to 5, a name in use or parameters Box2D cannot
    // take are refused with a script error naming the joint.
    int createJoint(lua::LuaState* state);
    int setJointParameters(lua::LuaState* state);
    // The object's joint names as keys and values; links are not listed.
    int getJointList(lua::LuaState* state);
    void checkJointLimits(const std::string& name);
    void destroyJoint(const std::string& name);
    // Calls gamelua.destroyJointDeferred for each breakable joint of the object that the force exceeds.
    void destroyBreakableJoints(const std::string& object, float force);

    // Drops the record of a Box2D joint with the joint and its script table; an unrecorded joint stays.
    void destroyJointRecord(b2Joint* joint);
    // Every recorded joint attached to the body (the frame runs it before a teleportation).
    void destroyJointsOfBody(b2Body* body);
    // After a physics step: welds each queued pair, dropping the recorded joints of the second body.
    void weldPendingBodies();
    // After the physics steps: writes the world anchors of recorded joints into their script tables
    // (records of coordinate type 2, as createJoint makes them, keep their local anchors).
    void updateJointAnchors();
    // Drops the records that name a removed object (its Box2D joints went with its body); removing a
    // link's first end starts the destroy timer of its second.
    void dropRecordsOf(const std::string& objectName);

private:
    lua::LuaTable jointTables() const;
    void dropTable(const std::string& name);
    // The first end2 of a link named so that exists gets its destroy timer.
    void startLinkTimer(const JointRecord& record);

    GameLua& game;
};

} // namespace gamelua
