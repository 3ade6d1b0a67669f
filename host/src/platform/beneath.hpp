#pragma once

#include <cstddef>
#include <string>

#include "platform/files.hpp"

namespace vexlor {

// The first `limit` bytes of the file at `path` and its length, read only if the path, with every
// link on it followed as the system opens it, stays inside the folder `root`: a link that leads
// out, also one swapped in after any check, is refused rather than followed. Throws
// std::runtime_error with the system's text, or saying that the path leads outside `root`.
FileHead read_file_head_beneath(const std::string& root, const std::string& path, std::size_t limit);

// Whether `path`, as written, names `root` itself or something inside it.
bool lexically_inside(const std::string& root, const std::string& path);

// Throws std::runtime_error unless `path`, with the links that exist on it now resolved, stays
// inside `root`: for a place about to be written, so that a link the repository put there (a
// folder committed as a link elsewhere) never takes the write out of it.
void require_beneath(const std::string& root, const std::string& path);

}  // namespace vexlor
