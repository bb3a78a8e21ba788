/*
 * Holds a possibly absent value in one of two ways: the general form stores a T beside a flag, the
 * reference form just a pointer that is null when absent. Access is unchecked in both, so callers
 * must test hasValue() first or use valueOr().
 */
#pragma once

#include <type_traits>
#include <utility>

namespace lang {

// A value that may be absent. The reference form Optional<T&> refers to a value owned elsewhere.
template <class T> class Optional {
public:
    Optional() = default;
    Optional(const T& value) : m_value(value), m_engaged(true) {}
    Optional(T&& value) : m_value(std::move(value)), m_engaged(true) {}

    bool hasValue() const { return m_engaged; }
    explicit operator bool() const { return m_engaged; }

    const T& value() const { return m_value; }
    // Writing through this does not set m_engaged, so an absent Optional stays absent.
    T& value() { return m_value; }
    const T& operator*() const { return m_value; }
    T& operator*() { return m_value; }
    const T* operator->() const { return &m_value; }
    T* operator->() { return &m_value; }

    // The value when engaged, otherwise the fallback.
    T valueOr(const T& fallback) const { return m_engaged ? m_value : fallback; }

private:
    // Exists even when absent, so T must be default-constructible; an absent Optional<int> holds 0
    // here.
    T m_value{};
    bool m_engaged = false;
};

template <class T> class Optional<T&> {
public:
    Optional() = default;
    // Keeps the address only, so the value must outlive its use here.
    Optional(T& value) : m_ptr(&value) {}

    bool hasValue() const { return m_ptr != nullptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

    T& value() const { return *m_ptr; }
    T& operator*() const { return *m_ptr; }
    T* operator->() const { return m_ptr; }

    std::remove_const_t<T> valueOr(const std::remove_const_t<T>& fallback) const {
        return m_ptr ? *m_ptr : fallback;
    }

private:
    T* m_ptr = nullptr;
};

} // namespace lang
