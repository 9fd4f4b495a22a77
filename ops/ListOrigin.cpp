/*
 * Fingerprints a list by its rows' keys and names, in order, and compares that with the origin a
 * search recorded. Rows are taken out in one write batch while the rest are fingerprinted, so the
 * origin returned describes the list that is left.
 */
#include "ops/ListOrigin.h"
#include "store/WriteBatch.h"

#include "store/Connection.h"
#include "store/FileTable.h"

namespace ops {

void ListFingerprint::add(qint64 key, std::string_view name)
{
    // The key, the name's length and its bytes: the length keeps ("ab", "c")
    // apart from ("a", "bc").
    const std::uint64_t length = name.size();
    hash_.add(&key, sizeof key);
    hash_.add(&length, sizeof length);
    hash_.add(name.data(), name.size());
}

std::uint64_t fingerprintOf(const store::filetable::Rows &rows)
{
    ListFingerprint fingerprint;
    for (std::size_t i = 0; i < rows.size(); ++i)
        fingerprint.add(rows.key(i), rows.name(i));
    return fingerprint.value();
}

bool isListFrom(const store::filetable::Rows &rows, const ListOrigin &origin)
{
    // An origin with no directory never matches, whatever its fingerprint.
    return !origin.directory.empty() && fingerprintOf(rows) == origin.fingerprint;
}

ListOrigin leaveOut(store::Connection &connection, const store::filetable::Rows &rows, const ListOrigin &origin,
                    const std::vector<std::size_t> &leftOut)
{
    if (leftOut.empty() || !isListFrom(rows, origin))
        return origin;
    ListFingerprint kept;
    {
        store::WriteBatch batch(&connection);
        store::filetable::RowDisabler disabler(connection);
        auto out = leftOut.begin();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // One cursor into leftOut is enough because its indexes ascend: with {1,3} over five
            // rows, rows 1 and 3 are disabled and rows 0, 2 and 4 are hashed.
            if (out != leftOut.end() && *out == i) {
                disabler.queue(rows.key(i));
                ++out;
            } else {
                kept.add(rows.key(i), rows.name(i));
            }
        }
        // Queued disables are flushed before the commit so that they fall inside the batch.
        disabler.flush();
        batch.commit();
    }
    return {origin.directory, kept.value()};
}

} // namespace ops
