#pragma once

#include "ops/CopyWay.h"

namespace ops {

// The link way, a rename in two halves: the new name is made a further
// name of the file (platform::linkFile), and the finish removes the old
// one once every new name is on the disk. A link an earlier, stopped run
// made is taken as made. Where no link can be had (another file system, a
// file at its limit of links, an old file without its owner's write bit, a
// listed symbolic link) the file is copied, which gives the user the same
// outcome: the link way is the copy way with a link tried first, and the
// deletes of both are checked alike, against one record. make() touches
// nothing but the file system: it may run on any thread.
class LinkWay : public CopyWay {
public:
    using CopyWay::CopyWay;

    Answer make(const Job &job, const platform::CopyProgress *progress, Made &made, std::error_code &error) override;
};

} // namespace ops
