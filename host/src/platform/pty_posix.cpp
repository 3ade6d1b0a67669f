#include "platform/pty.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/program_env.hpp"
#include "platform/unique_fd.hpp"

namespace vexlor {

namespace {

std::string errno_text(int err) { return std::strerror(err); }

winsize size_of(std::uint16_t cols, std::uint16_t rows) {
    winsize ws{};
    ws.ws_col = std::max(cols, min_pty_cols);
    ws.ws_row = std::max(rows, min_pty_rows);
    return ws;
}

// How long an answer may wait for the terminal to take it before it is dropped.
constexpr auto answer_wait = std::chrono::milliseconds(100);

class PosixConsole : public PtyConsole {
public:
    explicit PosixConsole(UniqueFd master) : master_(std::move(master)) {}

    std::string write(std::string_view bytes) override {
        std::lock_guard lock(writing_);
        return write_all(bytes, -1);
    }

    bool answer(std::string_view bytes) override {
        // Tried rather than waited on with a time limit: a timed lock is what ThreadSanitizer
        // cannot follow (pthread_mutex_clocklock), and a millisecond between tries is plenty here.
        const auto deadline = std::chrono::steady_clock::now() + answer_wait;
        std::unique_lock lock(writing_, std::try_to_lock);
        while (!lock.owns_lock()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            lock.try_lock();
        }
        return write_all(bytes, static_cast<int>(answer_wait.count())).empty();
    }

    std::string resize(std::uint16_t cols, std::uint16_t rows) override {
        const winsize ws = size_of(cols, rows);
        if (::ioctl(master_.get(), TIOCSWINSZ, &ws) != 0) return errno_text(errno);
        return {};
    }

private:
    // Waits for room at most wait_ms each time the input queue is full (-1: for as long as it takes).
    std::string write_all(std::string_view bytes, int wait_ms) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(master_.get(), bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) {
                // The terminal is non-blocking for the reader's sake; a full input queue still
                // waits here, as a blocking write would.
                pollfd fd{master_.get(), POLLOUT, 0};
                const int ready = ::poll(&fd, 1, wait_ms);
                if (ready < 0 && errno != EINTR) return errno_text(errno);
                if (ready == 0) return "the program takes no input";
                continue;
            }
            if (n < 0) return errno_text(errno);
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return {};
    }

    UniqueFd master_;
    std::mutex writing_;
};

class PosixReader : public PtyReader {
public:
    PosixReader(UniqueFd master, UniqueFd wake) : master_(std::move(master)), wake_(std::move(wake)) {}

    Result read(char* buffer, std::size_t capacity, bool want_output) override {
        // While output flows, a read without a poll first halves the system calls per chunk.
        if (want_output) {
            if (const std::optional<Result> r = read_ready(buffer, capacity)) return gather(*r, buffer, capacity);
        }
        // A paused reader leaves the terminal out of the poll: its hang-up would otherwise wake
        // the loop over and over.
        pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {want_output ? master_.get() : -1, POLLIN, 0}};
        for (;;) {
            const int ready = ::poll(fds, 2, -1);
            if (ready >= 0) break;
            if (errno != EINTR) return {Status::ended};
        }
        if (fds[0].revents) {
            std::uint64_t count;
            (void)!::read(wake_.get(), &count, sizeof count);
            return {Status::woken};
        }
        return gather(read_ready(buffer, capacity).value_or(Result{Status::woken}), buffer, capacity);
    }

    void wake() override {
        const std::uint64_t one = 1;
        (void)!::write(wake_.get(), &one, sizeof one);
    }

private:
    // The terminal hands out at most a few KiB per read; what is already waiting joins the same
    // chunk, so a flood makes fewer, larger events while a keystroke's echo is not held back.
    Result gather(Result first, char* buffer, std::size_t capacity) {
        if (first.status != Status::data) return first;
        while (first.size < capacity) {
            const std::optional<Result> more = read_ready(buffer + first.size, capacity - first.size);
            if (!more || more->status != Status::data) break;
            first.size += more->size;
        }
        return first;
    }

    // Empty when nothing is waiting to be read.
    std::optional<Result> read_ready(char* buffer, std::size_t capacity) {
        for (;;) {
            const ssize_t n = ::read(master_.get(), buffer, capacity);
            if (n > 0) return Result{Status::data, static_cast<std::size_t>(n)};
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return std::nullopt;
            // EIO: every holder of the terminal's other side has closed it.
            return Result{Status::ended};
        }
    }

    UniqueFd master_;
    UniqueFd wake_;
};

class PosixProcess : public PtyProcess {
public:
    explicit PosixProcess(pid_t pid) : pid_(pid) {}
    ~PosixProcess() override {
        if (reaped_) return;
        ::kill(-pid_, SIGKILL);
        reap();
    }

    long group() const override { return pid_; }

    std::string kill() override {
        killed_ = true;
        // The program leads its own process group, so the tools it started go with it.
        if (::kill(-pid_, SIGKILL) != 0) return errno_text(errno);
        return {};
    }

    std::optional<std::uint32_t> wait() override {
        siginfo_t info{};
        // WNOWAIT keeps the process id reserved until reap(), so a late kill() can never reach
        // an unrelated process that was given the same id.
        while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0)
            if (errno != EINTR) return std::nullopt;
        if (info.si_code == CLD_EXITED) return static_cast<std::uint32_t>(info.si_status);
        // Ended by us: code 1, as a forced termination reports. Any other signal: 128 + its
        // number, the way shells report it.
        if (killed_) return 1;
        return 128 + static_cast<std::uint32_t>(info.si_status);
    }

    void reap() override {
        if (reaped_) return;
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
    }

