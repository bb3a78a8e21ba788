/*
 * Holds a std::function behind a type-erased pointer beside the type_info of its signature, and
 * compares that with the signature the caller names before casting back; an empty holder or a
 * mismatch throws bad_any_cast.
 */
#pragma once

#include "lang/Exception.h"

#include <functional>
#include <memory>
#include <typeinfo>
#include <utility>

namespace gamerservices::impl {

// A std::function of any signature that gives itself back only under that signature.
class AnyFunction {
public:
    AnyFunction() = default;
    template <class Sig>
    explicit AnyFunction(std::function<Sig> f)
        : m_function(std::make_shared<std::function<Sig>>(std::move(f))), m_signature(&typeid(Sig)) {}

    template <class Sig> const std::function<Sig>& get() const {
        if (!m_signature) throw lang::bad_any_cast("attempt to get function from empty any_function");
        if (*m_signature != typeid(Sig))
            throw lang::bad_any_cast("attempt to get function with incorrect signature");
        return *static_cast<const std::function<Sig>*>(m_function.get());
    }

private:
    // Copies share one function, and the shared_ptr still deletes it as its real type.
    std::shared_ptr<const void> m_function;
    const std::type_info* m_signature = nullptr;
};

} // namespace gamerservices::impl
