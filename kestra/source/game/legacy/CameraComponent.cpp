/*
 * Draws the renderables of a camera's layers with its view, projection and shader. Each camera
 * caches a sorted list of what it draws and rebuilds it during render when marked dirty. The free
 * functions maintain a camera list ordered by depth, which is sorted again when a camera is added
 * or a depth changes.
 */
#include "game/legacy/CameraComponent.h"

#include "game/legacy/Entity.h"
#include "game/legacy/GraphicsSystemComponent.h"
#include "game/legacy/Host.h"
#include "game/legacy/PropertyDescription.h"
#include "game/legacy/RenderableComponent.h"
#include "gr/Context.h"
#include "gr/Shader.h"
#include "lang/Exception.h"

#include <algorithm>

namespace game {

namespace {

[[maybe_unused]] const bool g_registered =
    Host::registerComponentClass<CameraComponent>({&CameraComponent::registeredTypeName});

// Reads the z translation of the entity's own transform, not of its world transform, so parents do
// not affect the drawing order. A renderable without an entity counts as 0.
float localZ(const RenderableComponent* renderable) {
    const Entity* entity = renderable->getEntity();
    return entity ? entity->getTransform().matrix.m[2][3] : 0.0f;
}

} // namespace

CameraComponent::CameraComponent() : renderables("") {
    inheritClassProperties<CameraComponent, Component>();
    registerProperty("layers", layers, {}, this, &CameraComponent::onLayersChanged);
    registerProperty("depth", depth, -1.0f, this, &CameraComponent::onDepthChanged);
    registerProperty("shader", shader, std::string(), this, &CameraComponent::onShaderChanged);
    registerProperty("enabled", enabled);
    enabled.set(true);
    registerProperty("aspect", aspect);
    aspect.set(1.33f);
    registerProperty("fov", fov);
    fov.set(60.0f);
    registerProperty("front", front);
    front.set(0.5f);
    registerProperty("back", back);
    back.set(100.0f);
    registerProperty("projtm", projtm);
    projtm.set(math::float4x4(1.0f));
    requireSystem(GraphicsSystemComponent::TYPE_NAME);
}

CameraComponent::~CameraComponent() = default;

// The projection fields depend on the current projection type, so the description has to be
// requested again after the type changes.
util::JSON CameraComponent::describeProperties() {
    util::JSON description;
    describeProperty(description, "depth", "Depth", "Float", "Float");
    describeProperty(description, "projectiontype", "Projection Type", "Enum", "Int");
    describeProperty(description, "layers", "Layers", "StringArray", "StringArray");
    describeProperty(description, "shader", "Shader", "String", "String");
    if (projectionType == MATRIX)
        describeProperty(description, "projtm", "Projtm", "Float4x4", "FloatMatrix");
    if (projectionType == PERSPECTIVE) {
        describeProperty(description, "aspect", "Aspect", "Float", "Float");
        describeProperty(description, "fov", "Fov", "Float", "Float");
        describeProperty(description, "front", "Front", "Float", "Float");
        describeProperty(description, "back", "Back", "Float", "Float");
    }
    return description;
}

// Layers must be set before activation; an empty list throws.
void CameraComponent::onActivate() {
    if (layers.get().empty()) throw lang::Exception(lang::Format("Camera layers not set"));
    markDirty();
}

// A disabled camera returns before touching the context and stays dirty if it was, so the rebuild
// happens once it is enabled again.
void CameraComponent::render(gr::Context* context) {
    if (!enabled.get()) return;
    setViewAndProjection(context);
    if (dirty) rebuild();
    gr::Shader* effect = loadedShader.get();
    for (RenderableComponent* renderable : renderables.getEntries())
        renderable->draw(context, effect);
}

void CameraComponent::setViewAndProjection(gr::Context* context) {
    // The view is the inverse of the camera's world transform. Without an entity a matrix built
    // from 1 stands in for it.
    const math::float4x4 world(entity ? entity->getWorldTransform().matrix : math::float3x4(1.0f));
    context->setView(math::inverse(world));
    switch (projectionType) {
    case MATRIX:
        context->setProjection(projtm.get());
        break;
    case IDENTITY:
        context->resetProjection();
        break;
    case PERSPECTIVE:
        context->setPerspective(fov.get(), front.get(), back.get(), aspect.get());
        break;
    }
}

// Collects and orders the renderables anew. The result is kept between frames, so a change of z
// takes effect after the next markDirty. Without a graphics system the list stays empty, and the
// flag is cleared all the same.
void CameraComponent::rebuild() {
    renderables.clear();
    if (auto* graphics =
            dynamic_cast<GraphicsSystemComponent*>(Host::findSystem(GraphicsSystemComponent::TYPE_NAME)))
        renderables.collect(layers.get(), graphics->getRenderables());
    // Larger z is drawn first: 5, 2, -1. The sort is stable, so renderables with equal z keep the
    // order in which they were collected.
    std::stable_sort(
        renderables.getEntries().begin(), renderables.getEntries().end(),
        [](const RenderableComponent* a, const RenderableComponent* b) { return localZ(a) > localZ(b); });
    dirty = false;
}

void CameraComponent::onDepthChanged(Property<float>&) {
    sortCameras(Host::getCameras());
}

void CameraComponent::onShaderChanged(Property<std::string>& name) {
    loadedShader = loadSceneEffect(name.get());
}

void addCamera(std::vector<CameraComponent*>& cameras, CameraComponent* camera) {
    cameras.push_back(camera);
    sortCameras(cameras);
}

// Ascending depth, so -1 comes before 0. The sort is not stable; cameras of equal depth have no
// guaranteed order.
void sortCameras(std::vector<CameraComponent*>& cameras) {
    std::sort(cameras.begin(), cameras.end(), [](const CameraComponent* a, const CameraComponent* b) {
        return a->depth.get() < b->depth.get();
    });
}

// Erasing keeps the order of the rest, so no new sort is needed. A camera that is not in the list
// is ignored.
void removeCamera(std::vector<CameraComponent*>& cameras, CameraComponent* camera) {
    std::erase(cameras, camera);
}

// Sets flags and does no sorting; each camera rebuilds in its own next render.
void markCamerasDirty(std::vector<CameraComponent*>& cameras) {
    for (CameraComponent* camera : cameras)
        camera->markDirty();
}

} // namespace game
