#include "util/JSON.h"

#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define KESTRA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRA_ASAN 1
#endif
#endif

#ifdef KESTRA_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace util::detail {

namespace {

// Blocks are kept by size in steps of GRANULE up to LARGEST_KEPT bytes; a thread keeps at most
// KEPT_BYTES, about what a document of a few megabytes leaves behind. Larger blocks, and blocks
// beyond that, go back to the heap at once.
constexpr size_t GRANULE = 16;
constexpr size_t LARGEST_KEPT = 4096;
constexpr size_t CLASSES = LARGEST_KEPT / GRANULE;
constexpr size_t KEPT_BYTES = size_t(8) << 20;

struct FreeBlock {
    FreeBlock* next;
};

// Each size's blocks are handed out again in the order they were freed: a document is freed in the
// order it was built, so the next one is built over the same addresses in the same order.
struct BlockQueue {
    FreeBlock* head;
    FreeBlock* tail;
};

// Trivially destructible and zero-initialised, so it needs no guard on access and stays usable while
// the thread's other objects are destroyed; Closer empties it at the thread's end.
struct ThreadBlocks {
    BlockQueue queues[CLASSES];
    size_t keptBytes;
    bool closerInstalled;
    bool closed;
};
thread_local ThreadBlocks t_blocks;

// Kept blocks are poisoned but for their link, so that a use after free is still reported and the
// leak checker, which reads no poisoned memory, still finds every kept block.
void fence(void* block, size_t bytes) {
#ifdef KESTRA_ASAN
    ASAN_POISON_MEMORY_REGION(static_cast<char*>(block) + sizeof(FreeBlock), bytes - sizeof(FreeBlock));
#else
    (void)block;
    (void)bytes;
#endif
}
void unfence(void* block, size_t bytes) {
#ifdef KESTRA_ASAN
    ASAN_UNPOISON_MEMORY_REGION(block, bytes);
#else
    (void)block;
    (void)bytes;
#endif
}

// Unsized: not every compiler declares the sized form by default.
void release(void* block) noexcept {
    ::operator delete(block);
}

struct Closer {
    ~Closer() {
        ThreadBlocks& blocks = t_blocks;
        blocks.closed = true;
        for (size_t index = 0; index < CLASSES; ++index) {
            const size_t bytes = (index + 1) * GRANULE;
            for (FreeBlock* block = blocks.queues[index].head; block;) {
                FreeBlock* next = block->next;
                unfence(block, bytes);
                release(block);
                block = next;
            }
            blocks.queues[index] = {nullptr, nullptr};
        }
        blocks.keptBytes = 0;
    }
};

size_t roundedSize(size_t bytes) {
    return (bytes + GRANULE - 1) / GRANULE * GRANULE;
}

} // namespace

void* takeBlock(size_t bytes) {
    const size_t rounded = roundedSize(bytes);
    if (rounded == 0 || rounded > LARGEST_KEPT) return ::operator new(bytes);
    ThreadBlocks& blocks = t_blocks;
    BlockQueue& queue = blocks.queues[rounded / GRANULE - 1];
    FreeBlock* block = queue.head;
    if (!block) return ::operator new(rounded);
    queue.head = block->next;
    if (!queue.head) queue.tail = nullptr;
    blocks.keptBytes -= rounded;
    unfence(block, rounded);
    return block;
}

void giveBlock(void* block, size_t bytes) noexcept {
    const size_t rounded = roundedSize(bytes);
    if (rounded == 0 || rounded > LARGEST_KEPT) {
        release(block);
        return;
    }
    ThreadBlocks& blocks = t_blocks;
    if (blocks.closed || blocks.keptBytes + rounded > KEPT_BYTES) {
        release(block);
        return;
    }
    if (!blocks.closerInstalled) {
        blocks.closerInstalled = true;
        // Constructed on this thread's first kept block; destroyed when the thread ends.
        static thread_local Closer closer;
        (void)closer;
    }
    BlockQueue& queue = blocks.queues[rounded / GRANULE - 1];
    FreeBlock* entry = static_cast<FreeBlock*>(block);
    entry->next = nullptr;
    fence(entry, rounded);
    if (queue.tail)
        queue.tail->next = entry;
    else
        queue.head = entry;
    queue.tail = entry;
    blocks.keptBytes += rounded;
}

} // namespace util::detail
