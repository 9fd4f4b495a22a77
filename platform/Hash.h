#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// The program's one hash of bytes, FNV-1a of 64 bits: quick, and enough to
// tell apart names and lists that nobody made to collide. What it gives for
// given bytes never changes, so a value may be kept and compared later.
class Fnv1a {
public:
    void add(const void *data, std::size_t size);
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 14695981039346656037ull;
};

// The hash of `bytes` alone.
std::uint64_t fnv1a(std::string_view bytes);

} // namespace platform
