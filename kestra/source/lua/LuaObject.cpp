/*
 * Ties a Lua table to its native object: the constructor stores the object's pointer in slot 0 and
 * adds the entries _G and this, and setMethod adds native functions as closures that carry their
 * own binding record.
 */
#include "lua/LuaObject.h"

#include "lua/LuaException.h"
#include "lua/StackGuard.h"

#include <new>

namespace lua {

void detail::missingOwner() {
    throw LuaException("Lua state has no owner");
}

// Built on the stack the reference pushes onto, which is the main state's also for a coroutine.
LuaObject::LuaObject(LuaState* from) : LuaTable(from) {
    LuaState* state = getState();
    StackGuard guard(state->getState());
    push();
    state->pushLightUserData(this);
    state->rawSetI(-2, 0);
    lua_pushstring(state->getState(), "_G");
    state->getGlobals()->push();
    state->setTable(-3);
    lua_pushstring(state->getState(), "this");
    push();
    state->setTable(-3);
}

void LuaObject::setMethod(const char* name, const Binding& binding, lua_CFunction trampoline) {
    LuaState& state = *getState();
    StackGuard guard(state.getState());
    push();
    lua_pushstring(state.getState(), name);
    LuaState* main = state.getMainState();
    // Lua owns this memory, and with no metatable set the collector frees it without running a
    // destructor.
    new (lua_newuserdata(state.getState(), sizeof(detail::MethodRecord)))
        detail::MethodRecord{binding, main->isMainState() ? main : nullptr};
    state.pushCClosure(trampoline, 1);
    state.setTable(-3);
}

} // namespace lua
