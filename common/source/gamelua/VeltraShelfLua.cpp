#include "gamelua/VeltraShelfLua.h"

#include "native/LuaManager.h"

namespace gamelua {

VeltraShelfLua::VeltraShelfLua(gr::Context* context, VeltraCloudManager* cloudManager, LuaManager& manager,
                               lua::LuaState* state)
    : lua::LuaObject(state), context(context), cloudManager(cloudManager) {
    setMethod("setAllowed", this, &VeltraShelfLua::setAllowed);
    setMethod("isCapturingInput", this, &VeltraShelfLua::isCapturingInput);
    setMethod("setInputCapturing", this, &VeltraShelfLua::setInputCapturing);
    setMethod("update", this, &VeltraShelfLua::update);
    setMethod("render", this, &VeltraShelfLua::render);
    manager.set("VeltraShelf", *this);
}

} // namespace gamelua
