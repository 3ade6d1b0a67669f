#pragma once

// Shared by the Windows files only: every Win32 call takes UTF-16, never the ANSI code page.

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexlor::win32 {

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::wstring widen(std::string_view utf8);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);

// The system's text for an error code, without the trailing line end.
std::string error_text(DWORD code);

// The system's text for GetLastError(), read at once.
inline std::string last_error_text() { return error_text(::GetLastError()); }

// The file CreateProcessW should run for a program of a launch form: "cmd.exe" is the system's
// own, never one that happens to lie in the current folder; anything else is a full path already.
std::wstring executable_path(std::string_view program);

// Why a launch through cmd.exe was refused (see windows::command_line).
inline constexpr const char* unsafe_argument_text =
    "an argument holds a character that cmd.exe cannot pass on safely (%, a line break or NUL)";

// Owns one kernel handle.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : h_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    HANDLE release() { return std::exchange(h_, nullptr); }
    void reset(HANDLE h = nullptr) {
        if (h_) ::CloseHandle(h_);
        h_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
    }

private:
    HANDLE h_ = nullptr;
};

// Wine marks its ntdll with an export of its own.
bool running_under_wine();

// A one-way pipe whose read end works overlapped, so that a reader can also wait for other
// things; the write end is plain, inheritable when asked. Empty on success, else the system's text.
std::string overlapped_pipe(UniqueHandle& read_end, UniqueHandle& write_end, bool inheritable_write);

// Start-up attributes for a STARTUPINFOEX, holding one attribute; deleted with its owner.
class AttributeList {
public:
    AttributeList() = default;
    ~AttributeList();
    AttributeList(const AttributeList&) = delete;
    AttributeList& operator=(const AttributeList&) = delete;

    // The value must outlive the list. Empty on success, else the system's text.
    std::string set(DWORD_PTR attribute, void* value, SIZE_T size);
    LPPROC_THREAD_ATTRIBUTE_LIST get() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()); }

private:
    std::vector<char> storage_;
    bool initialised_ = false;
};

// A program started in a job of its own, so that ending the job ends whatever the program
// started as well. The job is empty when the system gave none; then only the program can be ended.
struct JobProcess {
    UniqueHandle process;
    UniqueHandle job;
};

// Starts the program suspended, puts it in its job, then lets it run; never lets it run outside
// a job that exists. Empty on success, else the system's text.
std::string start_in_job(const std::wstring& application, std::wstring& command_line, bool inherit_handles, DWORD flags,
                         void* environment, const std::wstring& cwd, STARTUPINFOEXW& startup, JobProcess& started);

}  // namespace vexlor::win32
