#include <algorithm>
#include <cwctype>
#include <vector>

#include "cli/locator.hpp"
#include "platform/win32.hpp"

namespace vexlor {

namespace {

std::wstring environment(const wchar_t* name) {
    const DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return {};
    std::wstring value(n, L'\0');
    const DWORD got = ::GetEnvironmentVariableW(name, value.data(), n);
    value.resize(got < n ? got : 0);
    return value;
}

std::vector<std::wstring> split_list(std::wstring_view list) {
    std::vector<std::wstring> items;
    while (!list.empty()) {
        const auto semicolon = list.find(L';');
        std::wstring item(list.substr(0, semicolon));
        // Quotes around an entry are only there to hold a semicolon or spaces.
        item.erase(std::remove(item.begin(), item.end(), L'"'), item.end());
        if (!item.empty()) items.push_back(std::move(item));
        if (semicolon == std::wstring_view::npos) break;
        list.remove_prefix(semicolon + 1);
    }
    return items;
}

std::wstring lower(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

bool ends_with_ci(const std::wstring& text, const std::wstring& suffix) {
    return text.size() >= suffix.size() && lower(text.substr(text.size() - suffix.size())) == lower(suffix);
}

bool has_extension(const std::wstring& name) {
    const auto dot = name.find_last_of(L'.');
    return dot != std::wstring::npos && dot + 1 < name.size() && name.find_first_of(L"\\/", dot) == std::wstring::npos;
}

std::wstring full_path(const std::wstring& path) {
    const DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring full(n, L'\0');
    const DWORD got = ::GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    full.resize(got < n ? got : 0);
    return full.empty() ? path : full;
}

// A file, or a link to one. Every candidate has an extension (the name's own or one from
// PATHEXT), so no extensionless file is ever run.
bool is_candidate(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::wstring> search_folder(const std::wstring& folder, const std::wstring& name,
                                          const std::vector<std::wstring>& extensions) {
    std::wstring base = folder;
    if (!base.empty() && base.back() != L'\\' && base.back() != L'/') base += L'\\';
    base += name;
    const bool listed = std::any_of(extensions.begin(), extensions.end(),
                                    [&](const std::wstring& e) { return ends_with_ci(name, e); });
    if (listed) {
        if (is_candidate(base)) return full_path(base);
        return std::nullopt;
    }
    if (has_extension(name) && is_candidate(base)) return full_path(base);
    for (const std::wstring& e : extensions)
        if (is_candidate(base + e)) return full_path(base + e);
    return std::nullopt;
}

std::optional<std::wstring> search(const std::wstring& name, const std::vector<std::wstring>& folders,
                                   const std::vector<std::wstring>& extensions) {
    // A name with a folder in it is taken against the current folder, not looked for on PATH.
    if (name.find_first_of(L"\\/:") != std::wstring::npos) {
        const std::wstring full = full_path(name);
        const auto slash = full.find_last_of(L"\\/");
        return search_folder(full.substr(0, slash), full.substr(slash + 1), extensions);
    }
    for (const std::wstring& folder : folders)
        if (auto found = search_folder(full_path(folder), name, extensions)) return found;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> locate_in(std::string_view name, std::string_view path_env) {
    if (name.empty()) return std::nullopt;
    const std::wstring wide = win32::widen(name);
    const std::vector<std::wstring> folders = split_list(win32::widen(path_env));
    std::vector<std::wstring> extensions = split_list(environment(L"PATHEXT"));
    if (extensions.empty()) extensions = {L".COM", L".EXE", L".BAT", L".CMD"};
    // A tool installed by npm has a .cmd shim and may have an .exe elsewhere: the shim wins, so a
    // session runs the file detection reports.
    for (const wchar_t* suffix : {L".cmd", L".exe", L""})
        if (auto found = search(wide + suffix, folders, extensions)) return win32::narrow(*found);
    return std::nullopt;
}

std::optional<std::string> locate(std::string_view name) {
    return locate_in(name, win32::narrow(environment(L"PATH")));
}

}  // namespace vexlor
