/*
 * Lets scripts create, tune, list and destroy joints between named game objects. A scripted joint
 * lives in up to three places that must change together: the Box2D joint, a JointRecord in
 * game.joints or game.linkJoints, and a table under objects.joints that is counted in jointCount.
 * Input is checked before anything is built, and refusals reach the script as a LuaException. The
 * link type has no Box2D joint; when its first end goes, it starts a destroy timer on the second.
 * Box2D joints may not be created or destroyed during a world step.
 */
#include "gamelua/Joints.h"

#include "gamelua/Binding.h"
#include "gamelua/GameLua.h"
#include "gamelua/Objects.h"
#include "lang/Format.h"
#include "lang/Log.h"
#include "lua/LuaException.h"
#include "objects/GameObject.h"
#include "objects/Physics.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace gamelua {

namespace {

// These are the numbers scripts pass as type and read back from the joint's table. createJoint
// checks the range from DISTANCE to LINK, so the values must stay contiguous with those two at the
// ends.
enum JointType { DISTANCE = 1, WELD = 2, REVOLUTE = 3, PRISMATIC = 4, LINK = 5 };

// Used as the default upper angle of a revolute joint, in radians, so half a turn.
constexpr float PI = 3.1415927f;

// Never returns, so code after a failed check can rely on the checked condition. The parts form
// one sentence, such as: createJoint: joint "rope" exists already.
[[noreturn]] void refuse(const std::string& function, const std::string& name, const std::string& why) {
    throw lua::LuaException(lang::Format("{0}: joint \"{1}\" {2}", function, name, why));
}

// Script values: numbers only from numbers, booleans only from booleans.
bool booleanOr(const lua::LuaTable& table, const char* key, bool fallback) {
    return table.getType(key) == LUA_TBOOLEAN ? table.get<bool>(key) : fallback;
}
// An empty result keeps "not given" apart from a given 0, which setJointParameters needs in order
// to leave other settings alone.
std::optional<float> number(const lua::LuaTable& table, const char* key) {
    if (table.getType(key) != LUA_TNUMBER) return std::nullopt;
    return table.get<float>(key);
}
std::optional<bool> boolean(const lua::LuaTable& table, const char* key) {
    if (table.getType(key) != LUA_TBOOLEAN) return std::nullopt;
    return table.get<bool>(key);
}

// Rejects NaN, infinity and magnitudes above physics::MAX_COORDINATE, for speeds, torques and
// frequencies as well as positions. It stops at the first bad value and names it in the error.
void checkFinite(const std::string& function, const std::string& name,
                 std::initializer_list<std::pair<const char*, float>> values) {
    for (const auto& [what, value] : values)
        if (!std::isfinite(value) || std::fabs(value) > physics::MAX_COORDINATE)
            refuse(function, name, std::string("has a ") + what + " that is no usable number");
}

// Equal limits are allowed and hold the joint at one position. A NaN would compare false and pass,
// so checkFinite has to run first.
void checkLimits(const std::string& function, const std::string& name, float lower, float upper) {
    if (lower > upper) refuse(function, name, "has a lower limit above its upper limit");
}

// Zero is valid for both values; a frequency of 0 asks applySpring for a rigid joint. Like
// checkLimits, this relies on checkFinite having ruled out NaN.
void checkSpring(const std::string& function, const std::string& name, float frequency, float ratio) {
    if (frequency < 0 || ratio < 0) refuse(function, name, "has a negative frequency or damping ratio");
}

// 2.4's distance joint is a spring between no limits when it has a frequency, else rigid at its length.
void applySpring(b2DistanceJoint* joint, float frequency, float ratio) {
    // This is the rest length, which the calls below do not alter. A joint switched from spring to
    // rigid therefore goes back to its length at creation, however far it is stretched at the
    // moment.
    const float length = joint->GetLength();
    if (frequency > 0) {
        joint->SetMaxLength(b2_maxFloat);
        joint->SetMinLength(0);
        // Box2D 2.4 takes stiffness and damping, not frequency and ratio, and the conversion uses
        // the masses of both bodies. For an effective mass of 1, frequency 4 and ratio 0.5 give a
        // stiffness of about 632 and a damping of about 25. The result is fixed here, so a later
        // change of mass is not followed until the spring is applied again.
        float stiffness = 0, damping = 0;
        b2LinearStiffness(stiffness, damping, frequency, ratio, joint->GetBodyA(), joint->GetBodyB());
        joint->SetStiffness(stiffness);
        joint->SetDamping(damping);
    } else {
        joint->SetMinLength(length);
        joint->SetMaxLength(length);
        joint->SetStiffness(0);
        joint->SetDamping(0);
    }
}

// Motor and limit settings shared by revolute and prismatic joints, read and checked before any is set.
struct MotorSettings {
    // An empty optional means the script did not give that setting, and apply then leaves both the
    // joint and its table entry as they are.
    std::optional<bool> motor;
    std::optional<float> motorSpeed, maxTorque;
    std::optional<bool> limit;
    std::optional<float> lowerLimit, upperLimit;

