#pragma once

#include <cstddef>
#include <string>

#include "base/json.hpp"

namespace vexlor {

class CommandTable;

// The most text one read sends, and how much of the start decides whether a file is binary.
inline constexpr std::size_t read_text_limit = 524288;
inline constexpr std::size_t binary_probe_bytes = 8000;

// [{name, path, is_dir, size}]: folders first, then by the lower-case form of the names.
Json list_dir(const std::string& path);

// {text, size, truncated}; fails with "binary file" for a zero byte near the start.
Json read_text(const std::string& path);

void register_file_commands(CommandTable& table);

}  // namespace vexlor
