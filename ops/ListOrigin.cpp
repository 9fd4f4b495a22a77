#include "ops/ListOrigin.h"

#include "store/Dataset.h"
#include "store/FileTable.h"

namespace ops {

void ListFingerprint::add(qint64 key, std::string_view name)
{
    // FNV-1a over the key, the name's length and its bytes: the length keeps
    // ("ab", "c") apart from ("a", "bc").
    const auto mix = [this](const void *data, std::size_t size) {
        for (const unsigned char c : std::string_view(static_cast<const char *>(data), size)) {
            hash_ ^= c;
            hash_ *= 1099511628211ull;
        }
    };
    const std::uint64_t length = name.size();
    mix(&key, sizeof key);
    mix(&length, sizeof length);
    mix(name.data(), name.size());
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
