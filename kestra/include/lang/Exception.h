#pragma once

#include "lang/Throwable.h"

#include <exception>
#include <utility>

namespace lang {

class Exception : public Throwable {
public:
    using Throwable::Throwable;
};

// Declares an engine exception class with the constructors of its base (which may be qualified).
#define KESTRA_EXCEPTION(Name, Base)                                                                         \
    class Name : public Base {                                                                               \
        using BaseException = Base;                                                                          \
                                                                                                             \
    public:                                                                                                  \
        using BaseException::BaseException;                                                                  \
    }

KESTRA_EXCEPTION(FormatException, Exception);
KESTRA_EXCEPTION(ThreadInterruptedException, Exception);
KESTRA_EXCEPTION(bad_any_cast, Exception);

// Holds the exception that was being handled when it was made.
class nested_exception {
public:
    nested_exception() : m_nested(std::current_exception()) {}
    virtual ~nested_exception() = default;

    std::exception_ptr nested_ptr() const { return m_nested; }
    [[noreturn]] void rethrow_nested() const { std::rethrow_exception(m_nested); }

private:
    std::exception_ptr m_nested;
};

namespace detail {

template <class E> class nested : public E, public nested_exception {
public:
    explicit nested(const E& e) : E(e) {}
};

} // namespace detail

// Throws e together with the exception currently being handled.
template <class E> [[noreturn]] void throwNested(const E& e) {
    throw detail::nested<E>(e);
}

} // namespace lang
