#include <chrono>

#include "platform/windows_rules.hpp"
#include "platform/process.hpp"
#include "platform/win32.hpp"

namespace vexlor {

namespace {

using win32::UniqueHandle;

// The read end of a child's output: an overlapped named pipe, so one thread can wait on both
// outputs and the process at once.
class OutputPipe {
public:
    OutputPipe() = default;
    OutputPipe(const OutputPipe&) = delete;
    OutputPipe& operator=(const OutputPipe&) = delete;
    ~OutputPipe() { cancel(); }

    bool open(std::string& error) {
        error = win32::overlapped_pipe(read_, write_, true);
        if (!error.empty()) return false;
        event_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!event_) return fail(error);
        overlapped_.hEvent = event_.get();
        return true;
    }

    HANDLE write_end() const { return write_.get(); }
    void close_write_end() { write_.reset(); }
    bool reading() const { return static_cast<bool>(read_); }
    HANDLE event() const { return event_.get(); }

    // Reads until a read is left pending or the pipe has ended.
    void pump(std::string& sink) {
        while (read_ && !pending_) {
            DWORD got = 0;
            if (::ReadFile(read_.get(), buffer_, sizeof buffer_, &got, &overlapped_)) {
                sink.append(buffer_, got);
                continue;
            }
            if (::GetLastError() == ERROR_IO_PENDING)
                pending_ = true;
            else
                read_.reset();  // the end of the output, or a failure: nothing more to read either way
        }
    }

    // The pending read has signalled its event.
    void complete(std::string& sink) {
        DWORD got = 0;
        pending_ = false;
        if (!::GetOverlappedResult(read_.get(), &overlapped_, &got, FALSE)) {
            read_.reset();
            return;
        }
        sink.append(buffer_, got);
        pump(sink);
    }

    // Stops reading; what a cancelled read had already received is kept.
    void cancel(std::string* sink = nullptr) {
        if (pending_) {
            ::CancelIoEx(read_.get(), &overlapped_);
            DWORD got = 0;
            if (::GetOverlappedResult(read_.get(), &overlapped_, &got, TRUE) && sink) sink->append(buffer_, got);
            pending_ = false;
        }
        read_.reset();
    }

private:
    static bool fail(std::string& error) {
        error = win32::last_error_text();
        return false;
    }

    UniqueHandle read_, write_, event_;
    OVERLAPPED overlapped_{};
    bool pending_ = false;
    char buffer_[65536];
};

// After the child has gone, descendants may still hold its pipes open; what it wrote itself is
// in the pipes by then, so they get only this long to close.
constexpr DWORD drain_grace_ms = 200;

}  // namespace

ProcessResult run_process(const ProcessRequest& request) {
    ProcessResult result;
    OutputPipe out, err;
    if ((request.capture_stdout && !out.open(result.start_error)) ||
        (request.capture_stderr && !err.open(result.start_error)))
        return result;

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    UniqueHandle null_device(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!null_device) {
        result.start_error = win32::last_error_text();
        return result;
    }
    const HANDLE stdout_handle = request.capture_stdout ? out.write_end() : null_device.get();
    const HANDLE stderr_handle = request.capture_stderr ? err.write_end() : null_device.get();
    std::vector<HANDLE> inherited = {null_device.get()};
    for (HANDLE h : {stdout_handle, stderr_handle})
        if (h != null_device.get()) inherited.push_back(h);
    // Only the handles named here reach the child, so a child started at the same time on
    // another thread cannot keep our pipes open.
    win32::AttributeList attributes;
    if (std::string error =
            attributes.set(PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(), inherited.size() * sizeof(HANDLE));
        !error.empty()) {
        result.start_error = error;
        return result;
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = attributes.get();
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null_device.get();
    startup.StartupInfo.hStdOutput = stdout_handle;
    startup.StartupInfo.hStdError = stderr_handle;

    const auto quoted = windows::command_line({request.program, request.args});
    if (!quoted) {
        result.start_error = win32::unsafe_argument_text;
        return result;
    }
    std::wstring line = win32::widen(*quoted);
    // A job holds the child and whatever it starts, so a time limit ends all of them.
    win32::JobProcess started;
    result.start_error = win32::start_in_job(win32::executable_path(request.program), line, true, CREATE_NO_WINDOW,
                                             nullptr, win32::widen(request.cwd), startup, started);
    if (!result.start_error.empty()) return result;
    result.started = true;
    // Only the child holds the write ends now, so its end is the end of the output.
    out.close_write_end();
    err.close_write_end();
    null_device.reset();

    out.pump(result.out);
    err.pump(result.err);
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> gone_at;
    while (out.reading() || err.reading()) {
        HANDLE waits[3];
        OutputPipe* pipes[3] = {};
        std::string* sinks[3] = {};
        DWORD n = 0;
        if (out.reading()) pipes[n] = &out, sinks[n] = &result.out, waits[n++] = out.event();
        if (err.reading()) pipes[n] = &err, sinks[n] = &result.err, waits[n++] = err.event();
        if (!gone_at) waits[n++] = started.process.get();

        DWORD timeout = INFINITE;
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (gone_at) {
            const auto since =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - *gone_at);
            timeout = since.count() >= drain_grace_ms ? 0 : static_cast<DWORD>(drain_grace_ms - since.count());
        } else if (request.time_limit) {
            if (elapsed > *request.time_limit) {
                result.timed_out = true;
                break;
            }
            timeout = static_cast<DWORD>((*request.time_limit - elapsed).count()) + 1;
        }
        const DWORD ready = ::WaitForMultipleObjects(n, waits, FALSE, timeout);
        if (ready == WAIT_TIMEOUT) {
            if (gone_at) break;
            continue;  // the limit is checked at the top
        }
        if (ready >= WAIT_OBJECT_0 + n) break;
        const DWORD index = ready - WAIT_OBJECT_0;
        if (pipes[index])
            pipes[index]->complete(*sinks[index]);
        else
            gone_at = std::chrono::steady_clock::now();
    }
    out.cancel(&result.out);
    err.cancel(&result.err);

    // The outputs may close before the process ends; the limit still holds.
    if (!result.timed_out && !gone_at) {
        DWORD timeout = INFINITE;
        if (request.time_limit) {
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            timeout =
                elapsed > *request.time_limit ? 0 : static_cast<DWORD>((*request.time_limit - elapsed).count()) + 1;
        }
        result.timed_out = ::WaitForSingleObject(started.process.get(), timeout) == WAIT_TIMEOUT;
    }
    if (result.timed_out) {
        // Ended with code 1 like any forced end here; nobody waits for it to finish dying.
        if (!started.job || !::TerminateJobObject(started.job.get(), 1)) ::TerminateProcess(started.process.get(), 1);
        return result;
    }
    DWORD code = 0;
    if (::GetExitCodeProcess(started.process.get(), &code)) result.exit_code = static_cast<int>(code);
    return result;
}

}  // namespace vexlor
