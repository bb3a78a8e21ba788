/*
 * Gives drawable components a layer name and a shader name as registered properties, and turns a
 * change of either into its side effect. A new layer marks the host's cameras dirty, and a new
 * shader name loads the effect during the assignment.
 */
#include "game/legacy/RenderableComponent.h"

#include "game/legacy/CameraComponent.h"
#include "game/legacy/Host.h"
#include "game/legacy/PropertyDescription.h"
#include "gr/Context.h"
#include "gr/Shader.h"

namespace game {

lang::Ptr<gr::Shader> loadSceneEffect(const std::string& name) {
    // An empty name gives a null shader, so clearing the property drops the loaded effect without
    // needing a graphics context.
    if (name.empty()) return {};
    gr::Context* context = Host::getContext();
    if (!context) throw lang::Exception(lang::Format("No graphics context to load effect {0}", name));
    return lang::Ptr<gr::Shader>(context->createShader(context->getEffectFolder() + "/" + name, 0));
}

RenderableComponent::RenderableComponent() {
    inheritClassProperties<RenderableComponent, Component>();
    registerProperty("layer", layer, lang::Identifier("default"), this, &RenderableComponent::onLayerChanged);
    registerProperty("shader", shader, std::string(), this, &RenderableComponent::onShaderChanged);
}

RenderableComponent::~RenderableComponent() = default;

util::JSON RenderableComponent::describeProperties() {
    util::JSON description;
    describeProperty(description, "layer", "Layer", "Layer", "String");
    describeProperty(description, "shader", "Shader", "Shader", "String");
    return description;
}

void RenderableComponent::onLayerChanged(Property<lang::Identifier>&) {
    // RenderableArray does not watch this property, so a list built under the old layer does not
    // follow the change by itself.
    markCamerasDirty(Host::getCameras());
}

void RenderableComponent::onShaderChanged(Property<std::string>& name) {
    // Assigned only once loaded, so a failing effect leaves the previous one.
    loadedShader = loadSceneEffect(name.get());
}

} // namespace game
