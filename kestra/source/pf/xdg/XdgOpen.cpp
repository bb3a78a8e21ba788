/*
 * Starts a helper program for a URL and turns its exit status into a bool, blocking the caller
 * until the helper ends.
 */
#include "XdgOpen.h"

#include "lang/Log.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace pf::xdg {

bool openWithXdgOpen(const std::string& url) {
    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    const int failed = posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ);
    if (failed != 0) {
        KESTRA_LOG("", lang::log::ERROR, "Could not start xdg-open: %s", std::strerror(failed));
        return false;
    }
    int status = 0;
    // A signal can interrupt the wait, which is then repeated; leaving early would keep the ended
    // child as a zombie.
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace pf::xdg
