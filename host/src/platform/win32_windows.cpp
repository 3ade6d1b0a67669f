#include "platform/win32.hpp"

#include <algorithm>
#include <atomic>
#include <climits>

namespace vexlor::win32 {

std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = static_cast<int>(std::min<std::size_t>(utf8.size(), INT_MAX));
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
    return out;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    const int size = static_cast<int>(std::min<std::size_t>(utf16.size(), INT_MAX));
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

std::string error_text(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n ? std::wstring(buffer, n) : std::wstring();
    if (buffer) ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    if (text.empty()) return "error " + std::to_string(code);
    return narrow(text);
}

namespace {

// cmd.exe acts on these even in an argument; a quoted argument keeps them literal.
bool needs_quotes(std::string_view arg, bool for_cmd) {
    if (arg.empty()) return true;
    const std::string_view special = for_cmd ? std::string_view(" \t\n\v\"&|<>^()") : std::string_view(" \t\n\v\"");
    return arg.find_first_of(special) != std::string_view::npos;
}

void append_quoted(std::string& line, std::string_view arg, bool for_cmd) {
    if (!needs_quotes(arg, for_cmd)) {
        line += arg;
        return;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them: then each one is doubled.
        line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
}

bool is_cmd(std::string_view program) {
    const auto slash = program.find_last_of("\\/");
    std::string name(program.substr(slash == std::string_view::npos ? 0 : slash + 1));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name == "cmd.exe" || name == "cmd";
}

}  // namespace

std::wstring executable_path(std::string_view program) {
    if (program.find_first_of("\\/") == std::string_view::npos && is_cmd(program)) {
        wchar_t system[MAX_PATH];
        const UINT n = ::GetSystemDirectoryW(system, MAX_PATH);
        if (n > 0 && n < MAX_PATH) return std::wstring(system, n) + L"\\cmd.exe";
    }
    return widen(program);
}

std::wstring command_line(std::string_view program, const std::vector<std::string>& args) {
    std::string line;
    append_quoted(line, program, false);
    const bool through_cmd = is_cmd(program) && args.size() >= 3 && args[0] == "/d" && args[1] == "/s" &&
                             args[2] == "/c";
    std::size_t i = 0;
    if (through_cmd) {
        line += " /d /s /c \"";
        for (i = 3; i < args.size(); ++i) {
            if (i > 3) line += ' ';
            append_quoted(line, args[i], true);
        }
        line += '"';
    }
    for (; i < args.size(); ++i) {
        line += ' ';
        append_quoted(line, args[i], false);
    }
    return widen(line);
}

std::string overlapped_pipe(UniqueHandle& read_end, UniqueHandle& write_end, bool inheritable_write) {
    // Anonymous pipes cannot be overlapped. One instance, created first by us: nobody else can own
    // it, and a stranger joining first makes our open fail rather than listen in.
    static std::atomic<unsigned> serial{0};
    const std::wstring name = L"\\\\.\\pipe\\vexlor-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(serial++);
    read_end.reset(::CreateNamedPipeW(name.c_str(),
                                      PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                      PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 65536, 0, nullptr));
    if (!read_end) return last_error_text();
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, inheritable_write ? TRUE : FALSE};
    write_end.reset(
        ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!write_end) return last_error_text();
    return {};
}

}  // namespace vexlor::win32
