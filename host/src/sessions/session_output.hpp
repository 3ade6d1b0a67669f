#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/pty.hpp"

namespace vexlor {

class EventSink;

// Output the page has not acknowledged yet, in UTF-16 code units. The pump stops reading the
// terminal above the high mark and starts again below the low mark. Invariants: low < high, far
// enough apart that a steady stream does not flip the pump on every acknowledgement, and high
// enough that the page still has output to draw while the next arrives (a low mark near zero left
// the page idle a fifth of the time in a flood); and
// unacknowledged output never exceeds high plus one read (32,771 units), which bounds what a
// session can queue in the host, the transport and the page. The page must acknowledge in
// batches smaller than the low mark: a larger batch held back can keep the pump waiting forever.
// One exception: while input is being written the pump reads regardless (see writing()), so
// the backlog may then grow by what the program prints in answer to that input.
inline constexpr std::int64_t flow_high_mark = 400'000;
inline constexpr std::int64_t flow_low_mark = 200'000;
static_assert(flow_low_mark <= flow_high_mark / 2);

// Bytes per read of the terminal, gathered from as many system reads as have data waiting; one
// read gives at most one "pty-data" event. Larger reads cost the page nothing (its terminal
// splits its own work) and spare the main loop an event per few KiB in a flood.
inline constexpr std::size_t pump_read_size = 32768;

// What a page that attaches to a running session is given first: its recent output, at least
// this much unless it printed less, at most twice as much, from a line start.
inline constexpr std::size_t replay_bytes = 256 * 1024;

// The output side of one session: its reader and flow-control state, shared by the output pump
// and the registry entry that takes acknowledgements.
class SessionOutput {
public:
    explicit SessionOutput(std::unique_ptr<PtyReader> reader) : reader_(std::move(reader)) {}

    // Any thread.
    void ack(std::uint64_t units);
    // A page attached: what was sent before counts as acknowledged, since the page that had it
    // may be gone, and a session nobody acknowledges would stay paused for good.
    void restart_flow();
    // Output shown before what the session prints (an earlier run's); set before pump().
    void seed(std::string earlier);
    // Any thread. Sends the recent output as "pty-replay" {id, token, data} in its place among the
    // session's "pty-data" events: a page that puts it in place of what it has of the session,
    // as the event arrives, loses and repeats nothing.
    void replay(const std::string& id, const std::string& token, EventSink& events);
    // The session has left the registry: nobody will acknowledge what remains, which is bounded
    // by the terminal's own buffer once the program has gone, so the pump drains it freely.
    void release();
    // Ends the pump at its next wake, read or not.
    void stop();
    // Held by the main thread while it writes a session's input. Acknowledgements are handled on
    // that thread too, so a program that echoes a large paste would otherwise fill the backlog,
    // stop reading its input and leave the write, and with it the whole host, waiting forever.
    class Writing {
    public:
        explicit Writing(SessionOutput& output);
        ~Writing();
        Writing(const Writing&) = delete;
        Writing& operator=(const Writing&) = delete;

    private:
        SessionOutput& output_;
    };

    // Also given every piece of output the pump sends, on the pump's thread; set before pump().
    void tap(std::function<void(const std::string&)> tap) { tap_ = std::move(tap); }
    // Sees each read's bytes as they came, before they are sent.
    using Observer = std::function<void(std::string_view)>;

    // The pump's loop; returns when the output has ended or stop() was called.
    void pump(const std::string& id, EventSink& events, const Observer& observe = {});

private:
    bool may_read();
    void sent(std::int64_t units);

    void remember(const std::string& text);

    std::unique_ptr<PtyReader> reader_;
    std::function<void(const std::string&)> tap_;
    std::mutex recent_mutex_;  // held while output is kept and sent, so a replay has its place
    std::string recent_;       // under recent_mutex_
    std::atomic<std::int64_t> unacked_{0};
    std::atomic<bool> paused_{false};
    std::atomic<bool> released_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<int> writers_{0};
};

}  // namespace vexlor
