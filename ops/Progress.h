#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ops {

// How far long work has come, told to whoever shows it, who answers whether
// the user asked to stop. The work calls update() at every file (and, while
// copying, at every block); the receiver decides how often it does anything
// with it, so that a call costs next to nothing.
class Progress {
public:
    struct State {
        std::size_t filesDone = 0;
        std::size_t filesTotal = 0;      // 0 while unknown (a search)
        // Of the file being copied now: a large file moves the progress too.
        std::uint64_t bytesDone = 0;
        std::uint64_t bytesTotal = 0;    // 0 where bytes do not count
        std::string_view currentName;    // bytes in the code page
    };

    virtual ~Progress() = default;
    // False once the user asked to stop: the work ends at its next safe point.
    virtual bool update(const State &state) = 0;
    // Whether the work may still be stopped; once it may not (the old files
    // are being deleted), the receiver no longer offers to.
    virtual void setStoppable(bool stoppable) { (void)stoppable; }
    // The work was stopped and what it did is now being taken back (a
    // cancelled modify run): the receiver says so until the work ends.
    virtual void takingBack() {}
};

} // namespace ops
