/*
 * The POSIX side of the hook channel. The constructor makes a private folder, binds a Unix stream
 * socket in it and opens a wake pipe, then starts a thread running serve. serve waits on both and
 * passes each accepted connection to take, one at a time. take checks the peer's user, reads the
 * message to end of file and parses it, then matches its secret against those enroll stored under
 * mutex_ before calling the handler with its "event" member. send is the other end, run in the
 * hook process: it wraps the hook's JSON with the session, secret and agent from the environment,
 * writes it and closes the connection.
 */
#include "sessions/hook_channel.hpp"

#include "bridge/cli_catalog.hpp"
#include "platform/unique_fd.hpp"

#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "platform/relaunch.hpp"

namespace vexlor {

namespace {

// A hook's JSON is a few KiB; a transcript excerpt could be more, but nothing needs this much.
constexpr std::size_t message_limit = 1 << 20;
// Each read or write on a connection gets two seconds, so a peer that stalls mid-message cannot
// hold up the channel's single thread; send also waits this long for standard input.
constexpr int io_timeout_ms = 2000;

std::string errno_text() { return std::strerror(errno); }

void set_timeouts(int fd) {
    // 2000 ms becomes {2 s, 0 µs}.
    timeval tv{io_timeout_ms / 1000, (io_timeout_ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// 32 random bytes become 64 hex characters, so the secret travels as a plain JSON string.
std::string random_secret() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

}  // namespace

struct HookChannel::Descriptors {
    UniqueFd listen;
    UniqueFd wake_read, wake_write;
};

HookChannel::HookChannel(Handler handler)
    : handler_(std::move(handler)), program_(program_path()), fds_(std::make_unique<Descriptors>()) {
    // enroll's randombytes_buf and take's sodium_memcmp need libsodium initialised; on failure no
    // thread starts and error() says why.
    if (sodium_init() < 0) {
        error_ = "could not initialise libsodium";
        return;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An unset or empty variable falls back to /tmp.
    std::string base = runtime && *runtime ? runtime : "/tmp";
    std::string pattern = base + "/vexlor-XXXXXX";
    // mkdtemp makes the folder 0700 and fails rather than reuse one that someone else made.
    if (!::mkdtemp(pattern.data())) {
        error_ = "could not make a folder in " + base + ": " + errno_text();
        return;
    }
    folder_ = pattern;
    socket_path_ = folder_ + "/hooks.sock";
    sockaddr_un address{};
    // sun_path must also hold the terminating NUL, so a path exactly its size is refused too.
    if (socket_path_.size() >= sizeof address.sun_path) {
        error_ = "the hook socket's path is too long: " + socket_path_;
        return;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socket_path_.c_str(), socket_path_.size() + 1);
    fds_->listen.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int listen_fd = fds_->listen.get();
    int wake[2] = {-1, -1};
    // Each step runs only when the one before it succeeded, so errno_text reports the first
    // failure; chmod comes before listen, so connections are taken only once the socket is 0600.
    const bool open = listen_fd >= 0 && ::bind(listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                      ::chmod(socket_path_.c_str(), 0600) == 0 && ::listen(listen_fd, 16) == 0 &&
                      ::pipe2(wake, O_CLOEXEC) == 0;
    // The pipe's ends go into fds_ whether or not every step succeeded, so whatever was opened
    // belongs to fds_.
    fds_->wake_read.reset(wake[0]);
    fds_->wake_write.reset(wake[1]);
    if (!open) {
        error_ = "could not open the hook socket " + socket_path_ + ": " + errno_text();
        return;
    }
    // The thread starts only once every descriptor is ready; the destructor's joinable check
    // relies on this.
    thread_ = std::thread([this] { serve(); });
}

HookChannel::~HookChannel() {
    if (thread_.joinable()) {
        const char stop = 0;
        // Any byte on the pipe makes serve return; the write's result is ignored since join
        // follows either way.
        [[maybe_unused]] auto n = ::write(fds_->wake_write.get(), &stop, 1);
        thread_.join();
    }
    // Descriptors are released only after the join, because serve polls them until it returns.
    fds_.reset();
    // Whatever sessions left behind goes with the folder.
    if (!folder_.empty()) {
        std::error_code ignored;
        ::unlink(socket_path_.c_str());
        std::filesystem::remove_all(folder_, ignored);
    }
}

std::string HookChannel::enroll(const std::string& session) {
    // Made outside the lock; enrolling again overwrites the entry, so take no longer accepts the
    // earlier secret.
    std::string secret = random_secret();
    std::lock_guard lock(mutex_);
    secrets_[session] = secret;
    return secret;
}

void HookChannel::forget(const std::string& session) {
    std::lock_guard lock(mutex_);
    secrets_.erase(session);
}

void HookChannel::serve() {
    for (;;) {
        pollfd fds[2] = {{fds_->listen.get(), POLLIN, 0}, {fds_->wake_read.get(), POLLIN, 0}};
        // Waits with no timeout; an interrupted poll retries, and any other error ends the thread.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The pipe is checked first, so a stop request wins over a waiting connection.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        // The peer's descriptor closes at the end of each pass, once take returns.
        const UniqueFd peer(::accept4(fds_->listen.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (peer) take(peer.get());
    }
}

void HookChannel::take(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    // A connection from another user is closed unread.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) return;
    set_timeouts(fd);
    std::string message;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // The message ends at end of file; an error or a timeout also ends it, and a partial
        // message then fails to parse.
        if (n <= 0) break;
        message.append(buffer, static_cast<std::size_t>(n));
        // Anything over 1 MiB is dropped.
        if (message.size() > message_limit) return;
    }
    // The non-throwing parse gives a discarded value on bad input, which is not an object.
    const Json parsed = Json::parse(message, nullptr, false);
    if (!parsed.is_object()) return;
    // A missing or non-string field reads as an empty string.
    const auto text = [&](const char* key) -> std::string {
        auto it = parsed.find(key);
        return it != parsed.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::string session = text("session"), secret = text("token"), agent = text("agent");
    {
        std::lock_guard lock(mutex_);
        auto it = secrets_.find(session);
        // Lengths are compared first because sodium_memcmp compares a given count of bytes; the
        // contents are then compared in constant time, and a forgotten session matches nothing.
        if (it == secrets_.end() || secret.size() != it->second.size() ||
            sodium_memcmp(secret.data(), it->second.data(), secret.size()) != 0)
            return;
    }
    auto event = parsed.find("event");
    if (event == parsed.end()) return;
    // The handler runs outside the lock, on this thread.
    handler_(session, agent, *event);
}

int HookChannel::send(const std::string& agent, const std::string* argument) {
    // Gemini CLI reads a hook's standard output as JSON; an empty object changes nothing.
    const CliEntry* cli = find_cli(agent);
    // Printed before anything can return early, so Gemini CLI always gets valid output.
    if (cli && cli->hooks == HookKind::gemini_defaults) std::cout << "{}" << std::flush;
    std::string input;
    if (argument) {
        input = *argument;
    } else {
        char buffer[8192];
        for (;;) {
            // An agent that leaves standard input open must not hold its own hook up.
            pollfd in{0, POLLIN, 0};
            // Two seconds with nothing to read ends the hook without sending.
            if (::poll(&in, 1, io_timeout_ms) <= 0) return 0;
            const ssize_t n = ::read(0, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            input.append(buffer, static_cast<std::size_t>(n));
            if (input.size() > message_limit) return 0;
        }
    }
    const char* path = std::getenv("VEXLOR_HOOK_SOCKET");
    const char* token = std::getenv("VEXLOR_HOOK_TOKEN");
    const char* session = std::getenv("VEXLOR_SESSION");
    // An agent run outside a host's session has none of these, and nothing is sent.
    if (!path || !token || !session) return 0;
    Json event = Json::parse(input, nullptr, false);
    if (event.is_discarded()) return 0;
    // error_handler_t::replace substitutes invalid UTF-8 instead of throwing.
    const std::string message = Json{{"session", session}, {"token", token}, {"agent", agent}, {"event", event}}.dump(
        -1, ' ', false, Json::error_handler_t::replace);

    sockaddr_un address{};
    if (std::strlen(path) >= sizeof address.sun_path) return 0;
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path);
    const UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) return 0;
    const int fd = socket.get();
    set_timeouts(fd);
    // take reads until end of file, so the socket closing when it leaves scope marks the message's
    // end; a write error or timeout stops sending.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        std::size_t sent = 0;
        while (sent < message.size()) {
            const ssize_t n = ::write(fd, message.data() + sent, message.size() - sent);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
    }
    // Every path returns 0.
    return 0;
}

}  // namespace vexlor
