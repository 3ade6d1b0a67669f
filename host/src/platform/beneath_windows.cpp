#include "platform/beneath.hpp"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "platform/win32.hpp"

namespace vexlor {

// Windows checks the path with its links resolved, then reads it; a swap in between is not
// guarded against there yet.
FileHead read_file_head_beneath(const std::string& root, const std::string& path, std::size_t limit) {
    std::error_code ec;
    const auto real = std::filesystem::weakly_canonical(std::filesystem::path(win32::widen(path)), ec);
    const auto top = std::filesystem::weakly_canonical(std::filesystem::path(win32::widen(root)), ec);
    if (ec || !lexically_inside(win32::narrow(top.wstring()), win32::narrow(real.wstring())))
        throw std::runtime_error(path + " leads outside " + root);
    return read_file_head(path, limit);
}

}  // namespace vexlor
