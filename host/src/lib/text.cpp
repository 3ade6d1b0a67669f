/*
 * Trims ASCII white space from both ends of a view without copying; an empty or all-space text
 * gives an empty view.
 */
#include "lib/text.hpp"

namespace vexlor {

std::string_view trim_space(std::string_view text) {
    constexpr std::string_view space = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

}  // namespace vexlor
