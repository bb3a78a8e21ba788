#pragma once

#include <box2d/box2d.h>

#include <vector>

// Collects the bodies whose fixtures a world query finds, once per fixture (callers remove duplicates).
class QueryCallback : public b2QueryCallback {
public:
    QueryCallback(const b2Vec2& point, std::vector<b2Body*>* bodies, bool includeStatic)
        : m_point(point), m_bodies(bodies), m_includeStatic(includeStatic) {}

    bool ReportFixture(b2Fixture* fixture) override;

private:
    b2Vec2 m_point;
    std::vector<b2Body*>* m_bodies;
    int32 m_includeStatic;
};
