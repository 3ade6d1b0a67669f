#include "bridge/facilities.hpp"

namespace vexlor {

bool facility_permitted(std::string_view name) {
    const contract::CommandSpec* spec = contract::find_command(name);
    return spec != nullptr && !spec->facility.empty();
}

bool window_only_facility(std::string_view name) { return is_facility(name, "window"); }

}  // namespace vexlor
