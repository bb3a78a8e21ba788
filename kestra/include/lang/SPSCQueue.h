#pragma once

#include "lang/Signal.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace lang {

// A fixed-capacity ring between exactly one producer thread and one consumer thread. Each node
// carries its own state, so a side waits only when it reaches a node the other side still owns.
template <class T> class SPSCQueue {
public:
    explicit SPSCQueue(size_t capacity) : m_nodes(capacity ? capacity : 1) {}
    SPSCQueue(const SPSCQueue&) = delete;
    SPSCQueue& operator=(const SPSCQueue&) = delete;

    // Producer only: waits while the next node is full; false once closed.
    bool push(const T& item) {
        if (m_closed.load(std::memory_order_acquire)) return false;
        Node& node = m_nodes[m_tail.index];
        uint8_t state = node.state.load(std::memory_order_acquire);
        if (state == FULL) {
            if (node.state.compare_exchange_strong(state, FULL_PRODUCER_WAITING, std::memory_order_acq_rel)) {
                m_writable.wait();
                if (m_closed.load(std::memory_order_acquire)) return false;
                m_writable.reset();
                state = EMPTY;
            }
            // A failed swap means the consumer emptied the node meanwhile.
        } else if (state == FULL_PRODUCER_WAITING) {
            return false;
        }
        fill(node, item, state == EMPTY_CONSUMER_WAITING);
        return true;
    }

    // Producer only: false at once when the next node is full or the ring is closed.
    bool tryPush(const T& item) {
        if (m_closed.load(std::memory_order_acquire)) return false;
        Node& node = m_nodes[m_tail.index];
        const uint8_t state = node.state.load(std::memory_order_acquire);
        if (state != EMPTY && state != EMPTY_CONSUMER_WAITING) return false;
        fill(node, item, state == EMPTY_CONSUMER_WAITING);
        return true;
    }

    // Consumer only: waits while the next node is empty; false once closed.
    bool pop(T& out) {
        if (m_closed.load(std::memory_order_acquire)) return false;
        Node& node = m_nodes[m_head.index];
        uint8_t state = node.state.load(std::memory_order_acquire);
        if (state == EMPTY) {
            if (node.state.compare_exchange_strong(state, EMPTY_CONSUMER_WAITING,
                                                   std::memory_order_acq_rel)) {
                m_readable.wait();
                if (m_closed.load(std::memory_order_acquire)) return false;
                m_readable.reset();
                state = FULL;
            }
            // A failed swap means the producer filled the node meanwhile.
        } else if (state == EMPTY_CONSUMER_WAITING) {
            return false;
        }
        drain(node, out, state == FULL_PRODUCER_WAITING);
        return true;
    }

    // Consumer only: never waits.
    bool tryPop(T& out) {
        if (m_closed.load(std::memory_order_acquire)) return false;
        Node& node = m_nodes[m_head.index];
        const uint8_t state = node.state.load(std::memory_order_acquire);
        if (state != FULL && state != FULL_PRODUCER_WAITING) return false;
        drain(node, out, state == FULL_PRODUCER_WAITING);
        return true;
    }

    // Wakes a waiting producer or consumer; from then on every call returns false.
    void close() {
        m_closed.store(true, std::memory_order_release);
        m_readable.set();
        m_writable.set();
    }

    bool isClosed() const { return m_closed.load(std::memory_order_acquire); }
    size_t capacity() const { return m_nodes.size(); }

private:
    enum : uint8_t { EMPTY = 0, FULL = 1, FULL_PRODUCER_WAITING = 2, EMPTY_CONSUMER_WAITING = 3 };

    struct Node {
        T value{};
        std::atomic<uint8_t> state{EMPTY};
    };

    struct alignas(128) Index {
        size_t index = 0;
    };

    void fill(Node& node, const T& item, bool consumerWaiting) {
        node.value = item;
        advance(m_tail);
        uint8_t expected = EMPTY;
        if (consumerWaiting ||
            !node.state.compare_exchange_strong(expected, FULL, std::memory_order_acq_rel)) {
            node.state.store(FULL, std::memory_order_release);
            m_readable.set();
        }
    }

    void drain(Node& node, T& out, bool producerWaiting) {
        out = std::move(node.value);
        node.value = T{};
        advance(m_head);
        uint8_t expected = FULL;
        if (producerWaiting ||
            !node.state.compare_exchange_strong(expected, EMPTY, std::memory_order_acq_rel)) {
            node.state.store(EMPTY, std::memory_order_release);
            m_writable.set();
        }
    }

    void advance(Index& at) { at.index = at.index + 1 == m_nodes.size() ? 0 : at.index + 1; }

    Index m_head;
    Index m_tail;
    std::vector<Node> m_nodes;
    Signal m_readable;
    Signal m_writable;
    std::atomic<bool> m_closed{false};
};

} // namespace lang
