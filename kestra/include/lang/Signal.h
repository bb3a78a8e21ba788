#pragma once

#include <memory>

namespace lang {

// A manual-reset event: set wakes every waiter and stays set until reset.
class Signal {
public:
    explicit Signal(bool initialState = false);
    ~Signal();
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    void set();
    void reset();
    void wait();
    // True when the signal is set within the time-out.
    bool wait(unsigned timeoutMs);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace lang
