/*
 * Checks whether one path lies within another. lexically_inside compares normalized paths without
 * touching the disk; require_beneath first resolves both with weakly_canonical, so links that
 * exist now are taken into account. Paths pass through u8string, so their UTF-8 bytes are kept on
 * every platform.
 */
#include "platform/beneath.hpp"

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace vexlor {

namespace {

// Read and written as UTF-8 everywhere: Windows would take a plain string in its ANSI code page.
std::filesystem::path utf8_path(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_text(const std::filesystem::path& path) {
    const std::u8string bytes = path.u8string();
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

bool lexically_inside(const std::string& root, const std::string& path) {
    const std::filesystem::path relative =
        utf8_path(path).lexically_normal().lexically_relative(utf8_path(root).lexically_normal());
    // Equal paths give ".", which counts as inside. A path that cannot be made relative, such as
    // one on another root, gives an empty result, and a leading ".." means outside; both are
    // refused.
    return !relative.empty() && *relative.begin() != "..";
}

void require_beneath(const std::string& root, const std::string& path) {
    std::error_code ec;
    const auto top = std::filesystem::weakly_canonical(utf8_path(root), ec);
    if (ec) throw std::runtime_error("cannot resolve " + root + ": " + ec.message());
    const auto real = std::filesystem::weakly_canonical(utf8_path(path), ec);
    if (ec) throw std::runtime_error("cannot resolve " + path + ": " + ec.message());
    if (!lexically_inside(utf8_text(top), utf8_text(real))) throw std::runtime_error(path + " leads outside " + root);
}

}  // namespace vexlor