    explicit MotorSettings(const lua::LuaTable& params)
        : motor(boolean(params, "motor")), motorSpeed(number(params, "motorSpeed")),
          maxTorque(number(params, "maxTorque")), limit(boolean(params, "limit")),
          lowerLimit(number(params, "lowerLimit")), upperLimit(number(params, "upperLimit")) {}

    // Every check comes before the first setter, so a refused call leaves the joint and its script
    // table unchanged. Settings that were not given are checked as 0, which passes.
    template <class J> void apply(J* joint, const lua::LuaTable& jt, const std::string& name) const {
        checkFinite("setJointParameters", name,
                    {{"motorSpeed", motorSpeed.value_or(0)},
                     {"maxTorque", maxTorque.value_or(0)},
                     {"lowerLimit", lowerLimit.value_or(0)},
                     {"upperLimit", upperLimit.value_or(0)}});
        // Both limits at once: setting them one after the other could pass through lower > upper.
        const float lower = lowerLimit.value_or(joint->GetLowerLimit());
        // A limit given alone is compared with the joint's current other one. On a joint limited
        // to 0 and 5, lowerLimit 7 is refused, while lowerLimit 7 together with upperLimit 9 is
        // accepted.
        const float upper = upperLimit.value_or(joint->GetUpperLimit());
        if (lowerLimit || upperLimit) checkLimits("setJointParameters", name, lower, upper);
        // The comma joins the joint's setter and the table write under one condition, so the two
        // stay equal.
        if (motor) joint->EnableMotor(*motor), jt.set("motor", *motor);
        if (motorSpeed) joint->SetMotorSpeed(*motorSpeed), jt.set("motorSpeed", double(*motorSpeed));
        if (maxTorque) setMaxMotor(joint, *maxTorque), jt.set("maxTorque", double(*maxTorque));
        if (limit) joint->EnableLimit(*limit), jt.set("limit", *limit);
        if (lowerLimit || upperLimit) joint->SetLimits(lower, upper);
        // Only the limits the script gave are written; the other one was passed to SetLimits with
        // its present value, so its entry needs no update.
        if (lowerLimit) jt.set("lowerLimit", double(*lowerLimit));
        if (upperLimit) jt.set("upperLimit", double(*upperLimit));
    }

    // Overloads let apply serve both joint types: the script's maxTorque is a torque for a
    // revolute joint and a force for a prismatic one.
    static void setMaxMotor(b2RevoluteJoint* joint, float value) { joint->SetMaxMotorTorque(value); }
    static void setMaxMotor(b2PrismaticJoint* joint, float value) { joint->SetMaxMotorForce(value); }
};

// A new revolute or prismatic joint's motor and limit, with the defaults of its type.
struct MotorAndLimit {
    bool motor, limit;
    float motorSpeed, maxTorque, lowerLimit, upperLimit;

    // The caller supplies what differs by type: revolute joints start with motor and limit off and
    // an upper limit of PI, prismatic ones with both on and an upper limit of 5. A motor or limit
    // value that is not a boolean counts as not given.
    MotorAndLimit(const lua::LuaTable& params, bool motorOn, bool limitOn, float upper)
        : motor(booleanOr(params, "motor", motorOn)), limit(booleanOr(params, "limit", limitOn)),
          motorSpeed(params.getNumberOr("motorSpeed", 0)),
          maxTorque(params.getNumberOr("maxTorque", 10000.0f)),
          lowerLimit(params.getNumberOr("lowerLimit", 0)),
          upperLimit(params.getNumberOr("upperLimit", upper)) {}

