#pragma once

#include "platform/HardLink.h"

#include <memory>
#include <string>

namespace platform {
class Directory;
class ListedNames;
} // namespace platform

namespace ops {

class ModifyPlan;
class Way;

// Which way a run gives its files their new names, chosen once a run from
// the box "修改后删除原文件" and the file system of the run's directory:
//   Rename  ticked, where the file system gives files further names and
//           keeps one inode number per file, so that a renamed file can be
//           found again by its identity (RenameWay; whether the file system
//           has a rename that never replaces is found out from the first
//           rename's answer);
//   Link    ticked, where it gives files further names but numbers each
//           name apart (FUSE): a link, then the old name's delete;
//   Copy    not ticked, or a file system without links (FAT, exFAT): a copy,
//           then, when ticked, the old name's delete.
// A file the chosen way cannot take is made the next way, that file alone
// (a read-only file or a listed symbolic link is copied, a new name on
// another file system copied). The run and the preview ask the same choice,
// so that "将重命名" and "将复制" say what the run will do.
class WayChoice {
public:
    enum class Kind { Rename, Link, Copy };

    WayChoice(const platform::Directory &directory, bool deleteOld);

    Kind kind() const { return kind_; }
    bool deleteOld() const { return deleteOld_; }
    // Whether a file is given a further name rather than copied where the
    // file and its new name allow one: the rename way's fallback, and the
    // link way.
    bool links() const { return kind_ != Kind::Copy; }
    // Where the file system numbers each name apart (FUSE), an inode number
    // proves nothing: the deletes leave it out.
    bool identityUnproven() const { return identityUnproven_; }

    // What making `fresh` of `old` (both relative to the directory) would
    // come to on this choice, told by looking only: Linked where the file
    // would keep its identity under the new name (a rename or a link),
    // CopyInstead where it would be copied, Failed where the making would
    // fail (see platform::expectLink).
    platform::LinkResult expect(const std::string &old, const std::string &fresh) const;

    // The run's way, made once its look is done: the chosen way, with the
    // ways behind it that it hands its other files to. `listing`, the look's
    // read of the directory, where it has one.
    std::unique_ptr<Way> wayFor(const ModifyPlan &plan, const platform::ListedNames *listing = nullptr) const;

private:
    const platform::Directory &directory_;
    bool deleteOld_;
    Kind kind_ = Kind::Copy;
    bool identityUnproven_ = false;
};

} // namespace ops
