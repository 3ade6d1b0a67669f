/*
 * Shared fixtures for the Windows host tests: a temporary folder, file and environment helpers
 * that take UTF-8 strings and call the UTF-16 Windows functions, and a base fixture that sends
 * commands through the real command table. HostCommandTest builds a TempDir, a TestLoop, a
 * RecordingSink on that loop and a HostCore on both, in declaration order, and destroys them in
 * reverse, so the core goes before the sink and loop it was given. ScopedEnvironment saves a
 * variable's old value and puts it back, removing the variable when it had none.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/host_core.hpp"
#include "platform/win32.hpp"
#include "support/test_loop.hpp"

namespace vexlor::test {

namespace fs = std::filesystem;

// Paths are UTF-8 text, as the page sends them; the file system is reached through UTF-16 only.
inline fs::path wide_path(const std::string& utf8) { return fs::path(win32::widen(utf8)); }

// A fresh folder under the temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        // serial keeps names apart within one process; the process id and tick count keep separate
        // runs apart.
        static int serial = 0;
        const fs::path base = fs::temp_directory_path();
        path_ = win32::narrow((base / (L"vexlor-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                       std::to_wstring(serial++) + L"-" + std::to_wstring(::GetTickCount64())))
                                  .wstring());
        fs::create_directories(wide_path(path_));
    }
    ~TempDir() {
        std::error_code ec;
        // Errors go into ec, so the destructor never throws; a folder still in use may be left
        // behind.
        fs::remove_all(wide_path(path_), ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& str() const { return path_; }
    // Joins with a backslash and returns a string, not a path.
    std::string operator/(const std::string& rel) const { return path_ + "\\" + rel; }

private:
    std::string path_;
};

inline void write_file(const std::string& path, const std::string& bytes) {
    fs::create_directories(wide_path(path).parent_path());
    win32::UniqueHandle file(::CreateFileW(win32::widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
    // ASSERT_TRUE in a void helper returns only from this function, not from the calling test.
    ASSERT_TRUE(file) << path << ": " << win32::last_error_text();
    DWORD wrote = 0;
    ASSERT_TRUE(::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr));
}

using win32::running_under_wine;

// The stand-in program built next to the suites.
inline std::string helper_path() {
    wchar_t self[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    return win32::narrow(fs::path(std::wstring(self, n)).parent_path().wstring()) + "\\vexlor_test_helper.exe";
}

inline std::optional<std::string> environment(const char* name) {
    wchar_t buffer[32768];
    const DWORD n = ::GetEnvironmentVariableW(win32::widen(name).c_str(), buffer, 32768);
    // n is 0 when the variable is unset or empty, and at least the buffer size when the value does
    // not fit; both count as absent.
    if (n == 0 || n >= 32768) return std::nullopt;
    return win32::narrow(std::wstring(buffer, n));
}

// A null value makes SetEnvironmentVariableW delete the variable.
inline void set_environment(const char* name, const std::optional<std::string>& value) {
    ::SetEnvironmentVariableW(win32::widen(name).c_str(), value ? win32::widen(*value).c_str() : nullptr);
}

// Sets a variable for one test and puts the old value back afterwards.
class ScopedEnvironment {
public:
    // old_ is read in the initializer list, before the new value is set.
    ScopedEnvironment(const char* name, const std::string& value) : name_(name), old_(environment(name)) {
        set_environment(name, value);
    }
    ~ScopedEnvironment() { set_environment(name_, old_); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    // Only the pointer is kept, so the name must outlive this object; string literals do.
    const char* name_;
    std::optional<std::string> old_;
};

// Calls commands through the real command table, as the page does.
class HostCommandTest : public ::testing::Test, public CommandCalls {
protected:
    Outcome call(const std::string& name, const Json& args) override {
        // Each command waits at most 60 seconds for its result.
        return call_command(core.commands(), loop, name, args, std::chrono::seconds(60));
    }

    TempDir dir;
    TestLoop loop;
    RecordingSink sink{loop};
    HostCore core{loop, sink};
};

}  // namespace vexlor::test
