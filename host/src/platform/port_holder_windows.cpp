#include "platform/port_holder.hpp"

namespace vexlor {

std::vector<std::uint64_t> listening_inodes(std::string_view, std::uint16_t) { return {}; }

// Naming the holder needs the IP helper tables here; until then a port in use is reported without
// its holder.
std::optional<PortHolder> port_holder(std::uint16_t) { return std::nullopt; }

}  // namespace vexlor
