#pragma once

#include <system_error>

#include <sys/types.h>

struct stat;

// What a copy takes over from the old file beside its content: for
// CopyContent.cpp, not for the callers of platform/.
namespace platform::copying {

// The extended attributes a user may copy: the user namespace always, the
// access and default ACLs where permitted. An attribute the target file
// system or the user's rights do not allow (ENOTSUP, EPERM) is skipped.
std::error_code copyExtendedAttributes(int in, int out);

// The permission bits for the copy `out` of a file with `source`'s: without
// set-user-ID when the copy's owner differs from the old file's, without
// set-group-ID when its group does (a copy must not run with another user's
// rights).
std::error_code copyMode(const struct stat &source, int out, mode_t &mode);

} // namespace platform::copying
