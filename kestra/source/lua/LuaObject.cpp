#include "lua/LuaObject.h"

#include "lua/LuaException.h"
#include "lua/StackGuard.h"

namespace lua {

void getMethodUpvalues(lua_State* L, LuaState*& state, void* words[3]) {
    state = LuaState::owner(L);
    if (!state) throw LuaException("Lua state has no owner");
    for (int i = 0; i < 3; ++i)
        words[i] = lua_touserdata(L, lua_upvalueindex(i + 1));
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
    state.pushLightUserData(binding.object);
    state.pushLightUserData(binding.words[0]);
    state.pushLightUserData(binding.words[1]);
    state.pushCClosure(trampoline, 3);
    state.setTable(-3);
}

} // namespace lua
