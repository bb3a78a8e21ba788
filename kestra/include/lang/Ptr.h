/*
 * Keeps a shared object alive by counting: a non-null Ptr owns one strong reference, taken or
 * moved in on construction and given back through release() on destruction. Assignments build a
 * temporary and swap with it, so they need no counting of their own.
 */
#pragma once

#include "lang/Object.h"

#include <cstddef>
#include <utility>

namespace lang {

// Intrusive shared pointer to a lang::Object-derived T.
template <class T> class Ptr {
public:
    Ptr() = default;
    Ptr(std::nullptr_t) {}
    // The object may not be shared yet, so this calls addRef; addRefExisting needs the count block
    // to be there.
    Ptr(T* p) : m_ptr(p) {
        if (m_ptr) m_ptr->addRef();
    }
    Ptr(const Ptr& other) : m_ptr(other.m_ptr) {
        // The reference held by other means the count block exists, which addRefExisting does not
        // check.
        if (m_ptr) m_ptr->addRefExisting();
    }
    template <class U> Ptr(const Ptr<U>& other) : m_ptr(other.ptr()) {
        if (m_ptr) m_ptr->addRefExisting();
    }
    Ptr(Ptr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    ~Ptr() {
        if (m_ptr) m_ptr->release();
    }

    Ptr& operator=(const Ptr& other) {
        // The new reference is taken before the old one is released, so self-assignment takes a
        // count of 1 to 2 and back, never to 0.
        Ptr(other).swap(*this);
        return *this;
    }
    Ptr& operator=(Ptr&& other) noexcept {
        Ptr(std::move(other)).swap(*this);
        return *this;
    }
    Ptr& operator=(T* p) {
        Ptr(p).swap(*this);
        return *this;
    }

    void reset(T* p = nullptr) { Ptr(p).swap(*this); }
    void swap(Ptr& other) noexcept { std::swap(m_ptr, other.m_ptr); }

    T* ptr() const { return m_ptr; }
    T* get() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    T* operator->() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

    friend bool operator==(const Ptr& a, const Ptr& b) { return a.m_ptr == b.m_ptr; }
    friend bool operator==(const Ptr& a, std::nullptr_t) { return a.m_ptr == nullptr; }
    friend bool operator<(const Ptr& a, const Ptr& b) { return a.m_ptr < b.m_ptr; }

private:
    T* m_ptr = nullptr;
};

} // namespace lang
