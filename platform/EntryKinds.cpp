/*
 * Lists a directory once, then answers by name what kind each entry is. The constructor appends
 * every name to one string and an Entry (hash, offset, length, kind) to a list. index() then
 * builds an open-addressing table of entry numbers, which find() probes linearly. A failed listing
 * sets ec and drops all entries.
 */
#include "platform/EntryKinds.h"

#include "platform/Directory.h"

#include <cerrno>
#include <cstring>
#include <functional>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// DT_UNKNOWN is what file systems that do not fill d_type give.
ListedKind kindOf(unsigned char type)
{
    switch (type) {
    case DT_REG:
        return ListedKind::RegularFile;
    case DT_LNK:
        return ListedKind::SymbolicLink;
    case DT_DIR:
        return ListedKind::Directory;
    case DT_UNKNOWN:
        return ListedKind::Unknown;
    default:
        return ListedKind::Other;
    }
}

std::uint64_t hashOf(std::string_view name)
{
    return std::hash<std::string_view>()(name);
}

} // namespace

ListedKinds::ListedKinds(const Directory &directory, std::error_code &ec)
{
    ec.clear();
    // A descriptor of its own: the listing moves its position, and closing
    // it closes the descriptor.
    const int fd = ::openat(directory.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        ec = {errno, std::generic_category()};
        return;
    }
    DIR *listing = ::fdopendir(fd);
    if (!listing) {
        ec = {errno, std::generic_category()};
        ::close(fd);
        return;
    }
    // readdir gives null both at the end and on an error; errno, cleared before each call, tells
    // them apart.
    errno = 0;
    while (const dirent *entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        entries_.push_back(
            {hashOf(name), std::uint32_t(names_.size()), std::uint32_t(name.size()), kindOf(entry->d_type)});
        names_.append(name);
        errno = 0;
    }
    if (errno != 0) {
        ec = {errno, std::generic_category()};
        entries_.clear();
        names_.clear();
    }
    ::closedir(listing);
    index();
}

void ListedKinds::index()
{
    std::size_t size = 16;
    // A power of two at least twice the entry count: 20 entries give 16, 32, then 64 slots.
    while (size < 2 * entries_.size())
        size *= 2;
    slots_.assign(size, 0);
    const std::size_t mask = size - 1;
    for (std::size_t e = 0; e < entries_.size(); ++e) {
        std::size_t slot = entries_[e].hash & mask;
        while (slots_[slot] != 0)
            slot = (slot + 1) & mask;
        slots_[slot] = std::uint32_t(e + 1);
    }
}

ListedKind ListedKinds::find(std::string_view name) const
{
    // Empty only when the listing failed before index() ran.
    if (slots_.empty())
        return ListedKind::Missing;
    const std::uint64_t hash = hashOf(name);
    const std::size_t mask = slots_.size() - 1;
    // The table is never full, so when the name is absent the probe ends at a free slot.
    for (std::size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
        const Entry &entry = entries_[slots_[slot] - 1];
        if (entry.hash == hash && std::string_view(names_).substr(entry.offset, entry.length) == name)
            return entry.kind;
    }
    return ListedKind::Missing;
}

} // namespace platform
