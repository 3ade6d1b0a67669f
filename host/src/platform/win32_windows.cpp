/*
 * Implements the Windows helpers declared alongside: UTF-8/UTF-16 conversion, the system's error
 * text, the system's cmd.exe, Wine detection, a named pipe standing in for an overlapped anonymous
 * one, a one-slot attribute list and a suspended start inside a job. Every other routine passes
 * text to the wide API through widen and reads failures back through error_text and narrow.
 * start_in_job always adds EXTENDED_STARTUPINFO_PRESENT, so the caller's STARTUPINFOEXW must be
 * set up first, for example with an AttributeList's get().
 */
#include "platform/win32.hpp"

#include <algorithm>
#include <atomic>
#include <climits>

namespace vexlor::win32 {

std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    // The length is passed explicitly, so the input needs no terminating NUL; this first call,
    // with no buffer, only counts the UTF-16 units needed.
    const int size = static_cast<int>(std::min<std::size_t>(utf8.size(), INT_MAX));
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    // When the count call fails, n is 0 and the result is empty.
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
    return out;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    const int size = static_cast<int>(std::min<std::size_t>(utf16.size(), INT_MAX));
    // Same two passes as widen: count the UTF-8 bytes, then fill a buffer of exactly that size.
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

std::string error_text(DWORD code) {
    wchar_t* buffer = nullptr;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text and store its address
    // through &buffer, hence the cast and the LocalFree below.
    const DWORD n =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n ? std::wstring(buffer, n) : std::wstring();
    if (buffer) ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    // A code the system has no text for still yields something readable, e.g. code 123456789 gives
    // "error 123456789".
    if (text.empty()) return "error " + std::to_string(code);
    return narrow(text);
}

std::wstring executable_path(std::string_view program) {
    if (program == "cmd.exe") {
        wchar_t system[MAX_PATH];
        // n is the length without the NUL, or the size needed when the buffer is too small, so n
        // >= MAX_PATH or n == 0 falls through to the bare name.
        const UINT n = ::GetSystemDirectoryW(system, MAX_PATH);
        if (n > 0 && n < MAX_PATH) return std::wstring(system, n) + L"\\cmd.exe";
    }
    return widen(program);
}

bool running_under_wine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    // Only the export's presence is checked; nothing in it is called.
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

std::string overlapped_pipe(UniqueHandle& read_end, UniqueHandle& write_end, bool inheritable_write) {
    // Anonymous pipes cannot be overlapped. One instance, created first by us: nobody else can own
    // it, and a stranger joining first makes our open fail rather than listen in.
    static std::atomic<unsigned> serial{0};
    // Process id, tick count and a per-process counter together keep two calls in the same
    // millisecond, even from different threads, on different names.
    const std::wstring name = L"\\\\.\\pipe\\vexlor-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(serial++);
    // At most one instance, a 64 KiB input buffer and none for output since data only flows in;
    // remote clients are refused.
    read_end.reset(
        ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                           PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 65536, 0, nullptr));
    if (!read_end) return last_error_text();
    // Only the write end follows the flag; the read end gets no security attributes and so is
    // never inherited.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, inheritable_write ? TRUE : FALSE};
    write_end.reset(
        ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // On this failure read_end already holds the server end, which the caller's handle closes.
    if (!write_end) return last_error_text();
    return {};
}

AttributeList::~AttributeList() {
    if (initialised_) ::DeleteProcThreadAttributeList(get());
}

std::string AttributeList::set(DWORD_PTR attribute, void* value, SIZE_T size) {
    SIZE_T bytes = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &bytes);
    storage_.resize(bytes);
    if (!::InitializeProcThreadAttributeList(get(), 1, 0, &bytes)) return last_error_text();
    // Set before the update so the destructor deletes the list even when the update fails.
    initialised_ = true;
    // The list keeps the pointer, not a copy of the value.
    if (!::UpdateProcThreadAttribute(get(), 0, attribute, value, size, nullptr, nullptr)) return last_error_text();
    return {};
}

std::string start_in_job(const std::wstring& application, std::wstring& command_line, bool inherit_handles, DWORD flags,
                         void* environment, const std::wstring& cwd, STARTUPINFOEXW& startup, JobProcess& started) {
    // When no job can be made, the program still starts and started.job stays empty.
    UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
    PROCESS_INFORMATION info{};
    // Suspended so that none of the program's code runs, and nothing it starts escapes, before it
    // is in the job; CreateProcessW may write into the command line, hence the mutable buffer.
    if (!::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, inherit_handles ? TRUE : FALSE,
                          flags | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, environment,
                          cwd.empty() ? nullptr : cwd.c_str(), &startup.StartupInfo, &info))
        return last_error_text();
    started.process.reset(info.hProcess);
    // The thread handle is needed only to resume; it closes on return.
    UniqueHandle thread(info.hThread);
    // Ending an empty job succeeds and ends nothing, so a job the program is not in must go.
    if (job && !::AssignProcessToJobObject(job.get(), started.process.get())) job.reset();
    started.job = std::move(job);
    ::ResumeThread(thread.get());
    return {};
}

}  // namespace vexlor::win32
