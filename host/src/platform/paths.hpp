#pragma once

#include <string>
#include <string_view>

namespace vexlor {

// The separator this build writes between a folder and a name.
#if defined(_WIN32)
inline constexpr char path_separator = '\\';
#else
inline constexpr char path_separator = '/';
#endif

// A folder and a name joined with `separator`, which is added unless the folder already ends in
// one. Windows accepts both slashes as separators, so either counts there.
inline std::string join_path_with(std::string_view folder, std::string_view name, char separator) {
    std::string out(folder);
    const bool ends_in_separator =
        !out.empty() && (out.back() == separator || (separator == '\\' && out.back() == '/'));
    if (!ends_in_separator) out += separator;
    out += name;
    return out;
}

inline std::string join_path(std::string_view folder, std::string_view name) {
    return join_path_with(folder, name, path_separator);
}

}  // namespace vexlor
