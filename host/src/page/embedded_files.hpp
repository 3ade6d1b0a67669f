#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vexlor::embedded {

// Whether the table holds Brotli streams. The Windows build stores the files as they are until it
// has a Brotli decoder of its own.
#if defined(_WIN32)
inline constexpr bool stored_as_brotli = false;
#else
inline constexpr bool stored_as_brotli = true;
#endif

// One file of the built front end, stored Brotli-compressed (see stored_as_brotli).
struct File {
    const char* path;  // "/index.html"
    const char* content_type;
    std::span<const unsigned char> brotli;
    std::size_t size;  // uncompressed
};

// The generated table (see tools/embed.cpp).
std::span<const File> table();

// The file served for a request path: "/" means the entry page; a query string is ignored.
const File* find(std::string_view request_path);

// The file's bytes; nullopt when the table entry is corrupt.
std::optional<std::string> decompress(const File& file);

}  // namespace vexlor::embedded
