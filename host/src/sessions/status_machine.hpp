#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "sessions/terminal_signals.hpp"

namespace vexlor {

enum class AgentStatus { working, waiting, idle };
// Weakest first: a signal never overrides a status that a stronger kind has been seen to give.
enum class StatusSignal { screen, bell, osc, title, state, hook };

const char* status_name(AgentStatus status);
const char* signal_name(StatusSignal signal);

// What a title says about the program's state, when it says anything: Claude Code puts a braille
// spinner or "◐" before its title while working and "✳" when done; Gemini CLI shows "✦ Working",
// "✋ Action Required" and "◇ Ready"; Codex blinks "[ ! ] Action Required" while it waits; Qwen
// Code shows "◐ Qwen - folder" while working, "✳ Qwen - folder" while it waits for an answer and
// its plain title when done.
struct TitleReading {
    bool has_status = false;
    AgentStatus status = AgentStatus::idle;
    std::string text;  // the title without its status glyph, or empty when it only names the program
};
TitleReading read_title(std::string_view title);

// One session's status, from every signal it gives, strongest first, and from the timing of its
// input and output for programs that give none. Not thread-safe; times come from the caller so
// that the rules can be checked without waiting.
class StatusMachine {
public:
    using Clock = std::chrono::steady_clock;
    using Time = Clock::time_point;

    // Quiet this long after Enter means the turn is over.
    static constexpr auto quiet_after_working = std::chrono::milliseconds(2000);
    // A title that says done while hooks say working waits this long for a hook to say otherwise:
    // Claude Code's title reads done as soon as it shows a permission question, before its hook
    // says it waits. A turn the user broke off has no hook to end it, so the title still does.
    static constexpr auto title_done_grace = std::chrono::milliseconds(3000);
    // Quiet this long after the first screen, with nothing typed, means the program waits at its prompt.
    static constexpr auto quiet_after_start = std::chrono::milliseconds(1500);

    explicit StatusMachine(Time started);

    // Each returns whether status, reason or summary changed.
    bool terminal_signal(const TerminalSignal& signal, Time now);
    bool hook(AgentStatus status, const std::string& message, Time now);
    bool output(Time now);
    bool enter(Time now);
    bool tick(Time now);
    // The last non-blank line the screen shows, for the summary when nothing better is known, and
    // whether it ends in a menu. A blank screen keeps the last line: an ended program's may end so.
    bool screen_line(const std::string& line, bool menu = false);

    // A program that is done with its turn but shows a menu waits for a pick: Gemini CLI's title
    // says "Ready" at its folder-trust question, and no hook fires there.
    AgentStatus status() const { return menu_waits() ? AgentStatus::waiting : status_; }
    StatusSignal signal() const { return menu_waits() ? StatusSignal::screen : signal_; }
    const std::string& reason() const { return reason_; }
    std::string summary() const;

private:
    // A menu still drawn when the program itself says it is done (its state or its hook) is what is
    // left of the question it asked, not a new one: such a program says when it waits.
    bool menu_waits() const { return menu_ && status_ == AgentStatus::idle && signal_ < StatusSignal::state; }
    bool set(AgentStatus status, StatusSignal signal, std::string reason, Time now);

    AgentStatus status_ = AgentStatus::working;
    StatusSignal signal_ = StatusSignal::screen;
    std::string reason_;
    std::string message_;  // the agent's own words: hook or notification text
    std::string notice_;   // a notice a stronger signal overruled, the reason for its coming wait
    std::string title_;    // a title that says more than the program's name
    std::string line_;
    bool menu_ = false;
    Time last_output_;
    bool output_seen_ = false;
    bool typed_ = false;             // Enter has been pressed at least once
    bool decided_ = false;           // some signal or rule has set the status
    std::optional<Time> held_done_;  // when a title said done during a turn a hook started
    // The strongest signal seen to give each status.
    std::array<int, 3> covered_{-1, -1, -1};
};

}  // namespace vexlor
