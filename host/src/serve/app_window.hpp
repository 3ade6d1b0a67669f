#pragma once

#include <string>

namespace vexlor {

// Shows the served page in a window of its own: Microsoft Edge's app mode when Edge is installed,
// else the default browser. Failures are reported on standard error; the address line stays.
void open_app_window(const std::string& address);

}  // namespace vexlor