    void check(const std::string& name) const {
        checkFinite("createJoint", name,
                    {{"motorSpeed", motorSpeed},
                     {"maxTorque", maxTorque},
                     {"lowerLimit", lowerLimit},
                     {"upperLimit", upperLimit}});
        checkLimits("createJoint", name, lowerLimit, upperLimit);
    }
    // Writes the values in effect, defaults included, so scripts can read settings they never
    // passed.
    void store(const lua::LuaTable& jt) const {
        jt.set("motor", motor);
        jt.set("motorSpeed", double(motorSpeed));
        jt.set("maxTorque", double(maxTorque));
        jt.set("limit", limit);
        jt.set("lowerLimit", double(lowerLimit));
        jt.set("upperLimit", double(upperLimit));
    }
};

bool names(const JointRecord& record, const std::string& object) {
    return record.end1 == object || record.end2 == object;
}

} // namespace

Joints::Joints(GameLua& game) : game(game) {}

// The raw methods take their arguments from the Lua stack themselves and return how many results
// they pushed. The others have their arguments converted by the binding.
void Joints::publish(lua::LuaObject& table) {
    setRawMethod(table, "createJoint", this, &Joints::createJoint);
    setRawMethod(table, "setJointParameters", this, &Joints::setJointParameters);
    setRawMethod(table, "getJointList", this, &Joints::getJointList);
    setMethod(table, "checkJointLimits", this, &Joints::checkJointLimits);
    setMethod(table, "destroyJoint", this, &Joints::destroyJoint);
    setMethod(table, "destroyBreakableJoints", this, &Joints::destroyBreakableJoints);
}

// Looked up on each call, so a joints table that a script has replaced is picked up.
lua::LuaTable Joints::jointTables() const {
    return game.objectsTable.getTable("joints");
}

// Setting nil removes the entry. This balances the +1 of createJoint, so it has to run exactly
// once for each record that is dropped.
void Joints::dropTable(const std::string& name) {
    jointTables().set(name, nullptr);
    Objects::addToCount(game.objectsTable, "jointCount", -1);
}

// ---- Creation and settings

