/*
 * Keeps a Lua value alive for C++ through a registry reference. Copies share one Ref, and when the
 * last owner goes its destructor frees the registry entry. state and ref repeat what Ref holds,
 * for direct use in push.
 */
#include "lua/RefBase.h"

#include "lua/LuaState.h"

namespace lua::detail {

// Unregistered through the main state: a coroutine's raw state may be freed before the reference.
RefBase::Ref::~Ref() {
    luaL_unref(state->getState(), LUA_REGISTRYINDEX, ref);
}

// Refers to the value on top of the stack, which luaL_ref pops.
RefBase::RefBase(LuaState* from) : state(from->getMainState()) {
    ref = luaL_ref(from->getState(), LUA_REGISTRYINDEX);
    slot = std::make_shared<Ref>(state, ref);
}

RefBase::RefBase(LuaState* from, int index) : state(from->getMainState()) {
    // Works on a copy, so the caller's stack stays unchanged.
    lua_pushvalue(from->getState(), index);
    ref = luaL_ref(from->getState(), LUA_REGISTRYINDEX);
    slot = std::make_shared<Ref>(state, ref);
}

RefBase::RefBase(const RefBase& other)
    : lang::Object(), slot(other.slot), state(other.state), ref(other.ref) {}

RefBase::RefBase(RefBase&& other) noexcept
    : lang::Object(), slot(std::move(other.slot)), state(std::exchange(other.state, nullptr)),
      ref(std::exchange(other.ref, LUA_NOREF)) {}

RefBase& RefBase::operator=(const RefBase& other) {
    slot = other.slot;
    state = other.state;
    ref = other.ref;
    return *this;
}

RefBase& RefBase::operator=(RefBase&& other) noexcept {
    // The old reference passes to other and is released along with it.
    slot.swap(other.slot);
    std::swap(state, other.state);
    std::swap(ref, other.ref);
    return *this;
}

RefBase::~RefBase() = default;

void RefBase::push() const {
    lua_rawgeti(state->getState(), LUA_REGISTRYINDEX, ref);
}

// Unlike push, accepts a moved-from object, which yields nil.
void RefBase::pushOn(lua_State* L) const {
    if (!slot)
        lua_pushnil(L);
    else
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
}

} // namespace lua::detail
