#pragma once

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The system tools that the tests' own file systems are made with (mounting,
// making file systems, a server of our own): found and started here, with
// sbin searched too, since that is where they live and a user's PATH may
// lack it.

inline std::string toolSearchPath()
{
    const char *path = std::getenv("PATH");
    return std::string(path ? path : "") + ":/sbin:/usr/sbin:/bin:/usr/bin";
}

inline bool onPath(const std::string &tool)
{
    const std::string dirs = toolSearchPath();
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        if (end > start && ::access((dirs.substr(start, end - start) + "/" + tool).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Starts `args` with its standard streams set up by `actions`; its process
// id, or -1.
inline pid_t startTool(std::vector<std::string> args, const posix_spawn_file_actions_t &actions)
{
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string path = "PATH=" + toolSearchPath();
    std::vector<char *> env = {path.data(), nullptr};
    pid_t pid;
    return ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data()) == 0 ? pid : -1;
}

// Waits for the process `pid` to end; whether it ended with success.
inline bool succeeded(pid_t pid)
{
    if (pid < 0)
        return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
