#pragma once

#include <functional>
#include <utility>

namespace lang {

// A copyable call of no arguments; calling an empty one throws std::bad_function_call.
class Functor {
public:
    Functor() = default;
    Functor(std::function<void()> function) : m_function(std::move(function)) {}

    void operator()() const { m_function(); }
    explicit operator bool() const { return static_cast<bool>(m_function); }
    operator const std::function<void()>&() const { return m_function; }

private:
    std::function<void()> m_function;
};

} // namespace lang
