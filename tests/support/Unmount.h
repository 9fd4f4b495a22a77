#pragma once

#include <string>
#include <vector>

#include <unistd.h>

// Unmounts a test's file system: a busy machine can find the mount still in
// use for a moment (the FUSE server finishing a request), so `unmount` is
// tried again for a few seconds, then each of `lazily` in turn (detaching
// the mount), so that no test leaves a mount behind. `run` runs a command
// and tells whether it succeeded. True once one of them did.
template <typename Run> bool unmountPatiently(const Run &run, const std::vector<std::string> &unmount,
                                              const std::vector<std::vector<std::string>> &lazily)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (run(unmount))
            return true;
        ::usleep(200 * 1000);
    }
    for (const std::vector<std::string> &command : lazily)
        if (run(command))
            return true;
    return false;
}