int Joints::createJoint(lua::LuaState* state) {
    // The script passes the joint's name and a parameter table. Nothing is returned to it; the
    // outcome shows in objects.joints.
    const std::string name = detail::Reader<std::string>::read(*state, 1);
    const lua::LuaTable params = state->toTable(2);
    // A missing type reads as 0 and is refused, as is a fraction such as 2.5. The test is written
    // as a negated condition so that NaN fails it too, before the cast to int.
    const float typeNumber = params.getNumberOr("type", 0);
    if (!(typeNumber >= float(DISTANCE) && typeNumber <= float(LINK) && typeNumber == std::trunc(typeNumber)))
        refuse("createJoint", name, "has no joint type of 1 to 5");
    const int type = int(typeNumber);
    // A second record under one name would be left without a table.
    const auto sameName = [&](const JointRecord& r) { return r.name == name; };
    // Both lists are searched because links and Box2D joints share one script table, keyed by
    // name.
    if (std::any_of(game.joints.begin(), game.joints.end(), sameName) ||
        std::any_of(game.linkJoints.begin(), game.linkJoints.end(), sameName))
        refuse("createJoint", name, "exists already");
    const std::string end1 = params.get<std::string>("end1");
    const std::string end2 = params.get<std::string>("end2");
    // Gives null both for an unknown object and for one that is not physical, so the caller
    // handles the two alike.
    const auto bodyOf = [&](const std::string& objectName) -> b2Body* {
        GameObject* object = game.getObject(objectName);
        return object && object->physical ? object->body : nullptr;
    };
    b2Body* bodyA = bodyOf(end1);
    b2Body* bodyB = bodyOf(end2);
    // This case only logs and returns, so the script carries on without the joint. A link needs no
    // bodies and passes even when its ends are not physical.
    if (type != LINK && (!bodyA || !bodyB)) {
        KESTRA_LOG("", lang::log::WARNING, "Physics joint attached to a nonPhysics object %s", name.c_str());
        return 0;
    }
    // Box2D requires two different bodies for a joint.
    if (type != LINK && bodyA == bodyB) refuse("createJoint", name, "joins a body to itself");
    // Box2D makes no joint inside a step (a script's contact handler).
    if (type != LINK && game.world->IsLocked())
        refuse("createJoint", name, "cannot be made while the world steps");
    // Offsets are in each body's own coordinates, x1 and y1 for end1, x2 and y2 for end2.
    const float x1 = params.getNumberOr("x1", 0), x2 = params.getNumberOr("x2", 0);
    const float y1 = params.getNumberOr("y1", 0), y2 = params.getNumberOr("y2", 0);
    checkFinite("createJoint", name, {{"x1", x1}, {"x2", x2}, {"y1", y1}, {"y2", y2}});
    // Before anything is made, so that a missing table leaves nothing behind.
    const lua::LuaTable tables = jointTables();

    lua::LuaTable jt(game.state);
    jt.set("end1", end1);
    jt.set("end2", end2);
    jt.set("type", type);
    // Tells updateJointAnchors to leave the stored offsets alone, as they are relative to the
    // bodies and stay true while these move.
    jt.set("coordType", 2);
    JointRecord record;
    record.name = name, record.end1 = end1, record.end2 = end2, record.coordType = 2;
    // destroyBreakableJoints reads both entries from the script table later. Without a breakForce
    // the threshold is 0, so any positive force breaks a breakable joint.
    if (params.getType("breakable") == LUA_TBOOLEAN) jt.set("breakable", params.get<bool>("breakable"));
    if (params.getType("breakForce") == LUA_TNUMBER) jt.set("breakForce", params.get<double>("breakForce"));
    // Stores the offsets as the script gave them, not the world points worked out below.
    const auto setAnchors = [&] {
        jt.set("x1", double(x1)), jt.set("x2", double(x2));
        jt.set("y1", double(y1)), jt.set("y2", double(y2));
    };
    const bool collideConnected = booleanOr(params, "collideConnected", false);
    // Turns the offset into a world point: for an unrotated body at (10, 5), offset (1, 0) becomes
    // (11, 5). A link may have null bodies, so it must not reach GetWorldPoint.
    const b2Vec2 anchorA = type == LINK ? b2Vec2_zero : bodyA->GetWorldPoint(b2Vec2(x1, y1));
    const b2Vec2 anchorB = type == LINK ? b2Vec2_zero : bodyB->GetWorldPoint(b2Vec2(x2, y2));

    switch (type) {
    case DISTANCE: {
        // By default the joint is a soft spring; a script that wants a rigid rod passes frequency
        // 0.
        const float frequency = params.getNumberOr("frequency", 4.0f);
        const float ratio = params.getNumberOr("dampingRatio", 0.5f);
        checkFinite("createJoint", name, {{"frequency", frequency}, {"dampingRatio", ratio}});
        checkSpring("createJoint", name, frequency, ratio);
        b2DistanceJointDef def;
        def.Initialize(bodyA, bodyB, anchorA, anchorB);
        def.collideConnected = collideConnected;
        auto* joint = static_cast<b2DistanceJoint*>(game.world->CreateJoint(&def));
        // Done after creation because applySpring reads the length and the bodies from the joint
        // itself.
        applySpring(joint, frequency, ratio);
        // The joint keeps only stiffness and damping, so the record remembers frequency and ratio
        // for a later call that changes just one of them.
        record.joint = joint, record.frequency = frequency, record.dampingRatio = ratio;
        setAnchors();
        jt.set("frequency", double(frequency));
        jt.set("dampingRatio", double(ratio));
        jt.set("collideConnected", collideConnected);
        break;
    }
    case WELD: {
        b2WeldJointDef def;
        // The weld point lies midway between the two anchors: (2, 0) and (4, 0) give (3, 0).
        // Initialize takes the bodies' present relative angle as the one to hold.
        def.Initialize(bodyA, bodyB, 0.5f * (anchorA + anchorB));
        def.collideConnected = collideConnected;
        record.joint = game.world->CreateJoint(&def);
        setAnchors();
        jt.set("collideConnected", collideConnected);
        break;
    }
    case REVOLUTE: {
        const MotorAndLimit settings(params, false, false, PI);
        settings.check(name);
        b2RevoluteJointDef def;
        // The pivot is end1's anchor alone; x2 and y2 are recorded for the script but do not move
        // it.
        def.Initialize(bodyA, bodyB, anchorA);
        def.enableMotor = settings.motor;
        def.motorSpeed = settings.motorSpeed;
        def.maxMotorTorque = settings.maxTorque;
        def.enableLimit = settings.limit;
        def.lowerAngle = settings.lowerLimit;
        def.upperAngle = settings.upperLimit;
        def.collideConnected = collideConnected;
        record.joint = game.world->CreateJoint(&def);
        settings.store(jt);
        // Box2D has no such setting, so the flag is only kept in the table. The reversal itself is
        // done by checkJointLimits, whenever that is called.
        jt.set("backAndForth", booleanOr(params, "backAndForth", false));
        setAnchors();
        jt.set("collideConnected", collideConnected);
        break;
    }
    case PRISMATIC: {
        const float axisX = params.getNumberOr("worldAxisX", 0), axisY = params.getNumberOr("worldAxisY", 0);
        checkFinite("createJoint", name, {{"worldAxisX", axisX}, {"worldAxisY", axisY}});
        const b2Vec2 axis(axisX, axisY);
        // A missing axis reads as (0, 0) and has no direction, so it is refused. The length does
        // not matter beyond that, since Box2D normalises the axis: (0, 2) slides like (0, 1).
        if (!(axis.Length() > b2_epsilon)) refuse("createJoint", name, "has an axis of no length");
        const MotorAndLimit settings(params, true, true, 5.0f);
        settings.check(name);
        b2PrismaticJointDef def;
        // The axis is in world coordinates at this moment; Box2D converts it to end1's frame, so
        // it turns with that body afterwards.
        def.Initialize(bodyA, bodyB, anchorA, axis);
        def.enableLimit = settings.limit;
        def.lowerTranslation = settings.lowerLimit;
        def.upperTranslation = settings.upperLimit;
        def.enableMotor = settings.motor;
        def.motorSpeed = settings.motorSpeed;
        def.maxMotorForce = settings.maxTorque;
        def.collideConnected = collideConnected;
        record.joint = game.world->CreateJoint(&def);
        settings.store(jt);
        setAnchors();
        jt.set("worldAxisX", double(axisX));
        jt.set("worldAxisY", double(axisY));
        jt.set("collideConnected", collideConnected);
        jt.set("backAndForth", booleanOr(params, "backAndForth", true));
        break;
    }
    // Only LINK gets here, as the range check has excluded other numbers. No Box2D joint is made;
    // the delay sits in the script table, where startLinkTimer reads it when the link ends.
    default: {
        const float destroyTimer = params.getNumberOr("destroyTimer", 1.0f);
        setAnchors();
        jt.set("destroyTimer", double(destroyTimer));
        break;
    }
    }
    (type == LINK ? game.linkJoints : game.joints).push_back(std::move(record));
    // The table is published and counted only after the joint and its record exist, so a refusal
    // above leaves no entry for the script to find.
    jt.set("name", name);
    tables.set(name, jt);
    Objects::addToCount(game.objectsTable, "jointCount", 1);
    return 0;
}

