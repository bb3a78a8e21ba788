#pragma once

#include <cstring>
#include <type_traits>
#include <utility>

namespace lang {

// A bound member-function call: an object pointer and a pointer to one of its member functions, or a
// plain function called through a stub (bound to no object).
template <class R, class... A> class FastDelegateN {
public:
    FastDelegateN() = default;

    template <class C> FastDelegateN(C* object, R (C::*method)(A...)) { bind(object, method); }
    template <class C> FastDelegateN(const C* object, R (C::*method)(A...) const) { bind(object, method); }
    FastDelegateN(R (*function)(A...)) {
        if (!function) return;
        std::memcpy(m_method, &function, sizeof function);
        m_thunk = [](void*, const unsigned char* storage, A... args) -> R {
            R (*bound)(A...);
            std::memcpy(&bound, storage, sizeof bound);
            return bound(std::forward<A>(args)...);
        };
    }

    R operator()(A... args) const { return m_thunk(m_object, m_method, std::forward<A>(args)...); }

    bool empty() const { return m_thunk == nullptr; }
    // Whether the delegate runs on that object. The pointer is compared as given, so pass it as the
    // class the delegate was bound with, or as a base at the same address.
    bool isBoundTo(const void* object) const { return m_object != nullptr && m_object == object; }
    explicit operator bool() const { return !empty(); }
    friend bool operator==(const FastDelegateN& a, const FastDelegateN& b) {
        return a.m_object == b.m_object && a.m_thunk == b.m_thunk &&
               std::memcmp(a.m_method, b.m_method, sizeof a.m_method) == 0;
    }

private:
    static constexpr size_t METHOD_SIZE = 2 * sizeof(void*);

    template <class C, class M> void bind(C* object, M method) {
        static_assert(sizeof(M) <= METHOD_SIZE, "member function pointer too large");
        m_object = const_cast<std::remove_const_t<C>*>(object);
        std::memcpy(m_method, &method, sizeof method);
        m_thunk = [](void* target, const unsigned char* storage, A... args) -> R {
            M bound;
            std::memcpy(&bound, storage, sizeof bound);
            // The optimiser cannot see that a method copied in bytes is not virtual and warns of the
            // vtable read of the virtual case, past the end of a small object without one or of
            // bytes of it never written.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
            return (static_cast<C*>(target)->*bound)(std::forward<A>(args)...);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
        };
    }

    void* m_object = nullptr;
    alignas(void*) unsigned char m_method[METHOD_SIZE] = {};
    R (*m_thunk)(void*, const unsigned char*, A...) = nullptr;
};

template <class Sig> class FastDelegate;

template <class R, class... A> class FastDelegate<R(A...)> : public FastDelegateN<R, A...> {
public:
    using FastDelegateN<R, A...>::FastDelegateN;
};

template <class C, class R, class... A> FastDelegate<R(A...)> makeDelegate(C* object, R (C::*method)(A...)) {
    return FastDelegate<R(A...)>(object, method);
}
template <class R, class... A> FastDelegate<R(A...)> makeDelegate(R (*function)(A...)) {
    return FastDelegate<R(A...)>(function);
}

} // namespace lang
