#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/json.hpp"

namespace vexlor {

// The local channel on which agents' hooks report to the host: a socket with 0600 rights in a
// private 0700 folder of the user's runtime folder (a fresh one under /tmp without it). Each message
// must carry the secret of the session it claims to come from, so one session cannot speak for
// another, and the peer must be this user.
class HookChannel {
public:
    // Called on the channel's thread with the session, the agent's name and the hook's JSON.
    using Handler = std::function<void(const std::string& session, const std::string& agent, const Json& event)>;

    explicit HookChannel(Handler handler);
    ~HookChannel();
    HookChannel(const HookChannel&) = delete;
    HookChannel& operator=(const HookChannel&) = delete;

    // Empty when the channel is open, else why not: sessions then start without hooks.
    const std::string& error() const { return error_; }
    // The private folder, for files a session's agent reads at start.
    const std::string& folder() const { return folder_; }
    const std::string& socket_path() const { return socket_path_; }
    // The program agents run as their hook command: this one, unless a test names another.
    const std::string& program() const { return program_; }
    void set_program(std::string program) { program_ = std::move(program); }

    // A fresh secret for the session, replacing any earlier one.
    std::string enroll(const std::string& session);
    void forget(const std::string& session);

    // The hook command's side, run as `vexlor hook AGENT [JSON]`: hands the JSON (the argument, else
    // standard input) to the host named in the environment. Never fails the agent: returns 0
    // whether or not a host is there to listen.
    static int send(const std::string& agent, const std::string* argument);

private:
    void serve();
    void take(int fd);

    Handler handler_;
    std::string error_, folder_, socket_path_, program_;
    // The listening socket and the pipe that wakes the channel's thread to stop; their owners are
    // the platform's own.
    struct Descriptors;
    std::unique_ptr<Descriptors> fds_;
    std::mutex mutex_;
    std::map<std::string, std::string> secrets_;  // session -> secret, under mutex_
    std::thread thread_;
};

}  // namespace vexlor
