/*
 * Looks a name up in the contract's command table and judges it by that entry's facility field.
 */
#include "bridge/facilities.hpp"

namespace vexlor {

bool facility_permitted(std::string_view name) {
    const contract::CommandSpec* spec = contract::find_command(name);
    return spec != nullptr && !spec->facility.empty();
}

bool is_facility(std::string_view name, std::string_view where) {
    const contract::CommandSpec* spec = contract::find_command(name);
    // An exact match, so a "both" entry is not a "window" one.
    return spec != nullptr && spec->facility == where;
}

}  // namespace vexlor
