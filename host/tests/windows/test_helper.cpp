// A stand-in program for the Windows tests, driven by its first argument:
//   args ...        prints each argument as [arg] on a line of its own
//   exit N          exits with code N (an unsigned 32-bit number)
//   both N          writes N bytes to standard output and N to standard error
//   cwd             prints the current folder
//   env NAME        prints env: and the variable's value
//   sleep MS        sleeps, then prints "woke"
//   tree MS [FILE]  starts "sleep MS" as a child holding the same outputs, prints "child PID" (and
//                   writes PID to FILE when given), then sleeps MS itself
//   console         opens the console itself, prints "ready", echoes each line it reads until "quit"
//   size            prints the console's size as size:COLSxROWS, then goes on as "console", where a
//                   line "size" prints it again
//   unicode         writes a few non-ASCII characters through the console's UTF-16 interface
//   lines N         prints "line 1" to "line N" to the console, then "done"
#include "platform/win32.hpp"

#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

using vexlor::win32::narrow;
using vexlor::win32::UniqueHandle;
using vexlor::win32::widen;

namespace {

void write_all(HANDLE h, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD wrote = 0;
        if (!::WriteFile(h, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &wrote, nullptr)) return;
        done += wrote;
    }
}

void out(const std::string& bytes) { write_all(::GetStdHandle(STD_OUTPUT_HANDLE), bytes); }

// Opened by name: works whatever standard handles the program was given.
HANDLE open_console(const wchar_t* name) {
    return ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         0, nullptr);
}

// To the console when there is one (a terminal session), else to standard output (a pipe).
void say(const std::string& line) {
    HANDLE con = open_console(L"CONOUT$");
    if (con == INVALID_HANDLE_VALUE) {
        out(line + "\n");
        return;
    }
    write_all(con, line + "\r\n");
    ::CloseHandle(con);
}

std::string console_size() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    HANDLE con = open_console(L"CONOUT$");
    const bool ok = ::GetConsoleScreenBufferInfo(con, &info);
    ::CloseHandle(con);
    if (!ok) return "no console";
    return std::to_string(info.srWindow.Right - info.srWindow.Left + 1) + "x" +
           std::to_string(info.srWindow.Bottom - info.srWindow.Top + 1);
}

int console(const std::string& first_line) {
    HANDLE in = open_console(L"CONIN$");
    HANDLE con = open_console(L"CONOUT$");
    if (in == INVALID_HANDLE_VALUE || con == INVALID_HANDLE_VALUE) return 3;
    write_all(con, first_line + "\r\n");
    std::string line;
    for (;;) {
        char c;
        DWORD got = 0;
        if (!::ReadFile(in, &c, 1, &got, nullptr) || got == 0) return 4;
        if (c == '\r' || c == '\n') {
            if (line.empty()) continue;
            if (line == "quit") return 0;
            write_all(con, (line == "size" ? "size:" + console_size() : "echo:" + line) + "\r\n");
            line.clear();
        } else {
            line += c;
        }
    }
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(narrow(wide[i]));
    if (args.empty()) return 2;
    const std::string& mode = args[0];
    const std::string value = args.size() > 1 ? args[1] : "";

    if (mode == "args") {
        for (std::size_t i = 1; i < args.size(); ++i) out("[" + args[i] + "]\n");
    } else if (mode == "exit") {
        ::ExitProcess(static_cast<UINT>(std::strtoul(value.c_str(), nullptr, 10)));
    } else if (mode == "both") {
        const std::string block(std::strtoul(value.c_str(), nullptr, 10), 'x');
        // Alternate, so that a reader that drains one output before the other would stall us.
        for (std::size_t done = 0; done < block.size(); done += 4096) {
            out(block.substr(done, 4096));
            write_all(::GetStdHandle(STD_ERROR_HANDLE), block.substr(done, 4096));
        }
    } else if (mode == "cwd") {
        wchar_t folder[MAX_PATH];
        out(narrow(std::wstring(folder, ::GetCurrentDirectoryW(MAX_PATH, folder))) + "\n");
    } else if (mode == "env") {
        wchar_t buffer[4096];
        const DWORD n = ::GetEnvironmentVariableW(widen(value).c_str(), buffer, 4096);
        say("env:" + narrow(std::wstring(buffer, n < 4096 ? n : 0)));
    } else if (mode == "sleep") {
        ::Sleep(std::strtoul(value.c_str(), nullptr, 10));
        out("woke\n");
    } else if (mode == "tree") {
        wchar_t self[MAX_PATH];
        ::GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring line = L"\"" + std::wstring(self) + L"\" sleep " + widen(value);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!::CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info))
            return 5;
        say("child " + std::to_string(info.dwProcessId));
        if (args.size() > 2) {
            UniqueHandle file(::CreateFileW(widen(args[2]).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!file) return 6;
            write_all(file.get(), std::to_string(info.dwProcessId));
        }
        ::Sleep(std::strtoul(value.c_str(), nullptr, 10));
    } else if (mode == "console") {
        return console("ready");
    } else if (mode == "size") {
        return console("size:" + console_size());
    } else if (mode == "lines") {
        HANDLE con = open_console(L"CONOUT$");
        const unsigned long n = std::strtoul(value.c_str(), nullptr, 10);
        for (unsigned long i = 1; i <= n; ++i) write_all(con, "line " + std::to_string(i) + "\r\n");
        write_all(con, "done\r\n");
    } else if (mode == "unicode") {
        const std::wstring text = L"gr\u00FC\u00DFe \u2713 \u65E5\u672C\r\n";
        DWORD wrote = 0;
        if (!::WriteConsoleW(open_console(L"CONOUT$"), text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr))
            return 3;
    } else {
        return 2;
    }
    return 0;
}
