#include "CrashSignals.h"

#include "loggers/CrashLogger.h"

#include <csignal>
#include <cstring>

namespace framework::detail {

namespace {

const int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void onFatalSignal(int signal) {
    CrashLogger::writeCrashReport();
    // The handler was reset on entry: raising again ends the process as the signal would have.
    ::raise(signal);
}

} // namespace

void installCrashSignalHandlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;

    static char alternateStack[1 << 16];
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof(alternateStack);
    ::sigaltstack(&stack, nullptr);

    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = onFatalSignal;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signal : FATAL_SIGNALS)
        ::sigaction(signal, &action, nullptr);
}

} // namespace framework::detail
