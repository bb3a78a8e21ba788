#pragma once

#include <string>

class b2Body;
class GameObject;

// Carries one object at once to a fixed position, angle and velocity.
class ObjectTeleporter {
public:
    ObjectTeleporter(const std::string& name, GameObject* object, float targetX, float targetY,
                     float velocityX, float velocityY, float targetAngle);
    virtual ~ObjectTeleporter() = default;

    // True when the teleportation is over.
    virtual bool update(float dt);
    virtual bool isAbortable() const { return false; }
    virtual bool isRemovable() const { return true; }
    // A new teleporter, owned by the caller, doing the same for another object.
    virtual ObjectTeleporter* cloneForObject(GameObject* other) const;
    virtual void teleport();

    bool isInherited() const { return inherited; }
    void setInherited(bool value) { inherited = value; }
    b2Body* getBody() const;
    const std::string& getName() const { return name; }
    float getTargetVelocityX() const { return targetVelocityX; }
    float getTargetVelocityY() const { return targetVelocityY; }

protected:
    GameObject* object;
    float targetX, targetY;
    float targetVelocityX, targetVelocityY;
    std::string name;
    bool inherited = false;
    float targetAngle;
};
