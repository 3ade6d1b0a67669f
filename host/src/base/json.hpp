#pragma once

#include <nlohmann/json.hpp>

namespace vexlor {
// Answers keep their keys in the order they were written.
using Json = nlohmann::ordered_json;
}  // namespace vexlor
