#pragma once

#include <string_view>

namespace vexlor {

// A broken invariant of the host (a thread that cannot be created, say) ends the process at once:
// there is no state worth unwinding to.
[[noreturn]] void fatal(std::string_view what);

}  // namespace vexlor
