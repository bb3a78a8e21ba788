/*
 * Runs xdg-mime as a child process and collects its standard output through a pipe. The pipe is
 * read to its end before the child is reaped, since a child blocked on a full pipe would never
 * exit.
 */
#include "XdgMime.h"

#include "lang/Log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pf::xdg {
namespace {

// Far more than a desktop file name; the rest is drained and dropped so the child never blocks.
constexpr size_t MAX_ANSWER = 4096;

} // namespace

std::optional<std::string> queryDefaultWithXdgMime(const std::string& mimeType) {
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made by dup2 does not inherit O_CLOEXEC, so the child keeps its standard output
    // while both original pipe ends close at exec.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    std::string program = "xdg-mime", query = "query", which = "default", type = mimeType;
    char* argv[] = {program.data(), query.data(), which.data(), type.data(), nullptr};
    pid_t child = 0;
    const int failed = posix_spawnp(&child, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // Our write end must close before reading, or read would never report the end of the pipe.
    close(pipeEnds[1]);
    if (failed != 0) {
        close(pipeEnds[0]);
        KESTRA_LOG("", lang::log::ERROR, "Could not start xdg-mime: %s", std::strerror(failed));
        return std::nullopt;
    }
    std::string answer;
    char buffer[512];
    for (;;) {
        const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        // The limit is tested before appending, so the answer can reach 4095 + 512 = 4607 bytes.
        if (answer.size() < MAX_ANSWER) answer.append(buffer, static_cast<size_t>(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r'))
        answer.pop_back();
    return answer;
}

} // namespace pf::xdg
