#include "platform/beneath.hpp"

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace vexlor {

bool lexically_inside(const std::string& root, const std::string& path) {
    const std::filesystem::path relative = std::filesystem::path(path).lexically_normal().lexically_relative(
        std::filesystem::path(root).lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

void require_beneath(const std::string& root, const std::string& path) {
    std::error_code ec;
    const auto top = std::filesystem::weakly_canonical(std::filesystem::path(root), ec);
    if (ec) throw std::runtime_error("cannot resolve " + root + ": " + ec.message());
    const auto real = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
    if (ec) throw std::runtime_error("cannot resolve " + path + ": " + ec.message());
    if (!lexically_inside(top.string(), real.string())) throw std::runtime_error(path + " leads outside " + root);
}

}  // namespace vexlor
