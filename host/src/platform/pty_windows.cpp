#include <algorithm>
#include <atomic>
#include <climits>
#include <cwchar>
#include <cwctype>

#include "platform/windows_rules.hpp"
#include "platform/pty.hpp"
#include "platform/win32.hpp"

namespace vexlor {

namespace {

using win32::UniqueHandle;

// Take over the hosting terminal's cursor (1), apply the resize correction (2), accept Win32
// input mode (4). Wine's console host knows none of these and quits at the first one it does not
// know, the cursor option, before the program has written anything: under Wine that one is left out.
DWORD pseudo_console_flags() { return win32::running_under_wine() ? 6 : 7; }

COORD size_of(std::uint16_t cols, std::uint16_t rows) {
    return {static_cast<SHORT>(std::min<int>(std::max(cols, min_pty_cols), SHRT_MAX)),
            static_cast<SHORT>(std::min<int>(std::max(rows, min_pty_rows), SHRT_MAX))};
}

std::string hresult_text(HRESULT hr) { return win32::error_text(static_cast<DWORD>(hr)); }

class WindowsConsole : public PtyConsole {
public:
    WindowsConsole(HPCON console, UniqueHandle input) : console_(console), input_(std::move(input)) {}
    ~WindowsConsole() override {
        input_.reset();
        // Ends the console host, which ends the output stream and every program still attached.
        ::ClosePseudoConsole(console_);
    }

    std::string write(std::string_view bytes) override {
        while (!bytes.empty()) {
            const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
            DWORD wrote = 0;
            if (!::WriteFile(input_.get(), bytes.data(), want, &wrote, nullptr)) return win32::last_error_text();
            bytes.remove_prefix(wrote);
        }
        return {};
    }

    std::string resize(std::uint16_t cols, std::uint16_t rows) override {
        const HRESULT hr = ::ResizePseudoConsole(console_, size_of(cols, rows));
        return SUCCEEDED(hr) ? std::string() : hresult_text(hr);
    }

private:
    HPCON console_;
    UniqueHandle input_;
};

// Reads the console's output overlapped, so wake() can interrupt a wait. Reads land in a buffer
// of its own: a read still pending when read() returns must not write into the caller's.
class WindowsReader : public PtyReader {
public:
    WindowsReader(UniqueHandle output, UniqueHandle read_done, UniqueHandle woken)
        : output_(std::move(output)), read_done_(std::move(read_done)), woken_(std::move(woken)) {
        overlapped_.hEvent = read_done_.get();
    }
    ~WindowsReader() override {
        if (pending_) {
            ::CancelIoEx(output_.get(), &overlapped_);
            DWORD ignored = 0;
            ::GetOverlappedResult(output_.get(), &overlapped_, &ignored, TRUE);
        }
    }

    Result read(char* buffer, std::size_t capacity, bool want_output) override {
        if (!want_output) {
            // Paused: a read may still complete meanwhile; its bytes wait in our buffer.
            ::WaitForSingleObject(woken_.get(), INFINITE);
            return {Status::woken};
        }
        if (held_ == 0 && !ended_) {
            if (!pending_) start_read();
            if (pending_) {
                HANDLE waits[2] = {woken_.get(), read_done_.get()};
                const DWORD ready = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
                if (ready == WAIT_OBJECT_0) return {Status::woken};
                if (ready != WAIT_OBJECT_0 + 1) return {Status::ended};
                finish_read();
            }
        }
        if (held_ == 0) return {ended_ ? Status::ended : Status::woken};
        const std::size_t n = std::min(held_, capacity);
        std::copy_n(buffer_ + offset_, n, buffer);
        offset_ += n;
        held_ -= n;
        return {Status::data, n};
    }

    void wake() override { ::SetEvent(woken_.get()); }

private:
    void start_read() {
        offset_ = 0;
        DWORD got = 0;
        if (::ReadFile(output_.get(), buffer_, sizeof buffer_, &got, &overlapped_)) {
            held_ = got;
            return;
        }
        if (::GetLastError() == ERROR_IO_PENDING)
            pending_ = true;
        else
            ended_ = true;  // the console has closed its end
    }

    void finish_read() {
        DWORD got = 0;
        pending_ = false;
        if (!::GetOverlappedResult(output_.get(), &overlapped_, &got, FALSE)) {
            ended_ = true;
            return;
        }
        offset_ = 0;
        held_ = got;
    }

    UniqueHandle output_, read_done_, woken_;
    OVERLAPPED overlapped_{};
    bool pending_ = false;
    bool ended_ = false;
    char buffer_[32768];  // as large as the pump's reads, so a flood makes as few events here
    std::size_t offset_ = 0, held_ = 0;
};

// The program and everything it starts live in one job, the Windows form of a process group.
class WindowsProcess : public PtyProcess {
public:
    WindowsProcess(UniqueHandle process, UniqueHandle job) : process_(std::move(process)), job_(std::move(job)) {}
    ~WindowsProcess() override {
        if (!reaped_) kill();
    }

    std::string kill() override {
        killed_ = true;
        // Exit code 1 for the program and every process in its job.
        if (job_ && ::TerminateJobObject(job_.get(), 1)) return {};
        if (::TerminateProcess(process_.get(), 1)) return {};
        const DWORD error = ::GetLastError();
        // Already gone by itself: nothing left to refuse.
        if (::WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0) return {};
        return win32::error_text(error);
    }

