#pragma once

struct lua_State;

namespace lua {

// Sets the stack top back to where it was when the guard was made, also when an exception leaves.
class StackGuard {
public:
    explicit StackGuard(lua_State* L);
    ~StackGuard();

    StackGuard(const StackGuard&) = delete;
    StackGuard& operator=(const StackGuard&) = delete;

private:
    lua_State* L;
    int top;
};

} // namespace lua
