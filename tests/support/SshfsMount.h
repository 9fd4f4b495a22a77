#pragma once

#include <cerrno>
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Commands.h"
#include "Unmount.h"

// A network share of its own for one test: a temporary directory served by
// an sshd of our own on 127.0.0.1 (its own free port, throwaway keys, its
// own config) and mounted through sshfs at a second temporary directory, as
// a user mounts a folder of another machine. Everything is unmounted,
// stopped and removed afterwards. Needs /dev/fuse, sshfs and sshd; when
// something is missing or does not come up, the share is not ready and
// whyNot() says what, for the test to skip with:
//
//     SshfsMount share;
//     if (!share.ready())
//         GTEST_SKIP() << share.whyNot();
//
// Mounted with sshfs's defaults otherwise, as users' mounts are: the mount
// numbers each name it is asked about itself (this sshfs does not even take
// use_ino), so two names of one file show two inode numbers, and a name can
// get a new number once the kernel forgets it. Its caches are the defaults
// too: a change made in served() can take a while to show in mounted().
class SshfsMount {
public:
    SshfsMount() { whyNot_ = make(); }

    ~SshfsMount()
    {
        // Unmounted first, while sshd still answers: with the server gone,
        // the mount would hang or fail every request.
        if (!mountPoint_.empty() && isMounted(mountPoint_)) {
            const std::string fusermount = onPath("fusermount3") ? "fusermount3" : "fusermount";
            unmountPatiently([](const std::vector<std::string> &c) { return run(c); }, {fusermount, "-u", mountPoint_},
                             {{fusermount, "-uz", mountPoint_}, {"umount", "-l", mountPoint_}});
        }
        // sshfs ends by itself once its mount is gone, and the session sshd
        // forked for it soon after: waited for, so that sshd collects it
        // itself rather than leaving it to init. Then sshd is asked to end.
        finish(sshfs_, 5000);
        for (int waited = 0; sshd_ > 0 && hasChildren(sshd_) && waited < 2000; waited += 50)
            ::usleep(50 * 1000);
        finish(sshd_, 0);
        // Nothing below a mount point that is somehow still mounted is
        // removed: that would empty the served directory through it.
        if (!work_.empty() && !isMounted(mountPoint_)) {
            std::error_code ec;
            std::filesystem::remove_all(work_, ec);
        }
    }

    SshfsMount(const SshfsMount &) = delete;
    SshfsMount &operator=(const SshfsMount &) = delete;

    bool ready() const { return ready_; }
    const std::string &whyNot() const { return whyNot_; }
    // The directory as the server has it on its own disk.
    const std::string &served() const { return served_; }
    // The same directory as seen through the sshfs mount.
    const std::string &mounted() const { return mountPoint_; }

private:
    // Starts the server and mounts its directory; what went wrong, or nothing.
    std::string make()
    {
        if (::access("/dev/fuse", R_OK | W_OK) != 0)
            return "no /dev/fuse";
        const std::string sshd = "/usr/sbin/sshd";
        if (::access(sshd.c_str(), X_OK) != 0)
            return "sshd is not installed (no " + sshd + ")";
        for (const char *tool : {"sshfs", "ssh", "ssh-keygen"})
            if (!onPath(tool))
                return std::string(tool) + " is not installed";
        if (!onPath("fusermount3") && !onPath("fusermount"))
            return "fusermount is not installed";
        const struct passwd *user = ::getpwuid(::geteuid());
        if (!user || !user->pw_name || !*user->pw_name)
            return "the current user has no name to log in with";
        const std::string userName = user->pw_name;
        // Run as root, sshd insists on the directory it confines its
        // unauthenticated half to; the system's own service makes it when it
        // starts, which a machine that never ran it has not done.
        if (::geteuid() == 0 && ::mkdir("/run/sshd", 0755) != 0 && errno != EEXIST)
            return "cannot make sshd's /run/sshd";

        std::string pattern = (std::filesystem::temp_directory_path() / "namelot-sshfs-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            return "cannot make a temporary directory";
        // The path the mount table shows, symbolic links resolved, so that
        // the mount is found there.
        std::error_code ec;
        work_ = std::filesystem::canonical(pattern, ec).string();
        if (ec)
            work_ = pattern;
        served_ = work_ + "/served";
        const std::string mountPoint = work_ + "/mnt";
        if (::mkdir(served_.c_str(), 0755) != 0 || ::mkdir(mountPoint.c_str(), 0755) != 0)
            return "cannot make the served directory and the mount point";
        mountPoint_ = mountPoint;

        const std::string hostKey = work_ + "/host_key", userKey = work_ + "/user_key";
        for (const std::string &key : {hostKey, userKey})
            if (!run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "", "-f", key}))
                return "ssh-keygen could not make a key";

