#include "FuzzSupport.h"
#include "objects/GameObject.h"
#include "objects/Physics.h"

#include <cstring>
#include <vector>

// Polygon outlines from level data: the input's first byte picks the vertex count, the rest are float
// pairs (any bit pattern, NaN and infinities included). Each outline either gets a fixture whose Box2D
// polygon is valid or gets none, and the world steps either way.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t count = std::min<size_t>(data[0] % 12, (size - 1) / 8);
    std::vector<std::pair<float, float>> outline(count);
    if (count) std::memcpy(outline.data(), data + 1, count * 8);

    std::unique_ptr<b2World> world = physics::createWorld(0, 10, true);
    GameObject object(world.get());
    object.name = "fuzzed";
    object.setShapeType(GameObject::SHAPE_POLYGON);
    object.setDensity(1);
    object.setVertices(outline);
    object.createBody();
    b2Fixture* fixture = object.getBody()->GetFixtureList();
    std::vector<b2Vec2> points;
    for (const auto& [x, y] : outline)
        points.emplace_back(x, y);
    const bool accepted = physics::checkPolygon(physics::counterClockwise(points)).empty();
    fuzz::check((fixture != nullptr) == accepted, "a fixture exactly for accepted outlines");
    if (fixture) {
        const auto* polygon = static_cast<const b2PolygonShape*>(fixture->GetShape());
        fuzz::check(polygon->m_count >= 3 && polygon->m_count == int32(count), "Box2D kept every vertex");
        fuzz::check(object.getBody()->GetMass() > 0, "a dynamic body with a positive mass");
    }
    world->Step(1.f / 60, 8, 3);
    return 0;
}

void fuzz::writeSeeds(Seeds& seeds) {
    auto outline = [](std::initializer_list<float> values) {
        std::vector<uint8_t> bytes{uint8_t(values.size() / 2)};
        for (float v : values) {
            uint8_t raw[4];
            std::memcpy(raw, &v, 4);
            bytes.insert(bytes.end(), raw, raw + 4);
        }
        return bytes;
    };
    seeds.add("square", outline({0, 0, 1, 0, 1, 1, 0, 1}));
    seeds.add("triangle", outline({0, 0, 2, 0, 1, 3}));
    seeds.add("clockwise", outline({0, 0, 0, 1, 1, 1, 1, 0}));
    seeds.add("collinear", outline({0, 0, 1, 0, 2, 0}));
    seeds.add("octagon",
              outline({1, 0, 0.7f, 0.7f, 0, 1, -0.7f, 0.7f, -1, 0, -0.7f, -0.7f, 0, -1, 0.7f, -0.7f}));
}
