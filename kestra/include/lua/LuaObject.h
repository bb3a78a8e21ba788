#pragma once

#include "lua/LuaState.h"
#include "lua/LuaTable.h"
#include "lua/NativeGuard.h"

#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace lua {

// Reads the running closure's owner state and its upvalue: the object and the two words of the
// member-function pointer.
inline void getMethodUpvalues(lua_State* L, LuaState*& state, void* words[3]);

namespace detail {

template <class T> struct ArgReader;
template <> struct ArgReader<float> {
    static float read(LuaState& s, int i) { return s.toNumber(i); }
};
template <> struct ArgReader<int> {
    static int read(LuaState& s, int i) { return s.toInt(i); }
};
template <> struct ArgReader<bool> {
    static bool read(LuaState& s, int i) { return s.toBoolean(i); }
};
template <> struct ArgReader<std::string> {
    static std::string read(LuaState& s, int i) {
        const char* text = s.toString(i);
        return std::string(text, lua_objlen(s.getState(), i));
    }
};
template <> struct ArgReader<LuaTable> {
    static LuaTable read(LuaState& s, int i) { return s.toTable(i); }
};

inline void pushResult(LuaState& s, bool value) {
    s.pushBoolean(value);
}
inline void pushResult(LuaState& s, int value) {
    s.pushInteger(value);
}
inline void pushResult(LuaState& s, float value) {
    s.pushNumber(value);
}
inline void pushResult(LuaState& s, const std::string& value) {
    s.pushString(value.data(), value.data() + value.size());
}
inline void pushResult(LuaState& s, const LuaTable& value) {
    pushTable(s.getState(), value);
}

template <class M> M methodFromWords(void* const words[2]) {
    static_assert(sizeof(M) == 2 * sizeof(void*), "member-function pointers are two words here");
    M method;
    std::memcpy(static_cast<void*>(&method), words, sizeof(M));
    return method;
}

template <class T, class M, class R, class... A> struct MethodTrampoline {
    static int call(lua_State* L) { return invoke(L, std::index_sequence_for<A...>{}); }

    template <size_t... I> static int invoke(lua_State* L, std::index_sequence<I...>) {
        LuaState* state;
        void* words[3];
        getMethodUpvalues(L, state, words);
        T* object = static_cast<T*>(words[0]);
        M method = methodFromWords<M>(words + 1);
        // Braces read the arguments left to right, so the first wrong one is reported.
        std::tuple<std::decay_t<A>...> args{ArgReader<std::decay_t<A>>::read(*state, int(I) + 1)...};
        if constexpr (std::is_void_v<R>) {
            (object->*method)(std::move(std::get<I>(args))...);
            return 0;
        } else {
            pushResult(*state, (object->*method)(std::move(std::get<I>(args))...));
            return 1;
        }
    }
};

template <class T, class M> struct RawTrampoline {
    static int call(lua_State* L) {
        LuaState* state;
        void* words[3];
        getMethodUpvalues(L, state, words);
        M method = methodFromWords<M>(words + 1);
        return (static_cast<T*>(words[0])->*method)(state);
    }
};

} // namespace detail

// A native object published to scripts as a table of closures; scripts call its methods with a dot.
class LuaObject : public LuaTable {
public:
    explicit LuaObject(LuaState* state);

    // The object and member function a closure calls.
    struct Binding {
        void* object;
        void* words[2];
    };

    void setMethod(const char* name, const Binding& binding, lua_CFunction trampoline);

    template <class T, class R, class... A>
    void setMethod(const char* name, T* object, R (T::*method)(A...)) {
        using M = R (T::*)(A...);
        setMethod(name, bind(object, method), &guarded<&detail::MethodTrampoline<T, M, R, A...>::call>);
    }
    template <class T, class R, class... A>
    void setMethod(const char* name, T* object, R (T::*method)(A...) const) {
        using M = R (T::*)(A...) const;
        setMethod(name, bind(object, method), &guarded<&detail::MethodTrampoline<T, M, R, A...>::call>);
    }
    // The member reads its arguments and pushes its results itself; it returns their count.
    template <class T> void setMethod(const char* name, T* object, int (T::*method)(LuaState*)) {
        using M = int (T::*)(LuaState*);
        setMethod(name, bind(object, method), &guarded<&detail::RawTrampoline<T, M>::call>);
    }

private:
    template <class T, class M> static Binding bind(T* object, M method) {
        static_assert(sizeof(M) == 2 * sizeof(void*), "member-function pointers are two words here");
        Binding binding{static_cast<void*>(object), {nullptr, nullptr}};
        std::memcpy(binding.words, static_cast<const void*>(&method), sizeof(M));
        return binding;
    }
};

namespace detail {

// The one upvalue of a method closure, a full userdata: a single read per call gives the binding and
// the main state, which owns the raw main state and so outlives every call made on it.
struct MethodRecord {
    LuaObject::Binding binding;
    // Null when the object was made on a thread of a state that is not ours.
    LuaState* main;
};

[[noreturn]] void missingOwner();

} // namespace detail

inline void getMethodUpvalues(lua_State* L, LuaState*& state, void* words[3]) {
    const auto* record = static_cast<const detail::MethodRecord*>(lua_touserdata(L, lua_upvalueindex(1)));
    // Calls from the main thread need no look-up; a coroutine's stack belongs to its own state.
    state = record->main && record->main->getState() == L ? record->main : LuaState::owner(L);
    if (!state) detail::missingOwner();
    words[0] = record->binding.object;
    words[1] = record->binding.words[0];
    words[2] = record->binding.words[1];
}

} // namespace lua
