#pragma once

#include "ops/MakeJob.h"
#include "platform/CopyFile.h"

#include <system_error>

namespace platform { class Directory; }
namespace ops { class WayChoice; }

// The ways a run makes a new name beside the old file, which its delete
// phase then removes when the old files go: a further name of the file (a
// hard link) where the file system and the file allow one, else a copy. A
// new name an earlier, stopped run made is taken as it stands: its link as
// made, its identical copy replaced. Touches nothing but the file system: a
// making may run on any thread.
namespace ops {

// Gives a job's old file its new name, as the look found it to be made: a
// link where the run's way links (`way`) and one can be had, else a copy.
// `progress` hears of a copy's blocks.
std::error_code linkOrCopy(const Job &job, const platform::Directory &dir, const WayChoice &way,
                           const platform::CopyProgress *progress, Made &made);

// The second half of such a rename, once every new name is on the disk:
// the old name goes, only while it and the new one are still what was
// linked or copied (`stamps`, as recorded when it was made; none: it
// stays). With `identityUnproven` (FUSE) inode numbers are left out.
std::error_code deleteOldName(const platform::Directory &dir, const Names &names,
                              const std::optional<MadeStamps> &stamps, bool identityUnproven);

} // namespace ops
