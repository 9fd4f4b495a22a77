#include "ops/ListOrigin.h"

#include "store/Dataset.h"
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

std::uint64_t fingerprintOf(const store::Dataset &list)
{
    ListFingerprint fingerprint;
    if (!list.active())
        return fingerprint.value();
    const int key = list.columnIndex(store::filetable::keyColumn);
    const int name = list.columnIndex(store::filetable::nameColumn);
    const int rows = list.recordCount();
    for (int row = 0; row < rows; ++row) {
        const QByteArray bytes = list.valueAt(row, name).toByteArray();
        fingerprint.add(list.valueAt(row, key).toLongLong(), std::string_view(bytes.constData(), std::size_t(bytes.size())));
    }
    return fingerprint.value();
}

bool isListFrom(const store::Dataset &list, const ListOrigin &origin)
{
    return !origin.directory.empty() && fingerprintOf(list) == origin.fingerprint;
}

} // namespace ops