    std::optional<std::uint32_t> wait() override {
        if (::WaitForSingleObject(process_.get(), INFINITE) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        if (!::GetExitCodeProcess(process_.get(), &code)) return std::nullopt;
        if (killed_) return 1;
        return code;  // unsigned: 0xC000013A is 3221225786, never a negative number
    }

    void reap() override {
        // The open handle is what keeps the process id reserved.
        reaped_ = true;
        process_.reset();
        job_.reset();
    }

private:
    UniqueHandle process_, job_;
    std::atomic<bool> killed_{false};
    bool reaped_ = false;
};

// The host's environment with TERM, COLORTERM and the launch's own entries replaced, as a
// CreateProcessW block.
std::wstring session_environment(const std::vector<std::string>& extra) {
    std::vector<std::wstring> extra_names;
    for (const std::string& e : extra) {
        std::wstring name = win32::widen(e.substr(0, e.find('=')));
        std::transform(name.begin(), name.end(), name.begin(), [](wchar_t c) { return std::towupper(c); });
        extra_names.push_back(std::move(name));
    }
    std::wstring block;
    wchar_t* strings = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; entry && *entry; entry += std::wcslen(entry) + 1) {
        std::wstring_view view(entry);
        const auto eq = view.find(L'=', 1);  // "=C:=C:\..." entries start with '='
        std::wstring name(view.substr(0, eq));
        std::transform(name.begin(), name.end(), name.begin(), [](wchar_t c) { return std::towupper(c); });
        if (name == L"TERM" || name == L"COLORTERM") continue;
        if (std::find(extra_names.begin(), extra_names.end(), name) != extra_names.end()) continue;
        block.append(view).push_back(L'\0');
    }
    if (strings) ::FreeEnvironmentStringsW(strings);
    block.append(L"TERM=xterm-256color").push_back(L'\0');
    block.append(L"COLORTERM=truecolor").push_back(L'\0');
    for (const std::string& e : extra) block.append(win32::widen(e)).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

PtyStartFailure failure(PtyStartFailure::Stage stage, std::string text) { return {stage, std::move(text)}; }

}  // namespace

std::variant<PtyParts, PtyStartFailure> start_pty(const PtyLaunch& launch) {
    using Stage = PtyStartFailure::Stage;
    const auto line = windows::command_line({launch.program, launch.args});
    if (!line) return failure(Stage::start, win32::unsafe_argument_text);

    // Input: we write, the console reads. Output: the console writes, we read overlapped.
    UniqueHandle input_read, input_write, output_read, output_write;
    HANDLE in_r = nullptr, in_w = nullptr;
    if (!::CreatePipe(&in_r, &in_w, nullptr, 0)) return failure(Stage::open, win32::last_error_text());
    input_read.reset(in_r);
    input_write.reset(in_w);
    if (std::string error = win32::overlapped_pipe(output_read, output_write, false); !error.empty())
        return failure(Stage::open, error);

    HPCON console = nullptr;
    const HRESULT hr = ::CreatePseudoConsole(size_of(launch.cols, launch.rows), input_read.get(), output_write.get(),
                                             pseudo_console_flags(), &console);
    if (FAILED(hr)) return failure(Stage::open, hresult_text(hr));
    // From here on the console owns what it was given; destroying it closes the terminal.
    auto parts_console = std::make_unique<WindowsConsole>(console, std::move(input_write));

    win32::AttributeList attributes;
    if (std::string error = attributes.set(PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, console, sizeof console);
        !error.empty())
        return failure(Stage::start, error);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = attributes.get();
    // Empty standard handles: Windows connects them to the pseudo console. Left unset, a program
    // would be handed the host's own redirected outputs instead. Wine connects empty ones to
    // nothing, so there the program inherits the host's, which reach the pseudo console only
    // while the host itself runs in a terminal (the Windows tests run that way).
    if (!win32::running_under_wine()) startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;

    const std::wstring application = win32::executable_path(launch.program);
    std::wstring command = win32::widen(*line);
    std::vector<std::string> extra;
    for (const auto& [name, value] : launch.env) extra.push_back(name + "=" + value);
    std::wstring environment = session_environment(extra);
    win32::JobProcess started;
    if (std::string error = win32::start_in_job(application, command, false, CREATE_UNICODE_ENVIRONMENT,
                                                environment.data(), win32::widen(launch.cwd), startup, started);
        !error.empty())
        return failure(Stage::start, error);
    // The program holds the console's side now.
    input_read.reset();
    output_write.reset();

    UniqueHandle read_done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    UniqueHandle woken(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    auto parts_process = std::make_shared<WindowsProcess>(std::move(started.process), std::move(started.job));
    if (!read_done || !woken) return failure(Stage::attach, win32::last_error_text());

    PtyParts parts;
    parts.console = std::move(parts_console);
    parts.reader = std::make_unique<WindowsReader>(std::move(output_read), std::move(read_done), std::move(woken));
    parts.process = std::move(parts_process);
    return parts;
}

}  // namespace vexlor
