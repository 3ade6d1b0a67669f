// A stand-in program for the Windows tests, driven by its first argument:
//   args ...        prints each argument as [arg] on a line of its own
//   exit N          exits with code N (an unsigned 32-bit number)
//   both N          writes N bytes to standard output and N to standard error
//   cwd             prints the current folder
//   env NAME        prints the variable's value
//   sleep MS        sleeps, then prints "woke"
//   tree MS         starts "sleep MS" as a child holding the same outputs, then sleeps MS itself
//   console         opens the console itself, prints "ready", echoes each line it reads until "quit"
#include "platform/win32.hpp"

#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

using vexlor::win32::narrow;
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

int console() {
    HANDLE in = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    HANDLE con = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE || con == INVALID_HANDLE_VALUE) return 3;
    write_all(con, "ready\r\n");
    std::string line;
    for (;;) {
        char c;
        DWORD got = 0;
        if (!::ReadFile(in, &c, 1, &got, nullptr) || got == 0) return 4;
        if (c == '\r' || c == '\n') {
            if (line.empty()) continue;
            if (line == "quit") return 0;
            write_all(con, "echo:" + line + "\r\n");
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
        out(narrow(std::wstring(buffer, n < 4096 ? n : 0)) + "\n");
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
        ::Sleep(std::strtoul(value.c_str(), nullptr, 10));
    } else if (mode == "console") {
        return console();
    } else {
        return 2;
    }
    return 0;
}
