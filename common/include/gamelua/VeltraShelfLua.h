#pragma once

#include "gr/Context.h"
#include "lang/Ptr.h"
#include "lua/LuaObject.h"

class LuaManager;
namespace lua {
class LuaState;
}

namespace gamelua {

class VeltraCloudManager;

// The cross-promotion shelf's script object, native.VeltraShelf. This build has no shelf to show:
// it keeps the scripts' switches and draws nothing.
class VeltraShelfLua : public lua::LuaObject {
public:
    VeltraShelfLua(gr::Context* context, VeltraCloudManager* cloudManager, LuaManager& manager,
                   lua::LuaState* state);

    bool isAllowed() const { return allowed; }
    gr::Context* getContext() const { return context.ptr(); }
    VeltraCloudManager* getCloudManager() const { return cloudManager; }

private:
    void setAllowed(bool value) { allowed = value; }
    bool isCapturingInput() { return capturingInput; }
    void setInputCapturing(bool value) { capturingInput = value; }
    void update(float) {}
    void render() {}

    lang::Ptr<gr::Context> context;
    VeltraCloudManager* cloudManager;
    bool allowed = false;
    bool capturingInput = false;
};

} // namespace gamelua
