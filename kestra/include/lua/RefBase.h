#pragma once

#include "lang/Object.h"

#include <memory>

struct lua_State;

namespace lua {

class LuaState;

namespace detail {

// A registry slot holding a script value alive; copies share the slot, the last one frees it.
class RefBase : public lang::Object {
public:
    // The shared record that unregisters the value when the last reference goes.
    struct Ref {
        Ref(LuaState* state, int ref) : state(state), ref(ref) {}
        ~Ref();
        Ref(const Ref&) = delete;
        Ref& operator=(const Ref&) = delete;

        LuaState* state;
        int ref;
    };

    RefBase() = default;
    // Takes the value on top of the stack (popped).
    explicit RefBase(LuaState* state);
    // Takes a copy of the value at index; the stack is unchanged.
    RefBase(LuaState* state, int index);
    RefBase(const RefBase& other);
    RefBase(RefBase&& other) noexcept;
    RefBase& operator=(const RefBase& other);
    RefBase& operator=(RefBase&& other) noexcept;
    ~RefBase() override;

    // Pushes the value onto its own state's stack; the reference must not be empty.
    void push() const;
    // Pushes the value onto any raw state sharing the registry; nil for an empty reference.
    void pushOn(lua_State* L) const;

    bool isEmpty() const { return !slot; }
    LuaState* getState() const { return state; }
    int getRef() const { return ref; }

private:
    std::shared_ptr<Ref> slot;
    LuaState* state = nullptr;
    int ref = -2;
};

} // namespace detail
} // namespace lua
