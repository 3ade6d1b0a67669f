#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace vexlor {

class CommandTable;

// The most text one read sends, and how much of the start decides whether a file is binary.
inline constexpr std::size_t read_text_limit = 524288;
inline constexpr std::size_t binary_probe_bytes = 8000;

// [{name, path, is_dir, size}]: folders first, then by the lower-case form of the names.
Json list_dir(const std::string& path);

// {text, size, truncated}; fails with "binary file" for a zero byte near the start, and for a path
// outside every one of `roots` or leading out of it through a link.
Json read_text(const std::string& path, const std::vector<std::string>& roots);

// The folders whose files the viewer may read: the open and recent projects, their agents' folders.
using ReadableRoots = std::function<std::vector<std::string>()>;

// fs_list_dir {path} (any folder: the in-page folder picker browses with it), fs_read_text {path}.
void register_file_commands(CommandTable& table, ReadableRoots roots);

}  // namespace vexlor
