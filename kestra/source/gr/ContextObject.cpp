/*
 * Default behaviour for context objects: locking does nothing and the flags are 3.
 */
#include "gr/ContextObject.h"

namespace gr {

void ContextObject::lock(int) {}
void ContextObject::unlock() {}
int ContextObject::getFlags() const {
    return 3;
}

} // namespace gr
