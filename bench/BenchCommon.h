#pragma once

// What the benchmark programs share: the names of the data set, where the run
// script puts things, and the one line each run prints. Nothing here does any
// of the measured work.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

constexpr int kSearchEntries = 100000;
constexpr int kLargeFiles = 200;
constexpr long kLargeFileSize = 5L * 1024 * 1024;
constexpr int kSmallFiles = 100000;
constexpr long kSmallFileSize = 1024;
// `bench/run --large` only: a directory of a million empty files.
constexpr int kHugeFiles = 1000000;

// The search's targets: one no name holds, one every name holds.
inline const std::string kTargetNone = "zqx";
inline const std::string kTargetAll = ".";
// The modify runs' targets and replacements.
inline const std::string kLargeTarget = "IMG";
inline const std::string kLargeReplacement = "PIC";
inline const std::string kSmallTarget = "报告";
inline const std::string kSmallReplacement = "汇总";

// Names as a user's directories hold them: camera files, office documents
// with Chinese words, music, copies made by a file manager. UTF-8 bytes.
inline std::string searchName(int i)
{
    static const char *const words[] = {"报告", "会议纪要", "合同", "照片", "发票",
                                        "简历", "方案",     "通知", "总结", "计划"};
    const char *word = words[(i / 7) % 10];
    char buffer[160];
    switch (i % 6) {
    case 0:
        std::snprintf(buffer, sizeof buffer, "IMG_2023%02d%02d_%06d.jpg", i % 12 + 1, i % 28 + 1, i);
        break;
    case 1:
        std::snprintf(buffer, sizeof buffer, "DSC%06d.JPG", i);
        break;
    case 2:
        std::snprintf(buffer, sizeof buffer, "%s_第%d版_%06d.docx", word, i % 9 + 1, i);
        break;
    case 3:
        std::snprintf(buffer, sizeof buffer, "%s %04d-%02d-%02d (%d).pdf", word, 2000 + i % 24, i % 12 + 1, i % 28 + 1,
                      i);
        break;
    case 4:
        std::snprintf(buffer, sizeof buffer, "Track %06d - Artist Name.mp3", i);
        break;
    default:
        std::snprintf(buffer, sizeof buffer, "新建文本文档 (%d).txt", i);
        break;
    }
    return buffer;
}

inline std::string largeName(int i)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "IMG_%04d.raw", i);
    return buffer;
}

inline std::string smallName(int i)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "报告_%06d.txt", i);
    return buffer;
}

// The million empty files take the small files' target and replacement.
inline std::string hugeName(int i)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "报告_%07d.txt", i);
    return buffer;
}

// The new name the modify run gives `name`: the one occurrence of the target
// (every name of the data set holds it once, at the start) replaced.
inline std::string renamed(const std::string &name, const std::string &target, const std::string &replacement)
{
    const std::size_t at = name.find(target);
    return at == std::string::npos ? name : name.substr(0, at) + replacement + name.substr(at + target.size());
}

// The work directory's layout, made by `bench_namelot prepare`.
struct Layout {
    std::string root;
    std::string searchDir() const { return root + "/search"; }
    std::string largeDir() const { return root + "/large"; }
    std::string largeCopyDir() const { return root + "/large-cp"; }
    std::string smallDir() const { return root + "/small"; }
    std::string runDir() const { return root + "/run"; }
    std::string runDatabase() const { return runDir() + "/Namelot.mdb"; }
    std::string spareDir() const { return root + "/spare"; }
    // Made by `bench_namelot prepare-large`.
    std::string hugeDir() const { return root + "/huge"; }
    std::string hugeDatabase() const { return root + "/huge.mdb"; } // enabled rows
    // Where the journaled rename of the baselines writes its names: the
    // same file system as the files.
    std::string renameJournal() const { return runDir() + "/rename.journal"; }
    // Templates, copied to the run directory before each run.
    std::string emptyDatabase() const { return root + "/empty.mdb"; }
    std::string rows100kDatabase() const { return root + "/rows100k.mdb"; }     // disabled rows
    std::string listed100kDatabase() const { return root + "/listed100k.mdb"; } // enabled rows
    std::string largeDatabase() const { return root + "/large.mdb"; }
    std::string smallDatabase() const { return root + "/small.mdb"; }
};

using Clock = std::chrono::steady_clock;

inline double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// The line the run script reads: the measured seconds and the process's peak
// resident size in KiB.
inline void report(double seconds)
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("time %.6f maxrss %ld\n", seconds, usage.ru_maxrss);
    std::fflush(stdout);
}

[[noreturn]] inline void fail(const std::string &what)
{
    std::fprintf(stderr, "bench: %s\n", what.c_str());
    std::exit(1);
}

// A byte copy of a database template into place, its journal files removed
// first, so every run starts from the same file.
inline void copyDatabase(const std::string &from, const std::string &to)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        ::unlink((to + suffix).c_str());
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        fail("cannot read " + from);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0)
        fail("cannot write " + to);
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0)
            fail("cannot read " + from);
        if (n == 0)
            break;
        if (::write(out, buffer.data(), std::size_t(n)) != n)
            fail("cannot write " + to);
    }
    ::close(in);
    ::close(out);
}

// Puts the data of a modify run back as it was before the run: the old files
// present, no new file. A run that deleted the old files left their copies,
// which hold the same bytes, under the new names.
inline void restoreModifyData(const std::string &directory, int count, std::string (*nameOf)(int),
                              const std::string &target, const std::string &replacement)
{
    for (int i = 0; i < count; ++i) {
        const std::string old = directory + '/' + nameOf(i);
        const std::string fresh = directory + '/' + renamed(nameOf(i), target, replacement);
        if (::access(old.c_str(), F_OK) != 0) {
            if (::rename(fresh.c_str(), old.c_str()) != 0)
                fail("cannot restore " + old);
        } else {
            ::unlink(fresh.c_str());
        }
    }
}

// Runs `args` in `directory` (the current one when empty), its stdout thrown
// away when `quiet`; a failed command ends the case.
inline void runCommand(std::vector<std::string> args, const std::string &directory = {}, bool quiet = false)
{
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        fail("cannot run " + args[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(args[0] + " failed");
}

} // namespace bench
