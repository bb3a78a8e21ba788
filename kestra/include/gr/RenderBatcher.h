#pragma once

#include "gr/DrawState.h"
#include "lang/Object.h"
#include "lang/Ptr.h"

#include <vector>

namespace gr {

class Context;
class Image;
class Shader;

// Collects consecutive 2D quads and lines that can be drawn together, and draws them with one
// dynamic primitive and one run of the shader's passes when something changes or the context must
// draw. Items go together while they share the image, the shader, the item type, the clip
// rectangle, the alpha factor, the colour saturation, the world matrix and whether they carry
// colours. Used on the context's thread only.
class RenderBatcher : public lang::Object {
public:
    enum BatchType { BATCH_LINE = 0, BATCH_QUAD = 1, BATCH_IMAGE_QUAD = 2 };

    explicit RenderBatcher(Context* context);
    ~RenderBatcher() override;

    // Adds one item: four corners (x, y, z in device coordinates; top-left, top-right, bottom-left,
    // bottom-right) for quads, two end points for a line; two texture coordinates and four colour
    // components (0 to 255) per corner or point, each array optional.
    void add(int type, Shader* shader, const float* positions, const float* texCoords, const float* colors,
             Image* image);
    // Draws the current batch and empties it. An exception from the shader or the primitive ends the
    // shader's pass and run, drops the batch and propagates.
    void flush();
    // Empties the batch without drawing.
    void reset();
    // The image of the current batch, so that an image being destroyed can flush first.
    Image* getImage() const { return m_image.ptr(); }
    bool isEmpty() const { return m_positions.empty(); }

private:
    bool matches(int type, Shader* shader, bool hasColors, Image* image, const DrawState& state) const;
    void draw();

    DrawState m_state;
    int m_type = BATCH_IMAGE_QUAD;
    Context* m_context;
    lang::Ptr<Image> m_image;
    lang::Ptr<Shader> m_shader;
    std::vector<float> m_positions;
    std::vector<float> m_texCoords;
    std::vector<float> m_colors;
    bool m_enabled = true;
};

} // namespace gr
