#pragma once

#include <cstdint>

namespace vexlor::test {

// Printable, no newline (which the terminal would expand), and shifting every 8191 bytes so that
// a dropped or repeated block shows.
inline char pattern_byte(std::uint64_t position) {
    return static_cast<char>(33 + (position * 31 + position / 8191) % 90);
}

}  // namespace vexlor::test
