#pragma once

#include "gr/ContextObject.h"
#include "lang/Ptr.h"

namespace gr {

// Locks an object for its lifetime, holding a counted reference to it.
class LockScope {
public:
    LockScope(ContextObject* object, int mode) : m_object(object) { m_object->lock(mode); }
    ~LockScope() { m_object->unlock(); }

    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;

private:
    lang::Ptr<ContextObject> m_object;
};

} // namespace gr