// Changes only the settings present in the table. An unknown name or a link is ignored without an
// error, and a weld has nothing to set.
int Joints::setJointParameters(lua::LuaState* state) {
    const lua::LuaTable params = state->toTable(1);
    const std::string name = params.get<std::string>("name");
    const auto record = std::find_if(game.joints.begin(), game.joints.end(),
                                     [&](const JointRecord& r) { return r.name == name; });
    if (record == game.joints.end() || !record->joint) return 0;
    const lua::LuaTable jt = jointTables().getTable(name);
    switch (record->joint->GetType()) {
    case e_distanceJoint: {
        const std::optional<float> frequency = number(params, "frequency");
        const std::optional<float> ratio = number(params, "dampingRatio");
        checkFinite("setJointParameters", name,
                    {{"frequency", frequency.value_or(0)}, {"dampingRatio", ratio.value_or(0)}});
        checkSpring("setJointParameters", name, frequency.value_or(0), ratio.value_or(0));
        // Written only after both values have passed, so a bad dampingRatio cannot leave a new
        // frequency behind.
        if (frequency) record->frequency = *frequency, jt.set("frequency", double(*frequency));
        if (ratio) record->dampingRatio = *ratio, jt.set("dampingRatio", double(*ratio));
        // Applies the pair from the record, merged with what was given. For a joint made with 4
        // and 0.5, a call with only dampingRatio 0.8 applies 4 and 0.8.
        applySpring(static_cast<b2DistanceJoint*>(record->joint), record->frequency, record->dampingRatio);
        break;
    }
    case e_prismaticJoint:
        MotorSettings(params).apply(static_cast<b2PrismaticJoint*>(record->joint), jt, name);
        break;
    case e_revoluteJoint:
        MotorSettings(params).apply(static_cast<b2RevoluteJoint*>(record->joint), jt, name);
        break;
    default:
        break;
    }
    return 0;
}

