#pragma once

#include "platform/ProcessOwner.h"

#include <csignal>
#include <string>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Another process of this machine, alive until killed, and the owner text a
// run it made would record. It ends with the test however the test ends:
// killed when this goes, and by the kernel should the test process die
// first, so that no child outlives the suite or holds its output open.
class LiveOwner {
public:
    LiveOwner()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(0);
            const std::string owner = platform::thisProcessOwner();
            (void)!::write(fds[1], owner.data(), owner.size());
            ::close(fds[1]);
            for (;;)
                ::pause();
        }
        ::close(fds[1]);
        if (pid_ > 0) {
            char buffer[512];
            ssize_t n;
            while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
                owner_.append(buffer, std::size_t(n));
        }
        ::close(fds[0]);
    }
    ~LiveOwner() { kill(); }
    LiveOwner(const LiveOwner &) = delete;
    LiveOwner &operator=(const LiveOwner &) = delete;

    // Empty when the process could not be made.
    const std::string &owner() const { return owner_; }
    pid_t pid() const { return pid_; }

    // Ends the process and waits for it: its owner is dead from then on.
    void kill()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

private:
    pid_t pid_ = -1;
    std::string owner_;
};