        // A port that was free a moment ago can be taken by another test in
        // between; sshd then gives up at once, and another port is tried.
        const std::string config = work_ + "/sshd_config", sshdLog = work_ + "/sshd.log";
        int port = 0;
        for (int attempt = 0; attempt < 3 && sshd_ < 0; ++attempt) {
            port = freePort();
            if (port == 0)
                return "no free port on 127.0.0.1";
            std::ofstream out(config, std::ios::trunc);
            out << "# For one test only: the current user, by key, on the loopback address.\n"
                << "ListenAddress 127.0.0.1\n"
                << "Port " << port << "\n"
                << "HostKey " << hostKey << "\n"
                << "PidFile none\n"
                << "AuthorizedKeysFile " << userKey << ".pub\n"
                << "AuthenticationMethods publickey\n"
                << "PasswordAuthentication no\n"
                << "KbdInteractiveAuthentication no\n"
                << "PermitRootLogin prohibit-password\n"
                << "AllowUsers " << userName << "\n"
                << "UsePAM no\n"
                // The keys live below the world-writable temporary directory.
                << "StrictModes no\n"
                << "Subsystem sftp internal-sftp\n";
            out.close();
            if (!out)
                return "cannot write the sshd config";
            pid_t pid = start({sshd, "-D", "-e", "-f", config}, sshdLog);
            if (pid < 0)
                return "sshd could not be started";
            if (waitUntilListening(pid, port))
                sshd_ = pid;
            else
                finish(pid, 0);
        }
        if (sshd_ < 0)
            return "sshd did not become reachable on 127.0.0.1 in a few seconds: " + lastLine(sshdLog);

