#pragma once

#include "platform/Path.h"

#include <gtest/gtest.h>

#include <QString>

#include <string>

// Keeps the process's working directory for one scope: a test may move it,
// and the next test finds it where it was.
class WorkingDirectory {
public:
    WorkingDirectory() : saved_(platform::currentDirectory()) {}
    // Moved to `path` at once, as a program is started in a directory.
    explicit WorkingDirectory(const std::string &path) : WorkingDirectory() { moveTo(path); }
    explicit WorkingDirectory(const QString &path) : WorkingDirectory(path.toStdString()) {}
    ~WorkingDirectory() { EXPECT_FALSE(platform::setCurrentDirectory(saved_)); }
    WorkingDirectory(const WorkingDirectory &) = delete;
    WorkingDirectory &operator=(const WorkingDirectory &) = delete;

    void moveTo(const std::string &path) { ASSERT_FALSE(platform::setCurrentDirectory(path)); }

private:
    std::string saved_;
};
