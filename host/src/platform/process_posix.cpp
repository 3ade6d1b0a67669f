/*
 * Runs a program to its end with posix_spawn and gathers its stdout and stderr through pipes. The
 * child gets /dev/null as input, only descriptors 0 to 2, its own process group, an empty signal
 * mask and a default SIGPIPE. The parent polls both pipe read ends and a pidfd for the child's
 * exit, draining each readable pipe, until both pipes end, the child exits or the time limit
 * passes. A timed-out group is killed, and then the child is waited for so that its exit code or
 * signal can be recorded.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/program_env.hpp"
#include "platform/unique_fd.hpp"

namespace vexlor {

namespace {

struct Pipe {
    UniqueFd read, write;
};

bool make_pipe(Pipe& p) {
    int fds[2];
    // Both ends are close-on-exec, so a child spawned meanwhile does not inherit them; the dup2
    // onto 1 or 2 in the file actions gives this child its own copy without that flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    p.read.reset(fds[0]);
    p.write.reset(fds[1]);
    return true;
}

// Owns posix_spawn's two helper objects.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

// Drains fd into out; false once it has reached its end or failed.
bool read_some(int fd, std::string& out) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<size_t>(n));
            // A short read is taken to mean the pipe is empty for now, which saves a read that
            // would only return EAGAIN.
            if (static_cast<size_t>(n) < sizeof buffer) return true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN on the non-blocking end means nothing more for now but not the end; a read of 0
        // or any other error ends the pipe.
        if (n < 0 && errno == EAGAIN) return true;
        return false;
    }
}

// Whether an "NAME=value" entry is for one of the names.
bool names_one_of(const char* entry, const std::vector<std::pair<std::string, std::string>>& vars) {
    for (const auto& [name, value] : vars)
        if (std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=') return true;
    return false;
}

}  // namespace

ProcessResult run_process(const ProcessRequest& request) {
    ProcessResult result;
    Pipe out, err;
    if ((request.capture_stdout && !make_pipe(out)) || (request.capture_stderr && !make_pipe(err))) {
        result.start_error = std::strerror(errno);
        return result;
    }

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    if (request.capture_stdout)
        posix_spawn_file_actions_adddup2(&setup.actions, out.write.get(), 1);
    else
        posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
    if (request.capture_stderr)
        posix_spawn_file_actions_adddup2(&setup.actions, err.write.get(), 2);
    else
        posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
    if (!request.cwd.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, request.cwd.c_str());
    // Nothing of the host's beyond the three streams: descriptors opened without close-on-exec
    // (libraries' sockets among them) would otherwise reach git and every tool it runs.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    // Its own process group, so that a time limit ends whatever it started too.
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Group 0 makes the child's own id its group id, which -pid later names.
    posix_spawnattr_setpgroup(&setup.attr, 0);
    sigset_t none, defaults;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    sigemptyset(&defaults);
    // SIGPIPE goes back to its default, so a child writing to a closed pipe ends as usual even
    // when the host ignores that signal.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&setup.attr, &defaults);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(request.program.c_str()));
    for (const auto& a : request.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> inherited = program_environment();
    std::vector<std::string> added;
    std::vector<char*> merged;
    for (std::string& e : inherited)
        if (!names_one_of(e.c_str(), request.env)) merged.push_back(e.data());
    for (const auto& [name, value] : request.env) added.push_back(name + "=" + value);
    for (auto& entry : added) merged.push_back(entry.data());
    merged.push_back(nullptr);
    char** envp = merged.data();

    pid_t pid = -1;
    const int rc = posix_spawn(&pid, request.program.c_str(), &setup.actions, &setup.attr, argv.data(), envp);
    // The parent's write ends must close, or the pipes would never report their end.
    out.write.reset();
    err.write.reset();
    if (rc != 0) {
        result.start_error = std::strerror(rc);
        return result;
    }
    result.started = true;

    // A descriptor that becomes readable when the child exits: output is then drained without
    // waiting for descendants that may still hold the pipes open.
    UniqueFd exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    // Non-blocking, so read_some can drain a pipe without stalling the poll loop.
    if (out.read) ::fcntl(out.read.get(), F_SETFL, O_NONBLOCK);
    if (err.read) ::fcntl(err.read.get(), F_SETFL, O_NONBLOCK);

    const auto start = std::chrono::steady_clock::now();
    bool child_gone = false;
    while (out.read || err.read) {
        pollfd fds[3];
        int n = 0;
        if (out.read) fds[n++] = {out.read.get(), POLLIN, 0};
        if (err.read) fds[n++] = {err.read.get(), POLLIN, 0};
        if (exited && !child_gone) fds[n++] = {exited.get(), POLLIN, 0};
        int timeout = -1;
        if (request.time_limit) {
            auto left = *request.time_limit -
                        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            if (left.count() < 0) {
                result.timed_out = true;
                break;
            }
            // One extra millisecond keeps poll from waking just short of the limit and going round
            // once more; with 3 ms left it waits 4.
            timeout = static_cast<int>(left.count()) + 1;
        }
        const int ready = ::poll(fds, static_cast<nfds_t>(n), timeout);
        if (ready < 0 && errno == EINTR) continue;
        // Any other poll failure leaves the loop and goes straight to the wait.
        if (ready < 0) break;
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (out.read && fds[i].fd == out.read.get() && !read_some(out.read.get(), result.out))
                out.read.reset();
            else if (err.read && fds[i].fd == err.read.get() && !read_some(err.read.get(), result.err))
                err.read.reset();
            else if (exited && fds[i].fd == exited.get())
                child_gone = true;
        }
        // Once the child has exited, one last drain runs and the loop stops even if a descendant
        // keeps a pipe open.
        if (child_gone) {
            // Everything the child wrote before it exited is in the pipes now.
            if (out.read) read_some(out.read.get(), result.out);
            if (err.read) read_some(err.read.get(), result.err);
            break;
        }
    }
    // The negative id reaches the whole group, descendants included.
    if (result.timed_out) ::kill(-pid, SIGKILL);

    int status = 0;
    // Retried only on EINTR; without this wait the child would stay a zombie.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

}  // namespace vexlor
