#include "lib/text.hpp"
#include "lib/utf8.hpp"
#include "platform/win32.hpp"

namespace vexlor {

// The stream decoder's rules: each invalid sequence becomes one U+FFFD.
std::string valid_utf8(std::string_view bytes) { return utf8_lossy(bytes); }

std::string lower_case_key(std::string_view utf8) {
    const std::wstring wide = win32::widen(utf8);
    if (wide.empty()) return {};
    // The invariant locale: the order of a listing must not depend on the user's language.
    const int size = static_cast<int>(wide.size());
    const int n = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), size, nullptr, 0, nullptr,
                                  nullptr, 0);
    if (n <= 0) return std::string(utf8);
    std::wstring lower(static_cast<std::size_t>(n), L'\0');
    ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), size, lower.data(), n, nullptr, nullptr, 0);
    return win32::narrow(lower);
}

}  // namespace vexlor
