/*
 * Puts one game object at a fixed target position, angle and velocity in a single step. update()
 * does this on its first call and returns true, while cloneForObject() builds the same jump for
 * another object. The object is held by raw pointer; getBody() copes with null, but teleport()
 * writes through it and needs a real object.
 */
#include "level/ObjectTeleporter.h"

#include "objects/GameObject.h"

ObjectTeleporter::ObjectTeleporter(const std::string& name, GameObject* object, float targetX, float targetY,
                                   float velocityX, float velocityY, float targetAngle)
    : object(object), targetX(targetX), targetY(targetY), targetVelocityX(velocityX),
      targetVelocityY(velocityY), name(name), targetAngle(targetAngle) {}

b2Body* ObjectTeleporter::getBody() const {
    return object ? object->getBody() : nullptr;
}

bool ObjectTeleporter::update(float) {
    teleport();
    return true;
}

void ObjectTeleporter::teleport() {
    object->x = targetX, object->y = targetY;
    // The stored physics states get the target as well, so none of them still holds the place the
    // object left.
    for (GameObject::PhysicsState& state : object->physicsStates)
        state.x = targetX, state.y = targetY;
    object->angle = targetAngle;
    b2Body* body = getBody();
    if (!body) return;
    // Box2D wakes the body for any non-zero velocity written here.
    if (body->GetType() != b2_staticBody) body->SetLinearVelocity({targetVelocityX, targetVelocityY});
    body->SetTransform({targetX, targetY}, targetAngle);
}

ObjectTeleporter* ObjectTeleporter::cloneForObject(GameObject* other) const {
    // Only the first match is replaced: with object "bird" and other "egg", "bird_a_b" becomes
    // "egg_a_b".
    std::string cloneName = name;
    const size_t at = cloneName.find(object->name);
    // A name that does not contain the object's name becomes the other object's name.
    if (at == std::string::npos || object->name.empty())
        cloneName = other->name;
    else
        cloneName.replace(at, object->name.size(), other->name);
    return new ObjectTeleporter(cloneName, other, targetX, targetY, targetVelocityX, targetVelocityY,
                                targetAngle);
}
