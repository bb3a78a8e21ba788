#pragma once

#include "gr/Context.h"
#include "lang/Ptr.h"
#include "lua/LuaObject.h"

#include <memory>

class LuaManager;
namespace lua {
class LuaState;
}
namespace veltrashelf {
class VeltraShelf;
}

namespace gamelua {

class VeltraCloudManager;

// The cross-promotion shelf's script object, native.VeltraShelf. The shelf is made by the first
// update that finds the cloud identity; until then the object keeps the scripts' two switches.
class VeltraShelfLua : public lua::LuaObject {
public:
    // The cloud manager is not needed: the configuration is found through the manager's lookup.
    VeltraShelfLua(gr::Context* context, VeltraCloudManager* cloudManager, LuaManager& manager,
                   lua::LuaState* state);
    ~VeltraShelfLua() override;

    bool isAllowed() const { return allowed; }
    gr::Context* getContext() const { return context.ptr(); }
    // Null until an update made it.
    veltrashelf::VeltraShelf* getShelf() const { return shelf.get(); }

private:
    void setAllowed(bool value);
    bool isCapturingInput();
    void setInputCapturing(bool value);
    void update(float dt);
    void render();

    lang::Ptr<gr::Context> context;
    lang::Ptr<veltrashelf::VeltraShelf> shelf;
    bool capturing = false;
    bool allowed = false;
};

} // namespace gamelua
