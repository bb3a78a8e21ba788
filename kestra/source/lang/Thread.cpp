/*
 * Runs a callable on an owned std::thread and wraps the calls for priority, sleep, yield and
 * naming. The constructor passes the callable to executeThread on the new thread, which settles
 * what an escaping exception does: ThreadInterruptedException ends only that thread, anything else
 * is logged and aborts the process. The destructor joins or detaches a thread that is still
 * joinable, as chosen at construction.
 */
#include "lang/Thread.h"

#include "lang/AutoreleasePool.h"
#include "lang/Exception.h"
#include "lang/Log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <pthread.h>
#include <sched.h>

namespace lang {

namespace {

[[noreturn]] void terminateProcess() {
    // abort need not flush stdio buffers, so text still waiting in stdout could be lost without
    // this.
    std::fflush(stdout);
    std::abort();
}

} // namespace

void executeThread(const std::function<void()>& body) {
    AutoreleasePool pool;
    try {
        if (!body) throw std::bad_function_call();
        body();
    } catch (const ThreadInterruptedException&) {
    } catch (const std::exception& e) {
        lang::log::log("", __FILE__, __func__, __LINE__, lang::log::ERROR,
                       "Unhandled exception, terminating. Exception message: %s", e.what());
        terminateProcess();
    } catch (...) {
        lang::log::log("", __FILE__, __func__, __LINE__, lang::log::ERROR,
                       "Unhandled exception, terminating");
        terminateProcess();
    }
}

Thread::Thread(std::function<void()> body, bool joinOnDestroy)
    : m_joinOnDestroy(joinOnDestroy), m_thread([body = std::move(body)] { executeThread(body); }) {}

Thread::~Thread() {
    if (!m_thread.joinable()) return;
    try {
        if (m_joinOnDestroy)
            m_thread.join();
        else
            m_thread.detach();
    } catch (...) {
        std::terminate();
    }
}

void Thread::join() {
    if (m_thread.joinable()) m_thread.join();
}

void Thread::detach() {
    if (m_thread.joinable()) m_thread.detach();
}

void Thread::swap(Thread& other) noexcept {
    // The flag travels with the thread, so each thread keeps its own join or detach choice.
    std::swap(m_joinOnDestroy, other.m_joinOnDestroy);
    m_thread.swap(other.m_thread);
}

int Thread::getPriority() const {
    // Zero also stands for a failed query, so it does not prove a real priority of 0.
    if (!m_thread.joinable()) return 0;
    int policy = 0;
    sched_param param{};
    if (pthread_getschedparam(const_cast<std::thread&>(m_thread).native_handle(), &policy, &param) != 0)
        return 0;
    return param.sched_priority;
}

void Thread::setPriority(int priority) {
    if (!m_thread.joinable()) return;
    const pthread_t handle = m_thread.native_handle();
    int policy = 0;
    sched_param param{};
    // The policy read here is passed back below, so only the priority changes.
    if (pthread_getschedparam(handle, &policy, &param) != 0) return;
    param.sched_priority = priority;
    pthread_setschedparam(handle, policy, &param);
}

void Thread::sleep(unsigned milliseconds) {
    if (milliseconds == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void Thread::yield() {
    sched_yield();
}

void Thread::setCurrentThreadName(const char* name) {
    // Linux allows 16 bytes with the terminator and rejects longer names, so the name is cut to
    // 15; the zero fill keeps it terminated.
    char shortName[16] = {};
    std::strncpy(shortName, name ? name : "", sizeof shortName - 1);
    pthread_setname_np(pthread_self(), shortName);
}

} // namespace lang
