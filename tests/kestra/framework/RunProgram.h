#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace kestra_test {

// Starts a program with exactly the given environment, its standard output and error both into
// outputPath (standard error into "<outputPath>.stderr" with separateErrors). Its pid, or 0 when it could
// not start.
inline pid_t spawnProgram(std::vector<std::string> args, std::vector<std::string> env,
                          const std::string& outputPath, bool separateErrors = false) {
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string errorPath = outputPath + ".stderr";
    if (separateErrors)
        posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    else
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : 0;
}

// Runs a program with exactly the given environment, its standard output and error both into
// outputPath; output receives what it wrote. With errors given, standard error goes to
// "<outputPath>.stderr" instead and errors receives it. The exit status, 128 + the signal when a
// signal ended it, or -1 when it could not start.
inline int runProgram(std::vector<std::string> args, std::vector<std::string> env,
                      const std::string& outputPath, std::string& output, std::string* errors = nullptr) {
    const pid_t pid = spawnProgram(std::move(args), std::move(env), outputPath, errors != nullptr);
    if (pid == 0) return -1;
    const std::string errorPath = outputPath + ".stderr";
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(outputPath, std::ios::binary);
    output.assign(std::istreambuf_iterator<char>(in), {});
    if (errors) {
        std::ifstream err(errorPath, std::ios::binary);
        errors->assign(std::istreambuf_iterator<char>(err), {});
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace kestra_test