private:
    pid_t pid_;
    std::atomic<bool> killed_{false};
    bool reaped_ = false;
};

// Keeps a descriptor off 0, 1 and 2, which the child's dup2 calls overwrite.
bool lift_above_std(UniqueFd& fd) {
    if (fd.get() > 2) return true;
    const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return false;
    fd.reset(moved);
    return true;
}

struct ChildFailure {
    int err;
};

// Between fork and exec: every descriptor above the standard three, whoever opened it and
// however, ends at exec, so the program holds none of the host's sockets or pipes. The report
// pipe stays open until then, as it must.
void close_host_descriptors_on_exec() {
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    // Kernels before 5.11: one call per descriptor up to the limit.
    rlimit limit{};
    rlim_t last = 65536;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < last)
        last = limit.rlim_cur;
    for (int fd = 3; static_cast<rlim_t>(fd) < last; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Between fork and exec: async-signal-safe calls only, no allocation.
[[noreturn]] void run_child(int slave, int report, const char* program, char* const* argv, char* const* envp,
                            const char* cwd, const char* cgroup_procs) {
    auto fail = [report]() {
        const ChildFailure failure{errno};
        (void)!::write(report, &failure, sizeof failure);
        ::_exit(127);
    };
    // Before anything else runs: what the program starts is born inside. Not joined, the session
    // is still kept by its process group.
    if (cgroup_procs[0] != '\0') {
        const UniqueFd procs(::open(cgroup_procs, O_WRONLY | O_CLOEXEC));
        if (procs) (void)!::write(procs.get(), "0", 1);
    }
    if (::setsid() < 0) fail();
    if (::ioctl(slave, TIOCSCTTY, 0) != 0) fail();
    for (int target = 0; target <= 2; ++target)
        if (::dup2(slave, target) < 0) fail();
    if (::chdir(cwd) != 0) fail();
    close_host_descriptors_on_exec();
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(program, argv, envp);
    fail();
    ::_exit(127);
}

bool is_replaced_variable(const char* entry, const std::vector<std::pair<std::string, std::string>>& extra) {
    for (const char* name : {"TERM=", "COLORTERM="})
        if (std::strncmp(entry, name, std::strlen(name)) == 0) return true;  // names are case-sensitive here
    for (const auto& [name, value] : extra)
        if (std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=') return true;
    return false;
}

PtyStartFailure failure(PtyStartFailure::Stage stage, int err) { return {stage, errno_text(err)}; }

}  // namespace

std::variant<PtyParts, PtyStartFailure> start_pty(const PtyLaunch& launch) {
    using Stage = PtyStartFailure::Stage;
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) return failure(Stage::open, errno);
    char slave_name[128];
    if (::ptsname_r(master.get(), slave_name, sizeof slave_name) != 0) return failure(Stage::open, errno);
    UniqueFd slave(::open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave || !lift_above_std(slave)) return failure(Stage::open, errno);
    const winsize ws = size_of(launch.cols, launch.rows);
    if (::ioctl(master.get(), TIOCSWINSZ, &ws) != 0) return failure(Stage::open, errno);

    // Everything the child needs is built here, before fork.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(launch.program.c_str()));
    for (const auto& a : launch.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> inherited = program_environment();
    std::vector<char*> envp;
    for (std::string& e : inherited)
        if (!is_replaced_variable(e.c_str(), launch.env)) envp.push_back(e.data());
    envp.push_back(const_cast<char*>("TERM=xterm-256color"));
    envp.push_back(const_cast<char*>("COLORTERM=truecolor"));
    std::vector<std::string> extra;
    extra.reserve(launch.env.size());
    for (const auto& [name, value] : launch.env) extra.push_back(name + "=" + value);
    for (auto& entry : extra) envp.push_back(entry.data());
    envp.push_back(nullptr);

    const std::string cgroup_procs = launch.cgroup.empty() ? std::string() : launch.cgroup + "/cgroup.procs";

    int report_fds[2];
    if (::pipe2(report_fds, O_CLOEXEC) != 0) return failure(Stage::start, errno);
    UniqueFd report_read(report_fds[0]), report_write(report_fds[1]);
    if (!lift_above_std(report_write)) return failure(Stage::start, errno);

    // No signal handler of the host may run in the child before it has reset them all.
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::fork();
    if (pid == 0)
        run_child(slave.get(), report_write.get(), launch.program.c_str(), argv.data(), envp.data(), launch.cwd.c_str(),
                  cgroup_procs.c_str());
    const int fork_errno = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0) return failure(Stage::start, fork_errno);
    slave.reset();
    report_write.reset();

    auto process = std::make_shared<PosixProcess>(pid);
    ChildFailure child_failure{};
    ssize_t got;
    while ((got = ::read(report_read.get(), &child_failure, sizeof child_failure)) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof child_failure)) {
        process->reap();
        return failure(Stage::start, child_failure.err);
    }

    UniqueFd output(::fcntl(master.get(), F_DUPFD_CLOEXEC, 3));
    if (!output) return failure(Stage::attach, errno);
    const int flags = ::fcntl(output.get(), F_GETFL);
    if (flags < 0 || ::fcntl(output.get(), F_SETFL, flags | O_NONBLOCK) != 0) return failure(Stage::attach, errno);
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake) return failure(Stage::attach, errno);

    PtyParts parts;
    parts.console = std::make_unique<PosixConsole>(std::move(master));
    parts.reader = std::make_unique<PosixReader>(std::move(output), std::move(wake));
    parts.process = std::move(process);
    return parts;
}

}  // namespace vexlor
