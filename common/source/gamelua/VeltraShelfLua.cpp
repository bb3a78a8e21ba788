/*
 * Gives scripts a VeltraShelf object whose real shelf is created late, in the first update that
 * finds an identity session. Until then the allowed and capturing settings are just remembered,
 * drawing does nothing and input capture reads as false.
 */
#include "gamelua/VeltraShelfLua.h"

#include "gamelua/VeltraCloudManager.h"
#include "native/LuaManager.h"
#include "shelf/VeltraShelf.h"

namespace gamelua {

VeltraShelfLua::VeltraShelfLua(gr::Context* context, VeltraCloudManager*, LuaManager& manager,
                               lua::LuaState* state)
    : lua::LuaObject(state), context(context) {
    setMethod("setAllowed", this, &VeltraShelfLua::setAllowed);
    setMethod("isCapturingInput", this, &VeltraShelfLua::isCapturingInput);
    setMethod("setInputCapturing", this, &VeltraShelfLua::setInputCapturing);
    setMethod("update", this, &VeltraShelfLua::update);
    setMethod("render", this, &VeltraShelfLua::render);
    manager.set("VeltraShelf", *this);
}

VeltraShelfLua::~VeltraShelfLua() {
    // The shelf was built on the context, so it is let go first.
    shelf = nullptr;
    context = nullptr;
}

void VeltraShelfLua::setAllowed(bool value) {
    if (value == allowed) return;
    if (shelf) shelf->setAllowed(value);
    allowed = value;
}

bool VeltraShelfLua::isCapturingInput() { return shelf && shelf->isCapturingInput(); }

void VeltraShelfLua::setInputCapturing(bool value) {
    capturing = value;
    if (shelf) shelf->setInputCapturing(value);
}

void VeltraShelfLua::update(float dt) {
    if (shelf) {
        shelf->update(dt);
        return;
    }
    // getCloudConfiguration throws when none is published, so a configuration must exist before
    // scripts call update.
    std::shared_ptr<nbx::IdentitySessionBase> identity =
        VeltraCloudManager::getCloudConfiguration()->getIdentitySession();
    if (!identity) return;
    shelf = new veltrashelf::VeltraShelf(context.ptr(), std::move(identity));
    // Replays what scripts set while there was no shelf; without this those calls would be lost.
    shelf->setInputCapturing(capturing);
    shelf->setAllowed(allowed);
}

void VeltraShelfLua::render() {
    if (shelf) shelf->draw();
}

} // namespace gamelua
