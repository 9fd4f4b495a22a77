#pragma once

#include "platform/Path.h"

#include <gtest/gtest.h>

#include <string>

// Keeps the process's working directory for one scope: a test may move it,
// and the next test finds it where it was.
class WorkingDirectory {
public:
    WorkingDirectory() : saved_(platform::currentDirectory()) {}
    ~WorkingDirectory() { EXPECT_FALSE(platform::setCurrentDirectory(saved_)); }
    WorkingDirectory(const WorkingDirectory &) = delete;
    WorkingDirectory &operator=(const WorkingDirectory &) = delete;

    void moveTo(const std::string &path) { ASSERT_FALSE(platform::setCurrentDirectory(path)); }

private:
    std::string saved_;
};
