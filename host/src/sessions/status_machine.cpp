#include "sessions/status_machine.hpp"

#include <algorithm>
#include <utility>

namespace vexlor {

namespace {

// The first code point of UTF-8 text and its length in bytes; a bad lead byte reads as itself.
std::pair<char32_t, std::size_t> first_code_point(std::string_view s) {
    const auto b = static_cast<unsigned char>(s[0]);
    std::size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (n > s.size()) return {b, 1};
    char32_t cp = n == 1 ? b : b & (0xFF >> (n + 1));
    for (std::size_t i = 1; i < n; ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    return {cp, n};
}

std::string_view trim(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

const char* status_name(AgentStatus status) {
    switch (status) {
    case AgentStatus::working: return "working";
    case AgentStatus::waiting: return "waiting";
    case AgentStatus::idle: return "idle";
    }
    return "";
}

const char* signal_name(StatusSignal signal) {
    switch (signal) {
    case StatusSignal::screen: return "screen";
    case StatusSignal::bell: return "bell";
    case StatusSignal::osc: return "osc";
    case StatusSignal::title: return "title";
    case StatusSignal::state: return "state";
    case StatusSignal::hook: return "hook";
    }
    return "";
}

TitleReading read_title(std::string_view title) {
    TitleReading r;
    std::string_view rest = trim(title);
    if (rest.empty()) return r;
    // Codex: "[ ! ] Action Required | thread | folder", the mark blinking.
    if (rest.size() > 6 && rest[0] == '[' && rest[4] == ']') {
        const std::string_view after = trim(rest.substr(5));
        if (starts_with(after, "Action Required")) {
            r.has_status = true;
            r.status = AgentStatus::waiting;
            return r;
        }
    }
    const auto [cp, size] = first_code_point(rest);
    bool glyph = true;
    bool done_glyph = false;  // "✳": Claude Code is done, Qwen Code waits for an answer
    if (cp >= 0x2800 && cp <= 0x28FF)
        r.status = AgentStatus::working;  // braille spinner
    else if (cp == 0x2726 || (cp >= 0x25D0 && cp <= 0x25D3))
        r.status = AgentStatus::working;  // ✦ ◐ ◓ ◑ ◒
    else if (cp == 0x270B)
        r.status = AgentStatus::waiting;  // ✋
    else if (cp == 0x2733 || cp == 0x25C7)
        r.status = AgentStatus::idle, done_glyph = cp == 0x2733;  // ✳ ◇
    else
        glyph = false;
    r.has_status = glyph;
    if (glyph) {
        rest = rest.substr(size);
        // A text-style variation selector may follow the glyph.
        for (std::string_view selector : {"\xef\xb8\x8e", "\xef\xb8\x8f"})
            if (starts_with(rest, selector)) rest.remove_prefix(selector.size());
        rest = trim(rest);
    }
    if (starts_with(rest, "Qwen")) {
        r.has_status = true;
        r.status = !glyph ? AgentStatus::idle : done_glyph ? AgentStatus::waiting : r.status;
        return r;
    }
    // Words that only restate the status or name the program make no summary. OpenCode's title is
    // "OC | " and a session name it had a model make up.
    for (std::string_view plain : {"Claude Code", "Ready", "Working", "Action Required", "Gemini", "Codex", "OpenCode",
                                   "OC | ", "GitHub Copilot"}) {
        if (starts_with(rest, plain)) {
            if (!glyph && plain == "Action Required") {
                r.has_status = true;
                r.status = AgentStatus::waiting;
            }
            return r;
        }
    }
    r.text = std::string(rest);
    return r;
}

StatusMachine::StatusMachine(Time started) : last_output_(started) {}

bool StatusMachine::set(AgentStatus status, StatusSignal signal, std::string reason, Time) {
    decided_ = true;
    const std::string before = summary();
    // A new turn: what the agent said about the last one no longer describes it.
    if (status == AgentStatus::working && status_ != AgentStatus::working) message_.clear(), notice_.clear();
    const bool changed = status != status_ || reason != reason_ || summary() != before;
    status_ = status;
    signal_ = signal;
    reason_ = std::move(reason);
    return changed;
}

bool StatusMachine::terminal_signal(const TerminalSignal& s, Time now) {
    AgentStatus status = AgentStatus::waiting;
    StatusSignal signal = StatusSignal::osc;
    std::string reason;
    bool changed = false;
    switch (s.kind) {
    case TerminalSignal::Kind::title: {
        TitleReading r = read_title(s.text);
        if (r.text != title_) {
            const std::string before = summary();
            title_ = std::move(r.text);
            changed = summary() != before;
        }
        if (!r.has_status) return changed;
        status = r.status;
        signal = StatusSignal::title;
        held_done_.reset();
        if (status == AgentStatus::idle && status_ == AgentStatus::working && signal_ == StatusSignal::hook &&
            covered_[static_cast<std::size_t>(AgentStatus::idle)] <= static_cast<int>(StatusSignal::title)) {
            held_done_ = now;
            return changed;
        }
        break;
    }
    case TerminalSignal::Kind::notice: reason = s.text; break;
    case TerminalSignal::Kind::progress:
        if (s.value == 0)
            status = AgentStatus::idle;
        else if (s.value != 2)
            status = AgentStatus::working;
        break;
    case TerminalSignal::Kind::bell: signal = StatusSignal::bell; break;
    case TerminalSignal::Kind::state:
        signal = StatusSignal::state;
        if (s.text == "working")
            status = AgentStatus::working;
        else if (s.text == "idle" || s.text == "done")
            status = AgentStatus::idle;
        else if (s.text != "blocked")
            return changed;
        if (status == AgentStatus::waiting) reason = std::exchange(notice_, {});
        // A program that reports its state says every change of it: its title's spinner no longer counts.
        for (int& covered : covered_) covered = std::max(covered, static_cast<int>(StatusSignal::state));
        break;
    }
    int& covered = covered_[static_cast<std::size_t>(status)];
    if (static_cast<int>(signal) < covered) {
        if (s.kind != TerminalSignal::Kind::notice) return changed;
        // A stronger signal decides the status; the notice still has the agent's words, and the
        // reason for the wait that state reports next.
        const std::string before = summary();
        message_ = s.text;
        notice_ = s.text;
        return changed || summary() != before;
    }
    covered = static_cast<int>(signal);
    if (s.kind == TerminalSignal::Kind::notice) {
        const std::string before = summary();
        const bool was_working = status_ == AgentStatus::working;
        changed = set(status, signal, reason, now) || changed;
        // Set after the status: a notice that ends a turn is the agent's message about it.
        message_ = s.text;
        return changed || (was_working && summary() != before);
    }
    return set(status, signal, std::move(reason), now) || changed;
}

bool StatusMachine::hook(AgentStatus status, const std::string& message, Time now) {
    held_done_.reset();
    covered_[static_cast<std::size_t>(status)] = static_cast<int>(StatusSignal::hook);
    const std::string before = summary();
    bool changed = set(status, StatusSignal::hook, status == AgentStatus::waiting ? message : std::string(), now);
    if (!message.empty()) message_ = message;
    return changed || summary() != before;
}

bool StatusMachine::output(Time now) {
    last_output_ = now;
    output_seen_ = true;
    return false;
}

bool StatusMachine::enter(Time now) {
    typed_ = true;
    held_done_.reset();
    last_output_ = now;
    if (status_ == AgentStatus::working && decided_) return false;
    return set(AgentStatus::working, StatusSignal::screen, {}, now);
}

bool StatusMachine::tick(Time now) {
    if (held_done_ && now - *held_done_ >= title_done_grace) {
        held_done_.reset();
        if (status_ == AgentStatus::working) {
            covered_[static_cast<std::size_t>(AgentStatus::idle)] = static_cast<int>(StatusSignal::title);
            return set(AgentStatus::idle, StatusSignal::title, {}, now);
        }
    }
    const auto quiet = now - last_output_;
    // A program that has drawn its first screen and gone quiet waits at its prompt; only a menu
    // on that screen makes it wait for an answer.
    if (!decided_ && !typed_ && output_seen_ && quiet >= quiet_after_start)
        return set(AgentStatus::idle, StatusSignal::screen, {}, now);
    // Only a turn that Enter started: a stronger signal that says working also says when it ends.
    if (decided_ && status_ == AgentStatus::working && signal_ == StatusSignal::screen && typed_ &&
        quiet >= quiet_after_working)
        return set(AgentStatus::idle, StatusSignal::screen, {}, now);
    return false;
}

bool StatusMachine::screen_line(const std::string& line, bool menu) {
    const AgentStatus status_before = status();
    const std::string before = summary();
    if (!line.empty()) line_ = line;
    menu_ = menu;
    return status() != status_before || summary() != before;
}

std::string StatusMachine::summary() const {
    if (!message_.empty()) return message_;
    if (!title_.empty()) return title_;
    return line_;
}

}  // namespace vexlor
