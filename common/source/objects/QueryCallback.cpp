/*
 * Collects the body of each fixture a Box2D query reports, static ones on request.
 */
#include "objects/QueryCallback.h"

bool QueryCallback::ReportFixture(b2Fixture* fixture) {
    b2Body* body = fixture->GetBody();
    if (body->GetType() != b2_staticBody || m_includeStatic) m_bodies->push_back(body);
    return true;
}
