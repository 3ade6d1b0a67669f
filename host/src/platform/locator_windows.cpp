/*
 * Hands the search to windows::locate, together with PATH, PATHEXT and the current folder, all
 * read fresh on each call. The real disk serves as the file probes.
 */
#include "platform/locator.hpp"
#include "platform/windows_rules.hpp"
#include "platform/win32.hpp"

namespace vexlor {

namespace {

std::string environment(const wchar_t* name) {
    const DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
    // The first call returns the size needed, terminator included: 3 for ab. The second call
    // returns 2, and the resize drops the terminator. A size that changed between the two calls
    // gives empty text.
    if (n == 0) return {};
    std::wstring value(n, L'\0');
    const DWORD got = ::GetEnvironmentVariableW(name, value.data(), n);
    value.resize(got < n ? got : 0);
    return win32::narrow(value);
}

std::string current_folder() {
    const DWORD n = ::GetCurrentDirectoryW(0, nullptr);
    std::wstring folder(n, L'\0');
    const DWORD got = ::GetCurrentDirectoryW(n, folder.data());
    folder.resize(got < n ? got : 0);
    return win32::narrow(folder);
}

// The real disk behind the locator's rules.
const windows::FileProbe disk = {
    [](const std::string& path) {
        // First probe: something exists at the path and it is not a folder.
        const DWORD attributes = ::GetFileAttributesW(win32::widen(path).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    },
    [](const std::string& path) {
        DWORD type = 0;
        // Second probe: true when Windows recognises the file as an executable binary.
        return ::GetBinaryTypeW(win32::widen(path).c_str(), &type) != FALSE;
    },
};

}  // namespace

std::optional<std::string> locate_in(std::string_view name, std::string_view path_env) {
    return windows::locate(name, {std::string(path_env), environment(L"PATHEXT"), current_folder()}, disk);
}

std::optional<std::string> locate(std::string_view name) { return locate_in(name, environment(L"PATH")); }

LaunchForm launch_form(const std::string& path, std::vector<std::string> args) {
    return windows::launch_form(path, std::move(args));
}

}  // namespace vexlor
