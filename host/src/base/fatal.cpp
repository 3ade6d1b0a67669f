/*
 * Writes the reason to standard error, flushes it, then aborts the process without unwinding.
 */
#include "base/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace vexlor {

void fatal(std::string_view what) {
    std::fprintf(stderr, "vexlor: %.*s\n", static_cast<int>(what.size()), what.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace vexlor
