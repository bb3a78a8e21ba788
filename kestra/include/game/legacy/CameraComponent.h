/*
 * Declares a camera component and the functions that keep a list of such cameras in drawing order.
 * Its settings are properties, so a change can reach the camera through a handler, while the
 * renderables it draws and the loaded shader are kept as separate state. A layer change only
 * raises the dirty flag.
 */
#pragma once

#include "game/legacy/Component.h"
#include "game/legacy/Property.h"
#include "game/legacy/RenderableArray.h"
#include "lang/Identifier.h"
#include "lang/Ptr.h"
#include "math/Matrix.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gr {
class Context;
class Shader;
} // namespace gr

namespace game {

// Draws the renderables of its layers under the inverse of its entity's world transform, the
// entities with the greatest local z first.
class CameraComponent : public Component {
public:
    static constexpr const char TYPE_NAME[] = "game::CameraComponent";
    // TYPE_NAME once the class's factory is registered.
    static inline const char* registeredTypeName = nullptr;

    enum ProjectionType : int32_t { PERSPECTIVE = 0, IDENTITY = 1, MATRIX = 2 };

    CameraComponent();
    ~CameraComponent() override;

    PropertyMap& getClassProperties() override { return classPropertiesOf<CameraComponent>(); }
    util::JSON describeProperties() override;
    void onActivate() override;
    const char* getTypeName() const override { return TYPE_NAME; }

    void render(gr::Context* context);
    // Leaves the renderable array as it is, so its content may lag behind the layers while the
    // flag is up.
    void markDirty() { dirty = true; }
    bool isDirty() const { return dirty; }
    ProjectionType getProjectionType() const { return projectionType; }
    const RenderableArray& getRenderables() const { return renderables; }
    gr::Shader* getShader() const { return loadedShader.get(); }

    // Change it through set(): writing the value member directly skips the handler, and so does
    // set() without the NOTIFY flag or with an equal list.
    Property<std::vector<lang::Identifier>> layers;
    Property<float> depth;
    Property<std::string> shader;
    Property<bool> enabled;
    Property<float> aspect;
    Property<float> fov;
    Property<float> front;
    Property<float> back;
    Property<math::float4x4> projtm;

private:
    void onLayersChanged(Property<std::vector<lang::Identifier>>&) { markDirty(); }
    void onDepthChanged(Property<float>&);
    void onShaderChanged(Property<std::string>& name);
    void setViewAndProjection(gr::Context* context);
    void rebuild();

    bool dirty = false;
    RenderableArray renderables;
    lang::Ptr<gr::Shader> loadedShader;
    ProjectionType projectionType = IDENTITY;
};

// The camera list kept by ascending depth.
void addCamera(std::vector<CameraComponent*>& cameras, CameraComponent* camera);
// Depth can change while a camera is listed, and the list then needs sorting again to stay
// ascending.
void sortCameras(std::vector<CameraComponent*>& cameras);
// The list holds plain pointers that keep no camera alive, so a camera must leave it before being
// destroyed.
void removeCamera(std::vector<CameraComponent*>& cameras, CameraComponent* camera);
void markCamerasDirty(std::vector<CameraComponent*>& cameras);

} // namespace game
