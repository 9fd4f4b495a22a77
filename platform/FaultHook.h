#pragma once

#include <cstdint>
#include <string>
#include <system_error>

// Test seam: when a hook is set, copyFile, linkFile, the renames and
// syncDirectory ask it before doing anything, the owners of runs and the directory enumeration
// what the system tells, and the removals of LastName.h right before their
// last look at the name, and fail with the code it returns (if nonzero).
// Not for production use.
namespace platform {

struct FaultHook {
    virtual ~FaultHook() = default;
    virtual std::error_code beforeCopy(const std::string &from, const std::string &to)
    {
        (void)from;
        (void)to;
        return {};
    }
    // Called after each block written to the temporary file; a nonzero code
    // makes the copy fail there (a disk that fills up mid-file).
    virtual std::error_code afterWrite(std::uint64_t bytesSoFar)
    {
        (void)bytesSoFar;
        return {};
    }
    virtual std::error_code beforeDelete(const std::string &path)
    {
        (void)path;
        return {};
    }
    virtual std::error_code beforeSync(const std::string &directory)
    {
        (void)directory;
        return {};
    }
    // False makes copies write under their temporary name, as on a file system
    // without unnamed files.
    virtual bool unnamedTemporaryFiles() { return true; }
    // Asked by linkFile just before it links; a code returned is taken as the
    // link's own error (EXDEV: as between two file systems).
    virtual std::error_code beforeLink(const std::string &from, const std::string &to)
    {
        (void)from;
        (void)to;
        return {};
    }
    // Asked by the run's no-replace rename (and by renames back) just before
    // it renames; a code returned is taken as the rename's own error.
    virtual std::error_code beforeRename(const std::string &from, const std::string &to)
    {
        (void)from;
        (void)to;
        return {};
    }
    // False makes copies that must not replace anything find no
    // RENAME_NOREPLACE, or no way to link their temporary file to the new
    // name, as on FAT and exFAT, where both are missing.
    virtual bool renameNoReplace() { return true; }
    virtual bool hardLinks() { return true; }
    // False hides the machine id, as in a container or chroot without
    // /etc/machine-id, or the boot id, from the owners of runs.
    virtual bool machineIdReadable() { return true; }
    virtual bool bootIdReadable() { return true; }
    // Asked by the directory enumeration before each entry after the first;
    // a code returned ends it there as a read error of the directory.
    virtual std::error_code beforeNextEntry(const std::string &directory)
    {
        (void)directory;
        return {};
    }
};

void setFaultHook(FaultHook *hook);
// The hook set, null when none is.
FaultHook *faultHook();

} // namespace platform
