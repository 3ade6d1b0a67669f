#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "sessions/screen_model.hpp"
#include "sessions/status_machine.hpp"
#include "sessions/terminal_signals.hpp"

namespace vexlor {

class EventSink;

// Summary-only changes reach the page at most this often per session.
inline constexpr auto summary_interval = std::chrono::milliseconds(250);
// Output waits for the next tick to reach the screen model. A flood larger than this between two
// ticks keeps only its tail, drawn on a fresh screen: the last screens of a flood are all a summary
// needs, and rendering every byte would halve a session's throughput.
inline constexpr std::size_t screen_backlog = 64 * 1024;

// The status of one session as the page sees it, fed by the output pump, the input writer, the
// agent's hooks and a periodic tick; sends "pty-status" whenever status, reason or summary
// changes. Any thread.
class SessionStatus {
public:
    SessionStatus(std::string id, EventSink& events, std::uint16_t cols, std::uint16_t rows);

    // Returns the answers to what the program asked its terminal in these bytes, for its input.
    std::string output(std::string_view bytes);
    void input(std::string_view data);
    void resize(std::uint16_t cols, std::uint16_t rows);
    void hook(AgentStatus status, const std::string& message);
    void tick();
    // The output has ended: the screen's last line is read once more and kept.
    void finish();
    // The program has ended with this code (none when the wait failed).
    void exited(std::optional<std::uint32_t> code);

    // {"status","reason","summary"}; after the exit the status is "completed" or "error".
    Json snapshot() const;

private:
    using Time = StatusMachine::Time;
    void publish(bool changed, Time now);
    void draw_and_read_screen();
    // Draws the first n bytes not yet drawn, without reading the screen.
    void draw(std::size_t n);
    std::string answer(std::size_t bytes_size);

    const std::string id_;
    EventSink& events_;
    mutable std::mutex mutex_;
    SignalScanner scanner_;
    StatusMachine machine_;
    std::unique_ptr<ScreenModel> screen_;  // gone once the output has ended
    std::uint16_t cols_, rows_;
    std::string unseen_;       // output the screen has not drawn yet
    bool unseen_cut_ = false;  // unseen_ lost its start
    bool unread_ = false;      // drawn but not read since
    std::vector<TerminalSignal> signals_;
    std::vector<TerminalQuery> queries_;
    std::optional<std::optional<std::uint32_t>> exit_;
    // What the page last got, and when.
    std::string sent_status_, sent_reason_, sent_summary_;
    Time sent_at_{};
    bool pending_ = false;
};

}  // namespace vexlor
