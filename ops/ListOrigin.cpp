#include "ops/ListOrigin.h"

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

std::uint64_t fingerprintOf(const store::filetable::Rows &rows)
{
    ListFingerprint fingerprint;
    for (std::size_t i = 0; i < rows.size(); ++i)
        fingerprint.add(rows.key(i), rows.name(i));
    return fingerprint.value();
}

bool isListFrom(const store::filetable::Rows &rows, const ListOrigin &origin)
{
    return !origin.directory.empty() && fingerprintOf(rows) == origin.fingerprint;
}

} // namespace ops
