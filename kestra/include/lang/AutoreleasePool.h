#pragma once

#include "lang/Object.h"

namespace lang {

// Scope of a platform autorelease pool; this platform has none, so it only marks the scope.
class AutoreleasePool : public Object {
public:
    AutoreleasePool() = default;
    AutoreleasePool(const AutoreleasePool&) = delete;
    AutoreleasePool& operator=(const AutoreleasePool&) = delete;
};

} // namespace lang
