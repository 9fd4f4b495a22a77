#include "ops/MadeStampRecord.h"

#include <cstdint>

namespace ops {

using platform::FileStamp;

namespace {

constexpr std::int64_t kNano = 1000000000;
constexpr std::int64_t kPackableSeconds = INT64_MAX / kNano - 1;

bool packs(std::int64_t seconds, std::int64_t nanoseconds)
{
    return seconds >= 0 && seconds < kPackableSeconds && nanoseconds >= 0 && nanoseconds < kNano;
}

} // namespace

void MadeStampRecord::StampStore::put(std::size_t i, std::size_t rows, const FileStamp &stamp)
{
    if (packed_.empty()) {
        packed_.assign(rows, PackedStamp{0, kNone, 0, 0});
        device_ = stamp.identity.device;
    }
    if (stamp.identity.device == device_ && stamp.size >= 0 && packs(stamp.modifiedSeconds, stamp.modifiedNanoseconds)
        && packs(stamp.changedSeconds, stamp.changedNanoseconds)) {
        packed_[i] = {stamp.identity.inode, stamp.size, stamp.modifiedSeconds * kNano + stamp.modifiedNanoseconds,
                      stamp.changedSeconds * kNano + stamp.changedNanoseconds};
        unpacked_.erase(i);
    } else {
        unpacked_[i] = stamp;
    }
}

bool MadeStampRecord::StampStore::has(std::size_t i) const
{
    return (!packed_.empty() && packed_[i].size != kNone) || unpacked_.count(i) != 0;
}

FileStamp MadeStampRecord::StampStore::get(std::size_t i) const
{
    if (const auto it = unpacked_.find(i); it != unpacked_.end())
        return it->second;
    const PackedStamp &packed = packed_[i];
    FileStamp stamp;
    stamp.identity = {device_, packed.inode};
    stamp.size = packed.size;
    stamp.modifiedSeconds = packed.modified / kNano;
    stamp.modifiedNanoseconds = packed.modified % kNano;
    stamp.changedSeconds = packed.changed / kNano;
    stamp.changedNanoseconds = packed.changed % kNano;
    return stamp;
}

void MadeStampRecord::record(std::size_t i, const MadeStamps &stamps)
{
    // A link's new name is the old file itself, stamped at the same moment:
    // the second store is made only once a new name's stamp differs (a copy,
    // a file system that numbers each name), and then learns the earlier
    // rows' too, which were their old stamps.
    const bool apart = !made_.empty() || stamps.made != stamps.old;
    if (made_.empty() && apart)
        for (std::size_t j = 0; j < rows_; ++j)
            if (old_.has(j))
                made_.put(j, rows_, old_.get(j));
    old_.put(i, rows_, stamps.old);
    if (apart)
        made_.put(i, rows_, stamps.made);
}

std::optional<MadeStamps> MadeStampRecord::at(std::size_t i) const
{
    if (!old_.has(i))
        return std::nullopt;
    const FileStamp old = old_.get(i);
    return MadeStamps{old, made_.empty() ? old : made_.get(i)};
}

} // namespace ops
