#include "platform/ListedNames.h"

#include "platform/Directory.h"
#include "platform/DirectoryEnumeration.h"
#include "platform/Hash.h"

#include <cerrno>

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>

namespace platform {

namespace {

constexpr long kExt4Magic = 0xEF53;
constexpr long kBtrfsMagic = 0x9123683E;
constexpr long kXfsMagic = 0x58465342;
constexpr long kTmpfsMagic = 0x01021994;
constexpr long kF2fsMagic = 0xF2F52010;

// Whether the listing can answer for `name`: one component no longer than
// the file system allows (a longer one's lookup fails, and the caller must
// see that failure).
bool answersFor(std::string_view name, std::size_t nameMax)
{
    return !name.empty() && name.size() <= nameMax && name.find('/') == std::string_view::npos;
}

#ifndef FS_CASEFOLD_FL
#define FS_CASEFOLD_FL 0x40000000
#endif

} // namespace

bool namesExact(const Directory &directory)
{
    struct statfs fs;
    if (::fstatfs(directory.fd(), &fs) != 0)
        return false;
    switch (fs.f_type) {
    case kBtrfsMagic:
    case kXfsMagic:
        return true;
    case kExt4Magic:
    case kF2fsMagic:
    case kTmpfsMagic: {
        // These may fold letter case in a directory flagged so. A file system
        // too old to know the flag answers ENOTTY and folds nothing.
        int flags = 0;
        if (::ioctl(directory.fd(), FS_IOC_GETFLAGS, &flags) != 0)
            return errno == ENOTTY || errno == EOPNOTSUPP;
        return (flags & FS_CASEFOLD_FL) == 0;
    }
    default:
        return false;
    }
}

ListedNames::ListedNames(const Directory &directory, std::size_t expected)
{
    struct statfs fs;
    if (!namesExact(directory) || ::fstatfs(directory.fd(), &fs) != 0 || fs.f_namelen <= 0)
        return;
    nameMax_ = std::size_t(fs.f_namelen);
    // At most half full once the expected entries are in.
    std::size_t size = 1024;
    while (size < 2 * (expected + 2) && size < (std::size_t(1) << 40))
        size *= 2;
    slots_.assign(size, Slot{});
    DirectoryEnumeration entries(directory.fd(), ".");
    std::string_view name;
    while (entries.next(name))
        insert(hashOf(name), entries.inode());
    known_ = !entries.error();
    if (!known_)
        std::vector<Slot>().swap(slots_);
}

std::uint64_t ListedNames::hashOf(std::string_view name)
{
    // 0 marks an empty slot.
    const std::uint64_t hash = fnv1a(name);
    return hash == 0 ? 1 : hash;
}

// The hash's high bits folded into the low ones, which pick the slot.
std::size_t ListedNames::slotOf(std::uint64_t hash)
{
    return std::size_t(hash ^ (hash >> 32));
}

void ListedNames::insert(std::uint64_t hash, std::uint64_t inode)
{
    // At most half full, so that a probe for an absent name ends soon.
    if (2 * (used_ + 1) > slots_.size()) {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        used_ = 0;
        for (const Slot &slot : old)
            if (slot.hash != 0)
                insert(slot.hash, slot.inode);
    }
    Slot &slot = slots_[find(hash)];
    if (slot.hash == 0) {
        slot = {hash, inode};
        ++used_;
    } else if (slot.inode != inode) {
        // Two names of one hash: neither number can be trusted.
        slot.inode = 0;
    }
}

std::size_t ListedNames::find(std::uint64_t hash) const
{
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = slotOf(hash) & mask;
    while (slots_[at].hash != 0 && slots_[at].hash != hash)
        at = (at + 1) & mask;
    return at;
}

bool ListedNames::surelyAbsent(std::string_view name) const
{
    return known_ && answersFor(name, nameMax_) && slots_[find(hashOf(name))].hash == 0;
}

std::uint64_t ListedNames::inodeOf(std::string_view name) const
{
    return known_ && answersFor(name, nameMax_) ? slots_[find(hashOf(name))].inode : 0;
}

} // namespace platform
