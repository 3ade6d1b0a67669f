#include "serve/browser_facilities.hpp"

#include "bridge/command_table.hpp"
#include "bridge/facilities.hpp"

namespace vexlor {

void register_browser_facilities(CommandTable& table) {
    for (std::string_view name : window_only_facilities)
        table.add(std::string(name), [](const Args&) -> Json { throw CommandError("not available in the browser"); });
}

}  // namespace vexlor
