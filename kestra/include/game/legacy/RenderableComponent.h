#pragma once

#include "game/legacy/Component.h"
#include "game/legacy/Property.h"
#include "lang/Identifier.h"
#include "lang/Ptr.h"
#include "math/OBB2D.h"

#include <string>

namespace gr {
class Context;
class Shader;
} // namespace gr

namespace game {

// The effect of a scene's name: null for the empty name, otherwise made by the Host's context from
// its effect folder. The context's errors pass to the caller.
lang::Ptr<gr::Shader> loadSceneEffect(const std::string& name);

// A component that draws, on a named layer, optionally with an effect of its own.
class RenderableComponent : public Component {
public:
    RenderableComponent();
    ~RenderableComponent() override;

    PropertyMap& getClassProperties() override { return classPropertiesOf<RenderableComponent>(); }
    util::JSON describeProperties() override;

    // The shader is the drawing camera's effect, or null.
    virtual void draw(gr::Context* context, gr::Shader* shader) = 0;
    // Writes the world-space box and sets found; leaves both alone when there is nothing to bound.
    virtual void getBounds(math::OBB2D& box, bool& found) = 0;

    Property<lang::Identifier> layer;
    Property<std::string> shader;

protected:
    void onLayerChanged(Property<lang::Identifier>&);
    void onShaderChanged(Property<std::string>& name);

    lang::Ptr<gr::Shader> loadedShader;
};

} // namespace game