        // In the foreground, so that sshfs stays this process's child: its
        // failure can be told, and its end waited for.
        const std::string sshfsLog = work_ + "/sshfs.log";
        sshfs_ = start({"sshfs", "-f", "-F", "/dev/null", userName + "@127.0.0.1:" + served_, mountPoint_, "-o",
                        "StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,IdentityFile=" + userKey
                            + ",IdentitiesOnly=yes,BatchMode=yes,ConnectTimeout=5,LogLevel=ERROR,port="
                            + std::to_string(port)},
                       sshfsLog);
        if (sshfs_ < 0)
            return "sshfs could not be started";
        for (int waited = 0; waited < 10000; waited += 50) {
            // sshfs mounts while its ssh is still logging in: only a request
            // answered through the mount shows that the login went through.
            // Should it fail, sshfs ends and the request fails at once.
            if (isMounted(mountPoint_)) {
                struct stat root {};
                if (::stat(mountPoint_.c_str(), &root) == 0 && S_ISDIR(root.st_mode)) {
                    ready_ = true;
                    return {};
                }
                const int error = errno;
                finish(sshfs_, 1000);
                return "the sshfs mount does not answer (" + std::string(std::strerror(error))
                       + "): " + lastLine(sshfsLog);
            }
            if (exited(sshfs_)) {
                sshfs_ = -1;
                return "sshfs could not mount the served directory: " + lastLine(sshfsLog);
            }
            ::usleep(50 * 1000);
        }
        return "the sshfs mount did not appear in 10 s: " + lastLine(sshfsLog);
    }

    // A port on 127.0.0.1 that nothing listens on: the one the system picks.
    static int freePort()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return 0;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        int port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        ::close(fd);
        return port;
    }

    // Whether the sshd just started answers on its port within a few
    // seconds; false as soon as it has ended (the port taken, a bad config).
    static bool waitUntilListening(pid_t pid, int port)
    {
        for (int waited = 0; waited < 5000; waited += 50) {
            if (exited(pid))
                return false;
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                return false;
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(std::uint16_t(port));
            const bool connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
            ::close(fd);
            // Still ours: had another process held the port, sshd would
            // have ended for want of it.
            if (connected && !exited(pid))
                return true;
            ::usleep(50 * 1000);
        }
        return false;
    }

    // Whether a child of ours has ended (and is then waited for).
    static bool exited(pid_t pid)
    {
        int status = 0;
        pid_t result;
        while ((result = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        return result != 0;
    }

    // Whether a process has children of its own still (those of its main
    // thread, which is all that sshd has); false when the kernel cannot tell.
    static bool hasChildren(pid_t pid)
    {
        const std::string id = std::to_string(pid);
        std::ifstream children("/proc/" + id + "/task/" + id + "/children");
        std::string first;
        return bool(children >> first);
    }

    // Ends a child of ours: given `graceMs` to end by itself, then asked to,
    // then made to.
    static void finish(pid_t &pid, int graceMs)
    {
        if (pid <= 0)
            return;
        bool ended = false;
        for (int waited = 0; !(ended = exited(pid)) && waited < graceMs; waited += 50)
            ::usleep(50 * 1000);
        if (!ended) {
            ::kill(pid, SIGTERM);
            for (int waited = 0; !(ended = exited(pid)) && waited < 3000; waited += 50)
                ::usleep(50 * 1000);
        }
        if (!ended) {
            ::kill(pid, SIGKILL);
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        pid = -1;
    }

    // Whether something is mounted at `path`, from the mount table alone: a
    // stat of the mount point would wait for the file system to answer.
    static bool isMounted(const std::string &path)
    {
        std::ifstream table("/proc/self/mountinfo");
        for (std::string line; std::getline(table, line);) {
            std::istringstream fields(line);
            std::string id, parent, device, root, point;
            fields >> id >> parent >> device >> root >> point;
            // Spaces and the like are written as \ooo.
            std::string decoded;
            for (std::size_t i = 0; i < point.size(); ++i) {
                if (point[i] == '\\' && i + 3 < point.size()) {
                    decoded += char(std::stoi(point.substr(i + 1, 3), nullptr, 8));
                    i += 3;
                } else {
                    decoded += point[i];
                }
            }
            if (decoded == path)
                return true;
        }
        return false;
    }

    // The last line a tool wrote to its log, to say why it failed.
    static std::string lastLine(const std::string &log)
    {
        std::ifstream in(log);
        std::string last;
        for (std::string line; std::getline(in, line);)
            if (line.find_first_not_of(" \t\r") != std::string::npos)
                last = line;
        return last.empty() ? "(nothing logged)" : last;
    }

    // Starts a command with nothing to read, its output into `log` (or
    // nowhere); its process id, or -1.
    static pid_t start(std::vector<std::string> args, const std::string &log = {})
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        const char *output = log.empty() ? "/dev/null" : log.c_str();
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output, O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        const pid_t pid = startTool(std::move(args), actions);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // Runs a command, quietly, to its end; whether it succeeded.
    static bool run(std::vector<std::string> args) { return succeeded(start(std::move(args))); }

    std::string work_, served_, mountPoint_, whyNot_;
    pid_t sshd_ = -1, sshfs_ = -1;
    bool ready_ = false;
};
