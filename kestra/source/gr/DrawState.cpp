/*
 * Maps the corners of a 2D rectangle from pixel coordinates to clip space, after turning them
 * about a pivot, moving and scaling them.
 */
#include "gr/DrawState.h"

namespace gr {

math::float3 DrawState::mapCorner(float x, float y, float u, float v, const Rect& viewport) const {
    const float du = u - pivot[0];
    const float dv = v - pivot[1];
    const float px = translation[0] + x + pivot[0] + du * rotation[0] + dv * rotation[2];
    const float py = translation[1] + y + pivot[1] + du * rotation[1] + dv * rotation[3];
    const float width = static_cast<float>(viewport.right() - viewport.left());
    const float height = static_cast<float>(viewport.bottom() - viewport.top());
    // Pixels become -1 to 1 with y flipped: at scale 1 in an 800 wide viewport, px 400 gives 0.
    // The viewport must not be empty.
    return {px * 2.0f * scale[0] / width - 1.0f, 1.0f - py * 2.0f * scale[1] / height, 0.001f};
}

void DrawState::mapRect(float x, float y, float w, float h, const Rect& viewport, float corners[12]) const {
    // Corner order is top left, top right, bottom left, bottom right.
    const float us[4] = {0, w, 0, w};
    const float vs[4] = {0, 0, h, h};
    for (int i = 0; i < 4; ++i) {
        const math::float3 p = mapCorner(x, y, us[i], vs[i], viewport);
        corners[i * 3] = p.x;
        corners[i * 3 + 1] = p.y;
        corners[i * 3 + 2] = p.z;
    }
}

} // namespace gr
