#pragma once

#include <atomic>
#include <cstdint>

namespace lang {

namespace detail {

// Count block of a shared object; made by the first strong reference.
struct refcount {
    std::atomic<int32_t> strong{1};
    // Starts at 1 for the object itself; freed when it drops to 0.
    std::atomic<int32_t> weak{1};
};

} // namespace detail

// Base of every engine object that can be shared through lang::Ptr.
class Object {
public:
    Object() = default;
    // A copy starts unshared: counts are never copied.
    Object(const Object&) : m_refs(nullptr) {}
    Object& operator=(const Object&) { return *this; }
    virtual ~Object() = default;

    void addRef();
    void addRefExisting() {
        m_refs.load(std::memory_order_relaxed)->strong.fetch_add(1, std::memory_order_relaxed);
    }
    void release();

    // The count block, or null while the object is unshared (for diagnostics and tests).
    const detail::refcount* refCounts() const { return m_refs.load(std::memory_order_acquire); }

private:
    std::atomic<detail::refcount*> m_refs{nullptr};
};

} // namespace lang
