// Runs a tool of the system with an argument list (no shell) and collects
// its standard output; for differential checks against independent programs.
#pragma once

#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace vt::test {

// Exit status of the program, or -1 when it could not be started.
inline int RunTool(const std::vector<std::string>& argv, std::string* output = nullptr)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[65536];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (output)
        *output = std::move(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// True when |program| can be found on the PATH.
inline bool HaveTool(const std::string& program)
{
    return RunTool({"sh", "-c", "command -v \"$0\" >/dev/null", program}) == 0;
}

} // namespace vt::test