// Returns a table whose keys and values are both the joint names, so a script can loop over it or
// test for one name. Links are not listed.
int Joints::getJointList(lua::LuaState* state) {
    const std::string object = detail::Reader<std::string>::read(*state, 1);
    lua::LuaTable list(game.state);
    for (const JointRecord& record : game.joints)
        if (names(record, object)) list.set(record.name, record.name);
    lua::detail::pushTable(state->getState(), list);
    return 1;
}

// Turns a motor around at the end of its travel. It acts only when called and only on prismatic
// and revolute joints; an unknown name does nothing.
void Joints::checkJointLimits(const std::string& name) {
    for (const JointRecord& record : game.joints) {
        if (record.name != name || !record.joint) continue;
        // Reversing needs both a reached limit and a speed that still pushes past it. With limits
        // 0 and 5 and speed 2, position 5.1 sets the speed to -2. A second call at 5.05 changes
        // nothing, because the motor is already heading back; without the sign test it would flip
        // on each call near the limit.
        const auto reverse = [](auto* joint, float position) {
            if (!joint->IsLimitEnabled() || !joint->IsMotorEnabled()) return;
            const float speed = joint->GetMotorSpeed();
            if ((position >= joint->GetUpperLimit() && speed > 0) ||
                (position <= joint->GetLowerLimit() && speed < 0))
                joint->SetMotorSpeed(-speed);
        };
        if (record.joint->GetType() == e_prismaticJoint) {
            auto* joint = static_cast<b2PrismaticJoint*>(record.joint);
            reverse(joint, joint->GetJointTranslation());
        } else if (record.joint->GetType() == e_revoluteJoint) {
            auto* joint = static_cast<b2RevoluteJoint*>(record.joint);
            reverse(joint, joint->GetJointAngle());
        }
    }
}

// ---- Destruction

void Joints::destroyJoint(const std::string& name) {
    // Box2D joints are searched before links. Names are unique across both lists, so at most one
    // record matches.
    const auto record = std::find_if(game.joints.begin(), game.joints.end(),
                                     [&](const JointRecord& r) { return r.name == name; });
    if (record != game.joints.end()) {
        // Tested before anything is removed, so a refused call leaves table, record and count as
        // they were.
        if (record->joint && game.world->IsLocked())
            refuse("destroyJoint", name, "cannot be destroyed while the world steps");
        jointTables().set(name, nullptr);
        if (record->joint) game.world->DestroyJoint(record->joint);
        game.joints.erase(record);
        Objects::addToCount(game.objectsTable, "jointCount", -1);
        return;
    }
    auto& links = game.linkJoints;
    // A link counts only while its second object exists; otherwise the call does nothing and the
    // record stays until dropRecordsOf removes it.
    const auto link = std::find_if(links.begin(), links.end(), [&](const JointRecord& r) {
        return r.name == name && game.hasObject(r.end2);
    });
    if (link == links.end()) return;
    // The timer must start before the next two lines, since it needs the record for the object's
    // name and the script table for the delay.
    startLinkTimer(*link);
    links.erase(link);
    dropTable(name);
}

// Does nothing if the second object is already gone. The delay comes from the joint's script
// table, so call this before dropTable; a table without destroyTimer gives 0.
void Joints::startLinkTimer(const JointRecord& record) {
    GameObject* end2 = game.getObject(record.end2);
    if (!end2) return;
    const lua::LuaTable jt = jointTables().getTable(record.name);
    end2->startDestroyTimer(jt.getNumberOr("destroyTimer", 0));
}

void Joints::destroyBreakableJoints(const std::string& object, float force) {
    // Over copies: the script may destroy joints meanwhile.
    for (const std::vector<JointRecord>* list : {&game.joints, &game.linkJoints}) {
        const std::vector<JointRecord> records = *list;
        for (const JointRecord& record : records) {
            if (!names(record, object)) continue;
            // A joint the script already dropped has no table left to read.
            const std::vector<JointRecord>& live = *list;
            // Looks in the live list, not the copy, because an earlier script call in this loop
            // may have removed this joint.
            if (std::none_of(live.begin(), live.end(),
                             [&](const JointRecord& r) { return r.name == record.name; }))
                continue;
            const lua::LuaTable jt = jointTables().getTable(record.name);
            // The force must exceed the threshold: with breakForce 10, a force of 10 holds and
            // 10.1 breaks. The script function is called instead of destroyJoint, which refuses
            // while the world steps.
            if (jt.isTrue("breakable") && force > jt.getNumberOr("breakForce", 0))
                game.callFunction("destroyJointDeferred", record.name);
        }
    }
}

