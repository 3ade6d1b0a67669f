/*
 * Opens the page in Edge's app mode when Edge's App Paths entry names an existing file, and
 * otherwise asks the shell to open the address with its default handler, reporting a shell failure
 * on standard error.
 */
#include "platform/win32.hpp"
#include "platform/windows_rules.hpp"

#include <shellapi.h>

#include <iostream>

#include "serve/app_window.hpp"

namespace vexlor {

namespace {

// Edge registers where it lives under App Paths, per machine or per user.
std::wstring edge_path() {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        wchar_t path[MAX_PATH];
        // RegGetValueW takes the size in bytes, hence sizeof rather than MAX_PATH; only plain
        // string values are accepted.
        DWORD size = sizeof path;
        if (::RegGetValueW(root, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe", nullptr,
                           RRF_RT_REG_SZ, nullptr, path, &size) == ERROR_SUCCESS &&
            ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES)
            return path;
    }
    return {};
}

bool open_in_edge(const std::string& address) {
    const std::wstring edge = edge_path();
    if (edge.empty()) return false;
    // The form's program is Edge's path, never the cmd.exe shape, so command_line takes the branch
    // that always returns a line.
    std::wstring line = win32::widen(*windows::command_line({win32::narrow(edge), {"--app=" + address}}));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(edge.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return false;
    // Wrapped only so both handles close on return; Edge keeps running.
    const win32::UniqueHandle thread(info.hThread), process(info.hProcess);
    return true;
}

}  // namespace

void open_app_window(const std::string& address) {
    if (open_in_edge(address)) return;
    // A result above 32 means success; at or below 32 it is an error code, which error_text turns
    // into text.
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", win32::widen(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32)
        std::cerr << "vexlor: could not open a browser (" << win32::error_text(static_cast<DWORD>(result))
                  << "); open the address above by hand\n";
}

}  // namespace vexlor
