#pragma once

#include "ops/MadeStampRecord.h"
#include "ops/RunFiles.h"
#include "ops/Way.h"
#include "platform/Directory.h"
#include "ops/WayChoice.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform {
class Directory;
}

namespace ops {

// The copy way: a copy under the new name (platform::copyFile), and, when
// the old files go, the old name's delete once every copy is on the disk.
// An identical copy an earlier, stopped run made is replaced, only while it
// still has the stamp the look saw. What the deletes are checked against is
// kept here (MadeStampRecord), for the copies and for the links of the link
// way (LinkWay), which is this way with a link tried first. make() touches
// nothing but the file system: it may run on any thread.
class CopyWay : public Way {
public:
    CopyWay(const platform::Directory &directory, const WayChoice &choice, std::size_t entries);

    Answer make(const Job &job, const platform::CopyProgress *progress, Made &made, std::error_code &error) override;
    void keep(const Job &job, const Made &made) override;
    std::error_code flush(const std::set<std::string> &written, RunObserver *observer) override;
    bool finishes(std::size_t) const override { return true; }
    std::error_code finish(const Job &job) override;
    void takeBack(const Job &job, const Made &made) override;

protected:
    const platform::Directory &directory() const { return directory_; }

private:
    const platform::Directory &directory_;
    const bool deleteOld_;
    const bool identityUnproven_;
    MadeStampRecord madeStamps_;
    // How the files made ahead of a stop are looked at, found out at the
    // first.
    std::optional<runfiles::Place> place_;
};

// The folders that received new names (`written`: names below the run's
// directory, "." for itself), each opened through `directory`, for their
// flush; the error of the first that cannot be opened.
std::vector<platform::Directory> openWrittenFolders(const platform::Directory &directory,
                                                    const std::set<std::string> &written, std::error_code &ec);

} // namespace ops
