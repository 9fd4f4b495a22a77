#pragma once

#include "platform/Hash.h"

#include <QtGlobal>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace store {
class Connection;
}
namespace store::filetable {
class Rows;
}

namespace ops {

// Which rows a list was made of, so that the modify run knows the directory
// its names belong to: the directory a search read, and a fingerprint of the
// rows that search enabled (their keys and names, in order). A list that
// shows other rows (the start-up reset failed and an older list came back,
// another process wrote the table) has no known directory, and resolving its
// names against some directory would copy and delete unrelated files.
class ListFingerprint {
public:
    void add(qint64 key, std::string_view name);
    std::uint64_t value() const { return hash_.value(); }

private:
    platform::Fnv1a hash_;
};

struct ListOrigin {
    std::string directory; // absolute; empty when no search made the list
    std::uint64_t fingerprint = 0;
    bool operator==(const ListOrigin &) const = default;
};

// The fingerprint of the rows, in their order.
std::uint64_t fingerprintOf(const store::filetable::Rows &rows);

// Whether `rows` are the ones `origin` describes.
bool isListFrom(const store::filetable::Rows &rows, const ListOrigin &origin);

// Takes the rows at the indexes `leftOut` (ascending) out of the list, as a
// search that no longer found them would: their FileEnable becomes false, in
// one transaction of `connection`. Returns the origin of the list that is
// left. Rows that are not the list `origin` describes are not touched, and
// `origin` comes back as it was: a run refuses such a list anyway. Errors of
// the data layer propagate.
ListOrigin leaveOut(store::Connection &connection, const store::filetable::Rows &rows, const ListOrigin &origin,
                    const std::vector<std::size_t> &leftOut);

} // namespace ops
