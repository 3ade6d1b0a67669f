#include "base/text.hpp"
#include "platform/win32.hpp"

namespace vexlor {

namespace {

bool is_unicode_space(wchar_t c) {
    WORD type = 0;
    // VT and NEL are White_Space too, whatever the character tables say.
    return c == 0x0B || c == 0x85 || (::GetStringTypeW(CT_CTYPE1, &c, 1, &type) && (type & C1_SPACE));
}

}  // namespace

std::string lower_case_key(std::string_view utf8) {
    const std::wstring wide = win32::widen(utf8);
    if (wide.empty()) return {};
    // The invariant locale: the order of a listing must not depend on the user's language.
    const int size = static_cast<int>(wide.size());
    const int n =
        ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), size, nullptr, 0, nullptr, nullptr, 0);
    if (n <= 0) return std::string(utf8);
    std::wstring lower(static_cast<std::size_t>(n), L'\0');
    ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), size, lower.data(), n, nullptr, nullptr, 0);
    return win32::narrow(lower);
}

std::string trim_unicode_space(std::string_view text) {
    // No white space lies beyond the BMP, so UTF-16 units can be tested one by one.
    const std::wstring wide = win32::widen(utf8_lossy(text));
    std::size_t begin = 0, end = wide.size();
    while (begin < end && is_unicode_space(wide[begin])) ++begin;
    while (end > begin && is_unicode_space(wide[end - 1])) --end;
    return win32::narrow(std::wstring_view(wide).substr(begin, end - begin));
}

}  // namespace vexlor