// Destroys the joint together with its record, table and count. A null joint, or one without a
// record such as the welds from weldPendingBodies, is left alone.
void Joints::destroyJointRecord(b2Joint* joint) {
    const auto record = std::find_if(game.joints.begin(), game.joints.end(),
                                     [&](const JointRecord& r) { return r.joint == joint; });
    if (!joint || record == game.joints.end()) return;
    if (game.world->IsLocked())
        refuse("destroyJointRecord", record->name, "cannot be destroyed while the world steps");
    // Erasing comes last, because the name is read from the record and the iterator is invalid
    // afterwards.
    jointTables().set(record->name, nullptr);
    game.world->DestroyJoint(joint);
    game.joints.erase(record);
    Objects::addToCount(game.objectsTable, "jointCount", -1);
}

// Joints are collected first, because the edges being walked are part of the joints and
// DestroyJoint frees them. Those without a record stay attached.
void Joints::destroyJointsOfBody(b2Body* body) {
    if (!body) return;
    std::vector<b2Joint*> attached;
    for (b2JointEdge* edge = body->GetJointList(); edge; edge = edge->next)
        attached.push_back(edge->joint);
    for (b2Joint* joint : attached)
        destroyJointRecord(joint);
}

// Turns the queued body pairs into welds. It has to run outside a step, where Box2D permits new
// joints, and while the queued pointers are still valid.
void Joints::weldPendingBodies() {
    const auto pending = std::move(game.pendingWelds);
    // A moved-from container may hold anything valid, so it is cleared explicitly to start the
    // next queue empty.
    game.pendingWelds.clear();
    for (const auto& [a, b] : pending) {
        if (!a || !b || a == b) continue;
        // The second body gives up its recorded joints before it is attached. Welds from earlier
        // pairs have no record and survive, so the pairs (a, b) and (c, b) leave b welded to both.
        destroyJointsOfBody(b);
        b2WeldJointDef def;
        def.Initialize(a, b, 0.5f * (a->GetPosition() + b->GetPosition()));
        def.collideConnected = false;
        // No record, table or count is made, so scripts do not see this weld. Box2D removes it
        // when either body is destroyed.
        game.world->CreateJoint(&def);
    }
}

void Joints::updateJointAnchors() {
    // With no joints there is nothing to refresh, so the script table is not looked up.
    if (game.joints.empty()) return;
    const lua::LuaTable tables = jointTables();
    for (const JointRecord& record : game.joints) {
        const lua::LuaTable jt = tables.getTable(record.name);
        // A coordType of 2 keeps the body-relative offsets that createJoint stored. Other records
        // get the current world anchors written over their table entries.
        if (record.coordType == 2 || !record.joint) continue;
        const b2Vec2 a = record.joint->GetAnchorA(), b = record.joint->GetAnchorB();
        jt.set("x1", double(a.x)), jt.set("y1", double(a.y));
        jt.set("x2", double(b.x)), jt.set("y2", double(b.y));
    }
}

// Removes what refers to an object that is going away. Call it once the object's body has been
// destroyed, because no DestroyJoint is issued for the records dropped here.
void Joints::dropRecordsOf(const std::string& objectName) {
    auto& links = game.linkJoints;
    for (auto it = links.begin(); it != links.end();) {
        if (!names(*it, objectName)) {
            ++it;
            continue;
        }
        // Only the loss of the first end starts the second one's timer; losing the second end just
        // drops the link. The timer reads the script table, so it starts before dropTable.
        if (it->end1 == objectName) startLinkTimer(*it);
        // Copied because erase destroys the record, and dropTable still needs the name.
        const std::string name = it->name;
        it = links.erase(it);
        dropTable(name);
    }
    // Their Box2D joints went with the object's body.
    auto& records = game.joints;
    // These records hold pointers to joints that Box2D has already freed, so they are erased
    // without touching the joint.
    for (auto it = records.begin(); it != records.end();) {
        if (!names(*it, objectName)) {
            ++it;
            continue;
        }
        const std::string name = it->name;
        it = records.erase(it);
        dropTable(name);
    }
}

} // namespace gamelua
