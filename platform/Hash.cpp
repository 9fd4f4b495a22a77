/*
 * Folds bytes one at a time into a running 64-bit FNV-1a state, and fnv1a hashes a single buffer
 * from a fresh state.
 */
#include "platform/Hash.h"

namespace platform {

void Fnv1a::add(const void *data, std::size_t size)
{
    for (const unsigned char c : std::string_view(static_cast<const char *>(data), size)) {
        // XOR comes before the multiply, as FNV-1a requires, and the multiply wraps modulo 2^64.
        hash_ ^= c;
        hash_ *= 1099511628211ull;
    }
}

std::uint64_t fnv1a(std::string_view bytes)
{
    Fnv1a hash;
    hash.add(bytes.data(), bytes.size());
    return hash.value();
}

} // namespace platform
