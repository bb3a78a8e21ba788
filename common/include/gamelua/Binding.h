#pragma once

#include "lua/LuaObject.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

// How the scripts' `gamelua` calls reach GameLua's members: one guarded trampoline per parameter list,
// with the engine's type-checking readers plus the two small integer kinds the API uses.
namespace gamelua {

namespace detail {

// Engine readers for float, int, bool and tables.
template <class T> struct Reader {
    static T read(lua::LuaState& s, int i) { return lua::detail::ArgReader<T>::read(s, i); }
};
// API strings end at their first zero byte, as the native side always treated them.
template <> struct Reader<std::string> {
    static std::string read(lua::LuaState& s, int i) { return std::string(s.toString(i)); }
};
// The low bits of the truncated int (which saturates, and reads NaN as 0).
template <> struct Reader<int16_t> {
    static int16_t read(lua::LuaState& s, int i) { return int16_t(uint16_t(uint32_t(s.toInt(i)))); }
};
template <> struct Reader<uint8_t> {
    static uint8_t read(lua::LuaState& s, int i) { return uint8_t(uint32_t(s.toInt(i))); }
};

template <class T, class M, class R, class... A> struct Trampoline {
    static int call(lua_State* L) { return invoke(L, std::index_sequence_for<A...>{}); }

    template <size_t... I> static int invoke(lua_State* L, std::index_sequence<I...>) {
        lua::LuaState* state;
        void* words[3];
        lua::getMethodUpvalues(L, state, words);
        T* object = static_cast<T*>(words[0]);
        const M method = lua::detail::methodFromWords<M>(words + 1);
        // Braces read left to right, so the first wrong argument is the one reported and the member
        // runs only once every argument is read.
        std::tuple<std::decay_t<A>...> args{Reader<std::decay_t<A>>::read(*state, int(I) + 1)...};
        if constexpr (std::is_void_v<R>) {
            (object->*method)(std::move(std::get<I>(args))...);
            return 0;
        } else {
            lua::detail::pushResult(*state, (object->*method)(std::move(std::get<I>(args))...));
            return 1;
        }
    }
};

template <class T, class M> lua::LuaObject::Binding bind(T* object, M method) {
    static_assert(sizeof(M) == 2 * sizeof(void*), "member-function pointers are two words here");
    lua::LuaObject::Binding binding{static_cast<void*>(object), {nullptr, nullptr}};
    std::memcpy(binding.words, static_cast<const void*>(&method), sizeof(M));
    return binding;
}

} // namespace detail

// A typed method: arguments checked and converted by position, at most one result.
template <class T, class R, class... A>
void setMethod(lua::LuaObject& table, const char* name, T* object, R (T::*method)(A...)) {
    using M = R (T::*)(A...);
    table.setMethod(name, detail::bind(object, method),
                    &lua::guarded<&detail::Trampoline<T, M, R, A...>::call>);
}

// A raw method reads its own arguments and returns the count of results it pushed.
template <class T>
void setRawMethod(lua::LuaObject& table, const char* name, T* object, int (T::*method)(lua::LuaState*)) {
    table.setMethod(name, object, method);
}

} // namespace gamelua
