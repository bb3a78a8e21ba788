#include "lang/Object.h"

namespace lang {

void Object::addRef() {
    detail::refcount* block = m_refs.load(std::memory_order_acquire);
    if (!block) {
        auto* fresh = new detail::refcount;
        detail::refcount* expected = nullptr;
        if (m_refs.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel))
            return; // the fresh block already counts this reference
        delete fresh;
        block = expected;
    }
    block->strong.fetch_add(1, std::memory_order_relaxed);
}

void Object::release() {
    detail::refcount* block = m_refs.load(std::memory_order_acquire);
    if (block->strong.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    delete this;
    if (block->weak.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block;
}

} // namespace lang
