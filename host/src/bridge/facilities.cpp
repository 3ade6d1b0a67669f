#include "bridge/facilities.hpp"

#include <algorithm>

namespace vexlor {

bool facility_permitted(std::string_view name) {
    return std::find(permitted_facilities.begin(), permitted_facilities.end(), name) != permitted_facilities.end();
}

}  // namespace vexlor
