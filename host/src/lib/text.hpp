#pragma once

#include <string>
#include <string_view>

namespace vexlor {

// Bytes from a child process or a file as UTF-8, each invalid byte replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes);

// The text without white space at either end.
std::string_view trim_space(std::string_view text);

// The Unicode lower-case form, for ordering names without regard to case.
std::string lower_case_key(std::string_view utf8);

}  // namespace vexlor
