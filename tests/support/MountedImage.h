#pragma once

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Commands.h"
#include "Unmount.h"

extern char **environ;

// A file system of its own for one test: an image file on a loop device,
// made and mounted here, unmounted and removed with everything on it
// afterwards. Needs root, a loop device and the file system's tools (and
// /dev/fuse for exFAT, mounted as a memory card usually is: through FUSE).
// When something is missing the image is not ready, and whyNot() says what,
// for the test to skip with:
//
//     MountedImage card(MountedImage::Kind::ExFat);
//     if (!card.ready())
//         GTEST_SKIP() << card.whyNot();
class MountedImage {
public:
    enum class Kind { ExFat, Btrfs };

    explicit MountedImage(Kind kind) { whyNot_ = make(kind); }

    ~MountedImage()
    {
        // Nothing below the mount point is removed while it is mounted.
        const bool unmounted = !mounted_
                               || unmountPatiently([](const std::vector<std::string> &c) { return run(c); },
                                                   {"umount", mountPoint_}, {{"umount", "-l", mountPoint_}});
        if (!device_.empty())
            run({"losetup", "-d", device_});
        if (unmounted && !work_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(work_, ec);
        }
    }

    MountedImage(const MountedImage &) = delete;
    MountedImage &operator=(const MountedImage &) = delete;

    bool ready() const { return mounted_; }
    const std::string &whyNot() const { return whyNot_; }
    // The mounted file system's root.
    const std::string &path() const { return mountPoint_; }
    std::string operator/(const std::string &name) const { return mountPoint_ + "/" + name; }

private:
    // Makes and mounts the image; what went wrong, or nothing.
    std::string make(Kind kind)
    {
        const char *mkfs = kind == Kind::ExFat ? "mkfs.exfat" : "mkfs.btrfs";
        if (::geteuid() != 0)
            return "mounting an image needs root";
        if (::access("/dev/loop-control", R_OK | W_OK) != 0)
            return "no loop devices (/dev/loop-control)";
        if (kind == Kind::ExFat && ::access("/dev/fuse", R_OK | W_OK) != 0)
            return "no /dev/fuse";
        for (const char *tool : {"losetup", mkfs, kind == Kind::ExFat ? "mount.exfat-fuse" : "mount"})
            if (!onPath(tool))
                return std::string(tool) + " is not installed";

        std::string pattern = (std::filesystem::temp_directory_path() / "namelot-image-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            return "cannot make a temporary directory";
        work_ = pattern;
        image_ = work_ + "/image";
        mountPoint_ = work_ + "/mnt";
        if (::mkdir(mountPoint_.c_str(), 0755) != 0)
            return "cannot make the mount point";
        // Sparse: the image takes room only as the file system writes to it.
        const int fd = ::open(image_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const bool sized = fd >= 0 && ::ftruncate(fd, kind == Kind::ExFat ? 64 << 20 : 160 << 20) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!sized)
            return "cannot make the image file";

        std::string out;
        if (!run({"losetup", "-f", "--show", image_}, &out) || out.empty())
            return "losetup found no free loop device";
        device_ = out.substr(0, out.find('\n'));
        if (!run({mkfs, device_}))
            return std::string(mkfs) + " failed";
        const bool mounted = kind == Kind::ExFat ? run({"mount.exfat-fuse", device_, mountPoint_})
                                                 : run({"mount", device_, mountPoint_});
        if (!mounted)
            return "the image could not be mounted";
        mounted_ = true;
        return {};
    }

    // Runs a command, quietly; its standard output into `out` when given.
    // Only then is the output a pipe: a mount helper that stays behind as a
    // daemon would otherwise hold it open for as long as it runs.
    static bool run(std::vector<std::string> args, std::string *out = nullptr)
    {
        int pipeFds[2] = {-1, -1};
        if (out && ::pipe2(pipeFds, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (out)
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        else
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const pid_t pid = startTool(std::move(args), actions);
        posix_spawn_file_actions_destroy(&actions);
        if (out) {
            ::close(pipeFds[1]);
            out->clear();
            char buffer[256];
            for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    break;
                out->append(buffer, std::size_t(n));
            }
            ::close(pipeFds[0]);
        }
        return succeeded(pid);
    }

    std::string work_, image_, mountPoint_, device_, whyNot_;
    bool mounted_ = false;
};
