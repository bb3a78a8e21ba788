#pragma once

#include "lang/Object.h"

#include <cstdint>

namespace gr {

// Base of every object a graphics context makes. Objects keep a plain pointer to their context and
// must not outlive it.
class ContextObject : public lang::Object {
public:
    enum ClassId : int32_t {
        CLASSID_PRIMITIVE = 0,
        CLASSID_SHADER = 1,
        CLASSID_TEXTURE = 2,
        CLASSID_IMAGE = 4
    };

    // Lock mode bits; LOCK_VERTICES leaves a primitive's index stream untouched.
    enum LockMode : int32_t { LOCK_READ = 1, LOCK_WRITE = 2, LOCK_VERTICES = 4 };

    explicit ContextObject(int32_t classId) : m_classId(classId) {}

    // Makes the CPU-side data accessible; nothing in the base.
    virtual void lock(int mode);
    // Ends the access; nothing in the base.
    virtual void unlock();
    virtual int getFlags() const;

    int32_t getClassId() const { return m_classId; }

private:
    int32_t m_classId;
};

} // namespace gr
