#pragma once

#include "cli/Cli.h"
#include "platform/CodePage.h"
#include "store/FileTable.h"

#include "platform/FaultHook.h"

#include "HookScope.h"
#include "KthCall.h"
#include "TempDir.h"
#include "TestDatabase.h"
#include "WiredStore.h"

#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace clitest {

// What one call of the command came to.
struct Called {
    int status = -1;
    std::string out, err;
    // The first line of stderr.
    std::string firstError() const { return err.substr(0, err.find('\n')); }
};

// Raises `signal` in the process at the k-th rename of a run, from whichever
// of its threads makes it.
struct SignalAtRename : platform::FaultHook {
    SignalAtRename(int signal, int k) : signal(signal) { kth.arm(k); }
    std::error_code beforeRename(const std::string &, const std::string &) override
    {
        if (kth.fails())
            ::raise(signal);
        return {};
    }
    int signal;
    KthCall kth;
};

// A folder of files and a database, the command called on them in this
// process as its main calls it, and the window's store wired beside it on
// the same database.
class CliFixture : public ::testing::Test {
protected:
    TempDir files;
    TestDatabase db;
    platform::CodePage codePage = platform::CodePage::byName("UTF-8");

    std::string database() const { return QFile::encodeName(db.path()).toStdString(); }

    Called call(std::vector<std::string> args) const
    {
        args.insert(args.begin() + (args.empty() ? 0 : 1), {"--database", database()});
        return callBare(args);
    }
    Called callBare(const std::vector<std::string> &args) const
    {
        std::ostringstream out, err;
        const cli::Io io{out, err, false};
        Called called;
        called.status = cli::run(args, io, codePage);
        called.out = out.str();
        called.err = err.str();
        return called;
    }

    // The call in a child process, which ends with the command's status;
    // its stdout goes to `output` when given. The child's own threads are
    // its own: the pool lets its parent's go.
    pid_t callInChild(const std::vector<std::string> &args, const std::string &output = {}) const
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const Called called = call(args);
            if (!output.empty())
                writeFile(output, called.out);
            ::_exit(called.status);
        }
        return pid;
    }
    // The call in a child process killed at the k-th rename of its run; what
    // the child ended with.
    int killedAtRename(int k, const std::vector<std::string> &args) const
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            SignalAtRename hook(SIGKILL, k);
            HookScope scope(&hook);
            call(args);
            ::_exit(0);
        }
        return statusOf(pid);
    }
    static int statusOf(pid_t pid)
    {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }

    void makeFiles(const std::vector<std::string> &names) const
    {
        for (const std::string &name : names)
            writeFile(files / name, "content of " + name);
    }
    // Files a0.txt to a<count - 1>.txt; their names.
    std::vector<std::string> makeNumbered(int count) const
    {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i)
            names.push_back("a" + std::to_string(i) + ".txt");
        makeFiles(names);
        return names;
    }
};

} // namespace clitest
