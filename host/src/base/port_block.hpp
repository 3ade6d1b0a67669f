#pragma once

#include <cstdint>

namespace vexlor {

// Consecutive local ports given to one agent: `count` of them from `first`.
struct PortBlock {
    std::uint16_t first = 0;
    unsigned count = 0;
};

}  // namespace vexlor
